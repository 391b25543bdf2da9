// Every network drill-down screen: one registration line of its class over a
// template, and one row of what differs. To add a screen, add its line and its
// row; a pager or container reaches it by its class name.
#include "netmon/DrillDownChart.h"
#include "netmon/DrillDownContainer.h"
#include "netmon/DrillDownRow.h"

#include <unordered_map>

#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"

// --- the classes ---------------------------------------------------------------------------------

QVNW_DRILL_DOWN_CONTAINER(QVNWOperatorsViewController)
QVNW_DRILL_DOWN_CONTAINER(QVNWRMPageOperatorsViewController)
QVNW_DRILL_DOWN_CONTAINER(QVNWAffairOperatorsViewController)
QVNW_DRILL_DOWN_CONTAINER(QVNWPingOperatorsViewController)

QVNW_DRILL_DOWN_CHART(QVNWOperatorsByAllViewController)
QVNW_DRILL_DOWN_CHART(QVNWOperatorsByProvinceViewController)
QVNW_DRILL_DOWN_CHART(QVNWOperatorsByCityViewController)
QVNW_DRILL_DOWN_CHART(QVNWRMPageOperatorsByAllViewController)
QVNW_DRILL_DOWN_CHART(QVNWRMPageOperatorsByCityViewController)
QVNW_DRILL_DOWN_CHART(QVNWAffairOperatorsByAllViewController)
QVNW_DRILL_DOWN_CHART(QVNWAffairOperatorsByProvinceViewController)
QVNW_DRILL_DOWN_CHART(QVNWAffairOperatorsByCityViewController)
QVNW_DRILL_DOWN_CHART(QVNWPingOperatorsByAllViewController)
QVNW_DRILL_DOWN_CHART(QVNWPingOperatorsByProvinceViewController)
QVNW_DRILL_DOWN_CHART(QVNWPingOperatorsByCityViewController)

QVNW_DRILL_DOWN_CONTAINER(QVNWTrendViewController)
QVNW_DRILL_DOWN_CONTAINER(QVNWAffairTrendViewController)

QVNW_DRILL_DOWN_CHART(QVNWTrendByAllViewController)
QVNW_DRILL_DOWN_CHART(QVNWTrendByOperatorsViewController)
QVNW_DRILL_DOWN_CHART(QVNWAffairTrendByAllViewController)
QVNW_DRILL_DOWN_CHART(QVNWAffairTrendByOperatorsViewController)
QVNW_DRILL_DOWN_CHART(QVNWRegionViewController)
QVNW_DRILL_DOWN_CHART(QVNWAffairRegionViewController)
QVNW_DRILL_DOWN_CHART(QVNWPingTrendViewController)
QVNW_DRILL_DOWN_CHART(QVNWPingRegionViewController)

QV_REGISTER_CLASS(QVNWSegmentNumber, NSObject)

// --- the rows ------------------------------------------------------------------------------------

namespace drill_down_rows {

using Row = QVNWDrillDownChartRow;
using Gate = QVNWDrillDownGate;
using Keys = QVNWDetailPeriod::Keys;

constexpr const char* kAllTitle = "按全部";
constexpr const char* kProvinceTitle = "按省份运营商";
constexpr const char* kCityTitle = "按城市运营商";

constexpr QVNWDrillDownFamily kOperators{"ChangeOperators", true};
constexpr QVNWDrillDownFamily kRMPageOperators{"ChangeRMPageOperators", true};
constexpr QVNWDrillDownFamily kAffairOperators{"ChangeAffairOperators", true};
constexpr QVNWDrillDownFamily kPingOperators{"ChangePingOperators", false};
constexpr QVNWDrillDownFamily kTrend{"ChangeTrend", true};
constexpr QVNWDrillDownFamily kAffairTrend{"ChangeAffairTrend", true};
// The pages the pager hosts have none.
constexpr QVNWDrillDownFamily kNoFamily{nullptr, false};

constexpr const char* kByOperatorsTitle = "按运营商";

// The tabs of both detail containers: 1 region, 2 trend, 3 operators.
constexpr int64_t kRegionTab = 1, kTrendTab = 2, kOperatorsTab = 3;
// The real-device page and file tasks' region: the province performance chart.
constexpr Row::RealDevice kRealDeviceRegion{6, "中国地图-%@"};

Gate::Parameters gate(int64_t own, Gate::FirstLoad first, Gate::ChangeTest test = Gate::ChangeTest::PeriodAndIndicator,
                      int64_t tab = kOperatorsTab) {
    return {.ownSegment = own, .test = test, .firstLoad = first, .loadingTab = tab};
}

constexpr auto AtSetUp = Gate::FirstLoad::AtSetUp;
constexpr auto EmptyIndicator = Gate::FirstLoad::EmptyIndicator;
constexpr auto EmptyDate = Gate::FirstLoad::EmptyDate;
constexpr auto PeriodOnly = Gate::ChangeTest::Period;
constexpr auto PeriodAndIndicator = Gate::ChangeTest::PeriodAndIndicator;

std::vector<Row> makeCharts() {
    const auto* task = &QVNWDrillDownDetail::task();
    const auto* taskOnly = &QVNWDrillDownDetail::taskOnly();
    const auto* affair = &QVNWDrillDownDetail::transaction();
    const auto seg = Row::Host::Segment;
    const auto byKind = QVNWStartIndicator::ByKind;
    const auto first = QVNWStartIndicator::FirstScreen;
    const auto none = QVNWStartIndicator::None;
    const auto bars = Row::Chart::Bars;
    const auto grouped = Row::Chart::GroupedBars;
    const auto page = Row::Request::PageForKind;
    const auto plain = Row::Request::Plain;
    const auto ping = Row::Request::Ping;
    const auto pager = Row::Host::Pager;
    const auto lines = Row::Chart::Lines;
    const bool withStrip = true;
    // clang-format off
    return {
        // class, host, family, detail, gate, indicator, request, chart type, chart, title, cell, analytics page
        {"QVNWOperatorsByAllViewController", seg, kOperators, task, gate(0, AtSetUp), byKind, page, 3, bars,
         "运营商性能图-%@", "OperatorsAllChartsCell", "Network任务运营商按全部"},
        {"QVNWOperatorsByProvinceViewController", seg, kOperators, task, gate(1, EmptyIndicator), byKind, page, 4, bars,
         "省份运营商性能图-%@", "OperatorsProChartsCell", "Network任务运营商按省份"},
        {"QVNWOperatorsByCityViewController", seg, kOperators, task, gate(2, EmptyIndicator), byKind, page, 5, bars,
         "城市运营商性能图-%@", "OperatorsCityChartsCell", "Network任务运营商按城市"},
        {"QVNWRMPageOperatorsByAllViewController", seg, kRMPageOperators, taskOnly, gate(0, AtSetUp), first, plain, 3,
         bars, "运营商性能图-%@", "RMPageOperatorsAllChartsCell", "Network任务运营商按全部"},
        {"QVNWRMPageOperatorsByCityViewController", seg, kRMPageOperators, taskOnly, gate(1, EmptyIndicator), first,
         plain, 5, bars, "城市运营商性能图-%@", "RMPageOperatorsCityChartsCell", "Network任务运营商按城市"},
        {"QVNWAffairOperatorsByAllViewController", seg, kAffairOperators, affair, gate(0, AtSetUp), first, plain, 3,
         grouped, "运营商性能图-%@", "affairOperatorsAllChartsCell", "Network事务运营商按全部"},
        {"QVNWAffairOperatorsByProvinceViewController", seg, kAffairOperators, affair, gate(1, EmptyIndicator), first,
         plain, 4, grouped, "省份运营商性能图-%@", "affairOperatorsProChartsCell", "Network事务运营商按省份"},
        {"QVNWAffairOperatorsByCityViewController", seg, kAffairOperators, affair, gate(2, EmptyIndicator), first,
         plain, 5, grouped, "城市运营商性能图-%@", "affairOperatorsCityChartsCell", "Network事务运营商按城市"},
        {"QVNWPingOperatorsByAllViewController", seg, kPingOperators, taskOnly, gate(0, AtSetUp, PeriodOnly), none, ping,
         2, bars, "运营商延时图", "OperatorsAllChartsCell", "Network任务运营商按全部"},
        {"QVNWPingOperatorsByProvinceViewController", seg, kPingOperators, taskOnly, gate(1, EmptyDate, PeriodOnly),
         none, ping, 3, bars, "省份延时图", "OperatorsProChartsCell", "Network任务运营商按省份"},
        {"QVNWPingOperatorsByCityViewController", seg, kPingOperators, taskOnly, gate(2, EmptyDate, PeriodOnly), none,
         ping, 4, bars, "城市延时图", "OperatorsCityChartsCell", "Network任务运营商按城市"},
        {"QVNWTrendByAllViewController", seg, kTrend, task, gate(0, AtSetUp, PeriodAndIndicator, kTrendTab), byKind, page, 1, lines,
         "历史曲线图-%@", "TrendChartsAllCell", "Network任务趋势按全部"},
        {"QVNWTrendByOperatorsViewController", seg, kTrend, task, gate(1, EmptyIndicator, PeriodAndIndicator, kTrendTab), byKind,
         page, 2, lines, "运营商曲线图-%@", "trendOpetatorsChartsCell", "Network任务趋势按运营商"},
        {"QVNWAffairTrendByAllViewController", seg, kAffairTrend, affair, gate(0, AtSetUp, PeriodAndIndicator, kTrendTab), first,
         plain, 1, lines, "历史曲线图-%@", "AffairTrendChartsAllCell", "Network事务趋势按全部"},
        {"QVNWAffairTrendByOperatorsViewController", seg, kAffairTrend, affair,
         gate(1, EmptyIndicator, PeriodAndIndicator, kTrendTab), first, plain, 2, lines, "运营商曲线图-%@",
         "affairTrendOpetatorsChartsCell", "Network事务趋势按运营商"},
        // The pages the pager hosts: the region pages with their own indicator strip.
        {"QVNWRegionViewController", pager, kNoFamily, task, gate(0, AtSetUp, PeriodOnly, kRegionTab), byKind, page, 0,
         bars, "省份性能图-%@", "RegionChartsCell", "Network任务地域", withStrip, kRealDeviceRegion},
        {"QVNWAffairRegionViewController", pager, kNoFamily, affair, gate(0, AtSetUp, PeriodOnly, kRegionTab), first,
         plain, 0, grouped, "省份性能图-%@", "AffairRegionChartsCell", "Network事务地域", withStrip},
        {"QVNWPingTrendViewController", pager, kNoFamily, taskOnly, gate(0, AtSetUp, PeriodOnly, kTrendTab), none, ping,
         1, lines, "延时曲线图", "TrendChartsCell", "Network任务趋势按全部"},
        {"QVNWPingRegionViewController", pager, kNoFamily, taskOnly, gate(0, AtSetUp, PeriodOnly, kRegionTab), none,
         ping, 0, bars, "中国地图-平均延时", "RegionChartsCell", "Network任务地域"},
    };
    // clang-format on
}

std::vector<QVNWDrillDownContainerRow> makeContainers() {
    using Segment = QVNWDrillDownContainerRow::Segment;
    return {
        {"QVNWOperatorsViewController",
         kOperators,
         {Segment{kAllTitle, "QVNWOperatorsByAllViewController"},
          Segment{kProvinceTitle, "QVNWOperatorsByProvinceViewController"},
          Segment{kCityTitle, "QVNWOperatorsByCityViewController"}},
         QVNWStartIndicator::ByKind, std::nullopt, kOperatorsTab},
        {"QVNWRMPageOperatorsViewController",
         kRMPageOperators,
         {Segment{kAllTitle, "QVNWRMPageOperatorsByAllViewController"},
          Segment{kCityTitle, "QVNWRMPageOperatorsByCityViewController"}},
         QVNWStartIndicator::FirstScreen, std::nullopt, kOperatorsTab},
        {"QVNWAffairOperatorsViewController",
         kAffairOperators,
         {Segment{kAllTitle, "QVNWAffairOperatorsByAllViewController"},
          Segment{kProvinceTitle, "QVNWAffairOperatorsByProvinceViewController"},
          Segment{kCityTitle, "QVNWAffairOperatorsByCityViewController"}},
         QVNWStartIndicator::FirstScreen, 4, kOperatorsTab},
        {"QVNWPingOperatorsViewController",
         kPingOperators,
         {Segment{kAllTitle, "QVNWPingOperatorsByAllViewController"},
          Segment{kProvinceTitle, "QVNWPingOperatorsByProvinceViewController"},
          Segment{kCityTitle, "QVNWPingOperatorsByCityViewController"}},
         QVNWStartIndicator::None, std::nullopt, kOperatorsTab},
        {"QVNWTrendViewController",
         kTrend,
         {Segment{kAllTitle, "QVNWTrendByAllViewController"},
          Segment{kByOperatorsTitle, "QVNWTrendByOperatorsViewController"}},
         QVNWStartIndicator::ByKind, std::nullopt, kTrendTab},
        {"QVNWAffairTrendViewController",
         kAffairTrend,
         {Segment{kAllTitle, "QVNWAffairTrendByAllViewController"},
          Segment{kByOperatorsTitle, "QVNWAffairTrendByOperatorsViewController"}},
         QVNWStartIndicator::FirstScreen, 4, kTrendTab},
    };
}

template <class R>
const R* find(const std::vector<R>& rows, const std::string& name) {
    static const auto index = [&rows] {
        std::unordered_map<std::string, const R*> byName;
        for (const auto& r : rows) byName.emplace(r.className, &r);
        return byName;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

}  // namespace drill_down_rows

namespace QVNWDrillDownRows {

const std::vector<QVNWDrillDownChartRow>& charts() {
    static const std::vector<QVNWDrillDownChartRow> rows = drill_down_rows::makeCharts();
    return rows;
}

const std::vector<QVNWDrillDownContainerRow>& containers() {
    static const std::vector<QVNWDrillDownContainerRow> rows = drill_down_rows::makeContainers();
    return rows;
}

const QVNWDrillDownChartRow* chart(const std::string& className) { return drill_down_rows::find(charts(), className); }

const QVNWDrillDownContainerRow* container(const std::string& className) {
    return drill_down_rows::find(containers(), className);
}

}  // namespace QVNWDrillDownRows

// --- the row types -------------------------------------------------------------------------------

const QVNWDrillDownDetail& QVNWDrillDownDetail::task() {
    static const QVNWDrillDownDetail detail{QVKey::taskDetailId,
                                            true,
                                            QVNWDetailPeriod::Keys::TaskThenAffair,
                                            QVNotification::ChangeTaskDetailTimePeriod,
                                            QVUserInfoKey::taskDetailTimePeriod,
                                            QVUserInfoKey::taskDetailIndex,
                                            QVNotification::ChangeTaskDetailShowLoading};
    return detail;
}

const QVNWDrillDownDetail& QVNWDrillDownDetail::taskOnly() {
    static const QVNWDrillDownDetail detail = [] {
        QVNWDrillDownDetail d = task();
        d.readsKind = false;
        d.periodKeys = QVNWDetailPeriod::Keys::Task;
        return d;
    }();
    return detail;
}

const QVNWDrillDownDetail& QVNWDrillDownDetail::transaction() {
    static const QVNWDrillDownDetail detail{QVKey::taskAffairId,
                                            false,
                                            QVNWDetailPeriod::Keys::Affair,
                                            QVNotification::ChangeAffairDetailTimePeriod,
                                            QVUserInfoKey::affairDetailTimePeriod,
                                            QVUserInfoKey::affairDetailIndex,
                                            QVNotification::ChangeAffairShowLoading};
    return detail;
}

std::string startIndicator(QVNWStartIndicator rule, int64_t taskKind) {
    switch (rule) {
        case QVNWStartIndicator::None:
            return "";
        case QVNWStartIndicator::ByKind:
            if (taskKind == 3) return "等待时间";
            break;
        case QVNWStartIndicator::FirstScreen:
            break;
    }
    return "首屏时间";
}

namespace drill_down_rows {

bool isRealDevicePageOrFile(int64_t taskKind) { return taskKind == 5 || taskKind == 6; }

}  // namespace drill_down_rows

uint64_t QVNWDrillDownChartRow::chartTypeFor(int64_t taskKind) const {
    return realDevice && drill_down_rows::isRealDevicePageOrFile(taskKind) ? realDevice->chartType : chartType;
}

std::string QVNWDrillDownChartRow::title(const std::string& indicator, int64_t taskKind) const {
    const char* format =
        realDevice && drill_down_rows::isRealDevicePageOrFile(taskKind) ? realDevice->titleFormat : titleFormat;
    std::string text = format ? format : "";
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, indicator);
    return text;
}

std::shared_ptr<QVNWSegmentNumber> QVNWSegmentNumber::withValue(int64_t value) {
    auto number = std::make_shared<QVNWSegmentNumber>();
    number->value = value;
    return number;
}

int64_t QVNWSegmentNumber::of(const NSNotification& note) {
    auto number = std::dynamic_pointer_cast<QVNWSegmentNumber>(note.object());
    return number ? number->value : 0;
}
