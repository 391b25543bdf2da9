#include "netmon/QVNWChartsModels.h"

QV_JSON_DEFINE(QVNWChartsDataChartSeriesDataModel, QV_FIELD(x), QV_FIELD(y))
QV_JSON_DEFINE(QVNWChartsDataChartSeriesModel, QV_FIELD(data), QV_FIELD(name), QV_FIELD(baseName), QV_FIELD(params),
               QV_FIELD(color), QV_FIELD_KEY(ID, "id"))
QV_JSON_DEFINE(QVNWChartsDataChartXaxisModel, QV_FIELD(tickInterval), QV_FIELD(type))
QV_JSON_DEFINE(QVNWChartsDataChartYaxisModel, QV_FIELD(tickUnit))
QV_JSON_DEFINE(QVNWChartsDataChartModel, QV_FIELD(aggregateValue), QV_FIELD(series), QV_FIELD(xAxis),
               QV_FIELD(yAxis))
QV_JSON_DEFINE(QVNWChartsDataModel, QV_FIELD(chart), QV_FIELD(type))
QV_JSON_DEFINE(QVNWChartsModel, QV_FIELD(status), QV_FIELD(data))

QV_JSON_DEFINE(QVNWErrorsChartsDataSummaryModel, QV_FIELD(occupy), QV_FIELD_KEY(errName, "err_name"))
QV_JSON_DEFINE(QVNWErrorChartsDataModel, QV_FIELD(chart), QV_FIELD(index), QV_FIELD(type))
QV_JSON_DEFINE(QVNWErrorChartsModel, QV_FIELD(status), QV_FIELD(data))
