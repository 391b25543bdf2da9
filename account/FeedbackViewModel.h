// One feedback submission: the message as typed and the reply's status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "account/FeedbackNetManager.h"
#include "app/BaseViewModel.h"

class FeedbackViewModel : public BaseViewModel {
public:
    static std::shared_ptr<FeedbackViewModel> initWithContent(const std::string& content);

    std::string content;
    // The reply of a request that ended without a transport error.
    std::shared_ptr<FeedbackModel> model;
    // The reply's status; 0 while there is none.
    int64_t status() const { return model ? model->status : 0; }
    void getDataFromNetCompleteHandle(CompletionHandler done);
};
