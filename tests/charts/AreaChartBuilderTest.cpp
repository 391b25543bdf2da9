/*
 * Builds stacked area charts into a test cell, then checks the data sets, the legend and the
 * recorded drawing. The tests mostly hand each series' own values to buildAreas, which turns them
 * into running totals before the chart builder sees them, and read the outcome through the
 * ChartCell. Set 0 is the top of the stack, so set q of n belongs to name index n-1-q, and its
 * colour follows that name index. Several tests build more than once into one cell, because the
 * chart view keeps axis settings, data and legend state that the next build has to replace.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "tests/charts/AreaChartFixture.h"

using namespace charttest;
using Kind = DrawOperation::Kind;
using Texts = std::vector<std::string>;
using Values = std::vector<double>;

namespace {

// One minute apart, so that the two labels differ at the minute precision of "HH:mm".
const Texts kTwoTimes = {"1500000000000", "1500000060000"};

std::string paletteAt(size_t i) { return QuvarelTool_Charts::colorArrays()[i]; }

// The colours of the filled areas in drawing order.
Texts fillOrder(const CGContext& drawing) {
    Texts out;
    // Other fills can share a drawing with the areas, so a path counts as an area only when it has
    // more than three elements.
    for (const auto& op : drawing.operationsOfKind(Kind::FillPath))
        if (op.path->elements().size() > 3) out.push_back(platform::ui::colorText(op.color));
    return out;
}

}  // namespace

TEST(AreaChartBuilder, TotalFirstWithOpaqueFillsSoThatEachBandIsOneSeries) {
    // The time zone is pinned because the expected labels are local times: 1500000000000 ms is
    // 02:40 in UTC.
    platform::ScopedManualClock clock(0, "UTC");
    ChartCell cell;
    buildAreas(cell, {{"A", {1, 10}}, {"B", {2, 20}}, {"C", {4, 40}}}, kTwoTimes);

    ASSERT_TRUE(cell.chart->data());
    EXPECT_EQ(cell.chart->data()->xLabels(), (Texts{"02:40", "02:41"}));
    EXPECT_FALSE(cell.chart->data()->isDrawValuesEnabled());
    auto sets = cell.sets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0]->label(), "C");
    EXPECT_EQ(sets[2]->label(), "A");
    // The top set carries the total of all three series: 1+2+4 = 7 and 10+20+40 = 70. The next one
    // stops at B: 1+2 = 3 and 10+20 = 30.
    EXPECT_EQ(cell.values(0), (Values{7, 70}));
    EXPECT_EQ(cell.values(1), (Values{3, 30}));
    EXPECT_EQ(cell.values(2), (Values{1, 10}));
    EXPECT_EQ(cell.xIndexes(0), (std::vector<int64_t>{0, 1}));

    // Colours by name index, whatever the reply's colours; the legend lists them in stack order.
    for (size_t q = 0; q < 3; ++q) {
        const auto& s = *sets[q];
        // Set 0 is C with name index 2, so q = 0 maps to palette entry 2.
        auto own = color(paletteAt(2 - q));
        EXPECT_TRUE(platform::ui::sameColor(s.colorAt(0), own));
        EXPECT_TRUE(platform::ui::sameColor(s.fillColor, own));
        EXPECT_TRUE(s.drawFilledEnabled);
        // Full opacity matters because the sets hold totals: the area up to 3 must hide the lower
        // part of the area up to 7, which leaves a band of 4, C's own value.
        EXPECT_EQ(s.fillAlpha, 1.0);
        EXPECT_EQ(s.lineWidth, 1.5);
        EXPECT_FALSE(s.drawCirclesEnabled);
        EXPECT_EQ(s.circleRadius, 2.0);
        EXPECT_TRUE(platform::ui::sameColor(s.circleHoleColor, color("#344355")));
        EXPECT_FALSE(s.highlightEnabled || s.drawValuesEnabled);
        EXPECT_TRUE(cell.swatchIs(q, paletteAt(2 - q)));
    }
    EXPECT_EQ(cell.itemNames(), (Texts{"C", "B", "A"}));
    EXPECT_EQ(cell.unitLabels().at(0)->text(), "(rpm)");

    // Drawn total first, each later area over the lower part of the earlier ones.
    auto order = fillOrder(draw(*cell.chart));
    EXPECT_EQ(order, (Texts{platform::ui::colorText(color(paletteAt(2))), platform::ui::colorText(color(paletteAt(1))),
                            platform::ui::colorText(color(paletteAt(0)))}));
}

TEST(AreaChartBuilder, ALoneTimeSitsMidSpanWithACircle) {
    platform::ScopedManualClock clock(0, "UTC");
    ChartCell cell;
    // A single time gets a neighbour 15 minutes to either side, so its entry moves from index 0 to
    // index 1 of three labels.
    buildAreas(cell, {{"A", {3}}, {"B", {4}}}, {"1500000000000"});
    EXPECT_EQ(cell.chart->data()->xLabels(), (Texts{"02:25", "02:40", "02:55"}));
    EXPECT_EQ(cell.xIndexes(0), (std::vector<int64_t>{1}));
    EXPECT_EQ(cell.values(0), (Values{7}));
    EXPECT_TRUE(cell.sets()[0]->drawCirclesEnabled);
    auto circles = ops(draw(*cell.chart), Kind::FillPath, color(paletteAt(1)));
    ASSERT_EQ(circles.size(), 1u);
    // Twice the circle radius of 2. The colour is palette entry 1 because the top set is B, the
    // second name.
    EXPECT_EQ(circles[0].rect.size.width, 4);
}

TEST(AreaChartBuilder, EmptySeriesMissingValuesAndPaletteWrap) {
    ChartCell cell;
    QuvarelTool_Charts::StackedLines lines;
    // Positions come from the distinct times in ascending order: 1000 is 0 and 2000 is 1, although
    // the axis passed below is unsorted and repeats 1000. Entries keep the order of lineX, so C
    // yields index 1 with 0 for its missing value, then index 0 with 8.
    lines.lineX = {{"1000", "2000"}, {}, {"2000", "1000", "9999"}};
    lines.lineY = {{{"1000", "5"}, {"2000", "6"}}, {}, {{"1000", "8"}}};  // no value at 2000; 9999 is no position
    QuvarelTool_Charts::setAreaDataDrawFilledWithView(cell.card, cell.chart, {"2000", "1000", "1000"}, {}, {"A", "E", "C"},
                                               "", "HH:mm", lines, 0);
    ASSERT_EQ(cell.sets().size(), 3u);
    EXPECT_EQ(cell.xIndexes(0), (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(cell.values(0), (Values{0, 8}));
    EXPECT_EQ(cell.sets()[1]->entryCount(), 0u);
    EXPECT_EQ(cell.itemNames(), (Texts{"C", "E", "A"}));  // the empty series keeps its item

    // Name index 69 takes the colour of name index 0.
    std::vector<AreaSeries> many;
    // Each series adds 1, so the topmost of the 70 sets reaches 70.
    for (int i = 0; i < 70; ++i) many.push_back({"s" + std::to_string(i), {1}});
    buildAreas(cell, many, {"1000"});
    EXPECT_TRUE(platform::ui::sameColor(cell.sets()[0]->colorAt(0), color(paletteAt(0))));
    EXPECT_TRUE(cell.swatchIs(0, paletteAt(0)));
    EXPECT_EQ(cell.values(0), (Values{70}));
}

TEST(AreaChartBuilder, ReusedChartViewGoesBackToTheCellAxis) {
    ChartCell cell;
    Texts xs = {"1000", "2000"};
    // This leaves an axis minimum of 30 on the shared chart view for the area build to clear.
    QuvarelTool_Charts::setDataAlarmWithView(cell.card, cell.chart, xs, {{"30", "40"}}, {xs}, 1, {}, {"L"}, 0, 0, "", "HH:mm",
                                      "30", "40", 0, "35");
    ASSERT_EQ(cell.chart->leftAxis()->customAxisMin(), 30);

    buildAreas(cell, {{"A", {1, 2}}}, xs);
    auto& left = *cell.chart->leftAxis();
    EXPECT_EQ(left.customAxisMin(), 0);
    EXPECT_EQ(left.customAxisMax(), std::nullopt);
    EXPECT_TRUE(left.limitLines().empty());
    EXPECT_EQ(left.axisMinimum(), 0);

    // The alarm variant: one dashed red line a build, at 0 when there is no limit.
    for (int i = 0; i < 2; ++i) {
        QuvarelTool_Charts::setAreaDataAlarmDrawFilledWithView(cell.card, cell.chart, xs, {}, {"A"}, "", "HH:mm",
                                                        stack({{"A", {1, 2}}}, xs), 0, std::nullopt);
    }
    ASSERT_EQ(left.limitLines().size(), 1u);
    auto red = ops(draw(*cell.chart), Kind::StrokePath, color("#ec3a3a"));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].dash, (std::vector<double>{2, 2}));
    // With the axis minimum at 0, a line at value 0 runs along the bottom edge of the content.
    EXPECT_EQ(points(red[0])[0].y, CGRectGetMaxY(cell.chart->contentRect()));
}

TEST(AreaChartBuilder, NoSeriesShowsTheNoDataTextOfTheStatus) {
    for (auto [status, text] : {std::pair<int64_t, std::string>{300, "您没有权限查看该报表"}, {0, "暂无数据"}}) {
        ChartCell cell;
        // A successful build comes first, so the empty one has data, a unit and legend items to
        // remove.
        buildAreas(cell, {{"A", {1, 2}}}, kTwoTimes);
        buildAreas(cell, {}, {}, status);
        EXPECT_FALSE(cell.chart->data());
        EXPECT_EQ(cell.chart->noDataText, text);
        EXPECT_EQ(texts(draw(*cell.chart)), Texts{text});
        ASSERT_EQ(cell.unitLabels().size(), 1u);
        EXPECT_EQ(cell.unitLabels()[0]->text(), "");
        EXPECT_EQ(cell.strips().size(), 1u);
        EXPECT_TRUE(cell.items().empty());
    }
}

TEST(AreaChartBuilder, ARebuildShowsEverySeriesAgain) {
    ChartCell cell;
    std::vector<AreaSeries> series = {{"A", {1, 10}}, {"B", {2, 20}}, {"C", {4, 40}}};
    buildAreas(cell, series, kTwoTimes);
    // Items follow the stack order, so these two taps hide B and then A.
    cell.tap(1);
    cell.tap(2);
    ASSERT_EQ(cell.sets()[1]->entryCount(), 0u);
    // Repeated so that strips or unit labels left behind by a build would add up and show in the
    // counts.
    for (int i = 0; i < 3; ++i) buildAreas(cell, series, kTwoTimes);
    EXPECT_EQ(cell.strips().size(), 1u);
    EXPECT_EQ(cell.unitLabels().size(), 1u);
    EXPECT_EQ(cell.values(0), (Values{7, 70}));
    EXPECT_EQ(cell.values(1), (Values{3, 30}));
    for (size_t t = 0; t < 3; ++t) EXPECT_TRUE(cell.swatchIs(t, paletteAt(2 - t)));
    cell.tap(2);
    // Hiding A takes its own values out of the totals above it: 7-1 = 6 and 70-10 = 60.
    EXPECT_EQ(cell.values(0), (Values{6, 60}));

    // A line chart in the same cell and back: one strip each time, of the chart drawn.
    QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, kTwoTimes, {{"1", "2"}}, {kTwoTimes}, 1, {}, {"L"}, 0, 0, "",
                                 "HH:mm", "1", "2", 0);
    EXPECT_EQ(cell.strips().size(), 1u);
    EXPECT_EQ(cell.itemNames(), Texts{"L"});
    buildAreas(cell, series, kTwoTimes);
    EXPECT_EQ(cell.strips().size(), 1u);
    EXPECT_EQ(cell.itemNames(), (Texts{"C", "B", "A"}));
    EXPECT_EQ(cell.unitLabels().size(), 1u);
}
