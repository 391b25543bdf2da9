#include "account/AccountHostRequests.h"

#include "app/AppSettings.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"

namespace AccountHostRequests {

bool isAccountHostRequest(const std::shared_ptr<NSObject>& request) {
    auto urlRequest = std::dynamic_pointer_cast<NSURLRequest>(request);
    auto url = urlRequest ? urlRequest->URL() : nullptr;
    auto host = NSURL::initWithString(AppSettings::current().accountHost);
    if (!url || !host || host->host().empty()) return false;
    if (url->scheme() != host->scheme() || url->host() != host->host() ||
        url->effectivePort() != host->effectivePort())
        return false;
    std::string base = host->percentEncodedPath();
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string& path = url->percentEncodedPath();
    return path.compare(0, base.size(), base) == 0 && (path.size() == base.size() || path[base.size()] == '/');
}

}  // namespace AccountHostRequests
