// The feedback request to the customer portal's user-action log, its reply
// models and the view model of one submission.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"

class FeedbackDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(FeedbackDataModel)
    std::string message;  // nothing shows it
};

class FeedbackModel : public BaseModel {
public:
    QV_JSON_DECLARE(FeedbackModel)
    int64_t status = 0;  // 200: stored
    std::shared_ptr<FeedbackDataModel> data;
};

class FeedbackNetManager : public BaseNetManager {
public:
    // What the "action" value starts with, before the escaped message.
    static constexpr const char* kActionPrefix = "iOS:";
    // Path below the customer portal's host.
    static constexpr const char* kFeedbackPath = "/api/nologon/operatorLog/save/userAction";
    // "action": the prefix and the message, itself percent-encoded as one component
    // (the query encodes it once more, and the service decodes it twice), so every
    // character, "+", "%" and "#" among them, arrives as typed; "_qv_auth_token":
    // the stored token, "" when none.
    static DataTask getFeedbackWithContent(const std::string& content, ModelCompletion<FeedbackModel> completion);
};
