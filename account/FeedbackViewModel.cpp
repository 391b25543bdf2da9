#include "account/FeedbackViewModel.h"

std::shared_ptr<FeedbackViewModel> FeedbackViewModel::initWithContent(const std::string& content) {
    auto vm = std::make_shared<FeedbackViewModel>();
    vm->content = content;
    return vm;
}

void FeedbackViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    auto weak = std::weak_ptr<FeedbackViewModel>(std::static_pointer_cast<FeedbackViewModel>(self()));
    setDataTask(FeedbackNetManager::getFeedbackWithContent(
        content, [weak, done](const std::shared_ptr<FeedbackModel>& reply, const std::optional<NSError>& error) {
            if (auto vm = weak.lock(); vm && !error) vm->model = reply;
            if (done) done(error);
        }));
}
