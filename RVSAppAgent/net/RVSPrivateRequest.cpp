#include "RVSAppAgent/net/RVSPrivateRequest.h"

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"

namespace rvs {

void RVSMarkPrivateRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (request) NSURLProtocol::setProperty(platform::Value(std::string("1")), kRVSPrivateRequestProperty, request);
}

bool RVSIsPrivateRequest(const std::shared_ptr<NSObject>& request) {
    return RVSIsPrivateRequest(dynamic_cast<const NSURLRequest*>(request.get()));
}

bool RVSIsPrivateRequest(const NSURLRequest* urlRequest) {
    if (!urlRequest) return false;
    // What the protocol's class message answers, without the message.
    static const std::string key = kRVSPrivateRequestProperty;  // made once, not per request
    const platform::Value mark = urlRequest->propertyForKey(key);
    const std::string* text = mark.stringValue();
    return text && *text == "1";
}

bool RVSShouldMonitorRequest(const std::shared_ptr<NSObject>& request) {
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled() || RVSIsPrivateRequest(request)) return false;
    const auto ignore = RVSAgentState::ignoreBlock();
    return !(ignore && ignore(request));
}

}  // namespace rvs
