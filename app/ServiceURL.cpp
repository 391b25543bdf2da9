#include "app/ServiceURL.h"

#include <cctype>
#include <string>

#include "platform/foundation/TextUtil.h"

namespace ServiceURL {
namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool isIPv4Loopback(std::string_view host) {
    int parts = 0;
    size_t start = 0;
    bool first127 = false;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        std::string_view part = host.substr(start, dot == std::string_view::npos ? host.size() - start : dot - start);
        if (!allDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        if (parts == 0) first127 = part == "127";
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4 && first127;
}

bool isPlainHostName(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    return platform::equalsIgnoringCase(host, "localhost") || host == "[::1]" || isIPv4Loopback(host);
}

bool isAcceptableServiceBase(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '\\') return false;
    size_t sep = url.find("://");
    if (sep == std::string_view::npos) return false;
    std::string_view scheme = url.substr(0, sep);
    bool https = platform::equalsIgnoringCase(scheme, "https");
    if (!https && !platform::equalsIgnoringCase(scheme, "http")) return false;

    std::string_view rest = url.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        if (host.size() == 2) return false;
    } else {
        host = authority.substr(0, authority.find(':'));
        if (!isPlainHostName(host)) return false;
    }
    std::string_view portPart = authority.substr(host.size());
    if (!portPart.empty()) {
        std::string_view port = portPart.substr(1);
        if (portPart.front() != ':' || !allDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)
            return false;
    }
    return https || isLoopbackHost(host);
}

}  // namespace ServiceURL
