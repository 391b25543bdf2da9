/*
 * Serves the alarm list screens with their rows and display values. One fetch fills two arrays,
 * going-on and cleared alarms, and the per-row readers then look up an alarm by row and section
 * without touching the network. Those readers go through one bounds-checked lookup, so a row that
 * vanished in a refresh yields an empty value instead of a crash. A reply that is not a success
 * reaches the caller without an error, so the caller has to read the status as well.
 */
#include "alarms/QVNWAlarmListViewModel.h"

#include "app/QVNWAlarmNetManager.h"
#include "app/ViewModelFetch.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"

QV_REGISTER_CLASS(QVNWAlarmListViewModel, BaseViewModel)

namespace {

constexpr int64_t kNetmonListSuccess = 200;

// Reads one member through a pointer to member, so the one-line readers below share a single null
// check. T follows from the member's type, and T{} gives 0 for a number and "" for a string.
template <class T>
T memberAt(const QVNWAlarmListViewModel& vm, int64_t row, int64_t section, T QVNWAlarmListDataAlarmModel::*member) {
    auto alarm = vm.alarmDataModelForRowInAlarm(row, section);
    return alarm ? (*alarm).*member : T{};
}

// A template because the two sections hold different element types; the returned pointer converts
// to their common alarm type. The range is tested while the row is still signed, since -1 cast to
// size_t would be a huge index. With 3 rows, row 2 gives the last one, and rows 3 and -1 give
// null.
template <class Rows>
std::shared_ptr<QVNWAlarmListDataAlarmModel> rowOf(const Rows& rows, int64_t row) {
    if (row < 0 || row >= static_cast<int64_t>(rows.size())) return nullptr;
    return rows[static_cast<size_t>(row)];
}

}  // namespace

std::shared_ptr<QVNWAlarmListViewModel> QVNWAlarmListViewModel::initWithTaskId(const std::string& taskId) {
    auto vm = std::make_shared<QVNWAlarmListViewModel>();
    vm->taskId = taskId;
    return vm;
}

void QVNWAlarmListViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<QVNWAlarmListModel>(
        *this,
        [&](auto done) { return QVNWAlarmNetManager::getNWAlarmListWithCurPage(curPage, taskId, std::move(done)); },
        [](QVNWAlarmListViewModel& vm, const QVNWAlarmListModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status != kNetmonListSuccess) return std::nullopt;
            // Both sections are emptied before the data is looked at, so a 200 reply without data
            // leaves an empty list and not the rows of the previous fetch.
            vm.susDataArr.clear();
            vm.cleDataArr.clear();
            if (reply.data) {
                vm.susDataArr = reply.data->sustainAlarm;
                vm.cleDataArr = reply.data->clearAlarm;
            }
            return std::nullopt;
        },
        std::move(completion));
}

void QVNWAlarmListViewModel::refreshDataCompletionHandle(CompletionHandler completion) {
    getDataFromNetCompleteHandle(std::move(completion));
}

std::shared_ptr<QVNWAlarmListDataAlarmModel> QVNWAlarmListViewModel::alarmDataModelForRowInAlarm(
    int64_t row, int64_t section) const {
    return section == 0 ? rowOf(susDataArr, row) : rowOf(cleDataArr, row);
}

int64_t QVNWAlarmListViewModel::alarmIdForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &QVNWAlarmListDataAlarmModel::alarmId);
}
int64_t QVNWAlarmListViewModel::itemseqForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &QVNWAlarmListDataAlarmModel::itemseq);
}
std::string QVNWAlarmListViewModel::nameForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &QVNWAlarmListDataAlarmModel::name);
}
std::string QVNWAlarmListViewModel::taskNameForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &QVNWAlarmListDataAlarmModel::taskName);
}
int64_t QVNWAlarmListViewModel::hasReadForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &QVNWAlarmListDataAlarmModel::hasRead);
}

std::string QVNWAlarmListViewModel::startTimeForRow(int64_t row, int64_t section) const {
    auto alarm = alarmDataModelForRowInAlarm(row, section);
    if (!alarm) return {};
    // Integer division drops the milliseconds: 1700000000987 / 1000 * 1000 gives 1700000000000.
    return platform::formatDate(alarm->starttime / 1000 * 1000, "yyyy-MM-dd HH:mm:ss", platform::TimeZone::device());
}
