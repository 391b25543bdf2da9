/*
 * Fetches the hosts for the application kept in the user defaults and serves them row by row as
 * text. Both fetch methods lead to the same request, whose handler records the status and swaps
 * the rows on success. The getters look a row up through one bounds check. Value texts feed the
 * bar calculation, which compares a row's text with the first row's, so the order of the reply
 * sets the scale.
 */
#include "appmon/AppSelectFilterViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"
#include "app/ViewModelFetch.h"
#include "appmon/AppListNetManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(AppSelectFilterViewModel, BaseViewModel)

namespace select_filter_vm {

// The null test comes first so that a missing key becomes nullopt, which keeps "nothing stored"
// apart from a stored text.
std::optional<std::string> storedMobileAppId() {
    if (NSUserDefaults::standardUserDefaults()->objectForKey(QVKey::mobileAppId).isNull()) return std::nullopt;
    return BaseNetManager::storedText(QVKey::mobileAppId);
}

}  // namespace select_filter_vm

std::shared_ptr<AppSelectFilterViewModel> AppSelectFilterViewModel::initWithMobileAppId(std::string mobileAppId) {
    auto vm = std::make_shared<AppSelectFilterViewModel>();
    vm->mobileAppId = std::move(mobileAppId);
    return vm;
}

void AppSelectFilterViewModel::refreshDataFromNetWithBaseonId(const Arg& baseonId, const Arg& timePeriod,
                                                              const Arg& mobileAppVersionFilterId,
                                                              const Arg& mobileAppId, CompletionHandler done) {
    getDataFromNetWithBaseonId(baseonId, timePeriod, mobileAppVersionFilterId, mobileAppId, std::move(done));
}

void AppSelectFilterViewModel::getDataFromNetWithBaseonId(const Arg& baseonId, const Arg& timePeriod,
                                                          const Arg& mobileAppVersionFilterId, const Arg&,
                                                          CompletionHandler done) {
    // Read anew for each fetch, so a change of the stored application takes effect on the next
    // request; the unnamed parameter and the mobileAppId member play no part.
    auto id = select_filter_vm::storedMobileAppId();
    ViewModelFetch::run<AppSelectFilterModel>(
        *this,
        [&](auto completion) {
            return AppListNetManager::getSelectFilterWithMobileAppId(id, timePeriod, mobileAppVersionFilterId,
                                                                     baseonId, completion);
        },
        [](AppSelectFilterViewModel& vm, const AppSelectFilterModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            // Leaves before the clear, so a failed status keeps the previous hosts on show.
            // Callers must look at the status, as no error is returned.
            if (reply.status != 200) return std::nullopt;
            vm.hosts_.clear();
            for (const auto& host : reply.data)
                if (host) vm.hosts_.push_back(host);
            return std::nullopt;
        },
        std::move(done));
}

std::shared_ptr<AppSelectFilterDataModel> AppSelectFilterViewModel::appSelectFilterDataModelForRowInAppSelectFilter(
    int64_t row) const {
    if (row < 0 || row >= rowNumber()) return nullptr;
    return hosts_[static_cast<size_t>(row)];
}

std::string AppSelectFilterViewModel::nameForRow(int64_t row) const {
    auto host = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return host ? host->name : std::string();
}

std::string AppSelectFilterViewModel::unitForRow(int64_t row) const {
    auto host = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return host ? host->unit : std::string();
}

std::string AppSelectFilterViewModel::hostIdForRow(int64_t row) const {
    auto host = appSelectFilterDataModelForRowInAppSelectFilter(row);
    // A host that came without a host_id gives "0", so "" marks a row out of range.
    return host ? std::to_string(host->host_id) : std::string();
}

std::string AppSelectFilterViewModel::valueForRow(int64_t row) const {
    auto host = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return host ? performanceValueText(host->value) : std::string();
}

std::string performanceValueText(double value) {
    // The choices below rest on the number's text, since the count of decimals is a matter of how
    // it prints.
    std::string text = platform::numberDescription(value);
    if (text == "0" || std::strtod(text.c_str(), nullptr) < 0) return {};
    const auto point = text.rfind('.');
    // 1.125 has three decimals and stays as printed; 1.10049 has five and is formatted from the
    // number itself, not from its text.
    if (point != std::string::npos && text.size() - point - 1 >= 4) return platform::formatFixedTrimming(value, {3, 2});
    return text;
}

double performanceBarWidth(const std::string& firstValueText, const std::string& valueText, double screenWidth,
                           double room) {
    const float first = std::strtof(firstValueText.c_str(), nullptr);
    // Empty text also reads as 0, so a first host whose value shows as "" leaves the bars of the
    // whole list at 0.
    if (first == 0) return 0;
    const float share = std::strtof(valueText.c_str(), nullptr) / first;
    const double width = static_cast<double>(share) * (screenWidth - 30);
    // Must come before the clamp, which would hand NaN back unchanged.
    if (!std::isfinite(width)) return 0;
    // With first "4", value "1" and a screen of 320, the width is 0.25 * 290 = 72.5; value "4"
    // gives 290, cut to 200 if that is the room. The inner max turns a negative room into 0, as
    // clamp needs its bounds in order.
    return std::clamp(width, 0.0, std::max(0.0, room));
}
