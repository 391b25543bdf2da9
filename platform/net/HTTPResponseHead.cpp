#include "platform/net/HTTPResponseHead.h"

#include <charconv>

namespace platform {

namespace {

// A field's name is a non-empty token: a line with an empty name, or with white space or
// a control before its colon (a folded or malformed line), names no field.
bool isFieldName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f || c == '"' || c == '(' || c == ')' || c == ',' || c == '/' || c == ';' ||
            c == '<' || c == '>' || c == '=' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' ||
            c == '{' || c == '}')
            return false;
    return true;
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
        if (sp != std::string_view::npos) {
            auto code = line.substr(sp + 1);
            std::from_chars(code.data(), code.data() + code.size(), status);
        }
    } else if (line.empty()) {
        return true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && isFieldName(line.substr(0, colon))) {
        // A value holds no white space at its ends, and a CR, LF or NUL inside
        // it counts as a space.
        static constexpr std::string_view kSpace(" \t\r\n\0", 5);
        std::string_view value = line.substr(colon + 1);
        const size_t b = value.find_first_not_of(kSpace);
        value = b == std::string_view::npos ? std::string_view()
                                            : value.substr(b, value.find_last_not_of(kSpace) - b + 1);
        auto& field = fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        for (char& c : field.second)
            if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return false;
}

}  // namespace platform
