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

}  // namespace NetmonRequest
