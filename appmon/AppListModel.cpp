/*
 * Lists the application-list reply's members for the JSON mapper and decides when an application's
 * figures count as available. The four metric classes add no fields of their own, so a new metric
 * field is listed once, in their base.
 */
#include "appmon/AppListModel.h"

QV_JSON_DEFINE(AppListMetricModel, QV_FIELD(status), QV_FIELD(value), QV_FIELD(unit), QV_FIELD(tooltips))
QV_JSON_DEFINE_DERIVED(AppListDataDataCrashpercentModel, AppListMetricModel)
QV_JSON_DEFINE_DERIVED(AppListDataDataHttperrorpercentModel, AppListMetricModel)
QV_JSON_DEFINE_DERIVED(AppListDataDataNetworkerrorpercentModel, AppListMetricModel)
QV_JSON_DEFINE_DERIVED(AppListDataDataResponsetimeModel, AppListMetricModel)

QV_JSON_DEFINE(AppListDataDataModel, QV_FIELD(activeDevices), QV_FIELD(score), QV_FIELD(status), QV_FIELD(crashPercent),
               QV_FIELD(httpErrorPercent), QV_FIELD(activeVersions), QV_FIELD(networkErrorPercent),
               QV_FIELD(activeTime), QV_FIELD(responseTime))

QV_JSON_DEFINE(AppListDataModel, QV_FIELD(typeId), QV_FIELD(data), QV_FIELD(mobileAppId), QV_FIELD(mobileAppName),
               QV_FIELD(dataMini), QV_FIELD_KEY(alarmStatus, "newAlarmStatus"), QV_FIELD(type), QV_FIELD(dataStatus),
               QV_FIELD(appStatus))

QV_JSON_DEFINE_DERIVED(AppListModel, BaseModel, QV_FIELD(status), QV_FIELD(data))

const AppListDataDataModel* AppListDataModel::figures() const {
    // The result can be nullptr even when both states fit, if the reply had no data object. The
    // model keeps ownership, so the pointer must not outlive it.
    return dataStatus == 2 && appStatus >= 1 ? data.get() : nullptr;
}
