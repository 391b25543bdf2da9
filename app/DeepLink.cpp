#include "app/DeepLink.h"

#include "app/QuvarelTool.h"

namespace DeepLink {

bool isAppLink(std::string_view url) { return url.starts_with(kSchemePrefix); }

Params getParamsWithURL(std::string_view url) {
    Params params;
    size_t question = url.find('?');
    if (question == std::string_view::npos) return params;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    auto decoded = QuvarelTool::URLDecodedString(query);
    if (!decoded) return params;
    std::string_view rest = *decoded;
    while (true) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos) {
            std::string_view value = pair.substr(eq + 1);
            params[std::string(pair.substr(0, eq))] = std::string(value.substr(0, value.find('=')));
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return params;
}

}  // namespace DeepLink
