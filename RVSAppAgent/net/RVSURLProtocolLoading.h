// What the two URL protocols share: the tests by which they refuse a request, the mark on
// the copies they re-issue, the library id that a request header carries, and the failure
// that ends a redirected load.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLRequest.h"

class NSURLProtocol;

namespace rvs {

// The property, with the value "1", on every copy a URL protocol re-issues.
inline constexpr const char* kRVSProtocolFlag = "rvs_protocol_flag";
// The request headers that carry a library id to each protocol (removed before sending).
inline constexpr const char* kRVSConnectionLibClassHeader = "libClassName";
inline constexpr const char* kRVSSessionLibClassHeader = "Session_libClassName";
// The library id of a request that names none.
inline constexpr int32_t kRVSProtocolDefaultLibraryId = 4;
// The failure that ends a load whose redirect the protocol reported (user cancelled).
inline constexpr long kRVSProtocolRedirectErrorCode = 3072;
// Seconds for which a network-type reading stands.
inline constexpr int64_t kRVSNetworkCheckSeconds = 30;

// YES, tested in this order, for a request without URL; a scheme other than http, https
// and file; the trace header; the "RVSAgentSet" mark; the protocol flag; the agent's
// private mark; no network (the last reading, taken at most every 30 s of the clock).
bool RVSShouldSkipProtocolRequest(const std::shared_ptr<NSURLRequest>& request);
// +canInitWithRequest: of both protocols: the agent on, no skip, and no YES of the app's
// ignore block.
bool RVSProtocolCanInitWithRequest(const std::shared_ptr<NSURLRequest>& request);

// What startLoading sends when no fresh cached reply answered the request.
struct RVSProtocolReissue {
    int32_t libraryId;
    std::shared_ptr<NSMutableURLRequest> request;  // flagged, with revalidation headers for a stale entry
    std::vector<NSRunLoopMode> modes;
};
// The steps both protocols begin with, on the protocol's thread: a fresh cached reply is
// handed to the client (nothing then); else the library id is taken from the header and
// the copy to re-issue is made.
std::optional<RVSProtocolReissue> RVSProtocolBeginLoading(NSURLProtocol* protocol, const char* libraryHeader);
// A reply of the inner load: true when it was a 304 whose cached reply the client was
// given instead (the callback ends there); otherwise *policy is how the client may store
// it (innerRequest is the inner loader's current request).
bool RVSProtocolAnswerFromCache(NSURLProtocol* protocol, const std::shared_ptr<NSURLResponse>& response,
                                const std::shared_ptr<NSURLRequest>& innerRequest, NSURLCacheStoragePolicy* policy);
// A load that ended without error: the client is told, and the entry stamped unless the
// last reply failed.
void RVSProtocolFinishLoading(NSURLProtocol* protocol, const std::shared_ptr<NSURLResponse>& lastResponse,
                              const std::shared_ptr<NSURLRequest>& innerRequest);

// The library id in the header of a mutable request, which loses the header; else 4.
int32_t RVSTakeProtocolLibraryId(const std::shared_ptr<NSURLRequest>& request, const char* header);
// The copy to re-issue: the protocol flag set and, for a stale entry, the conditional headers.
std::shared_ptr<NSMutableURLRequest> RVSProtocolReissuedRequest(const std::shared_ptr<NSURLRequest>& request,
                                                                const std::shared_ptr<NSCachedURLResponse>& stale);
// The default mode, and the current run loop's mode when it is another.
std::vector<NSRunLoopMode> RVSProtocolLoadingModes();
// A redirect of the inner load: the client hears of it with a flag-free copy of the new
// request, then of the 3072 failure. cancelInner runs between the two.
void RVSProtocolReportRedirect(NSURLProtocol* protocol, const std::shared_ptr<NSURLRequest>& next,
                               const std::shared_ptr<NSURLResponse>& redirectResponse,
                               const std::function<void()>& cancelInner);
// The protocol's request without the flag (stopLoading).
void RVSProtocolDropFlag(const std::shared_ptr<NSURLRequest>& request);

}  // namespace rvs
