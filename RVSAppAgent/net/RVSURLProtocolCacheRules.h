// The URL protocols' own rules for the shared URL cache: whether a cached reply may be
// delivered without asking the server, how a fresh reply may be stored, which headers a
// revalidation sends, how HTTP dates and Cache-Control values read, and the agent's own
// stamp on the entries it refreshes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "platform/net/NSURLCache.h"

class NSURLProtocol;

namespace rvs {

// User-info keys of an entry the agent stamped ("lauchKey" is spelled so).
inline constexpr const char* kRVSCacheLaunchKey = "lauchKey";
inline constexpr const char* kRVSCacheDateKey = "date";

// Whether the cached reply may answer the request with no network request. NO for no
// entry, for a request that is not a GET (the console sends POSTs whose parameters live
// in the URL: a cached reply must never answer a later POST), for cache policies 1 and 4
// and for a failed HTTP status; YES for policies 2 and 3 and for a reply without header
// fields; else the reply's lifetime or Expires date decides, against the installed clock.
// Whether the response is an HTTP one with a status outside 200 to 299.
bool RVSIsFailedHTTPResponse(const std::shared_ptr<NSURLResponse>& response);

bool RVSCachedResponseIsFresh(const std::shared_ptr<NSURLRequest>& request,
                              const std::shared_ptr<NSCachedURLResponse>& cached);
// How the reply may be stored: 2 for a failed status or a reply that says no-store or
// no-cache, or a request that says both; 1 for https; else 0.
NSURLCacheStoragePolicy RVSCacheStoragePolicy(const std::shared_ptr<NSURLRequest>& request,
                                              const NSHTTPURLResponse& response);
// "If-None-Match" from the entry's "Etag", "If-Modified-Since" from its "Last-Modified";
// nothing for no entry or a request of cache policy 1.
void RVSAddConditionalHeaders(const std::shared_ptr<NSMutableURLRequest>& request,
                              const std::shared_ptr<NSCachedURLResponse>& cached);
// The digits right after the first "=" at or after the end of the name's first occurrence
// (saturated to 32 bits); 0 when the value is absent, lacks the name, or no digit follows.
int32_t RVSCacheControlValue(const std::optional<std::string>& value, std::string_view name);
// An RFC 850 date (it has a "-"), else an RFC 1123 date (a ","), else an asctime date;
// nothing when the text does not read as the form it chose.
std::optional<platform::Date> RVSParseHTTPDate(std::string_view text);

// A load that ended well: tells the protocol's client, then stamps the shared cache's entry
// for the inner loader's request with the launch key and now, all under the shared cache's
// monitor. An entry of a failed HTTP status is left as it is.
void RVSFinishLoadingAndStampCache(NSURLProtocol* protocol, const std::shared_ptr<NSURLRequest>& innerRequest);

}  // namespace rvs
