/*
 * Fetches the alarm list of a target and keeps it as two lists, continuing and relieved, which the
 * screens show as sections 0 and 1. A reply passes through applyListReply, which stores the status
 * and, on success, sorts the events into the lists. The getters find an event by row and section
 * and return one of its members, or an empty value when there is none; time and value are made
 * into display text on the way.
 */
#include "alarms/AlarmViwModel.h"

#include "app/AlarmNetManager.h"
#include "app/ViewModelFetch.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/TextUtil.h"
#include "platform/foundation/TimeZone.h"
#include "platform/kits/JsonLenient.h"

QV_REGISTER_CLASS(AlarmViwModel, BaseViewModel)

namespace {

// The one status that puts an event in the continuing list; all others count as relieved.
constexpr int64_t kContinuing = 1;

// `member` of the event at the row, or the member's empty value.
template <class T>
T memberAt(const AlarmViwModel& vm, int64_t row, int64_t section, T AlarmEventsModel::*member) {
    auto event = vm.alarmEventsModelForRowInAlarm(row, section);
    return event ? (*event).*member : T{};
}

// Text without a dot, or with fewer than three characters after the last one, is returned as it
// came: "12", "12.5" and "12.50" stay unchanged, zero included. Only longer fractions such as
// "12.345" are parsed and formatted anew with the decimal choices 2, 1 and 0.
std::string shortenedValue(const std::string& value) {
    auto lastDot = value.rfind('.');
    if (lastDot == std::string::npos) return value;
    if (platform::utf16Length(std::string_view(value).substr(lastDot + 1)) < 3) return value;
    return platform::formatFixedTrimming(platform::lenientDouble(value), {2, 1, 0});
}

}  // namespace

std::shared_ptr<AlarmViwModel> AlarmViwModel::initWithTargetId(int64_t targetId, uint64_t type) {
    auto vm = std::make_shared<AlarmViwModel>();
    vm->targetId = targetId;
    vm->type = type;
    return vm;
}

// The step that applies the reply returns no error even for a failing status, so a callback
// without an error does not yet mean that the lists are new; status tells.
void AlarmViwModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<AlarmModel>(
        *this,
        [&](auto done) { return AlarmNetManager::getAlarmListWithPageNo(pageNo, targetId, type, std::move(done)); },
        [](AlarmViwModel& vm, const AlarmModel& reply) -> std::optional<NSError> {
            vm.applyListReply(reply);
            return std::nullopt;
        },
        std::move(completion));
}

// With a failing status only status changes, and the old lists and total stay on show. On success
// both lists are emptied first, since a reply replaces them and is not appended. Events keep the
// reply's order within each list: statuses 1, 0, 1 give two continuing and one relieved.
void AlarmViwModel::applyListReply(const AlarmModel& reply) {
    status = reply.status;
    if (reply.status != 0) return;
    conDataArr.clear();
    remDataArr.clear();
    for (const auto& event : reply.events) (event->status == kContinuing ? conDataArr : remDataArr).push_back(event);
    totalRecoreds = reply.totalRecoreds;
}

// The same fetch; pageNo is sent as it stands and not set back.
void AlarmViwModel::refreshDataCompletionHandle(CompletionHandler completion) {
    getDataFromNetCompleteHandle(std::move(completion));
}

// Every section other than 0 reads the relieved list, so section 5 would answer like section 1.
// Callers limit the section themselves, as AppAlarmRows::rowCount does by giving 0 rows beyond
// section 1.
std::shared_ptr<AlarmEventsModel> AlarmViwModel::alarmEventsModelForRowInAlarm(int64_t row, int64_t section) const {
    const Events& events = section == 0 ? conDataArr : remDataArr;
    if (row < 0 || row >= static_cast<int64_t>(events.size())) return nullptr;
    return events[static_cast<size_t>(row)];
}

// This getter and those after it look the event up anew on each call. Values that belong together
// have to be read with no reply applied in between, or they may come from different events.
int64_t AlarmViwModel::statusForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::status);
}
std::string AlarmViwModel::thresholdForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::threshold);
}
int64_t AlarmViwModel::metricIdForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::metricId);
}
std::string AlarmViwModel::targetNameForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::targetName);
}
int64_t AlarmViwModel::eventTypeForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::eventType);
}
int64_t AlarmViwModel::eventLevelForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::eventLevel);
}
std::string AlarmViwModel::unitForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::unit);
}
int64_t AlarmViwModel::eventIdForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::ID);
}
int64_t AlarmViwModel::targetIdForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::targetId);
}
int64_t AlarmViwModel::targetParentIdForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::targetParentId);
}
int64_t AlarmViwModel::targetTypeForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::targetType);
}
int64_t AlarmViwModel::timePeriodForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::timePeriod);
}
int64_t AlarmViwModel::readStatusForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::readStatus);
}
std::string AlarmViwModel::endTimeForRow(int64_t row, int64_t section) const {
    return memberAt(*this, row, section, &AlarmEventsModel::endTimePeriod);
}

// Cuts to whole seconds toward zero before formatting: 1999 becomes 1000, and -500 becomes 0.
std::string AlarmViwModel::beginTimeForRow(int64_t row, int64_t section) const {
    auto event = alarmEventsModelForRowInAlarm(row, section);
    if (!event) return {};
    return platform::formatDate(event->beginTime / 1000 * 1000, "yyyy-MM-dd  HH:mm", platform::TimeZone::device());
}

// Only the measured value is shortened; thresholdForRow returns its text unchanged.
std::string AlarmViwModel::valueForRow(int64_t row, int64_t section) const {
    auto event = alarmEventsModelForRowInAlarm(row, section);
    return event ? shortenedValue(event->value) : std::string();
}
