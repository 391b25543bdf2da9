// The URL protocols' cache rules on a reply and a request of the input's making: freshness
// of a cached reply, how a reply may be stored, the revalidation headers, Cache-Control
// values and HTTP dates. Input: a line whose first byte picks the method and the cache
// policy and whose second byte the status, a line with the request's Cache-Control, then
// the reply's header lines ("Name: value"). Checked: the rules the policies and methods
// fix whatever the headers say, values are never negative, a storage policy is one of the
// three, and a date read back from its RFC 1123 form is the same date.
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/net/RVSURLProtocolCacheRules.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

#include <ctime>
#include <utility>
#include <vector>

namespace {

void checkValue(const std::optional<std::string>& value) {
    for (const char* name : {"max-age", "s-maxage", "max-stale", "min-fresh", ""}) {
        FUZZ_CHECK(rvs::RVSCacheControlValue(value, name) >= 0);
    }
}

// A date read from a text reads the same from its RFC 1123 form (years of four digits).
void checkDate(const std::string& text) {
    const auto date = rvs::RVSParseHTTPDate(text);
    if (!date || date->ms % 1000 != 0 || date->ms < 0 || date->ms > 253'402'300'799'000) return;
    const time_t seconds = static_cast<time_t>(date->ms / 1000);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm)) return;
    char formatted[64];
    std::strftime(formatted, sizeof formatted, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    const auto again = rvs::RVSParseHTTPDate(formatted);
    FUZZ_CHECK(again && again->ms == date->ms);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> input = fuzz::lines(fuzz::text(data, size));
    const std::string& head = input[0];
    const uint8_t choice = head.empty() ? 0 : static_cast<uint8_t>(head[0]);
    const bool post = choice & 0x80;
    const auto policy = static_cast<NSURLRequestCachePolicy>(choice % 6);
    static constexpr long kStatuses[] = {200, 204, 299, 300, 304, 404, 500, 99};
    const long status = kStatuses[(head.size() > 1 ? static_cast<uint8_t>(head[1]) : 0) % std::size(kStatuses)];
    const std::string url = choice & 0x40 ? "https://cache.example/page" : "http://cache.example/page";

    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    request->setHTTPMethod(post ? "POST" : "GET");
    request->setCachePolicy(policy);
    std::optional<std::string> requestControl;
    if (input.size() > 1 && !input[1].empty()) {
        requestControl = input[1];
        request->setValue(input[1], "Cache-Control");
    }
    std::vector<std::pair<std::string, std::string>> headers;
    for (size_t i = 2; i < input.size(); ++i) {
        const size_t colon = input[i].find(':');
        if (colon == std::string::npos) continue;
        std::string value = input[i].substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        headers.emplace_back(input[i].substr(0, colon), value);
    }
    auto reply = NSHTTPURLResponse::initWithURL(NSURL::URLWithString(url), status, "HTTP/1.1", headers);
    auto cached = NSCachedURLResponse::initWithResponse(reply, "cached body");

    checkValue(requestControl);
    for (const auto& [name, value] : headers) {
        checkValue(value);
        checkDate(value);
    }

    const bool fresh = rvs::RVSCachedResponseIsFresh(request, cached);
    if (post || policy == NSURLRequestReloadIgnoringLocalCacheData ||
        policy == NSURLRequestReloadIgnoringLocalAndRemoteCacheData) {
        FUZZ_CHECK(!fresh);
    } else if (policy == NSURLRequestReturnCacheDataElseLoad || policy == NSURLRequestReturnCacheDataDontLoad) {
        FUZZ_CHECK(fresh);
    } else if (status < 200 || status > 299) {
        FUZZ_CHECK(!fresh);
    }
    FUZZ_CHECK(!rvs::RVSCachedResponseIsFresh(request, nullptr));

    const NSURLCacheStoragePolicy storage = rvs::RVSCacheStoragePolicy(request, *reply);
    FUZZ_CHECK(storage == NSURLCacheStorageAllowed || storage == NSURLCacheStorageAllowedInMemoryOnly ||
               storage == NSURLCacheStorageNotAllowed);
    if (status < 200 || status > 299) FUZZ_CHECK(storage == NSURLCacheStorageNotAllowed);

    rvs::RVSAddConditionalHeaders(request, cached);
    return 0;
}
