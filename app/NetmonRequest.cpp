#include "app/NetmonRequest.h"

#include "app/AppSettings.h"
#include "app/BaseNetManager.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"

namespace NetmonRequest {

std::string url(std::string_view endpoint) {
    std::string out = AppSettings::current().netmonBase;
    out += '/';
    out += endpoint;
    return out;
}

std::string authKey() { return BaseNetManager::storedText(QVKey::authKey); }

Window window(std::string_view periodLabel) {
    return {QuvarelConst::netWorkTimePeriodForIntime(periodLabel), QuvarelTool::netWorkNowTime()};
}

platform::PlistDictionary taskParameters(const std::optional<std::string>& startDate) {
    auto window = NetmonRequest::window(kThirtyMinutes);
    return {{"authkey", authKey()}, {"startDate", startDate.value_or(window.from)}, {"endDate", window.to}};
}

std::optional<std::string> isMobileForKind(int64_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 4:
            return "false";
        case 5:
        case 6:
        case 7:
        case 8:
            return "true";
        default:
            return std::nullopt;
    }
}

std::string isMobileForPageType(int64_t pageType) { return pageType == 1 ? "true" : "false"; }

}  // namespace NetmonRequest
