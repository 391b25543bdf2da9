// The summary tab of every kind but Ping on the shared summary tab: the summary
// of the kind with four charts (three for a stream), sent side by side.
#include "netmon/QVNWIntelligenceViewController.h"

#include <algorithm>
#include <array>

#include "app/SessionKeys.h"
#include "charts/ChartBuildSupport.h"
#include "charts/OverViewChartsCell.h"
#include "charts/QuvarelToolCharts.h"
#include "netmon/QVNWBarChartsCell.h"
#include "netmon/QVNWLineChartsCell.h"
#include "netmon/QVNWSummaryTexts.h"
#include "platform/foundation/NSUserDefaults.h"

QV_REGISTER_CLASS(QVNWIntelligenceViewController, QVNWSummaryTab,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath))

namespace {

namespace T = QVNWSummaryText;

constexpr const char* kTopLineCellId = "IntelligenceTopLineChartsCell";
constexpr const char* kLineCellId = "IntelligenceLineChartsCell";
constexpr const char* kBarCellId = "IntelligenceBarChartsCell";
// Chart kinds of the intelligence charts.
constexpr uint64_t kTotalChart = 0, kNetChart = 1, kContentChart = 2, kErrorChart = 3, kStreamNetChart = 5;
constexpr double kRowEstimate = 213;
constexpr double kLineRightWithData = 15;

}  // namespace

// --- view models ---------------------------------------------------------------------------------

std::shared_ptr<QVNWSummaryPageViewModel> QVNWIntelligenceViewController::summaryPageVM() {
    if (!summaryPageVM_) summaryPageVM_ = std::make_shared<QVNWSummaryPageViewModel>();
    return summaryPageVM_;
}

std::shared_ptr<QVNWSummaryStreamViewModel> QVNWIntelligenceViewController::summaryStreamVM() {
    if (!summaryStreamVM_) summaryStreamVM_ = std::make_shared<QVNWSummaryStreamViewModel>();
    return summaryStreamVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWIntelligenceViewController::totalChartsVM() {
    if (!totalChartsVM_) totalChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return totalChartsVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWIntelligenceViewController::netChartsVM() {
    if (!netChartsVM_) netChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return netChartsVM_;
}

std::shared_ptr<QVNWChartsIndicatorViewModel> QVNWIntelligenceViewController::contentChartsVM() {
    if (!contentChartsVM_) contentChartsVM_ = std::make_shared<QVNWChartsIndicatorViewModel>();
    return contentChartsVM_;
}

std::shared_ptr<QVNWErrorChartsViewModel> QVNWIntelligenceViewController::errorChartsVM() {
    if (!errorChartsVM_) errorChartsVM_ = std::make_shared<QVNWErrorChartsViewModel>();
    return errorChartsVM_;
}

// --- loading -------------------------------------------------------------------------------------

void QVNWIntelligenceViewController::readMoreKeys() {
    if (isAffairPage()) seqId = NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::seqId);
}

void QVNWIntelligenceViewController::cancelRequests() {
    (isStream() ? std::static_pointer_cast<BaseViewModel>(summaryStreamVM())
                : std::static_pointer_cast<BaseViewModel>(summaryPageVM()))
        ->cancelTask();
    totalChartsVM()->cancelTask();
    netChartsVM()->cancelTask();
    contentChartsVM()->cancelTask();
    errorChartsVM()->cancelTask();
}

bool QVNWIntelligenceViewController::sendSummary(const std::string& start, Completion done) {
    switch (taskSummaryType) {
        case 0:
        case 1:
        case 5:
        case 6:
            summaryPageVM()->getDataWithStartDate(start, taskId, taskSummaryType, std::move(done));
            return true;
        case 3:
            summaryStreamVM()->getDataWithStartDate(start, taskId, taskSummaryType, std::move(done));
            return true;
        case 4:
        case 8:
            summaryPageVM()->getAffairDataWithStartDate(start, taskId, seqId, taskSummaryType == 8 ? 1 : 0,
                                                        std::move(done));
            return true;
        default:
            return false;
    }
}

void QVNWIntelligenceViewController::sendCharts(const std::string& start, const std::function<Completion()>& done) {
    if (isAffairPage()) {
        totalChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kTotalChart, taskId, seqId, start, done());
        netChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kNetChart, taskId, seqId, start, done());
        contentChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kContentChart, taskId, seqId, start, done());
        errorChartsVM()->getAffairInteDataFromNetWithAffairChartsType(kErrorChart, taskId, seqId, start, done());
        return;
    }
    totalChartsVM()->getInteDataFromNetWithChartsType(kTotalChart, taskId, start, done());
    netChartsVM()->getInteDataFromNetWithChartsType(isStream() ? kStreamNetChart : kNetChart, taskId, start, done());
    if (!isStream()) contentChartsVM()->getInteDataFromNetWithChartsType(kContentChart, taskId, start, done());
    errorChartsVM()->getInteDataFromNetWithChartsType(kErrorChart, taskId, start, done());
}

int64_t QVNWIntelligenceViewController::summaryStatus() {
    return isStream() ? summaryStreamVM()->status : summaryPageVM()->status;
}

// --- table ---------------------------------------------------------------------------------------

void QVNWIntelligenceViewController::registerCells(UITableView& table) {
    table.registerClass(OverViewChartsCell::staticClass(), kTopLineCellId);
    table.registerClass(QVNWLineChartsCell::staticClass(), kLineCellId);
    table.registerClass(QVNWBarChartsCell::staticClass(), kBarCellId);
}

int64_t QVNWIntelligenceViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t section) {
    if (isFolded(section)) return 0;
    switch (section) {
        case 0: return 2;
        case 1: return isStream() ? 1 : 2;
        default: return 1;
    }
}

double QVNWIntelligenceViewController::estimatedHeightForRow(std::shared_ptr<UITableView>,
                                                             std::shared_ptr<NSIndexPath> path) {
    return path && !isFolded(path->section()) ? kRowEstimate : 0;
}

namespace {

void setColumns(QVNWIntelligenceView& header, const std::array<const char*, 3>& captions,
                const std::array<std::string, 3>& figures) {
    header.subtitleLb1()->setText(captions[0]);
    header.subtitleLb2()->setText(captions[1]);
    header.subtitleLb3()->setText(captions[2]);
    header.valueLb1()->setText(figures[0]);
    header.valueLb2()->setText(figures[1]);
    header.valueLb3()->setText(figures[2]);
}

}  // namespace

void QVNWIntelligenceViewController::fillHeader(QVNWIntelligenceView& header, int64_t section) {
    const int64_t kind = taskSummaryType;
    const bool pageLike = kind == 0 || kind == 1 || kind == 4 || kind == 5 || kind == 6 || kind == 8;
    if (!pageLike && !isStream()) return;
    if (section == 2) return fillErrorHeader(header);
    if (isStream()) {
        auto vm = summaryStreamVM();
        if (section == 0) {
            header.titleLabel()->setText(T::networkFigures);
            setColumns(header, {T::dns, T::tcpConnect, T::firstPacket},
                       {vm->summaryDNSTime(), vm->summaryConnectTime(), vm->summaryFirstPacketTime()});
        } else {
            header.titleLabel()->setText(T::playbackFigures);
            setColumns(header, {T::fluency, T::firstRun, T::playInFiveS},
                       {vm->summaryFluency(), vm->summaryFirstRun(), vm->summaryPlayInFiveS()});
        }
        return;
    }
    auto vm = summaryPageVM();
    if (section == 0) {
        header.titleLabel()->setText(T::networkFigures);
        setColumns(header, {T::dns, T::connect, T::firstPacket},
                   {vm->summaryDNSTime(), vm->summaryConnectTime(), vm->summaryFirstPacketTime()});
    } else {
        header.titleLabel()->setText(T::contentFigures);
        setColumns(header, {T::totalBytes, T::pageObjects, T::downloadRate},
                   {vm->summaryTotalByte(), vm->summaryPageObjectCount(), vm->summaryDownloadRate()});
    }
}

// Only the columns of the error types there are: none gives the no-data text alone.
void QVNWIntelligenceViewController::fillErrorHeader(QVNWIntelligenceView& header) {
    header.titleLabel()->setText(T::topErrors);
    auto vm = errorChartsVM();
    const int64_t n = vm->errorTypeNumber();
    if (n == 0) return header.noDataLabel()->setText(T::noData);
    const std::shared_ptr<UILabel> captions[] = {header.subtitleLb1(), n > 1 ? header.subtitleLb2() : nullptr,
                                                 n > 2 ? header.subtitleLb3() : nullptr};
    const std::shared_ptr<UILabel> figures[] = {header.valueLb1(), header.valueLb2(), header.valueLb3()};
    for (int64_t i = 0; i < std::min<int64_t>(n, 3); ++i) {
        captions[i]->setText(vm->summaryErrorNameWithNumber(i).value_or(""));
        figures[i]->setText(vm->summaryErrorOccupyWithNumber(i));
    }
}

std::shared_ptr<UITableViewCell> QVNWIntelligenceViewController::cellForRowAtIndexPath(
    std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    if (!path) return nullptr;
    if (path->section() == 2) return errorCell(table, path);
    return lineCell(table, path, path->row() == 0);
}

std::shared_ptr<UITableViewCell> QVNWIntelligenceViewController::lineCell(const std::shared_ptr<UITableView>& table,
                                                                         const std::shared_ptr<NSIndexPath>& path,
                                                                         bool total) {
    if (total) {
        auto cell = shownCellOrNew<OverViewChartsCell>(table, path, kTopLineCellId);
        drawLine(*cell, *totalChartsVM(), kLineRightWithData);
        return cell;
    }
    auto cell = shownCellOrNew<QVNWLineChartsCell>(table, path, kLineCellId);
    drawLine(*cell, path->section() == 0 ? *netChartsVM() : *contentChartsVM(), kLineRightWithData);
    return cell;
}

std::shared_ptr<UITableViewCell> QVNWIntelligenceViewController::errorCell(const std::shared_ptr<UITableView>& table,
                                                                          const std::shared_ptr<NSIndexPath>& path) {
    auto cell = shownCellOrNew<QVNWBarChartsCell>(table, path, kBarCellId);
    auto chart = cell->chartView();
    auto panel = cell->chartsView();
    auto vm = errorChartsVM();
    QuvarelTool_Charts::setStackedBarDataWithView(panel, chart, vm->yPointArray(), vm->xPointArray(), vm->lineCount(),
                                                  vm->nameArray(), vm->tickUnit(), vm->status);
    pinChart(panel, chart, ChartBuild::isLargeScreen() ? 32.5 : 20);
    return cell;
}
