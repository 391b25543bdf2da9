// The client keys the launch hands to the agent, the analytics client and the
// push client. Secrets: never log them.
#pragma once

#include <string>

namespace LaunchKeys {
std::string agentKey();
std::string analyticsKey();
std::string pushAppId();
std::string pushAppKey();
std::string pushAppSecret();
}  // namespace LaunchKeys
