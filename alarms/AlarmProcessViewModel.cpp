/*
 * Fetches the history of one alarm event and answers for its rows. A fetch sends the target, event
 * and type held at that moment; its reply goes to applyHistoryReply, which stores the status and,
 * on success, refills the row array kept by the base class. The row getters read that array
 * through one bounds-checked lookup. A reply with a failing status is not turned into an error, so
 * callers have to look at status after the callback too.
 */
#include "alarms/AlarmProcessViewModel.h"

#include "app/AlarmHistoryModels.h"
#include "app/AlarmNetManager.h"
#include "app/ViewModelFetch.h"
#include "platform/foundation/NSDateFormatter.h"

QV_REGISTER_CLASS(AlarmProcessViewModel, BaseViewModel)

namespace {

constexpr int64_t kProcessReportSuccess = 0;
using Step = AlarmHistoryDetailbeanWrapperhistoryModel;

// T is taken from the member pointer, so one template gives the right empty value for texts and
// numbers alike. The pointer names a member of AlarmHistoryRecordModel, so the step's class has to
// be that class or derive from it.
template <class T>
T memberAt(AlarmProcessViewModel& vm, int64_t row, T AlarmHistoryRecordModel::*member) {
    auto step = vm.alarmHistoryDetailbeanWrapperhistoryModelForRowInAlarmHistory(row);
    return step ? (*step).*member : T{};
}

}  // namespace

std::shared_ptr<AlarmProcessViewModel> AlarmProcessViewModel::initWithTargetId(int64_t targetId, int64_t eventId,
                                                                               uint64_t type) {
    auto vm = std::make_shared<AlarmProcessViewModel>();
    vm->targetId = targetId;
    vm->eventId = eventId;
    vm->tyep = type;
    return vm;
}

void AlarmProcessViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<AlarmHistoryModel>(
        *this,
        [&](auto done) { return AlarmNetManager::getAlarmHistoryWithTargetId(targetId, eventId, tyep, std::move(done)); },
        [](AlarmProcessViewModel& vm, const AlarmHistoryModel& reply) -> std::optional<NSError> {
            vm.applyHistoryReply(reply);
            return std::nullopt;
        },
        std::move(completion));
}

void AlarmProcessViewModel::refreshDataCompletionHandle(CompletionHandler completion) {
    getDataFromNetCompleteHandle(std::move(completion));
}

// The rows are cleared before detailBean is tested, so a successful reply without one empties the
// list. With 5 rows held, status 0 and no bean leaves 0 rows, while status -1 leaves all 5.
void AlarmProcessViewModel::applyHistoryReply(const AlarmHistoryModel& reply) {
    status = reply.status;
    if (reply.status != kProcessReportSuccess) return;
    auto& rows = *dataArr();
    rows.clear();
    if (!reply.detailBean) return;
    for (const auto& step : reply.detailBean->wrapperHistory) rows.push_back(step);
}

int64_t AlarmProcessViewModel::rowNumber() { return static_cast<int64_t>(dataArr()->size()); }

// The range is tested on signed numbers, because -1 cast to size_t would become a huge index. An
// entry that is not a timeline step fails the cast and gives null as well.
std::shared_ptr<AlarmHistoryDetailbeanWrapperhistoryModel>
AlarmProcessViewModel::alarmHistoryDetailbeanWrapperhistoryModelForRowInAlarmHistory(int64_t row) {
    const auto& rows = *dataArr();
    if (row < 0 || row >= static_cast<int64_t>(rows.size())) return nullptr;
    return std::dynamic_pointer_cast<Step>(rows[static_cast<size_t>(row)]);
}

std::string AlarmProcessViewModel::thresholdForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::threshold);
}
int64_t AlarmProcessViewModel::metricIdForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::metricId);
}
std::string AlarmProcessViewModel::targetNameForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::targetName);
}
int64_t AlarmProcessViewModel::eventLevelForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::eventLevel);
}
int64_t AlarmProcessViewModel::eventTypeForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::eventType);
}
std::string AlarmProcessViewModel::unitForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::unit);
}
std::string AlarmProcessViewModel::notifyForRow(int64_t row) {
    return memberAt(*this, row, &AlarmHistoryRecordModel::notify);
}

// A beginTime of 1999 is formatted as 1000, and one of -500 as 0.
std::string AlarmProcessViewModel::beginTimeForRow(int64_t row) {
    auto step = alarmHistoryDetailbeanWrapperhistoryModelForRowInAlarmHistory(row);
    if (!step) return std::string();
    // Whole seconds, truncated toward zero, also for a time before 1970.
    return platform::formatDate(step->beginTime / 1000 * 1000, "MM-dd  HH:mm");
}
