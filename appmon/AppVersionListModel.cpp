#include "appmon/AppVersionListModel.h"

QV_JSON_DEFINE(AppVersionListDataModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(mobileAppId), QV_FIELD(agentName),
               QV_FIELD(name), QV_FIELD(ctime))
QV_JSON_DEFINE(AppVersionListModel, QV_FIELD(status), QV_FIELD(data))
