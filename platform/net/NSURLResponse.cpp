/*
 * Builds response objects, either from values the caller already knows or from HTTP header lines.
 * The HTTP factory first settles how the lines are stored, then reads MIME type, charset and
 * expected length out of the stored fields, so storing must come before parsing. What the fields
 * don't supply keeps its default. The accessors, the registered messages and the session's tasks
 * then read the finished object.
 */
#include "platform/net/NSURLResponse.h"

#include <strings.h>

#include <cstdint>
#include <string_view>

#include "platform/foundation/TextUtil.h"

namespace {

// Strips spaces and tabs from both ends. Blank or empty input gives an empty view. The result
// points into the caller's text, so it must not outlive it.
std::string_view trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string_view() : s.substr(b, e - b + 1);
}

}  // namespace

std::shared_ptr<NSURLResponse> NSURLResponse::initWithURL(std::shared_ptr<NSURL> url, std::string mimeType,
                                                          int64_t expectedLength, std::string textEncodingName) {
    auto r = std::make_shared<NSURLResponse>();
    r->url_ = std::move(url);
    r->mimeType_ = std::move(mimeType);
    r->expectedLength_ = expectedLength;
    r->encoding_ = std::move(textEncodingName);
    return r;
}

QV_REGISTER_CLASS(NSURLResponse, NSObject,
    QV_METHOD("URL", URLMessage),
    QV_METHOD("MIMEType", MIMETypeMessage),
    QV_METHOD("expectedContentLength", expectedContentLengthMessage))

std::shared_ptr<NSHTTPURLResponse> NSHTTPURLResponse::initWithURL(
    std::shared_ptr<NSURL> url, long statusCode, std::string httpVersion,
    std::vector<std::pair<std::string, std::string>> headerLines) {
    auto r = std::make_shared<NSHTTPURLResponse>();
    r->url_ = std::move(url);
    r->status_ = statusCode;
    r->version_ = std::move(httpVersion);
    bool repeats = false;
    // Compares every pair of names but stops at the first repeat. The length test comes first and
    // spares most of the case-blind comparisons.
    for (size_t i = 0; i < headerLines.size() && !repeats; ++i)
        for (size_t j = i + 1; j < headerLines.size() && !repeats; ++j)
            repeats = headerLines[i].first.size() == headerLines[j].first.size() &&
                      platform::equalsIgnoringCase(headerLines[i].first, headerLines[j].first);
    // With a repeat, headers_ holds the joined values and lines_ the separate ones, so the lines
    // are added before they are moved away. Without one, a single vector serves both and
    // linesAreFields_ tells headerLines() to return it.
    if (repeats) {
        r->headers_.reserve(headerLines.size());
        for (const auto& [k, v] : headerLines) r->headers_.add(k, v);
        r->lines_ = std::move(headerLines);
    } else {
        r->headers_.assignDistinct(std::move(headerLines));
        r->linesAreFields_ = true;
    }
    // One pass finds both fields; names of other lengths are passed over unread.
    const std::string* type = nullptr;
    const std::string* len = nullptr;
    // type and len point into headers_, which must stay unchanged until both have been parsed
    // below.
    for (const auto& [k, v] : r->headers_.fields()) {
        if (!type && k.size() == 12 && strncasecmp(k.data(), "Content-Type", 12) == 0) type = &v;
        else if (!len && k.size() == 14 && strncasecmp(k.data(), "Content-Length", 14) == 0) len = &v;
    }
    // ASCII only: a type or a charset name is a token.
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    if (type) {
        std::string_view t = *type;
        // Without a ';', find gives npos and substr takes the whole value. "Text/HTML;
        // charset=UTF-8" becomes "text/html".
        r->mimeType_ = lower(trimmed(t.substr(0, t.find(';'))));
        if (auto cs = t.find("charset="); cs != std::string_view::npos) {
            std::string_view enc = trimmed(t.substr(cs + 8));
            enc = enc.substr(0, enc.find(';'));
            // Takes off the quotes: "UTF-8" in quotes has 7 characters, and substr(1, 5) leaves
            // UTF-8, stored as utf-8.
            if (enc.size() >= 2 && enc.front() == '"') enc = enc.substr(1, enc.size() - 2);
            r->encoding_ = lower(enc);
        }
    }
    // Only a value of digits is a length; one past what int64_t holds is unknown (-1), as a missing one.
    if (len && !len->empty()) {
        int64_t n = 0;
        bool valid = true;
        for (char c : *len) {
            // Tests before multiplying, since signed overflow is undefined. At n =
            // 922337203685477580 a further 7 just fits INT64_MAX, while an 8 lowers the limit to
            // 922337203685477579 and is refused.
            if (c < '0' || c > '9' || n > (INT64_MAX - (c - '0')) / 10) {
                valid = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        if (valid) r->expectedLength_ = n;
    }
    return r;
}

// Exact codes win over the ranges below: 404 gives "not found", 410 "client error". Whatever lies
// outside 200 to 499 and has no case of its own, such as 504, falls through to "server error".
std::string NSHTTPURLResponse::localizedStringForStatusCode(long statusCode) {
    switch (statusCode) {
        case 200: return "no error";
        case 301: return "moved permanently";
        case 302: return "found";
        case 304: return "not modified";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        default: break;
    }
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    return "server error";
}

QV_REGISTER_CLASS(NSHTTPURLResponse, NSURLResponse,
    QV_METHOD("statusCode", statusCodeMessage),
    QV_METHOD("valueForHTTPHeaderField:", valueForHTTPHeaderFieldMessage))
