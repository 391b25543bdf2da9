#include "appmon/KeyUrlListModel.h"

QV_JSON_DEFINE(KeyUrlListDataMobileAppKeyUrlStatModel, QV_FIELD(networkErrorRate), QV_FIELD(responseTime),
               QV_FIELD(httpErrorRate), QV_FIELD(throughput))

QV_JSON_DEFINE(KeyUrlListDataModel, QV_FIELD(owner_id), QV_FIELD(uid), QV_FIELD(url), QV_FIELD(appName),
               QV_FIELD_KEY(ID, "id"), QV_FIELD(match_mode), QV_FIELD(newAlarmStatus), QV_FIELD(mobile_app_id),
               QV_FIELD(mobileAppKeyUrlStat), QV_FIELD(name))

QV_JSON_DEFINE_DERIVED(KeyUrlListModel, BaseModel, QV_FIELD(status), QV_FIELD(data))
