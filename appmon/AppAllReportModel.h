// The all-report reply: one application's headline figures (crashes, response
// time, HTTP and network errors) over a time range and version. Every figure is
// text as received; nullopt when the reply lacks it (the page shows "N/A").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseModel.h"

using ReportFigure = std::optional<std::string>;

class AppAllReportDataCrashModel {
public:
    QV_JSON_DECLARE(AppAllReportDataCrashModel)
    ReportFigure meanValue;     // per mille
    ReportFigure industryMean;  // per mille
    ReportFigure findBugCount;
    ReportFigure crashCount;
    ReportFigure userCount;
    ReportFigure fixedCount;
};

class AppAllReportDataResponseModel {
public:
    QV_JSON_DECLARE(AppAllReportDataResponseModel)
    ReportFigure meanValue;     // seconds
    ReportFigure industryMean;  // seconds
    ReportFigure throughput;    // requests per minute
    ReportFigure allCount;
};

class AppAllReportDataHttpModel {
public:
    QV_JSON_DECLARE(AppAllReportDataHttpModel)
    ReportFigure meanValue;     // percent
    ReportFigure industryMean;  // percent
    ReportFigure httpCount;
    ReportFigure allCount;
};

class AppAllReportDataNetModel {
public:
    QV_JSON_DECLARE(AppAllReportDataNetModel)
    ReportFigure meanValue;     // percent
    ReportFigure industryMean;  // percent
    ReportFigure netError;
    ReportFigure allCount;
};

class AppAllReportDataModel {
public:
    QV_JSON_DECLARE(AppAllReportDataModel)
    std::shared_ptr<AppAllReportDataCrashModel> crash;
    std::shared_ptr<AppAllReportDataResponseModel> response;
    std::shared_ptr<AppAllReportDataHttpModel> http;
    std::shared_ptr<AppAllReportDataNetModel> net;
};

class AppAllReportModel : public BaseModel {
public:
    QV_JSON_DECLARE(AppAllReportModel)
    int64_t status = 0;  // 200 success, -1 expired token
    std::shared_ptr<AppAllReportDataModel> data;
};
