// The web-view instrumentation's two records, a page load and a script error, with their
// positional upload rows, and the rewriting of file URL strings into their local form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/PropertyList.h"

namespace rvs {

// One page load. Durations in milliseconds, -1 when not measured; the fields that nothing
// sets keep their start values and still take their places in the row.
struct _priv_RVSVexa_perfmItem {
    int32_t REQUEST_METHOD = 0;
    int32_t RESPONSE_TIME = -1;
    int32_t DURATION_PAGE_LOAD = -1;
    int32_t TIME_TO_RESOLVE_DNS = -1;
    int32_t TIME_TO_CONNECT = -1;
    int32_t TIME_TO_SSL = -1;
    int32_t TIME_TO_FETCH_FROM_CACHE = -1;
    int32_t TIME_TO_FIRST_PACKET = -1;
    int32_t TIME_TO_LOAD_DOM = -1;
    int32_t BROWSER_RENDER_TIME = -1;
    int32_t SERVER_QUEUEING_TIME = -1;
    int32_t APPLICATION_TIME = -1;
    int32_t NETWORK_TIME = -1;
    int32_t FRONTEND_TIME = -1;
    int32_t JS_ERRORS = 0;
    int32_t HTTP_STATUS_CODE = -1;
    int32_t ERROR_CODE = -1;
    int32_t BYTE_SEND = 0;
    int32_t BYTE_RECEIVED = 0;
    std::optional<std::string> URL;
    std::optional<std::string> REQUEST_URL_PARAMS;
    std::optional<std::string> APP_DATA;

    // 22 positions: URL, params, method, the 16 numbers, APP_DATA; nil strings as "".
    platform::PlistArray render() const;
};

// One script error of a page.
struct _priv_RVSVexa_jsError {
    int32_t line = 0;
    int32_t col = 0;
    int32_t REQUEST_METHOD = 0;
    std::optional<std::string> message;
    std::optional<std::string> URL;  // the page's address
    std::optional<std::string> REQUEST_URL_PARAMS;
    std::optional<std::string> ERROR_DESCRIPTION;
    std::optional<std::string> refFile;  // the script file the error names

    // 8 positions: URL, params, method, message, line, col, description, file. A file equal
    // to the page's address is first replaced by "#" in the item itself.
    platform::PlistArray render();
};

// Whether the string's scheme is "file:" (any case). An "ftp://" address is no file URL.
bool RVSIsFileURLString(std::string_view text);
// A file URL string with the application's bundle or home directory replaced by
// "localfile" (file://localfile/Foo.app/..., file://localfile/Documents/...); other
// strings unchanged; nullopt for nullopt.
std::optional<std::string> RVSLocalFileURLString(const std::optional<std::string>& text);

}  // namespace rvs
