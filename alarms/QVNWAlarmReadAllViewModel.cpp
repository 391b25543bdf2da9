/*
 * Sends the request that marks the alarms read and keeps only the reply's status.
 */
#include "alarms/QVNWAlarmReadAllViewModel.h"

#include "app/QVNWAlarmNetManager.h"
#include "app/ViewModelFetch.h"

QV_REGISTER_CLASS(QVNWAlarmReadAllViewModel, BaseViewModel)

void QVNWAlarmReadAllViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    ViewModelFetch::run<AlarmUpdateModel>(
        *this, [](auto done) { return QVNWAlarmNetManager::getNWAlarmReadAllCompletionHandle(std::move(done)); },
        [](QVNWAlarmReadAllViewModel& vm, const AlarmUpdateModel& reply) -> std::optional<NSError> {
            // Every applied reply ends without an error, so a refusal by the server can be told
            // only from this status.
            vm.status = reply.status;
            return std::nullopt;
        },
        std::move(completion));
}
