#include "app/TimeListNetManager.h"

#include "app/ReportHostJoin.h"

QV_JSON_DEFINE(TimeListDataModel, QV_FIELD(time), QV_FIELD_KEY(ID, "id"), QV_FIELD(name))
QV_JSON_DEFINE(TimeListModel, QV_FIELD(status), QV_FIELD(data))

BaseNetManager::DataTask TimeListNetManager::getTimeListCompletionHandle(ModelCompletion<TimeListModel> completion) {
    platform::PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)}};
    return POSTReportModel<TimeListModel>("mobileApplication/timeList", ReportHostJoin::forStoredHost(), params,
                                          std::move(completion));
}
