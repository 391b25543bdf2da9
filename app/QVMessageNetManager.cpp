/*
 * Builds the three lookups as POST requests and passes the caller's completion on without looking
 * at the reply. They go to three different hosts, each worked out at the moment of the call.
 */
#include "app/QVMessageNetManager.h"

#include "app/AppSettings.h"
#include "app/NetmonRequest.h"
#include "app/ReportHostJoin.h"

QV_REGISTER_CLASS(QVMessageNetManager, BaseNetManager)

BaseNetManager::DataTask QVMessageNetManager::getNWMessageWithKey(const std::string& key,
                                                                  ModelCompletion<QVMessageModel> completionHandle) {
    return POSTModel<QVMessageModel>(NetmonRequest::url("shortUrl.do"),
                                     platform::PlistDictionary{{"key", key}}, std::move(completionHandle));
}

// The reply has the same model as the network lookup but another success status, 0 instead of 200,
// so callers cannot share one status check.
BaseNetManager::DataTask QVMessageNetManager::getAppMessageWithRandomCode(
    const std::string& randomCode, ModelCompletion<QVMessageModel> completionHandle) {
    // The path brings its own leading slash, so the host setting is expected without a trailing
    // one.
    return POSTModel<QVMessageModel>(AppSettings::current().alarmReportHost + "/alarm/alarm/0/json/event/smsparam",
                                     platform::PlistDictionary{{"randomCode", randomCode}},
                                     std::move(completionHandle));
}

BaseNetManager::DataTask QVMessageNetManager::getValidateAppIdWithUserId(
    const std::string& userId, const std::string& appId, ModelCompletion<QVValidateAppIdModel> completionHandle) {
    return POSTReportModel<QVValidateAppIdModel>("mobileApplication/validateAppId", ReportHostJoin::forStoredHost(),
                                                 platform::PlistDictionary{{"userId", userId}, {"appId", appId}},
                                                 std::move(completionHandle));
}
