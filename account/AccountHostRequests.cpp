#include "account/AccountHostRequests.h"

#include <string_view>
#include <vector>

#include "account/CheckNetManager.h"
#include "account/FeedbackNetManager.h"
#include "app/AppSettings.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Redaction.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"

namespace AccountHostRequests {
namespace {

// One request URL without its query, as the request builders make it.
struct Target {
    std::shared_ptr<NSURL> url;  // none for a host setting that is no URL or names no host
    bool onlyWithSecret = false;
};

// The targets of the host settings, parsed again only when a setting changes: the agent
// asks about every request the app sends.
struct Targets {
    std::string accountSetting, portalSetting;
    std::vector<Target> list;
};

std::shared_ptr<NSURL> parsedTarget(const std::string& host, const char* path) {
    auto url = NSURL::initWithString(platform::percentEscapeLegacy(host + path));
    return url && !url->host().empty() ? url : nullptr;
}

const Targets& targets() {
    thread_local Targets kept;
    thread_local bool made = false;
    std::string account = AppSettings::currentAccountHost();
    std::string portal = AppSettings::currentPortalHost();
    if (made && account == kept.accountSetting && portal == kept.portalSetting) return kept;
    std::vector<Target> list;
    for (const char* path : {CheckNetManager::kCheckAccountPath, CheckNetManager::kCheckRandomPath,
                             CheckNetManager::kResetPassPath})
        list.push_back({parsedTarget(account, path), false});
    list.push_back({parsedTarget(portal, FeedbackNetManager::kFeedbackPath), true});
    kept = {std::move(account), std::move(portal), std::move(list)};
    made = true;
    return kept;
}

bool sameResource(const NSURL& url, const NSURL& target) {
    return url.scheme() == target.scheme() && url.host() == target.host() &&
           url.effectivePort() == target.effectivePort() && url.percentEncodedPath() == target.percentEncodedPath();
}

// The raw value of the first `name` pair of a query; nullopt when there is none.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The message is escaped once more inside the "action" value, so the masking of the
// agent's records never sees its pairs: it is decoded here and asked directly.
bool feedbackCarriesSecret(const NSURL& url) {
    const auto& query = url.query();
    auto action = query ? queryValue(*query, "action") : std::nullopt;
    if (!action) return false;
    auto once = platform::percentDecode(*action);
    auto message = once ? platform::percentDecode(*once) : std::nullopt;
    if (!message) return true;
    return platform::redactSecrets(*message) != *message;
}

}  // namespace

bool isUnmonitoredRequest(const std::shared_ptr<NSObject>& request) {
    auto* urlRequest = dynamic_cast<NSURLRequest*>(request.get());
    auto url = urlRequest ? urlRequest->URL() : nullptr;
    if (!url) return false;
    for (const Target& target : targets().list) {
        if (!target.url || !sameResource(*url, *target.url)) continue;
        return !target.onlyWithSecret || feedbackCarriesSecret(*url);
    }
    return false;
}

}  // namespace AccountHostRequests
