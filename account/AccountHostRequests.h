// Requests to the account host carry the new password's hash, its confirmation
// in clear and the SMS code in their query; the agent's URL records mask the
// first two but not the code, so the agent leaves the account host unmonitored.
#pragma once

#include <memory>

class NSObject;

namespace AccountHostRequests {

// True for a URL request to the configured account host (same scheme, host
// and port, a path below the host's own).
bool isAccountHostRequest(const std::shared_ptr<NSObject>& request);

}  // namespace AccountHostRequests
