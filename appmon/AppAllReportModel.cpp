/*
 * Lists for the JSON mapper the members of the all-report reply, from the four figure groups up to
 * the envelope. A figure added to one of the classes needs an entry in its list here as well as
 * its declaration.
 */
#include "appmon/AppAllReportModel.h"

QV_JSON_DEFINE(AppAllReportDataCrashModel, QV_FIELD(meanValue), QV_FIELD(industryMean), QV_FIELD(findBugCount),
               QV_FIELD(crashCount), QV_FIELD(userCount), QV_FIELD(fixedCount))
QV_JSON_DEFINE(AppAllReportDataResponseModel, QV_FIELD(meanValue), QV_FIELD(industryMean), QV_FIELD(throughput),
               QV_FIELD(allCount))
QV_JSON_DEFINE(AppAllReportDataHttpModel, QV_FIELD(meanValue), QV_FIELD(industryMean), QV_FIELD(httpCount),
               QV_FIELD(allCount))
QV_JSON_DEFINE(AppAllReportDataNetModel, QV_FIELD(meanValue), QV_FIELD(industryMean), QV_FIELD(netError),
               QV_FIELD(allCount))
QV_JSON_DEFINE(AppAllReportDataModel, QV_FIELD(crash), QV_FIELD(response), QV_FIELD(http), QV_FIELD(net))
QV_JSON_DEFINE(AppAllReportModel, QV_FIELD(status), QV_FIELD(data))
