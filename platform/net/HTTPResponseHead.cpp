#include "platform/net/HTTPResponseHead.h"

#include <charconv>

namespace platform {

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
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        if (b == std::string_view::npos) b = value.size();
        fields.emplace_back(std::string(line.substr(0, colon)), std::string(value.substr(b)));
    }
    return false;
}

}  // namespace platform
