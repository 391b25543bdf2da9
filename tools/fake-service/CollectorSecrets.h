// The collector's refusal of secrets in clear: an agent upload must never carry a
// password, token or key that the test knows, in any string of it (keys included),
// neither as it is nor percent-encoded.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qvfake {

// One line per place of the body (a payload object or an array of them) that holds
// one of the secrets; none when it is clean. Empty secrets are ignored.
std::vector<std::string> findSecretsInClear(const nlohmann::ordered_json& body, const std::vector<std::string>& secrets);

// checkCollectorPayload's problems followed by findSecretsInClear's.
std::vector<std::string> checkCollectorUpload(const nlohmann::ordered_json& body,
                                              const std::vector<std::string>& secrets);

}  // namespace qvfake
