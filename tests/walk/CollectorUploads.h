// What the fake collector received from the agent during a walk: the rows of its
// network uploads, each upload checked for payload faults and secrets in clear.
#pragma once

#include "tools/fake-service/FakeService.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qvtest {

// The rows under `key` ("actions", "errs") of every network upload, oldest first; an
// upload with a payload fault or one of `secrets` in clear fails the calling test.
std::vector<nlohmann::ordered_json> uploadedNetworkRows(const qvfake::FakeService& service, const std::string& key,
                                                        const std::vector<std::string>& secrets);

}  // namespace qvtest
