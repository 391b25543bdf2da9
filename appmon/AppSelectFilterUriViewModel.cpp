/*
 * Turns a URI filter reply into drop-down rows and works out the text and bar length a row shows.
 * A fetch hands its request and a reply handler to ViewModelFetch; the handler stores the status
 * and, on success, rebuilds the rows. The text getters share one bounds-checked lookup. The two
 * free functions keep no state and work from their arguments.
 */
#include "appmon/AppSelectFilterUriViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/ViewModelFetch.h"
#include "appmon/AppListNetManager.h"
#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(AppSelectFilterUriViewModel, BaseViewModel)

namespace uri_filter_vm {

constexpr int64_t kStatusOK = 200;

// Text that does not start with a number reads as 0, and whatever follows a number is ignored:
// "12ms" gives 12.
double numberIn(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace uri_filter_vm

std::shared_ptr<AppSelectFilterUriViewModel> AppSelectFilterUriViewModel::initWithMobileAppId(Arg mobileAppId) {
    auto vm = std::make_shared<AppSelectFilterUriViewModel>();
    vm->mobileAppId = std::move(mobileAppId);
    return vm;
}

void AppSelectFilterUriViewModel::getDataFromNetWithBaseonId(const Arg& baseonId, const Arg& timePeriod,
                                                             const Arg& mobileAppVersionFilterId, const Arg& hostId,
                                                             std::shared_ptr<AppSelectFilterUriDataModel> hostRow,
                                                             const Arg& mobileAppId, CompletionHandler done) {
    ViewModelFetch::run<AppSelectFilterUriModel>(
        *this,
        [&](auto completion) {
            // The parameter hides the member of the same name, so the request names the caller's
            // application, not the one given at creation.
            return AppListNetManager::getSelectFilterUriWithMobileAppId(mobileAppId, timePeriod,
                                                                        mobileAppVersionFilterId, baseonId, hostId,
                                                                        completion);
        },
        [hostRow = std::move(hostRow)](AppSelectFilterUriViewModel& vm,
                                       const AppSelectFilterUriModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status != uri_filter_vm::kStatusOK) return std::nullopt;
            vm.rows_.clear();
            for (const auto& uri : reply.data)
                if (uri) vm.rows_.push_back(uri);
            // Decided before the append, while the rows still hold URIs alone: an empty reply
            // clears the flag and leaves no rows. Two URIs and a host row make three rows, with
            // the host at row 2.
            vm.hasHostRow_ = !vm.rows_.empty() && hostRow;
            if (vm.hasHostRow_) vm.rows_.push_back(hostRow);
            return std::nullopt;
        },
        std::move(done));
}

std::shared_ptr<AppSelectFilterUriDataModel> AppSelectFilterUriViewModel::appSelectFilterDataModelForRowInAppSelectFilter(
    int64_t row) const {
    // Checked before the cast, which would turn -1 into a huge index.
    if (row < 0 || row >= rowNumber()) return nullptr;
    return rows_[static_cast<size_t>(row)];
}

std::string AppSelectFilterUriViewModel::nameForRow(int64_t row) const {
    auto uri = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return uri ? uri->name : std::string();
}

std::string AppSelectFilterUriViewModel::unitForRow(int64_t row) const {
    auto uri = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return uri ? uri->unit : std::string();
}

std::string AppSelectFilterUriViewModel::uriIdForRow(int64_t row) const {
    auto uri = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return uri ? std::to_string(uri->uri_id) : std::string();
}

std::string AppSelectFilterUriViewModel::valueForRow(int64_t row) const {
    auto uri = appSelectFilterDataModelForRowInAppSelectFilter(row);
    return uri ? uriValueText(uri->value) : std::string();
}

std::string uriValueText(const std::string& value) {
    if (value == "0" || uri_filter_vm::numberIn(value) < 0) return {};
    const auto point = value.rfind('.');
    // "2.50" has two decimals and returns unchanged; "2.5000" has four and is reformatted.
    if (point == std::string::npos || value.size() - point - 1 < 3) return value;
    return platform::formatFixedTrimming(uri_filter_vm::numberIn(value), {3, 2});
}

double uriBarWidth(const std::string& firstValueText, const std::string& valueText, bool hostRow, double treeWidth,
                   double room) {
    const double first = uri_filter_vm::numberIn(firstValueText);
    // A room of 0 or less stops here, since std::clamp needs an upper bound no lower than its
    // lower one.
    if (first == 0 || !std::isfinite(room) || room <= 0) return 0;
    const double width = uri_filter_vm::numberIn(valueText) / (hostRow ? treeWidth : first) * room;
    // A treeWidth of 0 ends here as infinity or NaN, and clamp would let NaN through. With first
    // 4, value 2 and room 290, a URI gets 145; a host row with treeWidth 8 gets 72.5.
    if (!std::isfinite(width)) return 0;
    return std::clamp(width, 0.0, room);
}
