/*
 * Carries a load through the steps the URL protocols share, from accepting a request to reporting
 * its end. An accepted request is answered from the cache if the entry is fresh; otherwise a
 * flagged copy is handed back for an inner load, whose replies, redirects and end come back
 * through the later functions. The flag ties these together: it makes the acceptance test refuse
 * the copy, so a load doesn't intercept itself, and it is taken off again for a redirect. The only
 * state kept here between requests is the last network reading; the rest travels in the request,
 * the protocol and the shared cache.
 */
#include "RVSAppAgent/net/RVSURLProtocolLoading.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLProtocolCacheRules.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLResponse.h"

namespace rvs {

namespace {

// The network check's two process-wide values: asked for every request of the loading
// system, on its threads, without a lock. A reading of 0 is "none taken yet".
std::atomic<int64_t> lastNetworkReadingMs{0};
// The initial value is not used as a reading, because a time of 0 forces a real one first.
std::atomic<int32_t> lastNetworkType{RVSNetworkNone};

bool noNetwork() {
    const int64_t now = platform::Clock::current().nowMs();
    const int64_t last = lastNetworkReadingMs.load(std::memory_order_relaxed);
    // A reading exactly 30000 ms old still stands; one millisecond more and it is taken anew.
    if (last == 0 || now - last > kRVSNetworkCheckSeconds * 1000) {
        lastNetworkType.store(RVSCurrentNetworkType(), std::memory_order_relaxed);
        // A clock at 0 is stored as 1, since 0 would mark the reading as not taken.
        lastNetworkReadingMs.store(now == 0 ? 1 : now, std::memory_order_relaxed);
    }
    return lastNetworkType.load(std::memory_order_relaxed) == RVSNetworkNone;
}

// Only a string property equal to "1" counts; an absent property or a value of another type is no
// mark.
bool hasMark(const NSURLRequest& request, const std::string& key) {
    const platform::Value mark = request.propertyForKey(key);
    const std::string* text = mark.stringValue();
    return text && *text == "1";
}

// The URL is dereferenced unchecked, so the caller must have ruled out a request without one.
std::string lowerScheme(const NSURLRequest& request) {
    std::string scheme = request.URL()->scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

bool RVSShouldSkipProtocolRequest(const std::shared_ptr<NSURLRequest>& request) {
    static const std::string agentSet = kRVSAgentSetProperty, flag = kRVSProtocolFlag;  // made once
    if (!request || !request->URL()) return true;
    const std::string scheme = lowerScheme(*request);
    if (scheme != "http" && scheme != "https" && scheme != "file") return true;
    if (request->headerFields().find(kRVSTraceRequestHeader)) return true;
    // This refuses the copies that RVSProtocolReissuedRequest flags. Without it the inner load
    // would be offered to the protocol again and re-issued without end.
    if (hasMark(*request, agentSet) || hasMark(*request, flag)) return true;
    if (RVSIsPrivateRequest(request.get())) return true;
    // Left to the end because it may take a new network reading, which requests refused above
    // don't need.
    return noNetwork();
}

bool RVSProtocolCanInitWithRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled() || RVSShouldSkipProtocolRequest(request)) return false;
    // The app's block is asked only about requests that passed the skip tests, so it sees neither
    // flagged copies nor requests without a URL.
    if (const auto ignore = RVSAgentState::ignoreBlock(); ignore && ignore(request)) return false;
    if (RVSDebugLogEnabled()) {
        std::string headers;
        for (const auto& [name, value] : request->headerFields().fields()) headers += name + ": " + value + "\n";
        RVSDebugLog(3, "\n\n---------webview:canInitWithRequest:url=%s\nheaders=%s", request->URL()->absoluteString(),
                    headers);
    }
    return true;
}

int32_t RVSTakeProtocolLibraryId(const std::shared_ptr<NSURLRequest>& request, const char* header) {
    auto* mutableRequest = request ? platform::rt::castObject<NSMutableURLRequest>(request.get()) : nullptr;
    if (!mutableRequest) return kRVSProtocolDefaultLibraryId;
    auto value = mutableRequest->valueForHTTPHeaderField(header);
    if (!value) return kRVSProtocolDefaultLibraryId;
    // The header is removed from the request itself, not from a copy, so a copy made afterwards
    // doesn't send it to the server.
    mutableRequest->setValue(std::nullopt, header);
    // Text that doesn't begin with a number gives 0, not the default of 4; the default stands only
    // for a missing header or a request that isn't mutable.
    return static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10));
}

// The request must not be null. Flag and conditional headers go on the copy alone, so the
// protocol's own request stays unflagged.
std::shared_ptr<NSMutableURLRequest> RVSProtocolReissuedRequest(const std::shared_ptr<NSURLRequest>& request,
                                                                const std::shared_ptr<NSCachedURLResponse>& stale) {
    auto copy = request->mutableCopy();
    NSURLProtocol::setProperty(platform::Value(std::string("1")), kRVSProtocolFlag, copy);
    if (stale) RVSAddConditionalHeaders(copy, stale);
    return copy;
}

std::vector<NSRunLoopMode> RVSProtocolLoadingModes() {
    std::vector<NSRunLoopMode> modes{NSDefaultRunLoopMode};
    // The current mode belongs to the calling thread's run loop, so this must run on the thread
    // that will receive the callbacks. A load scheduled in the default mode alone would get none
    // while the loop runs in another mode. The mode is empty when the loop isn't running.
    const NSRunLoopMode current = NSRunLoop::currentRunLoop()->currentMode();
    if (!current.empty() && current != NSDefaultRunLoopMode) modes.push_back(current);
    return modes;
}

std::optional<RVSProtocolReissue> RVSProtocolBeginLoading(NSURLProtocol* protocol, const char* libraryHeader) {
    const auto& request = protocol->request();
    auto cached = NSURLCache::sharedURLCache()->cachedResponseForRequest(request);
    // An empty result means the client already has its answer, and the caller must start no inner
    // load.
    if (cached && RVSCachedResponseIsFresh(request, cached)) {
        protocol->client()->cachedResponseIsValid(protocol, cached);
        return std::nullopt;
    }
    // The id has to be taken before the copy is made, or the copy would still carry the header. A
    // cached entry that reaches this point is stale and supplies the revalidation headers.
    const int32_t libraryId = RVSTakeProtocolLibraryId(request, libraryHeader);
    return RVSProtocolReissue{libraryId, RVSProtocolReissuedRequest(request, cached), RVSProtocolLoadingModes()};
}

bool RVSProtocolAnswerFromCache(NSURLProtocol* protocol, const std::shared_ptr<NSURLResponse>& response,
                                const std::shared_ptr<NSURLRequest>& innerRequest, NSURLCacheStoragePolicy* policy) {
    *policy = NSURLCacheStorageNotAllowed;
    auto* http = platform::rt::castObject<NSHTTPURLResponse>(response.get());
    if (!http) return false;
    if (http->statusCode() == 304) {
        // The lookup uses the protocol's request, as RVSProtocolBeginLoading did, and not the
        // inner one. If the entry has gone meanwhile, the 304 is passed on as an ordinary reply,
        // and its status makes the policy forbid storing.
        if (auto cached = NSURLCache::sharedURLCache()->cachedResponseForRequest(protocol->request())) {
            protocol->client()->cachedResponseIsValid(protocol, cached);
            return true;
        }
        RVSDebugLog(3, "Not found  cache!!!!!!!!!!!!");
    }
    *policy = RVSCacheStoragePolicy(innerRequest, *http);
    return false;
}

void RVSProtocolFinishLoading(NSURLProtocol* protocol, const std::shared_ptr<NSURLResponse>& lastResponse,
                              const std::shared_ptr<NSURLRequest>& innerRequest) {
    // Both branches tell the client exactly once, as the stamping function does so itself; a
    // second call here would report the end twice.
    if (RVSIsFailedHTTPResponse(lastResponse)) protocol->client()->didFinishLoading(protocol);
    else RVSFinishLoadingAndStampCache(protocol, innerRequest);
}

void RVSProtocolReportRedirect(NSURLProtocol* protocol, const std::shared_ptr<NSURLRequest>& next,
                               const std::shared_ptr<NSURLResponse>& redirectResponse,
                               const std::function<void()>& cancelInner) {
    auto copy = next ? next->mutableCopy() : nullptr;
    // With the flag left on, the acceptance test would refuse the redirected request, and the new
    // load would go unrecorded by the protocol.
    if (copy) NSURLProtocol::removePropertyForKey(kRVSProtocolFlag, copy);
    protocol->client()->wasRedirectedToRequest(protocol, copy, redirectResponse);
    // The inner load is stopped before the client hears of the failure that ends this one.
    cancelInner();
    protocol->client()->didFailWithError(protocol, NSError(NSCocoaErrorDomain, kRVSProtocolRedirectErrorCode));
}

// A null request is accepted and ignored.
void RVSProtocolDropFlag(const std::shared_ptr<NSURLRequest>& request) {
    if (request) NSURLProtocol::removePropertyForKey(kRVSProtocolFlag, request);
}

}  // namespace rvs
