#include "account/FeedbackNetManager.h"

#include "app/AppSettings.h"
#include "app/SessionKeys.h"
#include "platform/foundation/PercentEncoding.h"

QV_JSON_DEFINE(FeedbackDataModel, QV_FIELD(message))
QV_JSON_DEFINE(FeedbackModel, QV_FIELD(status), QV_FIELD(data))

BaseNetManager::DataTask FeedbackNetManager::getFeedbackWithContent(const std::string& content,
                                                                   ModelCompletion<FeedbackModel> completion) {
    platform::PlistDictionary params{{"action", std::string(kActionPrefix) + platform::percentEncodeComponent(content)},
                                     {"_qv_auth_token", storedText(QVKey::token)}};
    const std::string url = percentPathWithPath(AppSettings::current().portalHost + kFeedbackPath, params);
    return POST(url, std::nullopt, mapping<FeedbackModel>(std::move(completion)));
}
