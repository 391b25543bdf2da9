// The chart reply: a status and one chart document of the report host, with its
// series of timed points, its x axis (label date format) and y axis (unit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseModel.h"

class ChartsDataChartSeriesDataModel : public NSObject {
public:
    QV_JSON_DECLARE(ChartsDataChartSeriesDataModel)
    int64_t x = 0;  // epoch milliseconds
    std::string y;  // a number in the reply becomes its decimal text
};

class ChartsDataChartSeriesModel : public NSObject {
public:
    QV_JSON_DECLARE(ChartsDataChartSeriesModel)
    std::vector<std::shared_ptr<ChartsDataChartSeriesDataModel>> data;
    std::string name;
    std::string params;
    std::string color;
    std::string ID;  // the reply's "id"
};

class ChartsDataChartXaxisModel : public NSObject {
public:
    QV_JSON_DECLARE(ChartsDataChartXaxisModel)
    std::string tickInterval;  // date-format pattern of the time labels
    std::string type;
};

class ChartsDataChartYaxisModel : public NSObject {
public:
    QV_JSON_DECLARE(ChartsDataChartYaxisModel)
    std::string tickUnit;
};

class ChartsDataChartModel : public NSObject {
public:
    QV_JSON_DECLARE(ChartsDataChartModel)
    double aggregateValue = 0;
    std::vector<std::shared_ptr<ChartsDataChartSeriesModel>> series;
    std::vector<std::shared_ptr<ChartsDataChartXaxisModel>> xAxis;
    std::vector<std::shared_ptr<ChartsDataChartYaxisModel>> yAxis;
};

class ChartsDataModel : public NSObject {
public:
    QV_JSON_DECLARE(ChartsDataModel)
    std::shared_ptr<ChartsDataChartModel> chart;
    std::string type;
};

class ChartsModel : public BaseModel {
public:
    QV_JSON_DECLARE(ChartsModel)
    // 200 chart present, -1 token expired, 300 the account may not see the report.
    int64_t status = 0;
    std::shared_ptr<ChartsDataModel> data;
};
