/*
 * Maps the alarm history reply from JSON to objects. The outer reply holds one detail object,
 * which in turn holds the event, its history and the timeline rows. These three share one record
 * form, so its fields are listed once and the derived classes add none.
 */
#include "app/AlarmHistoryModels.h"

// A member added to the record class needs an entry here as well to be mapped, and then serves all
// three derived classes. QV_FIELD uses the member's name as the key; QV_FIELD_KEY is for a key
// that differs, as with ID.
QV_JSON_DEFINE(AlarmHistoryRecordModel, QV_FIELD(ctime), QV_FIELD(icon), QV_FIELD(relatedEventType),
               QV_FIELD(beginTime), QV_FIELD_KEY(ID, "id"), QV_FIELD(cost), QV_FIELD(url), QV_FIELD(notify),
               QV_FIELD(unit), QV_FIELD(historyState), QV_FIELD(eventLevel), QV_FIELD(sampleGroup),
               QV_FIELD(uriId), QV_FIELD(targetId), QV_FIELD(targetParentId), QV_FIELD(value),
               QV_FIELD(eventType), QV_FIELD(endTime), QV_FIELD(timePeriod), QV_FIELD(minuteCost),
               QV_FIELD(carrierName), QV_FIELD(beginTimeMills), QV_FIELD(name), QV_FIELD(threshold),
               QV_FIELD(count), QV_FIELD(status), QV_FIELD(eventTraceId), QV_FIELD(cityName),
               QV_FIELD(targetType), QV_FIELD(cityId), QV_FIELD(endTimeMills), QV_FIELD(endTimePeriod),
               QV_FIELD(hostId), QV_FIELD(readStatus), QV_FIELD(alarmSettingsId), QV_FIELD(targetName),
               QV_FIELD(relatedEventId), QV_FIELD(eventDetailUrl), QV_FIELD(carrierId), QV_FIELD(timeCost),
               QV_FIELD(agreementId), QV_FIELD(message), QV_FIELD(metricId))
QV_JSON_DEFINE_DERIVED(AlarmHistoryDetailbeanEventModel, AlarmHistoryRecordModel)
QV_JSON_DEFINE_DERIVED(AlarmHistoryDetailbeanHistoryModel, AlarmHistoryRecordModel)
QV_JSON_DEFINE_DERIVED(AlarmHistoryDetailbeanWrapperhistoryModel, AlarmHistoryRecordModel)
QV_JSON_DEFINE(AlarmHistoryDetailbeanThresholdsModel)
QV_JSON_DEFINE(AlarmHistoryDetailbeanModel, QV_FIELD(wrapperHistory), QV_FIELD(eventType), QV_FIELD(thresholds),
               QV_FIELD(event), QV_FIELD(traces), QV_FIELD(fromTime), QV_FIELD(moduleId), QV_FIELD(history),
               QV_FIELD(moduleName), QV_FIELD(endTime), QV_FIELD(eventId), QV_FIELD(toTime),
               QV_FIELD(realModuleId), QV_FIELD(timePeriod), QV_FIELD(parentModuleId))
QV_JSON_DEFINE(AlarmHistoryModel, QV_FIELD(productRoot), QV_FIELD(status), QV_FIELD(msg), QV_FIELD(detailBean))
