/*
 * Binds the alarm lookup and application check replies to their model members.
 */
#include "app/QVMessageModels.h"

// Only alarmId is given a key of its own, because the reply spells it "alarm_id"; a member added
// to the header needs an entry here too.
QV_JSON_DEFINE(QVMessageDataModel, QV_FIELD_KEY(alarmId, "alarm_id"), QV_FIELD(itemseq), QV_FIELD(status),
               QV_FIELD(time), QV_FIELD(code), QV_FIELD(targetType), QV_FIELD(taskName), QV_FIELD(groupName),
               QV_FIELD(expiration), QV_FIELD(beginTime), QV_FIELD(eventId), QV_FIELD(eventLevel),
               QV_FIELD(eventType), QV_FIELD(metricId), QV_FIELD(targetId), QV_FIELD(targetName),
               QV_FIELD(threshold), QV_FIELD(unitText), QV_FIELD(targetParentId), QV_FIELD(timePeriod),
               QV_FIELD(endTimePeriod), QV_FIELD(value))
QV_JSON_DEFINE(QVMessageModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVValidateAppIdModel, QV_FIELD(data), QV_FIELD(status))
