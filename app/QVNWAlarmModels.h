// Reply models of the network alarm service ("alarmLog.do"): the list, the
// unread count, one alarm's reason and timeline, and the failing monitoring
// points of a timeline entry. Missing members read 0, NO or "".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseModel.h"

// One row of either list section; `alarmId` from "alarm_id".
class QVNWAlarmListDataAlarmModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAlarmListDataAlarmModel)
    int64_t alarmId = 0;  // sent back as "alarmid"
    int64_t itemseq = 0;
    std::string taskName;
    std::string name;  // alarm group name
    int64_t starttime = 0;  // epoch milliseconds
    int64_t hasRead = 0;    // 1 read, 0 unread
};

// An alarm still going on ("sustainAlarm") and one cleared ("clearAlarm"): twins.
class QVNWAlarmListDataSustainAlarmModel : public QVNWAlarmListDataAlarmModel {
public:
    QV_JSON_DECLARE(QVNWAlarmListDataSustainAlarmModel)
};
class QVNWAlarmListDataClearAlarmModel : public QVNWAlarmListDataAlarmModel {
public:
    QV_JSON_DECLARE(QVNWAlarmListDataClearAlarmModel)
};

class QVNWAlarmListDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAlarmListDataModel)
    std::vector<std::shared_ptr<QVNWAlarmListDataClearAlarmModel>> clearAlarm;
    std::vector<std::shared_ptr<QVNWAlarmListDataSustainAlarmModel>> sustainAlarm;
};

class QVNWAlarmListModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAlarmListModel)
    int64_t status = 0;  // 200 success, -2 expired network key
    std::shared_ptr<QVNWAlarmListDataModel> data;
};

class QVNWAlarmCountModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAlarmCountModel)
    int64_t status = 0;
    int64_t data = 0;  // unread alarms of the window
};

// Why an alarm was raised. The detail page shows `gName` (performance alarms) or
// `errorTypes` (error alarms) folded to a collapsed height, with a button to
// unfold it when the text needs more.
class QVNWAlarmDetailDataReasonModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAlarmDetailDataReasonModel)
    // The page tells a missing reason line from an empty one.
    std::optional<std::string> reason2;
    std::string condition;
    std::string groupBy;  // "无" when not grouped
    std::optional<std::string> reason1;
    std::optional<std::string> reason;
    bool shouldShowMoreButton = false;

    // Each read cuts the text to 10100 display units (a character below code 256
    // counts 1, any other 2; a longer text ends in "...") and keeps the cut text,
    // so a second read gives the same. gName also turns every "," into "，".
    const std::string& gName();
    const std::string& errorTypes();
    void setGName(std::string text) { gName_ = std::move(text); }
    void setErrorTypes(std::string text) { errorTypes_ = std::move(text); }

    bool isShowMoreText() const { return isShowMoreText_; }
    // YES is kept only while shouldShowMoreButton is YES; otherwise NO is stored.
    void setIsShowMoreText(bool show) { isShowMoreText_ = show && shouldShowMoreButton; }

    // The collapsed height in points, one value for the whole process, set by the
    // detail page's reason cell; 0 until then, so any non-empty text needs more. Main thread.
    static double collapsedTextLimit();
    static void setCollapsedTextLimit(double points);

    // Settles shouldShowMoreButton for the text laid out `width` points wide: when
    // the width differs from the last one settled, `textHeight` measures the text
    // as it is stored now (before the read that follows cuts it) and the flag says
    // whether it is higher than the collapsed limit; the same width keeps the flag.
    // The page that lays the text out gives the width and the measure.
    using TextHeight = std::function<double(const std::string& text, double width)>;
    void settleGNameButton(double width, const TextHeight& textHeight);
    void settleErrorTypesButton(double width, const TextHeight& textHeight);

    static constexpr int64_t kDisplayUnits = 10100;

private:
    void settleShowMoreButton(const std::string& text, double width, const TextHeight& textHeight);

    std::string gName_;
    std::string errorTypes_;
    bool isShowMoreText_ = false;
    double measuredWidth_ = 0;
};

class QVNWAlarmDetailDataTimelistModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAlarmDetailDataTimelistModel)
    std::string canNext;  // "0": no monitoring-point list
    int64_t ID = 0;       // "id"
    int64_t ctime = 0;    // epoch milliseconds
    std::string avalPercent;  // "aval_percent"; "" or "--" when none
    std::string name;         // "正常" is the normal state
    std::string datapointError;  // "datapoint_error"
    std::string datapointTotal;  // "datapoint_total"
    std::string errorPercent;
};

class QVNWAlarmDetailDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAlarmDetailDataModel)
    std::vector<std::shared_ptr<QVNWAlarmDetailDataTimelistModel>> timeList;
    std::shared_ptr<QVNWAlarmDetailDataReasonModel> reason;
    std::string isPerf;  // "false": an error alarm; anything else (none included) a performance alarm
};

class QVNWAlarmDetailModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAlarmDetailModel)
    int64_t status = 0;
    std::shared_ptr<QVNWAlarmDetailDataModel> data;
};

class QVNWAlarmMonitorDataModel : public NSObject {
public:
    QV_JSON_DECLARE(QVNWAlarmMonitorDataModel)
    // The list shows "--" for a member the reply lacks and "" for an empty one.
    std::optional<std::string> destIp;
    std::optional<std::string> probIp;
    int64_t time = 0;  // epoch milliseconds; 0 when none
    std::optional<std::string> downloadSpeedAvg;  // KB/s
    std::optional<std::string> errorDetail;
    std::optional<std::string> destCityName;
    std::optional<std::string> ispName;
    std::optional<std::string> cityName;
    std::optional<std::string> destIspName;
};

class QVNWAlarmMonitorModel : public BaseModel {
public:
    QV_JSON_DECLARE(QVNWAlarmMonitorModel)
    int64_t status = 0;
    std::vector<std::shared_ptr<QVNWAlarmMonitorDataModel>> data;
};
