// A POST to the demo service as a client sends it, its reply parsed (discarded
// on a malformed document); a transfer error or a status other than 200 fails
// the calling test.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qvtest {

nlohmann::ordered_json postForJson(const std::string& url, const std::string& caFile);

}  // namespace qvtest
