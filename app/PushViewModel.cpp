/*
 * Sends the device requests through PushNetManager and keeps the outcome on the view model. The
 * result is stored before the caller's handler runs, so the handler can read the new status from
 * the model.
 */
#include "app/PushViewModel.h"

void PushViewModel::getDataFromNetCompleteHandle(SessionGeneration::Pending turn, CompletionHandler done) {
    // The reply handler made here holds the model weakly. If the model is gone the result is
    // dropped, but the caller is still told.
    auto weak = std::weak_ptr<PushViewModel>(std::static_pointer_cast<PushViewModel>(self()));
    setDataTask(PushNetManager::getPushCompletionHandle(
        std::move(turn), [weak, done](const std::shared_ptr<PushModel>& reply, const std::optional<NSError>& error) {
            if (auto vm = weak.lock(); vm && !error) vm->model = reply;
            if (done) done(error);
        }));
}

void DeleteDeviceViewModel::getDataFromNetCompleteHandle(SessionGeneration::Pending turn,
                                                         const SessionGeneration::Session& session,
                                                         CompletionHandler done) {
    auto weak = std::weak_ptr<DeleteDeviceViewModel>(std::static_pointer_cast<DeleteDeviceViewModel>(self()));
    setDataTask(PushNetManager::getDeleteDeviceCompletionHandle(
        std::move(turn), session,
        [weak, done](const std::shared_ptr<PushModel>& reply, const std::optional<NSError>& error) {
            // An accepted reply without a model resets the status to 0, so an earlier 200 does not
            // linger.
            if (auto vm = weak.lock(); vm && !error) vm->status = reply ? reply->status : 0;
            if (done) done(error);
        }));
}
