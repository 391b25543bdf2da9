/*
 * Binds the reply models' members to JSON keys for decoding; keys match the member names, except
 * that ID reads "id". A new member needs an entry here to be filled.
 */
#include "charts/ChartsModel.h"

QV_JSON_DEFINE(ChartsDataChartSeriesDataModel, QV_FIELD(x), QV_FIELD(y))
QV_JSON_DEFINE(ChartsDataChartSeriesModel, QV_FIELD(data), QV_FIELD(name), QV_FIELD(params), QV_FIELD(color),
               QV_FIELD_KEY(ID, "id"))
QV_JSON_DEFINE(ChartsDataChartXaxisModel, QV_FIELD(tickInterval), QV_FIELD(type))
QV_JSON_DEFINE(ChartsDataChartYaxisModel, QV_FIELD(tickUnit))
QV_JSON_DEFINE(ChartsDataChartModel, QV_FIELD(aggregateValue), QV_FIELD(series), QV_FIELD(xAxis), QV_FIELD(yAxis))
QV_JSON_DEFINE(ChartsDataModel, QV_FIELD(chart), QV_FIELD(type))
QV_JSON_DEFINE(ChartsModel, QV_FIELD(status), QV_FIELD(data))
