#include "account/AccountHostRequests.h"

#include "app/AppSettings.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"

namespace AccountHostRequests {
namespace {

// The account host's URL and its path without trailing slashes, parsed again only when
// the setting changes: the agent asks about every request the app sends.
struct AccountHost {
    std::string setting;
    std::shared_ptr<NSURL> url;  // none for a setting that is no URL or names no host
    std::string base;
};

const AccountHost& accountHost() {
    thread_local AccountHost kept;
    thread_local bool made = false;
    std::string setting = AppSettings::currentAccountHost();
    if (made && setting == kept.setting) return kept;
    auto url = NSURL::initWithString(setting);
    if (url && url->host().empty()) url = nullptr;
    std::string base = url ? url->percentEncodedPath() : std::string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    kept = {std::move(setting), std::move(url), std::move(base)};
    made = true;
    return kept;
}

}  // namespace

bool isAccountHostRequest(const std::shared_ptr<NSObject>& request) {
    auto* urlRequest = dynamic_cast<NSURLRequest*>(request.get());
    auto url = urlRequest ? urlRequest->URL() : nullptr;
    const AccountHost& host = accountHost();
    if (!url || !host.url) return false;
    if (url->scheme() != host.url->scheme() || url->host() != host.url->host() ||
        url->effectivePort() != host.url->effectivePort())
        return false;
    const std::string& base = host.base;
    const std::string& path = url->percentEncodedPath();
    return path.compare(0, base.size(), base) == 0 && (path.size() == base.size() || path[base.size()] == '/');
}

}  // namespace AccountHostRequests
