/*
 * Ties the alarm replies to their models and decides how the reason text folds. A reply fills
 * gName_ and errorTypes_ as received. The page first settles the button for its layout width,
 * which measures that stored text, and then reads the text, which shortens it in place. The
 * collapsed height it is compared with is shared by the whole process and has to be set before
 * settling.
 */
#include "app/QVNWAlarmModels.h"

#include <atomic>

#include "app/QuvarelTool.h"

// The reason model maps "gName" and "errorTypes" straight to the private members, since the public
// names are methods; the cut therefore waits for the first read.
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

}  // namespace

double QVNWAlarmDetailDataReasonModel::collapsedTextLimit() { return collapsedLimit.load(); }
void QVNWAlarmDetailDataReasonModel::setCollapsedTextLimit(double points) { collapsedLimit.store(points); }

void QVNWAlarmDetailDataReasonModel::settleShowMoreButton(const std::string& text, double width,
                                                          const TextHeight& textHeight) {
    // The stored width starts at 0, so settling at width 0 before any real layout measures nothing
    // and leaves the button off.
    if (width == measuredWidth_) return;
    measuredWidth_ = width;
    // The comparison is strict: with a limit of 60, a text 60 points high gets no button and one
    // of 61 does.
    shouldShowMoreButton = textHeight(text, width) > collapsedTextLimit();
}

void QVNWAlarmDetailDataReasonModel::settleGNameButton(double width, const TextHeight& textHeight) {
    settleShowMoreButton(gName_, width, textHeight);
}

void QVNWAlarmDetailDataReasonModel::settleErrorTypesButton(double width, const TextHeight& textHeight) {
    settleShowMoreButton(errorTypes_, width, textHeight);
}

const std::string& QVNWAlarmDetailDataReasonModel::gName() {
    gName_ = QuvarelTool::stringAtIndexByCount(gName_, kDisplayUnits);
    static constexpr std::string_view kComma = ",", kFullWidthComma = "，";
    // The search resumes after the three UTF-8 bytes just written: in "a,b,c" the first comma is
    // at 1, the search goes on from 4 and finds the second at 5.
    for (size_t at = gName_.find(kComma); at != std::string::npos;
         at = gName_.find(kComma, at + kFullWidthComma.size()))
        gName_.replace(at, kComma.size(), kFullWidthComma);
    return gName_;
}

const std::string& QVNWAlarmDetailDataReasonModel::errorTypes() {
    errorTypes_ = QuvarelTool::stringAtIndexByCount(errorTypes_, kDisplayUnits);
    return errorTypes_;
}
