#include "app/QVNWAlarmModels.h"

#include <atomic>

#include "app/QuvarelTool.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"

QV_JSON_DEFINE(QVNWAlarmListDataAlarmModel, QV_FIELD_KEY(alarmId, "alarm_id"), QV_FIELD(itemseq), QV_FIELD(taskName),
               QV_FIELD(name), QV_FIELD(starttime), QV_FIELD(hasRead))
QV_JSON_DEFINE_DERIVED(QVNWAlarmListDataSustainAlarmModel, QVNWAlarmListDataAlarmModel)
QV_JSON_DEFINE_DERIVED(QVNWAlarmListDataClearAlarmModel, QVNWAlarmListDataAlarmModel)
QV_JSON_DEFINE(QVNWAlarmListDataModel, QV_FIELD(clearAlarm), QV_FIELD(sustainAlarm))
QV_JSON_DEFINE(QVNWAlarmListModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWAlarmCountModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWAlarmDetailDataReasonModel, QV_FIELD(reason2), QV_FIELD(condition), {"gName", &JsonSelf::gName_},
               QV_FIELD(groupBy), QV_FIELD(reason1), QV_FIELD(reason), {"errorTypes", &JsonSelf::errorTypes_})
QV_JSON_DEFINE(QVNWAlarmDetailDataTimelistModel, QV_FIELD(canNext), QV_FIELD_KEY(ID, "id"), QV_FIELD(ctime),
               QV_FIELD_KEY(avalPercent, "aval_percent"), QV_FIELD(name),
               QV_FIELD_KEY(datapointError, "datapoint_error"), QV_FIELD_KEY(datapointTotal, "datapoint_total"),
               QV_FIELD(errorPercent))
QV_JSON_DEFINE(QVNWAlarmDetailDataModel, QV_FIELD(timeList), QV_FIELD(reason), QV_FIELD(isPerf))
QV_JSON_DEFINE(QVNWAlarmDetailModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(QVNWAlarmMonitorDataModel, QV_FIELD(destIp), QV_FIELD(probIp), QV_FIELD(time),
               QV_FIELD(downloadSpeedAvg), QV_FIELD(errorDetail), QV_FIELD(destCityName), QV_FIELD(ispName),
               QV_FIELD(cityName), QV_FIELD(destIspName))
QV_JSON_DEFINE(QVNWAlarmMonitorModel, QV_FIELD(status), QV_FIELD(data))

namespace {

// Read and written on the main thread; atomic so a stray reader elsewhere is still defined.
std::atomic<double> collapsedLimit{0};

bool isSmallScreen() {
    double height = UIScreen::mainScreen()->bounds().size.height;
    return height == 480 || height == 568;
}

}  // namespace

double QVNWAlarmDetailDataReasonModel::collapsedTextLimit() { return collapsedLimit.load(); }
void QVNWAlarmDetailDataReasonModel::setCollapsedTextLimit(double points) { collapsedLimit.store(points); }

void QVNWAlarmDetailDataReasonModel::measureAndCut(std::string& text) {
    bool small = isSmallScreen();
    double width = UIScreen::mainScreen()->bounds().size.width - (small ? 28 : 60);
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        NSTextAttributes attributes{UIFont::systemFontOfSize(small ? 12 : 13), nullptr};
        // Height 0: as many lines as the text needs.
        CGRect box = NSStringDrawing::boundingRectWithSize(text, CGSizeMake(width, 0), attributes);
        shouldShowMoreButton = box.size.height > collapsedTextLimit();
    }
    text = QuvarelTool::stringAtIndexByCount(text, kDisplayUnits);
}

const std::string& QVNWAlarmDetailDataReasonModel::gName() {
    measureAndCut(gName_);
    static constexpr std::string_view kComma = ",", kFullWidthComma = "，";
    for (size_t at = gName_.find(kComma); at != std::string::npos;
         at = gName_.find(kComma, at + kFullWidthComma.size()))
        gName_.replace(at, kComma.size(), kFullWidthComma);
    return gName_;
}

const std::string& QVNWAlarmDetailDataReasonModel::errorTypes() {
    measureAndCut(errorTypes_);
    return errorTypes_;
}
