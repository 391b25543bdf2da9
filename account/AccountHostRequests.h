// Requests that the agent leaves unmonitored. The password reset's requests carry the
// new password's hash, its confirmation in clear and the SMS code in their query; the
// agent's records mask the first two but not the code. A feedback message travels
// encoded twice, past the masking, so one that holds a secret goes unrecorded too.
#pragma once

#include <memory>

class NSObject;

namespace AccountHostRequests {

// True for the account check, code check and reset of the account host in force (its
// scheme, host and port, and exactly one of the three paths below it), and for the
// feedback request of the portal host in force when its message holds something the
// masking would hide, or cannot be read. Every other request, also one to another path
// of the account host's origin, is false; so is anything that is not a URL request.
bool isUnmonitoredRequest(const std::shared_ptr<NSObject>& request);

}  // namespace AccountHostRequests
