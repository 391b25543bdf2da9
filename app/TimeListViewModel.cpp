#include "app/TimeListViewModel.h"

#include "app/TimeListNetManager.h"

void TimeListViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    auto weak = std::weak_ptr<TimeListViewModel>(std::static_pointer_cast<TimeListViewModel>(self()));
    setDataTask(TimeListNetManager::getTimeListCompletionHandle(
        [weak, done](const std::shared_ptr<TimeListModel>& reply, const std::optional<NSError>& error) {
            auto vm = weak.lock();
            if (vm && !error && reply) {
                vm->status = reply->status;
                vm->hasRecord = reply->data != nullptr;
                if (reply->data) {
                    vm->ID = reply->data->ID;
                    vm->timeList = reply->data->time;
                    vm->name = reply->data->name;
                }
            }
            if (done) done(error);
        }));
}
