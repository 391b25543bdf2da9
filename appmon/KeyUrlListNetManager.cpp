#include "appmon/KeyUrlListNetManager.h"

#include "app/ReportHostJoin.h"
#include "app/SessionKeys.h"

QV_REGISTER_CLASS(KeyUrlListNetManager, BaseNetManager)

BaseNetManager::DataTask KeyUrlListNetManager::getKeyUrlListCompletionHandle(
    ModelCompletion<KeyUrlListModel> completionHandle) {
    return POSTReportModel<KeyUrlListModel>("mobileApplication/mobileKeyUrlList", ReportHostJoin::forStoredHost(),
                                            platform::PlistDictionary{{"_qv_auth_token", storedText(QVKey::token)}},
                                            std::move(completionHandle));
}
