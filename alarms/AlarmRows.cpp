/*
 * Puts the app alarms and the network alarms behind one interface for the list screens. Each side
 * forwards to its own view models: one fetches the list and answers by row and section, the others
 * send the read marks. The status codes of the two services differ, so each side compares with its
 * own constants and hands the screen plain yes or no answers. Row data is read from the list view
 * model at the time of the call, so a row number is good only until the next reply is applied.
 */
#include "alarms/AlarmRows.h"

#include "alarms/AlarmListTexts.h"
#include "alarms/AlarmViwModel.h"
#include "alarms/QVNWAlarmListViewModel.h"
#include "alarms/QVNWAlarmReadAllViewModel.h"
#include "app/AlarmNetManager.h"
#include "app/AlarmRouting.h"
#include "app/AlarmViewModels.h"
#include "app/Common.h"
#include "app/QVErrorTexts.h"
#include "app/QVNWAlarmModels.h"
#include "app/QuvarelTool.h"

namespace alrows {

constexpr int64_t kAppSuccess = 0;
// Compared with the list's status only. The read marks test for success alone, so a mark refused
// for an expired session is reported simply as not done.
constexpr int64_t kAppTokenExpired = -1;
constexpr int64_t kNetworkSuccess = 200;
constexpr int64_t kNetworkKeyExpired = -2;
// What the error display shows for a failing network status: "网络连接失败".
constexpr long kNetworkFailureCode = 0;

// The reply's verdict once it has come: the service did it only without a
// transport error and with the success status.
BaseViewModel::CompletionHandler judged(std::function<bool()> succeeded, AlarmRows::Marked done) {
    // The success test is passed as a function because the status is known only when the reply is
    // in; testing it while the request is being built would read the previous one. With an error
    // the test is skipped, so a success status left by an earlier mark cannot count for this one:
    // an error with status still 0 gives done(error, false). An empty done is allowed.
    return [succeeded = std::move(succeeded), done = std::move(done)](const std::optional<NSError>& error) {
        if (done) done(error, !error && succeeded());
    };
}

}  // namespace alrows


// --- app alarms ------------------------------------------------------------------------------

AppAlarmRows::AppAlarmRows(int64_t targetId, uint64_t type)
    : alarmVM(AlarmViwModel::initWithTargetId(targetId, type)), alarmUpVM(AlarmUpdateViewModel::initWithType(type)) {}

// The two status tests below read what the last reply stored. Ask them from done, and only after
// seeing that it brought no error, or they may speak of an earlier reply.
void AppAlarmRows::refresh(Done done) { alarmVM->refreshDataCompletionHandle(std::move(done)); }
bool AppAlarmRows::succeeded() const { return alarmVM->status == alrows::kAppSuccess; }
bool AppAlarmRows::sessionExpired() const { return alarmVM->status == alrows::kAppTokenExpired; }
void AppAlarmRows::renewSession() const { QuvarelTool::getTokenFromNetCompleteHandle([](const auto&) {}); }

void AppAlarmRows::showFailure(NSObject* screen, const std::optional<NSError>& error) const {
    Common::showErrorMsg(screen, error ? error->localizedDescription() : QVErrorText::requestFailed);
}

int64_t AppAlarmRows::rowCount(int64_t section) const {
    if (section == 0) return alarmVM->conRowNumber();
    return section == 1 ? alarmVM->remRowNumber() : 0;
}

// Copies the row's values out, so the result stays the same when a later reply replaces the lists.
// beginTime is read from the event itself because the view model's getter for it returns formatted
// text, not the number.
AppAlarmFields AppAlarmRows::fields(int64_t row, int64_t section) const {
    const AlarmViwModel& vm = *alarmVM;
    AppAlarmFields f;
    auto event = vm.alarmEventsModelForRowInAlarm(row, section);
    f.beginTime = event ? event->beginTime : 0;
    f.eventId = vm.eventIdForRow(row, section);
    f.eventLevel = vm.eventLevelForRow(row, section);
    f.eventType = vm.eventTypeForRow(row, section);
    f.metricId = vm.metricIdForRow(row, section);
    f.status = vm.statusForRow(row, section);
    f.targetId = vm.targetIdForRow(row, section);
    f.targetType = vm.targetTypeForRow(row, section);
    f.targetParentId = vm.targetParentIdForRow(row, section);
    f.timePeriod = vm.timePeriodForRow(row, section);
    f.targetName = vm.targetNameForRow(row, section);
    f.threshold = vm.thresholdForRow(row, section);
    f.unitText = vm.unitForRow(row, section);
    f.endTimePeriod = vm.endTimeForRow(row, section);
    f.value = vm.valueForRow(row, section);
    return f;
}

AppAlarmPageArguments AppAlarmRows::pageArguments(int64_t row, int64_t section) const {
    auto page = AlarmRouting::appAlarmPage(fields(row, section), alarmVM->type);
    // The time as the row shows it (the same text the page would build).
    page.timeText = alarmVM->beginTimeForRow(row, section);
    return page;
}

AlarmRowLook AppAlarmRows::look(int64_t row, int64_t section) const {
    AppAlarmFields f = fields(row, section);
    AlarmRowLook look{AlarmRouting::appAlarmTexts(f).title, AlarmRouting::appAlarmLine(f),
                      alarmVM->beginTimeForRow(row, section), std::nullopt};
    // Only 0 and 1 decide the mark. Another value, say 2, leaves unread without a value, which
    // tells the cell to keep the mark it has.
    switch (alarmVM->readStatusForRow(row, section)) {
        case 0: look.unread = true; break;
        case 1: look.unread = false; break;
        default: break;
    }
    return look;
}

const char* AppAlarmRows::emptyText(int64_t section) const {
    return section == 0 ? AlarmListText::appNoContinuing : AlarmListText::appNoRelieved;
}

std::shared_ptr<UIViewController> AppAlarmRows::detailPage(int64_t row, int64_t section) const {
    return AlarmRouting::makeAlarmPage(pageArguments(row, section));
}

// The row has to exist: a missing one is not turned away here, and the request would go out with
// target 0 and event id "0". The callback holds its own reference to the mark view model, so its
// status can still be read if this object is gone when the reply comes.
void AppAlarmRows::markRead(int64_t row, int64_t section, Marked done) {
    auto mark = alarmUpVM;
    mark->getDataFromNetTargetId(alarmVM->targetIdForRow(row, section), std::to_string(alarmVM->eventIdForRow(row, section)),
                                 alarmVM->targetTypeForRow(row, section), 0,
                                 alrows::judged([mark] { return mark->status == alrows::kAppSuccess; }, std::move(done)));
}

// Uses the same request as markRead. The last number, 1 here and 0 there, separates marking
// everything from marking one event.
void AppAlarmRows::markAllRead(Marked done) {
    auto mark = alarmUpVM;
    mark->getDataFromNetTargetId(0, "", 0, 1,
                                 alrows::judged([mark] { return mark->status == alrows::kAppSuccess; }, std::move(done)));
}

// --- network alarms --------------------------------------------------------------------------

NetworkAlarmRows::NetworkAlarmRows(std::string taskId)
    : alarmVM(QVNWAlarmListViewModel::initWithTaskId(taskId)),
      alarmUpVM(std::make_shared<QVNWAlarmReadViewModel>()),
      alarmAllUpVM(std::make_shared<QVNWAlarmReadAllViewModel>()) {}

void NetworkAlarmRows::refresh(Done done) { alarmVM->refreshDataCompletionHandle(std::move(done)); }
bool NetworkAlarmRows::succeeded() const { return alarmVM->status == alrows::kNetworkSuccess; }
bool NetworkAlarmRows::sessionExpired() const { return alarmVM->status == alrows::kNetworkKeyExpired; }
void NetworkAlarmRows::renewSession() const { QuvarelTool::getAuthKeyFromNetCompleteHandle([](const auto&) {}); }

// Passes a code on, where the app side passes a text. Without a transport error the service's own
// status is not shown; the fixed failure code stands for it.
void NetworkAlarmRows::showFailure(NSObject* screen, const std::optional<NSError>& error) const {
    Common::showErrorCode(screen, error ? error->code() : alrows::kNetworkFailureCode);
}

int64_t NetworkAlarmRows::rowCount(int64_t section) const {
    if (section == 0) return alarmVM->susRowNumber();
    return section == 1 ? alarmVM->cleRowNumber() : 0;
}

NetworkAlarmPageArguments NetworkAlarmRows::pageArguments(int64_t row, int64_t section) const {
    NetworkAlarmFields f;
    f.alarmId = alarmVM->alarmIdForRow(row, section);
    f.itemseq = alarmVM->itemseqForRow(row, section);
    f.status = section == 0 ? 1 : 0;  // the section says whether it goes on
    f.groupName = alarmVM->nameForRow(row, section);
    f.taskName = alarmVM->taskNameForRow(row, section);
    auto page = AlarmRouting::networkAlarmPage(f);
    // The start time is not among the fields filled in above, so its text is set on the finished
    // arguments.
    page.timeText = alarmVM->startTimeForRow(row, section);
    return page;
}

// Here the mark is always decided, unlike on the app side: hasRead 1 gives read, and every other
// value, such as 0 or 2, gives unread.
AlarmRowLook NetworkAlarmRows::look(int64_t row, int64_t section) const {
    return {AlarmListText::taskTitle + alarmVM->taskNameForRow(row, section), alarmVM->nameForRow(row, section),
            alarmVM->startTimeForRow(row, section), alarmVM->hasReadForRow(row, section) != 1};
}

const char* NetworkAlarmRows::emptyText(int64_t section) const {
    return section == 0 ? AlarmListText::taskNoContinuing : AlarmListText::taskNoRelieved;
}

std::shared_ptr<UIViewController> NetworkAlarmRows::detailPage(int64_t row, int64_t section) const {
    return AlarmRouting::makeAlarmPage(pageArguments(row, section));
}

// An alarm is named by its id together with its itemseq, both taken from the same row before the
// request goes out.
void NetworkAlarmRows::markRead(int64_t row, int64_t section, Marked done) {
    auto mark = alarmUpVM;
    mark->getDataFromNetAlarmId(alarmVM->alarmIdForRow(row, section), alarmVM->itemseqForRow(row, section),
                                alrows::judged([mark] { return mark->status == alrows::kNetworkSuccess; }, std::move(done)));
}

// Has a view model of its own, so the status tested here is never that of a single mark.
void NetworkAlarmRows::markAllRead(Marked done) {
    auto mark = alarmAllUpVM;
    mark->getDataFromNetCompleteHandle(
        alrows::judged([mark] { return mark->status == alrows::kNetworkSuccess; }, std::move(done)));
}
