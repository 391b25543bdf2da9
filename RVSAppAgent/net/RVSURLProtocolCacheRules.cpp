/*
 * Decides from headers, cache policy and the clock whether a stored HTTP reply is still fresh, and
 * prepares the requests and cache entries that depend on the answer. The freshness check reads
 * Cache-Control and Expires through the two parsers and counts a lifetime from the agent's stamp
 * or, failing that, from the Date header. The stamp links two loads: the end of one writes the
 * launch key and the time into the entry's user info, and a later check in the same launch reads
 * them back. Apart from a C locale made once, the state used here lives in the shared URL cache.
 */
#include "RVSAppAgent/net/RVSURLProtocolCacheRules.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

namespace rvs {

namespace {

// An absent header becomes an empty text, in which no directive is found, so callers need no
// separate test for it. The cast to unsigned char matters because tolower is undefined for
// negative char values.
std::string lowerCase(std::optional<std::string> text) {
    std::string s = text.value_or("");
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool hasWord(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// The pointer is borrowed from the entry, so the caller must keep the entry alive while using it.
// An entry whose response is not an HTTP one gives nullptr.
const NSHTTPURLResponse* httpReply(const std::shared_ptr<NSCachedURLResponse>& cached) {
    return cached ? platform::rt::castObject<NSHTTPURLResponse>(cached->response().get()) : nullptr;
}

// The stamp when it was made in this launch, else the reply's own Date header.
std::optional<platform::Date> responseDate(const NSCachedURLResponse& cached, const NSHTTPURLResponse& reply) {
    const auto& info = cached.userInfo();
    auto key = info.find(kRVSCacheLaunchKey);
    auto date = info.find(kRVSCacheDateKey);
    // A stamp from an earlier launch carries another key and is passed over, as is one without a
    // date; the Date header then counts.
    if (key != info.end() && key->second.stringValue() && *key->second.stringValue() == RVSAgentState::launchKey() &&
        date != info.end() && date->second.dateValue())
        return *date->second.dateValue();
    auto header = reply.valueForHTTPHeaderField("Date");
    return header ? RVSParseHTTPDate(*header) : std::nullopt;
}

// The zone of an HTTP date: the names of UTC, or a numeric offset; seconds east.
std::optional<long> zoneOffset(std::string_view zone) {
    if (zone == "GMT" || zone == "UTC" || zone == "UT" || zone == "Z") return 0;
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
        for (size_t i = 1; i < 5; ++i)
            if (!std::isdigit(static_cast<unsigned char>(zone[i]))) return std::nullopt;
        long hours = (zone[1] - '0') * 10 + (zone[2] - '0'), minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
        // "+0130" gives 1 * 3600 + 30 * 60 = 5400, and "-0800" gives -28800.
        long offset = hours * 3600 + minutes * 60;
        return zone[0] == '-' ? -offset : offset;
    }
    return std::nullopt;
}

// strptime in the C locale: day and month names are English whatever the process's locale.
const char* parseInCLocale(const char* text, const char* format, std::tm* tm) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);  // kept for the process
    // uselocale changes the locale of the calling thread only, so other threads keep theirs while
    // the text is read. The previous one is put back on failure too, since the result is only
    // returned afterwards.
    locale_t previous = uselocale(cLocale);
    const char* end = strptime(text, format, tm);
    uselocale(previous);
    return end;
}

}  // namespace

bool RVSIsFailedHTTPResponse(const std::shared_ptr<NSURLResponse>& response) {
    auto* http = platform::rt::castObject<NSHTTPURLResponse>(response.get());
    return http && (http->statusCode() < 200 || http->statusCode() > 299);
}

std::optional<platform::Date> RVSParseHTTPDate(std::string_view text) {
    const std::string s(text);
    // The hyphen is tested first because an RFC 850 date has a comma as well, so the comma alone
    // could not tell the two forms apart.
    const bool rfc850 = hasWord(s, "-"), rfc1123 = !rfc850 && hasWord(s, ",");
    // The asctime form carries no zone and is read in GMT; in its format a space matches
    // any run of spaces, so a day of one digit with two spaces before it reads too.
    const char* format = rfc850 ? "%A, %d-%b-%y %H:%M:%S" : rfc1123 ? "%a, %d %b %Y %H:%M:%S" : "%a %b %d %H:%M:%S %Y";
    std::tm tm{};
    const char* end = parseInCLocale(s.c_str(), format, &tm);
    if (!end) return std::nullopt;
    long offset = 0;
    std::string_view rest(end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    if (rfc850 || rfc1123) {
        auto zone = zoneOffset(rest);
        if (!zone) return std::nullopt;
        offset = *zone;
    } else if (!rest.empty()) {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, without the process's time zone. The offset counts seconds
    // east and is therefore subtracted: 10:00:00 with "+0200" becomes 08:00:00 UTC. A result of -1
    // is taken as failure, so the last second before 1970 is refused too.
    const time_t seconds = timegm(&tm);
    if (seconds == static_cast<time_t>(-1)) return std::nullopt;
    return platform::Date{(static_cast<int64_t>(seconds) - offset) * 1000};
}

// The value is lowercased but the name is not, so callers must pass the name in lower case. For
// "max-age=600" the name is found at 0, the "=" at 7, and the digits give 600. A result of 0 can
// mean an absent directive or a written zero; callers can't tell which.
int32_t RVSCacheControlValue(const std::optional<std::string>& value, std::string_view name) {
    if (!value || name.empty()) return 0;
    const std::string text = lowerCase(value);
    size_t at = text.find(name);
    if (at == std::string::npos) return 0;
    size_t equals = text.find('=', at + name.size());
    if (equals == std::string::npos) return 0;
    int64_t n = 0;
    size_t i = equals + 1;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        n = std::min<int64_t>(n * 10 + (text[i] - '0'), INT32_MAX);
    return static_cast<int32_t>(n);
}

bool RVSCachedResponseIsFresh(const std::shared_ptr<NSURLRequest>& request,
                              const std::shared_ptr<NSCachedURLResponse>& cached) {
    if (!cached || !request || request->HTTPMethod() != "GET") return false;
    // The request's policy is settled before the reply is looked at, so the two policies that
    // prefer cached data accept even an entry of a failed status.
    switch (request->cachePolicy()) {
        case NSURLRequestReloadIgnoringLocalCacheData:
        case NSURLRequestReloadIgnoringLocalAndRemoteCacheData:
            return false;
        case NSURLRequestReturnCacheDataElseLoad:
        case NSURLRequestReturnCacheDataDontLoad:
            return true;
        default:
            break;
    }
    if (RVSIsFailedHTTPResponse(cached->response())) return false;
    const NSHTTPURLResponse* reply = httpReply(cached);
    if (!reply || reply->headerFields().empty()) return true;
    const std::optional<std::string> respHeader = reply->valueForHTTPHeaderField("Cache-Control");
    const std::string resp = lowerCase(respHeader), req = lowerCase(request->valueForHTTPHeaderField("Cache-Control")),
                      pragma = lowerCase(reply->valueForHTTPHeaderField("Pragma"));
    // A no-cache on either side wins over everything below, including only-if-cached, which in
    // turn wins over must-revalidate and the reply's age.
    if (hasWord(req, "no-cache") || hasWord(resp, "no-cache") || hasWord(pragma, "no-cache")) return false;
    if (hasWord(req, "only-if-cached")) return true;
    const auto date = responseDate(*cached, *reply);
    std::optional<int64_t> expiryMs;
    if (respHeader) {
        if (hasWord(resp, "must-revalidate")) return false;
        if (date) {
            // s-maxage takes precedence, and max-age is read only when it yields 0.
            int32_t m = RVSCacheControlValue(resp, "s-maxage");
            if (m == 0) m = RVSCacheControlValue(resp, "max-age");
            const int32_t q = RVSCacheControlValue(req, "max-age");
            // The request's max-age can shorten the reply's lifetime or stand in for a missing
            // one, but not lengthen it. With m = 600 and q = 60 the lifetime is 60; with m = 60
            // and q = 600 it stays 60; with m = 0 and q = 60 it is 60.
            const int32_t lifetime = q >= 1 && (m == 0 || m > q) ? q : m;
            if (lifetime >= 1) expiryMs = date->ms + int64_t{lifetime} * 1000;
        }
    }
    // Reached when no lifetime of at least one second or no reply date was found. An Expires that
    // is not a date, such as "0" or "-1", fails to parse, and the entry counts as stale.
    if (!expiryMs) {
        auto expires = reply->valueForHTTPHeaderField("Expires");
        auto expiry = expires ? RVSParseHTTPDate(*expires) : std::nullopt;
        if (!expiry) return false;
        expiryMs = expiry->ms;
    }
    // max-stale moves the limit later and min-fresh earlier: 60 and 10 give +50000 ms. Widening to
    // 64 bits before the subtraction and the multiplication keeps large values from overflowing.
    const int64_t slackMs =
        (int64_t{RVSCacheControlValue(req, "max-stale")} - RVSCacheControlValue(req, "min-fresh")) * 1000;
    return *expiryMs + slackMs >= platform::Clock::current().nowMs();
}

NSURLCacheStoragePolicy RVSCacheStoragePolicy(const std::shared_ptr<NSURLRequest>& request,
                                              const NSHTTPURLResponse& response) {
    if (response.statusCode() < 200 || response.statusCode() > 299) return NSURLCacheStorageNotAllowed;
    const std::string resp = lowerCase(response.valueForHTTPHeaderField("Cache-Control"));
    if (hasWord(resp, "no-store") || hasWord(resp, "no-cache")) return NSURLCacheStorageNotAllowed;
    const std::string req = lowerCase(request ? request->valueForHTTPHeaderField("Cache-Control") : std::nullopt);
    // A request has to carry both words to forbid storing, whereas one of them is enough in the
    // reply.
    if (hasWord(req, "no-store") && hasWord(req, "no-cache")) return NSURLCacheStorageNotAllowed;
    // A null request, or one without a URL, counts as not https and ends in the unrestricted
    // policy.
    const bool https = request && request->URL() && lowerCase(request->URL()->scheme()) == "https";
    return https ? NSURLCacheStorageAllowedInMemoryOnly : NSURLCacheStorageAllowed;
}

void RVSAddConditionalHeaders(const std::shared_ptr<NSMutableURLRequest>& request,
                              const std::shared_ptr<NSCachedURLResponse>& cached) {
    if (!request || !cached || request->cachePolicy() == NSURLRequestReloadIgnoringLocalCacheData) return;
    const NSHTTPURLResponse* reply = httpReply(cached);
    if (!reply || reply->headerFields().empty()) return;
    // The headers are set on the request passed in, each only if the reply has its validator, so a
    // reply with neither leaves the request unconditional.
    if (auto etag = reply->valueForHTTPHeaderField("Etag")) request->setValue(*etag, "If-None-Match");
    if (auto modified = reply->valueForHTTPHeaderField("Last-Modified")) request->setValue(*modified, "If-Modified-Since");
}

void RVSFinishLoadingAndStampCache(NSURLProtocol* protocol, const std::shared_ptr<NSURLRequest>& innerRequest) {
    auto cache = NSURLCache::sharedURLCache();
    // The monitor is held from the client call to the final store, so code that takes the same
    // monitor can't change the entry between the lookup and the rewrite. The client's callback
    // therefore runs with the monitor held.
    platform::rt::Synchronized monitor(cache.get());
    if (protocol && protocol->client()) protocol->client()->didFinishLoading(protocol);
    // Looked up only after the client has been told, so that an entry stored during that call is
    // found and stamped as well.
    auto entry = cache->cachedResponseForRequest(innerRequest);
    if (!entry || RVSIsFailedHTTPResponse(entry->response())) return;
    // The stamp is added to the user info already there, and the entry is stored again with its
    // response, data and storage policy unchanged, so only the two stamp keys differ.
    platform::PlistDictionary info = entry->userInfo();
    info[kRVSCacheLaunchKey] = RVSAgentState::launchKey();
    info[kRVSCacheDateKey] = platform::Date{platform::Clock::current().nowMs()};
    cache->storeCachedResponse(
        NSCachedURLResponse::initWithResponse(entry->response(), entry->data(), std::move(info), entry->storagePolicy()),
        innerRequest);
}

}  // namespace rvs
