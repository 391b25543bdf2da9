#include "app/BaseViewModel.h"

Protocol* BaseViewModelDelegateProtocol() {
    static Protocol* const protocol = platform::rt::defineProtocol(
        "BaseViewModelDelegate", {{"getDataFromNetCompleteHandle:", "v@:@?", false},
                                  {"refreshDataCompletionHandle:", "v@:@?", false},
                                  {"getMoreDataCompletionHandle:", "v@:@?", false}});
    return protocol;
}

namespace {
// Defined before the class registers, which names it.
Protocol* const kDelegateProtocol = BaseViewModelDelegateProtocol();
}  // namespace

QV_REGISTER_CLASS(BaseViewModel, NSObject, QV_PROTOCOL("BaseViewModelDelegate"))

const std::shared_ptr<BaseViewModel::Rows>& BaseViewModel::dataArr() {
    if (!dataArr_) dataArr_ = std::make_shared<Rows>();
    return dataArr_;
}

void BaseViewModel::cancelTask() {
    if (dataTask_) dataTask_->cancel();
}

void BaseViewModel::suspendTask() {
    if (dataTask_) dataTask_->suspend();
}

void BaseViewModel::resumeTask() {
    if (dataTask_) dataTask_->resume();
}
