// A reply's head, one line a header line, read as the transfer reads it; each
// finished head becomes the response the URL layer hands on. Every field reads
// back by its name in any case, repeats joined in order, values without the
// white space around them, the length only from digits, the MIME type and
// encoding in lower case.
#include <cctype>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/TextUtil.h"
#include "platform/net/HTTPResponseHead.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSURLResponse.h"

namespace {

bool trimmed(const std::string& text) {
    return text.empty() || (text.front() != ' ' && text.front() != '\t' && text.back() != ' ' && text.back() != '\t');
}

bool lowerCase(const std::string& text) {
    for (char c : text)
        if (std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

void checkResponse(const platform::HTTPResponseHead& head) {
    static const auto url = NSURL::URLWithString("https://www.example.test/dir/page?x=1");
    auto response = NSHTTPURLResponse::initWithURL(url, head.status, head.version, head.fields);
    FUZZ_CHECK(response->headerLines() == head.fields);
    FUZZ_CHECK(response->statusCode() == head.status);
    std::optional<std::string> length;
    for (const auto& [name, value] : head.fields) {
        FUZZ_CHECK(trimmed(value) && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        // The joined value of every line of this name, in order.
        std::optional<std::string> joined;
        for (const auto& [other, text] : head.fields)
            if (platform::equalsIgnoringCase(name, other)) joined = joined ? *joined + ", " + text : text;
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        FUZZ_CHECK(response->valueForHTTPHeaderField(upper) == joined);
        if (!length && platform::equalsIgnoringCase(name, "Content-Length")) length = joined;
    }
    FUZZ_CHECK(response->allHeaderFields().size() <= head.fields.size());
    const int64_t expected = response->expectedContentLength();
    if (expected != -1) {
        FUZZ_CHECK(length && !length->empty() && length->find_first_not_of("0123456789") == std::string::npos);
        FUZZ_CHECK(std::stoll(*length) == expected);
    }
    FUZZ_CHECK(lowerCase(response->MIMEType()) && response->MIMEType().find(';') == std::string::npos);
    FUZZ_CHECK(trimmed(response->MIMEType()));
    FUZZ_CHECK(lowerCase(response->textEncodingName()));
    NSHTTPCookie::cookiesWithResponseHeaderLines(response->headerLines(), *url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::text(data, size);
    platform::HTTPResponseHead head;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        end = end == std::string::npos ? input.size() : end + 1;
        if (head.addLine(std::string_view(input).substr(start, end - start)) && head.status >= 200) checkResponse(head);
        start = end;
    }
    return 0;
}
