/*
 * Checks the chart model against numbers worked out by hand, without drawing anything. Entries
 * form data sets, chart data merges the sets' ranges separately for the left and right axis, and
 * computeAxis turns a lowest and highest value into a range with ticks. Order matters in two
 * places: entries edited in place need notifyDataChanged, and new custom ends are followed by
 * computeAxis before the range or ticks are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/foundation/NSNumberFormatter.h"
#include "platform/kits/charts/ChartAxis.h"
#include "platform/kits/charts/ChartData.h"
#include "platform/kits/charts/ChartViewPortHandler.h"

namespace {

std::vector<std::shared_ptr<ChartDataEntry>> entries(std::vector<double> values, int64_t firstX = 0) {
    std::vector<std::shared_ptr<ChartDataEntry>> out;
    for (double v : values) out.push_back(ChartDataEntry::initWithValue(v, firstX++));
    return out;
}

}  // namespace

TEST(ChartModel, DataSetQueriesAndStackedEntries) {
    auto set = LineChartDataSet::initWithEntries(
        {ChartDataEntry::initWithValue(4, 0), ChartDataEntry::initWithValue(7, 2), ChartDataEntry::initWithValue(-1, 2)},
        "cpu");
    EXPECT_EQ(set->label(), "cpu");
    EXPECT_EQ(set->entryCount(), 3u);
    EXPECT_EQ(set->entryForIndex(1)->value, 7);
    EXPECT_EQ(set->entryForIndex(3), nullptr);
    // x index 2 occurs twice and 1 not at all: duplicates come back in insertion order and a gap
    // gives an empty list.
    auto atTwo = set->entriesForXIndex(2);
    ASSERT_EQ(atTwo.size(), 2u);
    EXPECT_EQ(atTwo[0]->value, 7);
    EXPECT_EQ(atTwo[1]->value, -1);
    EXPECT_TRUE(set->entriesForXIndex(1).empty());
    EXPECT_EQ(set->yMin(), -1);
    EXPECT_EQ(set->yMax(), 7);

    // A stack's value is its sum; its extent on the axis runs from its negative to its positive end.
    auto stacked = BarChartDataEntry::initWithValues({2, -3, 5}, 1);
    EXPECT_TRUE(stacked->isStacked());
    EXPECT_EQ(stacked->value, 4);
    auto bars = BarChartDataSet::initWithEntries({stacked, BarChartDataEntry::initWithValue(1, 0)}, "errors");
    // The parts 2, -3 and 5 reach down to -3 and up to 2 + 5 = 7, so the maximum is above the
    // stack's sum of 4.
    EXPECT_EQ(bars->yMin(), -3);
    EXPECT_EQ(bars->yMax(), 7);
    EXPECT_EQ(bars->stackSize(), 3u);

    // Colours cycle over the list.
    bars->colors = {UIColor::redColor(), UIColor::blueColor()};
    EXPECT_TRUE(bars->colorAt(2)->equals(*UIColor::redColor()));
    EXPECT_TRUE(bars->colorAt(3)->equals(*UIColor::blueColor()));
}

TEST(ChartModel, DataRangeSkipsEmptySetsAndSplitsByAxis) {
    auto empty = LineChartDataSet::initWithEntries({}, "hidden");
    auto a = LineChartDataSet::initWithEntries(entries({3, 8}), "a");
    auto right = LineChartDataSet::initWithEntries(entries({100}), "r");
    right->axisDependency = AxisDependencyRight;
    auto data = LineChartData::initWithXLabels({"x0", "x1", "x2"}, {empty, a, right});
    EXPECT_TRUE(data->hasValues(AxisDependencyLeft));
    EXPECT_EQ(data->yMin(AxisDependencyLeft), 3);
    EXPECT_EQ(data->yMax(AxisDependencyLeft), 8);
    EXPECT_EQ(data->yMax(AxisDependencyRight), 100);
    EXPECT_EQ(data->entryCount(), 3u);

    // Entries changed in place count once the data is told.
    a->entryForIndex(0)->value = -2;
    EXPECT_EQ(data->yMin(AxisDependencyLeft), 3);
    data->notifyDataChanged();
    EXPECT_EQ(data->yMin(AxisDependencyLeft), -2);

    // Replacing the sets: only empty sets left means no range at all.
    data->setDataSets({empty, nullptr});
    // The null set is dropped; the empty one is still counted but adds no range.
    EXPECT_EQ(data->dataSetCount(), 1u);
    EXPECT_FALSE(data->hasValues(AxisDependencyLeft));
    EXPECT_EQ(data->entryCount(), 0u);

    data->setDrawValues(false);
    EXPECT_FALSE(data->isDrawValuesEnabled());
}

TEST(ChartModel, ValueAxisRangeRule) {
    struct Case {
        const char* name;
        bool hasData;
        double lo, hi;
        std::optional<double> customMin, customMax;
        bool startAtZero;
        double expectMin, expectMax;
    };
    // Automatic ends are padded by a tenth of the span, measured after zero is included: 10 to 20
    // becomes 0 to 20, then 0 to 22, as an end resting on zero gets no padding. Where the top
    // would not lie above the bottom, the expected top is the bottom plus its own size: 25 gives
    // 50, and 10 gives 20. A single value of 30 spreads by 30 each way.
    const Case cases[] = {
        {"positive data reach down to zero", true, 10, 20, {}, {}, true, 0, 22},
        {"data on both sides are padded", true, -3, 5, {}, {}, true, -3.8, 5.8},
        {"negative data reach up to zero", true, -8, -4, {}, {}, true, -8.8, 0},
        {"without start at zero both ends pad", true, 10, 20, {}, {}, false, 9, 21},
        {"custom ends win", true, 10, 20, 25, 45, true, 25, 45},
        {"custom top, automatic bottom", true, 30, 30, {}, 30, true, 0, 30},
        {"custom bottom above the data", true, 1, 2, 25, {}, true, 25, 50},
        {"one value spreads around itself", true, 30, 30, {}, {}, false, 0, 60},
        {"no data gives a unit range", false, 0, 0, {}, {}, true, 0, 1},
        {"custom ends that cross do not collapse", true, 0, 1, 10, 5, true, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChartYAxis axis(AxisDependencyLeft);
        axis.startAtZeroEnabled = c.startAtZero;
        if (c.customMin) axis.setCustomAxisMin(*c.customMin);
        if (c.customMax) axis.setCustomAxisMax(*c.customMax);
        axis.computeAxis(c.hasData, c.lo, c.hi);
        EXPECT_NEAR(axis.axisMinimum(), c.expectMin, 1e-9);
        EXPECT_NEAR(axis.axisMaximum(), c.expectMax, 1e-9);
        EXPECT_FALSE(axis.entries().empty());
    }

    // Reset brings back the automatic ends; a non-finite custom value counts as a reset.
    ChartYAxis axis(AxisDependencyLeft);
    axis.setCustomAxisMin(25);
    axis.setCustomAxisMax(45);
    axis.resetCustomAxisMax();
    axis.computeAxis(true, 30, 40);
    EXPECT_EQ(axis.axisMinimum(), 25);
    // 40 plus a tenth of the span from zero, 4. Measuring from the custom bottom of 25 would give
    // 41.5, so the padding does not depend on the custom end.
    EXPECT_EQ(axis.axisMaximum(), 44);
    axis.setCustomAxisMin(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(axis.customAxisMin().has_value());
}

TEST(ChartModel, TicksAtRoundStepsWithFormatterTexts) {
    ChartYAxis axis(AxisDependencyLeft);
    axis.setCustomAxisMin(0);
    axis.setCustomAxisMax(0.55);
    axis.computeAxis(true, 0, 0.5);
    // Step 0.1: as many decimals as the step needs, and none of the binary noise of the sums.
    EXPECT_EQ(axis.labelTexts(), (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}));

    auto formatter = std::make_shared<NSNumberFormatter>();
    formatter->setPositiveFormat("###0.#####;");
    axis.valueFormatter = formatter;
    axis.setCustomAxisMin(25);
    axis.setCustomAxisMax(45);
    axis.computeAxis(true, 25, 35);
    EXPECT_EQ(axis.labelTexts(), (std::vector<std::string>{"25", "30", "35", "40", "45"}));
    axis.setCustomAxisMin(0);
    axis.setCustomAxisMax(0.00003);
    axis.computeAxis(true, 0, 0.00003);
    EXPECT_EQ(axis.labelTexts(), (std::vector<std::string>{"0", "0.00001", "0.00002", "0.00003"}));
    axis.setCustomAxisMin(-12000);
    axis.setCustomAxisMax(12000);
    axis.computeAxis(true, -1, 1);
    // Ticks sit on multiples of the step, not on the ends of the range: the first one is -10000
    // although the axis starts at -12000.
    EXPECT_EQ(axis.labelTexts().front(), "-10000");  // no grouping separators

    // A range far finer than its magnitude gives no ticks rather than a runaway list.
    axis.valueFormatter = nullptr;
    axis.setCustomAxisMin(1e300);
    axis.setCustomAxisMax(std::numeric_limits<double>::max());
    axis.computeAxis(true, 0, 1);
    // Just a cap on the count, so an empty list passes too.
    EXPECT_LE(axis.entries().size(), 1000u);
}

TEST(ChartModel, LimitLinesAddAndRemove) {
    ChartYAxis axis(AxisDependencyLeft);
    auto a = ChartLimitLine::initWithLimit(3);
    auto b = ChartLimitLine::initWithLimit(7, "max");
    axis.addLimitLine(a);
    axis.addLimitLine(b);
    axis.addLimitLine(nullptr);
    // shared_ptr equality compares addresses, so this checks for the very same objects in
    // insertion order, with the null skipped.
    EXPECT_EQ(axis.limitLines(), (std::vector{a, b}));
    axis.removeLimitLine(a);
    EXPECT_EQ(axis.limitLines(), (std::vector{b}));
    axis.removeAllLimitLines();
    EXPECT_TRUE(axis.limitLines().empty());
}

TEST(ChartModel, ViewPortZoomStaysCoveringThePlot) {
    ChartViewPortHandler vp;
    vp.setContentRect(CGRectMake(10, 20, 200, 100));
    vp.zoom(2, 3, {110, 70});  // about the centre
    EXPECT_EQ(vp.scaleX(), 2);
    EXPECT_EQ(vp.scaleY(), 3);
    EXPECT_EQ(vp.apply({110, 70}).x, 110);
    EXPECT_EQ(vp.apply({110, 70}).y, 70);

    // Dragging stops where the zoomed plot's edge meets the plot's edge.
    EXPECT_TRUE(vp.translate(1000, -1000));
    // At scale 2 about x = 110 the left edge sat at 110 - 200 = -90, so only 100 of the 1000 could
    // be used; the bottom, at 70 + 150 = 220, likewise moved up by 100. Both limits are then
    // reached, which is why the next drag returns false.
    EXPECT_EQ(vp.apply({10, 20}).x, 10);
    EXPECT_EQ(vp.apply({10, 120}).y, 120);
    EXPECT_FALSE(vp.translate(5, -5));

    // Factor 0 (or anything not above the minimum) gives the least scale.
    vp.zoom(0, std::numeric_limits<double>::quiet_NaN(), {0, 0});
    EXPECT_TRUE(vp.isFullyZoomedOut());
    EXPECT_EQ(vp.transX(), 0);
    EXPECT_EQ(vp.transY(), 0);

    // Zooming about the top left keeps the top left of the plot in view.
    vp.zoom(1, 4, {0, 0});
    // The fixed point (0, 0) lies outside the plot, so a plain zoom would move y = 20 to 80; the
    // result is pulled back to 20. At scale 4 a quarter of the 100 units stays visible, 25.
    EXPECT_EQ(vp.apply({10, 20}).y, 20);
    EXPECT_NEAR(vp.visibleContent().size.height, 25, 1e-9);
    vp.fitScreen();
    EXPECT_EQ(vp.scaleY(), 1);
    EXPECT_EQ(vp.transY(), 0);
}
