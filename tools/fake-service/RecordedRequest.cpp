/*
 * Gives a recorded request its header lookup and JSON view, and decodes percent-encoded text and
 * query strings. Both header methods share one search, and the query decoder runs each name and
 * value through the percent decoder. Malformed input raises no error here: it stays as sent or
 * comes back as a discarded JSON value.
 */
#include "tools/fake-service/RecordedRequest.h"

#include <nlohmann/json.hpp>

#include <strings.h>

namespace qvfake {

namespace {

// The first match wins. The pointer leads into r.headers, so it holds only while that vector is
// unchanged.
const std::pair<std::string, std::string>* findHeader(const RecordedRequest& r, std::string_view name) {
    for (const auto& h : r.headers)
        if (h.first.size() == name.size() && strncasecmp(h.first.data(), name.data(), name.size()) == 0) return &h;
    return nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
    const auto* h = findHeader(*this, name);
    return h ? h->second : std::string();
}

bool RecordedRequest::hasHeader(std::string_view name) const { return findHeader(*this, name) != nullptr; }

nlohmann::ordered_json RecordedRequest::json() const { return nlohmann::ordered_json::parse(body, nullptr, false); }

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie within the text, so "%4" at the end stays as it is, while "%4a"
        // gives 4 * 16 + 10 = 74, 'J'.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);  // a stray '%' stays as sent
        }
    }
    return out;
}

std::map<std::string, std::string> decodeQuery(std::string_view rawQuery) {
    std::map<std::string, std::string> out;
    // Splits before decoding, so an encoded "%26" or "%3D" stays inside its name or value.
    // "a=1&&b" gives a = "1" and b = "", the empty pair being skipped.
    while (!rawQuery.empty()) {
        std::size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string name = percentDecode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        out.emplace(std::move(name), std::move(value));  // emplace keeps the first value of a repeated name
    }
    return out;
}

}  // namespace qvfake
