#include "app/AlarmViewModels.h"

#include "app/AlarmNetManager.h"
#include "app/QVNWAlarmNetManager.h"
#include "app/ViewModelFetch.h"

using ViewModelFetch::failedStatus;

namespace {

constexpr int64_t kAlarmReportSuccess = 0;
constexpr int64_t kNetmonSuccess = 200;

}  // namespace

QV_REGISTER_CLASS(AlarmUnReadCountViewModel, BaseViewModel)
QV_REGISTER_CLASS(AlarmUpdateViewModel, BaseViewModel)
QV_REGISTER_CLASS(QVNWAlarmCountViewModel, BaseViewModel)
QV_REGISTER_CLASS(QVNWAlarmReadViewModel, BaseViewModel)

std::shared_ptr<AlarmUnReadCountViewModel> AlarmUnReadCountViewModel::initWithTargetId(int64_t targetId,
                                                                                       uint64_t type) {
    auto vm = std::make_shared<AlarmUnReadCountViewModel>();
    vm->targetId = targetId;
    vm->type = type;
    return vm;
}

void AlarmUnReadCountViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<AlarmModel>(
        *this,
        [&](auto done) { return AlarmNetManager::getAlarmUnreadContTargetId(targetId, type, std::move(done)); },
        [](AlarmUnReadCountViewModel& vm, const AlarmModel& reply) -> std::optional<NSError> {
            if (reply.status != kAlarmReportSuccess) return failedStatus(reply.status);
            vm.totalRecoreds = reply.totalRecoreds;
            return std::nullopt;
        },
        std::move(completion));
}

std::shared_ptr<AlarmUpdateViewModel> AlarmUpdateViewModel::initWithType(uint64_t type) {
    auto vm = std::make_shared<AlarmUpdateViewModel>();
    vm->type = type;
    return vm;
}

void AlarmUpdateViewModel::getDataFromNetTargetId(int64_t targetId, const std::string& eventIds,
                                                  int64_t targetType, int64_t userFlag,
                                                  CompletionHandler completion) {
    ViewModelFetch::run<AlarmUpdateModel>(
        *this,
        [&](auto done) {
            return AlarmNetManager::getAlarmUpdateWithTargetId(targetId, eventIds, type, targetType, userFlag,
                                                               std::move(done));
        },
        [](AlarmUpdateViewModel& vm, const AlarmUpdateModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            return std::nullopt;
        },
        std::move(completion));
}

std::shared_ptr<QVNWAlarmCountViewModel> QVNWAlarmCountViewModel::initWithTaskId(const std::string& taskId) {
    auto vm = std::make_shared<QVNWAlarmCountViewModel>();
    vm->taskId = taskId;
    return vm;
}

void QVNWAlarmCountViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<QVNWAlarmCountModel>(
        *this, [&](auto done) { return QVNWAlarmNetManager::getNWAlarmCountWithTaskId(taskId, std::move(done)); },
        [](QVNWAlarmCountViewModel& vm, const QVNWAlarmCountModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status != kNetmonSuccess) return failedStatus(reply.status);
            vm.unReadCount = reply.data;
            return std::nullopt;
        },
        std::move(completion));
}

void QVNWAlarmReadViewModel::getDataFromNetAlarmId(int64_t alarmId, int64_t itemseq, CompletionHandler completion) {
    ViewModelFetch::run<AlarmUpdateModel>(
        *this,
        [&](auto done) { return QVNWAlarmNetManager::getNWAlarmReadWithAlarmid(alarmId, itemseq, std::move(done)); },
        [](QVNWAlarmReadViewModel& vm, const AlarmUpdateModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            return std::nullopt;
        },
        std::move(completion));
}
