// The chart replies of the network-monitoring host: the network twin of the
// report host's chart reply, every value below "status" held as the text sent,
// and the error-type chart, which adds the shares of the top error types.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/BaseModel.h"
#include "netmon/QVNWTaskListModels.h"

// Texts are QVNWFigure: nullopt when the member is missing or null, a JSON
// number as its decimal text ("x" 1465056000000 reads "1465056000000").
class QVNWChartsDataChartSeriesDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWChartsDataChartSeriesDataModel)
    QVNWFigure x;  // the time in epoch milliseconds for the charts over time
    QVNWFigure y;  // "null" marks a point without a value
};

class QVNWChartsDataChartSeriesModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWChartsDataChartSeriesModel)
    std::vector<std::shared_ptr<QVNWChartsDataChartSeriesDataModel>> data;
    QVNWFigure name;
    QVNWFigure baseName;
    QVNWFigure params;
    QVNWFigure color;
    QVNWFigure ID;  // "id"
};

class QVNWChartsDataChartXaxisModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWChartsDataChartXaxisModel)
    QVNWFigure tickInterval;  // the date pattern of the time labels
    QVNWFigure type;
};

class QVNWChartsDataChartYaxisModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWChartsDataChartYaxisModel)
    QVNWFigure tickUnit;
};

class QVNWChartsDataChartModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWChartsDataChartModel)
    QVNWFigure aggregateValue;
    std::vector<std::shared_ptr<QVNWChartsDataChartSeriesModel>> series;
    std::vector<std::shared_ptr<QVNWChartsDataChartXaxisModel>> xAxis;  // the first entry is the one read
    std::vector<std::shared_ptr<QVNWChartsDataChartYaxisModel>> yAxis;  // the first entry is the one read
};

class QVNWChartsDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWChartsDataModel)
    std::shared_ptr<QVNWChartsDataChartModel> chart;
    QVNWFigure type;
};

// status: 200 a chart; 300 no permission for it (kept like 200); -2 the network key has expired.
QVNW_REPLY(QVNWChartsModel, BaseModel, QVNWChartsDataModel)

// The error-type chart repeats the chart below "chart" member for member.
using QVNWErrorChartsDataChartModel = QVNWChartsDataChartModel;
using QVNWErrorChartsDataChartSeriesModel = QVNWChartsDataChartSeriesModel;
using QVNWErrorChartsDataChartSeriesDataModel = QVNWChartsDataChartSeriesDataModel;
using QVNWErrorChartsDataChartXaxisModel = QVNWChartsDataChartXaxisModel;
using QVNWErrorChartsDataChartYaxisModel = QVNWChartsDataChartYaxisModel;

// One error type and its share, in the service's order.
class QVNWErrorsChartsDataSummaryModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWErrorsChartsDataSummaryModel)
    QVNWFigure occupy;   // the share in percent, without the sign
    QVNWFigure errName;  // "err_name"
};

class QVNWErrorChartsDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWErrorChartsDataModel)
    std::shared_ptr<QVNWErrorChartsDataChartModel> chart;
    std::vector<std::shared_ptr<QVNWErrorsChartsDataSummaryModel>> index;
    QVNWFigure type;
};

QVNW_REPLY(QVNWErrorChartsModel, BaseModel, QVNWErrorChartsDataModel)
