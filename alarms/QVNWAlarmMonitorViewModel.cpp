/*
 * Fetches the points of one timeline entry and turns each into the strings its card shows. The
 * fetch writes into the row list inherited from the base class, and the row readers take their
 * point from that list through one bounds-checked lookup. Whatever is missing, a row or a member,
 * ends as the same placeholder text, so the page can set each label without checks of its own.
 */
#include "alarms/QVNWAlarmMonitorViewModel.h"

#include "alarms/NetworkAlarmDetailTexts.h"
#include "app/QVNWAlarmNetManager.h"
#include "app/ViewModelFetch.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"

QV_REGISTER_CLASS(QVNWAlarmMonitorViewModel, BaseViewModel)

std::shared_ptr<QVNWAlarmMonitorViewModel> QVNWAlarmMonitorViewModel::initWithId(int64_t timelineId) {
    auto vm = std::make_shared<QVNWAlarmMonitorViewModel>();
    vm->Id = timelineId;
    return vm;
}

void QVNWAlarmMonitorViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<QVNWAlarmMonitorModel>(
        *this, [&](auto done) { return QVNWAlarmNetManager::getNWAlarmMonitorWithID(Id, std::move(done)); },
        [](QVNWAlarmMonitorViewModel& vm, const QVNWAlarmMonitorModel& reply) -> std::optional<NSError> {
            // Stored before the test, so the page can see a status such as -2 even though no error
            // is passed on and the old rows stay.
            vm.status = reply.status;
            if (reply.status != 200) return std::nullopt;
            const auto& rows = vm.dataArr();
            // Replaces the contents of the existing list, not the list itself, so anyone holding
            // dataArr() sees the new rows. A 200 reply without points empties it.
            rows->assign(reply.data.begin(), reply.data.end());
            return std::nullopt;
        },
        std::move(completion));
}

void QVNWAlarmMonitorViewModel::refreshDataCompletionHandle(CompletionHandler completion) {
    getDataFromNetCompleteHandle(std::move(completion));
}

int64_t QVNWAlarmMonitorViewModel::rowNumber() { return static_cast<int64_t>(dataArr()->size()); }

std::shared_ptr<QVNWAlarmMonitorDataModel> QVNWAlarmMonitorViewModel::dataModelForRow(int64_t row) {
    const auto& rows = *dataArr();
    if (row < 0 || row >= static_cast<int64_t>(rows.size())) return nullptr;
    // The cast is unchecked, so nothing but points may be put into dataArr().
    return std::static_pointer_cast<QVNWAlarmMonitorDataModel>(rows[static_cast<size_t>(row)]);
}

std::string QVNWAlarmMonitorViewModel::timeForRow(int64_t row) {
    auto point = dataModelForRow(row);
    // Without the test for 0, a point without a time would show a date around the start of 1970.
    if (!point || point->time == 0) return NWAlarmText::absent;
    return platform::formatDate(point->time / 1000 * 1000, "yyyy-MM-dd  HH:mm:ss", platform::TimeZone::device());
}

// The placeholder stands in only for a member the reply lacks; one sent as "" is shown as an empty
// text.
std::string QVNWAlarmMonitorViewModel::textForRow(int64_t row,
                                                  std::optional<std::string> QVNWAlarmMonitorDataModel::*member) {
    auto point = dataModelForRow(row);
    if (!point) return NWAlarmText::absent;
    return ((*point).*member).value_or(NWAlarmText::absent);
}

std::string QVNWAlarmMonitorViewModel::probIpForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::probIp);
}
std::string QVNWAlarmMonitorViewModel::cityNameForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::cityName);
}
std::string QVNWAlarmMonitorViewModel::ispNameForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::ispName);
}
std::string QVNWAlarmMonitorViewModel::destIpForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::destIp);
}
std::string QVNWAlarmMonitorViewModel::destCityNameForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::destCityName);
}
std::string QVNWAlarmMonitorViewModel::destIspNameForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::destIspName);
}
std::string QVNWAlarmMonitorViewModel::errorDetailForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::errorDetail);
}
// The speed is text like the others: it is passed on as sent, with no rounding and no unit added.
std::string QVNWAlarmMonitorViewModel::downloadSpeedAvgForRow(int64_t row) {
    return textForRow(row, &QVNWAlarmMonitorDataModel::downloadSpeedAvg);
}
