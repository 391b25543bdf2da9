// URL parsing and resolution, and the host read from text alone. The first line is the
// base, the rest the text resolved against it. Each parse and each resolution costs at most a
// constant per byte of its texts and a constant, by NSURL's own count of its steps, whatever
// the path holds ("./" and "../" many times over included).
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/NSURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    platform::percentDecode(input);
    const auto newline = input.find('\n');
    const std::string first = input.substr(0, newline);
    const uint64_t beforeParse = NSURL::textWork();
    auto url = NSURL::URLWithString(first);
    FUZZ_CHECK(NSURL::textWork() - beforeParse <= NSURL::kTextWorkPerByte * first.size() + NSURL::kTextWorkPerCall);
    // The host read without making the URL is the URL's.
    FUZZ_CHECK(NSURL::hostOfURLString(first) == (url ? url->host() : ""));
    if (url) {
        // A URL's own text parses to the same URL.
        auto again = NSURL::URLWithString(url->absoluteString());
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(again->absoluteString() == url->absoluteString());
        FUZZ_CHECK(again->host() == url->host());
        FUZZ_CHECK(again->port() == url->port());
        FUZZ_CHECK(again->percentEncodedPath() == url->percentEncodedPath());
        FUZZ_CHECK(again->query() == url->query());
        url->path();
        url->hostAndPort();
        url->effectivePort();
    }
    if (newline == std::string::npos) return 0;
    auto base = url ? url : NSURL::URLWithString("http://a/b/c/d;p?q");
    const std::string reference = input.substr(newline + 1);
    const uint64_t beforeResolution = NSURL::textWork();
    auto resolved = NSURL::URLWithStringRelativeToURL(reference, base);
    FUZZ_CHECK(NSURL::textWork() - beforeResolution <=
               NSURL::kTextWorkPerByte * (reference.size() + base->absoluteString().size()) + NSURL::kTextWorkPerCall);
    if (resolved && !resolved->scheme().empty()) {
        auto again = NSURL::URLWithString(resolved->absoluteString());
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(again->absoluteString() == resolved->absoluteString());
    }
    return 0;
}
