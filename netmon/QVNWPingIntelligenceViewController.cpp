// The Ping tab on the shared summary tab: the Ping summary and the latency
// chart ("pingByTime") are its two requests.
#include "netmon/QVNWPingIntelligenceViewController.h"

#include "charts/ChartBuildSupport.h"
#include "charts/OverViewChartsCell.h"
#include "netmon/QVNWSummaryTexts.h"
#include "netmon/QVNWTaskPageTexts.h"

QV_REGISTER_CLASS(QVNWPingIntelligenceViewController, QVNWSummaryTab,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath))

namespace {

namespace T = QVNWSummaryText;

constexpr const char* kChartCellId = "IntelligenceTopLineChartsCell";
constexpr uint64_t kLatencyChart = 4;
constexpr double kLatencyRowEstimate = 208;

}  // namespace

std::shared_ptr<QVNWSummaryPingViewModel> QVNWPingIntelligenceViewController::summaryPingVM() {
    if (!summaryPingVM_) summaryPingVM_ = std::make_shared<QVNWSummaryPingViewModel>();
    return summaryPingVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWPingIntelligenceViewController::delayChartsVM() {
    if (!delayChartsVM_) delayChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return delayChartsVM_;
}

void QVNWPingIntelligenceViewController::registerCells(UITableView& table) {
    table.registerClass(OverViewChartsCell::staticClass(), kChartCellId);
}

void QVNWPingIntelligenceViewController::cancelRequests() {
    summaryPingVM()->cancelTask();
    delayChartsVM()->cancelTask();
}

bool QVNWPingIntelligenceViewController::sendSummary(const std::string& start, Completion done) {
    summaryPingVM()->getDataWithStartDate(start, taskId, taskSummaryType, std::move(done));
    return true;
}

void QVNWPingIntelligenceViewController::sendCharts(const std::string& start,
                                                    const std::function<Completion()>& done) {
    delayChartsVM()->getInteDataFromNetWithChartsType(kLatencyChart, taskId, start, done());
}

int64_t QVNWPingIntelligenceViewController::summaryStatus() { return summaryPingVM()->status; }

void QVNWPingIntelligenceViewController::fillHeader(QVNWIntelligenceView& header, int64_t) {
    auto vm = summaryPingVM();
    header.titleLabel()->setText(T::networkFigures);
    // The task browser's Ping cards say the same.
    header.subtitleLb1()->setText(QVNWTaskPageText::latency);
    header.valueLb1()->setText(vm->summaryDelayTime());
    header.subtitleLb2()->setText(QVNWTaskPageText::packetLoss);
    header.valueLb2()->setText(vm->summaryPacketLostTime());
}

int64_t QVNWPingIntelligenceViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 && !isFolded(section) ? 1 : 0;
}

double QVNWPingIntelligenceViewController::estimatedHeightForRow(std::shared_ptr<UITableView>,
                                                                 std::shared_ptr<NSIndexPath>) {
    return kLatencyRowEstimate;
}

std::shared_ptr<UITableViewCell> QVNWPingIntelligenceViewController::cellForRowAtIndexPath(
    std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    if (!path) return nullptr;
    auto cell = shownCellOrNew<OverViewChartsCell>(table, path, kChartCellId);
    drawLine(*cell, *delayChartsVM(), ChartBuild::isLargeScreen() ? 32.5 : 20);
    return cell;
}
