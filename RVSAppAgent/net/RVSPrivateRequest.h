// The mark that the agent puts on its own requests, and the rules by which the
// network monitoring leaves a request alone.
#pragma once

#include <memory>

class NSObject;
class NSURLRequest;

namespace rvs {

inline constexpr const char* kRVSPrivateRequestProperty = "isRVSPrivateRequest";

// Marks a request as the agent's own (the URL-protocol property set to "1").
void RVSMarkPrivateRequest(const std::shared_ptr<NSURLRequest>& request);
// Whether the object is a request carrying the property as the text "1"; false for nil.
bool RVSIsPrivateRequest(const std::shared_ptr<NSObject>& request);
// The same for an object already known to be a request.
bool RVSIsPrivateRequest(const NSURLRequest* request);
// Whether the network monitoring may record the request: the agent is enabled, the
// request is not the agent's own and the app's ignore block does not refuse it.
bool RVSShouldMonitorRequest(const std::shared_ptr<NSObject>& request);

}  // namespace rvs
