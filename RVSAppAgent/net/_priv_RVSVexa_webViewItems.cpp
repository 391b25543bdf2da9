#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"

#include <cctype>

#include "platform/foundation/Sandbox.h"

namespace rvs {

namespace {

constexpr std::string_view kFileScheme = "file:";
// "file://": what stays in front of "localfile".
constexpr size_t kFileURLPrefixLength = 7;

std::string textOrEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

}  // namespace

platform::PlistArray _priv_RVSVexa_perfmItem::render() const {
    return {textOrEmpty(URL),
            textOrEmpty(REQUEST_URL_PARAMS),
            REQUEST_METHOD,
            RESPONSE_TIME,
            DURATION_PAGE_LOAD,
            TIME_TO_RESOLVE_DNS,
            TIME_TO_CONNECT,
            TIME_TO_SSL,
            TIME_TO_FETCH_FROM_CACHE,
            TIME_TO_FIRST_PACKET,
            TIME_TO_LOAD_DOM,
            BROWSER_RENDER_TIME,
            SERVER_QUEUEING_TIME,
            APPLICATION_TIME,
            NETWORK_TIME,
            FRONTEND_TIME,
            JS_ERRORS,
            HTTP_STATUS_CODE,
            ERROR_CODE,
            BYTE_SEND,
            BYTE_RECEIVED,
            textOrEmpty(APP_DATA)};
}

platform::PlistArray _priv_RVSVexa_jsError::render() {
    if (refFile && URL && *refFile == *URL) refFile = "#";
    return {textOrEmpty(URL),  textOrEmpty(REQUEST_URL_PARAMS), REQUEST_METHOD, textOrEmpty(message), line, col,
            textOrEmpty(ERROR_DESCRIPTION), textOrEmpty(refFile)};
}

bool RVSIsFileURLString(std::string_view text) {
    if (text.size() < kFileScheme.size()) return false;
    for (size_t i = 0; i < kFileScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kFileScheme[i]) return false;
    }
    return true;
}

std::optional<std::string> RVSLocalFileURLString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string& s = *text;
    // Only file URLs: testing the first letter alone would garble "ftp://host/x.app.js".
    if (!RVSIsFileURLString(s) || s.size() < kFileURLPrefixLength) return s;
    const std::string prefix = s.substr(0, kFileURLPrefixLength) + "localfile";
    size_t bundle = s.find(".app");
    if (bundle != std::string::npos) {
        if (bundle == 0) return s;
        for (size_t j = bundle - 1; j >= 1; --j) {
            if (s[j] == '/') return prefix + s.substr(j);
        }
        return s;
    }
    const std::string home = NSHomeDirectory();
    size_t at = home.empty() ? std::string::npos : s.find(home);
    if (at != std::string::npos) return prefix + s.substr(at + home.size());
    return s;
}

}  // namespace rvs
