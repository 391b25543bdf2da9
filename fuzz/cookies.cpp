// Set-Cookie lines (one a line) for a fixed page, and the Cookie field made of them.
#include "fuzz/FuzzSupport.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto page = NSURL::URLWithString("https://www.example.test/dir/page?x=1");
    std::vector<std::pair<std::string, std::string>> lines;
    const std::string input = fuzz::text(data, size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        lines.emplace_back(lines.size() % 3 == 2 ? "set-cookie" : "Set-Cookie", input.substr(start, end - start));
        start = end + 1;
    }
    auto cookies = NSHTTPCookie::cookiesWithResponseHeaderLines(lines, *page);
    for (const auto& cookie : cookies) {
        FUZZ_CHECK(cookie != nullptr);
        FUZZ_CHECK(!cookie->name().empty());
        FUZZ_CHECK(!cookie->domain().empty());
    }
    NSHTTPCookie::requestHeaderValue(cookies);
    return 0;
}
