#include "platform/net/HTTPResponseHead.h"

#include <array>
#include <tuple>

namespace platform {

namespace {

// The characters of a token but the colon that ends a name: a field's name is a non-empty
// run of them, so a line with an empty name, or with white space or a control before its
// colon (a folded or malformed line), names no field. A table: every reply's every line is
// looked through.
constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> table{};
    for (int c = '!'; c < 256; ++c) table[c] = c != 0x7f;
    for (unsigned char c : std::string_view("\"(),/:;<=>?@[\\]{}")) table[c] = false;
    return table;
}();

// Where the colon after a field's name is, in one pass; 0 when the line names no field.
size_t fieldNameEnd(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && kNameChars[static_cast<unsigned char>(line[i])]) ++i;
    return i < line.size() && line[i] == ':' ? i : 0;
}

// White space at a value's ends, and what reads as a space inside it.
constexpr bool isValueSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }
constexpr std::array<bool, 256> kInnerSpace = [] {
    std::array<bool, 256> table{};
    table['\r'] = table['\n'] = table['\0'] = true;
    return table;
}();

// The leading digits, at a fraction of from_chars' cost on every reply; 0 when there are
// none or too many to be a code.
long statusCode(std::string_view text) {
    constexpr size_t kMaxDigits = 9;
    long code = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i == kMaxDigits) return 0;
        code = code * 10 + (text[i] - '0');
    }
    return code;
}

}  // namespace

bool HTTPResponseHead::addLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        fields.clear();
        fields.reserve(8);
        auto sp = line.find(' ');
        version = std::string(line.substr(0, sp));
        status = 0;
        if (sp != std::string_view::npos) status = statusCode(line.substr(sp + 1));
    } else if (line.empty()) {
        return true;
    } else if (size_t colon = fieldNameEnd(line); colon != 0) {
        // A value holds no white space at its ends, and a CR, LF or NUL inside
        // it counts as a space.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && isValueSpace(value.front())) value.remove_prefix(1);
        while (!value.empty() && isValueSpace(value.back())) value.remove_suffix(1);
        auto& field = fields.emplace_back(std::piecewise_construct, std::forward_as_tuple(line.data(), colon),
                                          std::forward_as_tuple(value));
        for (char& c : field.second)
            if (kInnerSpace[static_cast<unsigned char>(c)]) c = ' ';
    }
    return false;
}

}  // namespace platform
