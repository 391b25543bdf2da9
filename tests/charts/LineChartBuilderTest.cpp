#include <gtest/gtest.h>

#include <algorithm>

#include "charts/QuvarelToolCharts.h"
#include "platform/foundation/Clock.h"
#include "tests/charts/LineChartFixture.h"

using namespace charttest;
using Kind = DrawOperation::Kind;
using Texts = std::vector<std::string>;
using Opt = std::optional<std::string>;

namespace {

struct Lines {
    Texts xAxis;
    std::vector<Texts> xs, ys;
    Texts names;  // last series first, as the view models deliver them
    Opt yMin, yMax;
    int64_t status = 200;
    std::string unit = "(ms)";
};

void build(ChartCell& cell, const Lines& l) {
    QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, l.xAxis, l.ys, l.xs, int64_t(l.xs.size()), {"#000000"}, l.names,
                                 0, 0, l.unit, "HH:mm", l.yMin, l.yMax, l.status);
}

void buildAlarm(ChartCell& cell, const Lines& l, const Opt& limit) {
    QuvarelTool_Charts::setDataAlarmWithView(cell.card, cell.chart, l.xAxis, l.ys, l.xs, int64_t(l.xs.size()), {}, l.names, 0, 0,
                                      l.unit, "HH:mm", l.yMin, l.yMax, l.status, limit);
}

Lines twoLines() {
    return {{"1500000000000", "1500000060000", "1500000120000"},
            {{"1500000000000", "1500000060000", "1500000120000"}, {"1500000060000"}},
            {{"30", "40", "35"}, {"25"}},
            {"B", "A"},
            "25",
            "40"};
}

std::vector<DrawOperation> redLines(const CGContext& drawing) {
    return ops(drawing, Kind::StrokePath, color("#ec3a3a"));
}

}  // namespace

TEST(LineChartBuilder, YRangeRule) {
    struct Case {
        Opt yMin, yMax;
        std::optional<double> min, max;
    } cases[] = {
        {"20.9", "50", 0, std::nullopt},   // read as the integer 20
        {"20", "20", 0, std::nullopt},
        {"-5", "3", 0, std::nullopt},
        {std::nullopt, std::nullopt, 0, std::nullopt},  // no points
        {"abc", "90", 0, std::nullopt},    // not a number reads 0
        {"25", "35", 25, 45},              // the lines fill the lower half
        {" 21.5", "31.5", 21.5, 41.5},
        {"30", "30", std::nullopt, 30},    // no span: top only
    };
    for (const auto& c : cases) {
        ChartYAxis axis;
        axis.setCustomAxisMin(7);
        axis.setCustomAxisMax(8);
        ChartBuild::applyYRange(axis, c.yMin, c.yMax);
        EXPECT_EQ(axis.customAxisMin(), c.min) << c.yMin.value_or("nil");
        EXPECT_EQ(axis.customAxisMax(), c.max) << c.yMin.value_or("nil");
    }

    // The chart takes the range as the axis ends.
    ChartCell cell;
    auto l = twoLines();
    build(cell, l);
    EXPECT_EQ(cell.chart->leftAxis()->axisMinimum(), 25);
    EXPECT_EQ(cell.chart->leftAxis()->axisMaximum(), 55);
}

TEST(LineChartBuilder, OneLinePerSeriesOverDateLabelledPositions) {
    platform::ScopedManualClock clock(0, "UTC");
    ChartCell cell;
    auto l = twoLines();
    // Out of order and repeated x values; the second series repeats one of its own.
    l.xAxis = {"1500000120000", "1500000000000", "1500000060000", "1500000000000"};
    l.xs = {{"1500000000000", "1500000120000"}, {"1500000060000", "1500000060000", "1500000999999"}};
    l.ys = {{"30", "35"}, {"25", "26", "99"}};
    build(cell, l);

    auto data = cell.chart->data();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->xLabels(), (Texts{"02:40", "02:41", "02:42"}));
    ASSERT_EQ(cell.sets().size(), 2u);
    // Names come back in series order; a missing position leaves a gap, a repeated x two points.
    EXPECT_EQ(cell.sets()[0]->label(), "A");
    EXPECT_EQ(cell.sets()[1]->label(), "B");
    EXPECT_EQ(cell.xIndexes(0), (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(cell.values(0), (std::vector<double>{30, 35}));
    EXPECT_EQ(cell.xIndexes(1), (std::vector<int64_t>{1, 1}));  // an x off the positions adds nothing
    EXPECT_EQ(cell.values(1), (std::vector<double>{25, 26}));

    const auto& s = *cell.sets()[1];
    EXPECT_TRUE(platform::ui::sameColor(s.colorAt(0), color(QuvarelTool_Charts::colorArrays()[1])));
    EXPECT_TRUE(platform::ui::sameColor(s.circleColorAt(0), color(QuvarelTool_Charts::colorArrays()[1])));
    EXPECT_EQ(s.axisDependency, AxisDependencyLeft);
    EXPECT_EQ(s.lineWidth, 1.5);
    EXPECT_TRUE(s.drawCirclesEnabled);
    EXPECT_EQ(s.circleRadius, 2.8);
    EXPECT_TRUE(s.drawCircleHoleEnabled);
    EXPECT_EQ(s.circleHoleRadius, 1.3);
    EXPECT_TRUE(platform::ui::sameColor(s.circleHoleColor, color("#344355")));
    EXPECT_FALSE(s.drawCubicEnabled || s.drawFilledEnabled || s.highlightEnabled || s.drawValuesEnabled);
    EXPECT_FALSE(data->isDrawValuesEnabled());

    // Drawn: the first line's two points stand alone (the gap breaks it), each a circle with a hole.
    const auto& drawing = draw(*cell.chart);
    auto first = color(QuvarelTool_Charts::colorArrays()[0]);
    EXPECT_TRUE(ops(drawing, Kind::StrokePath, first).empty());
    auto circles = ops(drawing, Kind::FillPath, first);
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_NEAR(circles[0].rect.size.width, 5.6, 1e-9);
    EXPECT_EQ(ops(drawing, Kind::FillPath, color("#344355")).size(), 4u);
}

TEST(LineChartBuilder, XPositionsSortByCharacterAndALoneTimeGetsASpan) {
    platform::ScopedManualClock clock(0, "UTC");
    EXPECT_EQ(ChartBuild::xPositions({"300", "1000", "20"}), (Texts{"1000", "20", "300"}));
    EXPECT_EQ(ChartBuild::xPositions({"1500000000999"}), (Texts{"1499999100999", "1500000000999", "1500000900999"}));
    EXPECT_EQ(ChartBuild::xPositions({"7", "7"}), (Texts{"7"}));
    // Milliseconds are cut to whole seconds before formatting.
    EXPECT_EQ(ChartBuild::dateLabels({"1500000000999", "-1500"}, "HH:mm:ss.SSS"),
              (Texts{"02:40:00.000", "23:59:59.000"}));

    ChartCell cell;
    build(cell, {{"1500000000000"}, {{"1500000000000"}}, {{"5"}}, {"only"}, "5", "5"});
    EXPECT_EQ(cell.chart->data()->xLabels(), (Texts{"02:25", "02:40", "02:55"}));
    EXPECT_EQ(cell.xIndexes(0), (std::vector<int64_t>{1}));
}

TEST(LineChartBuilder, PaletteColoursWrapAfterSixtyNineLines) {
    ChartCell cell;
    Lines l;
    l.xAxis = {"1"};
    for (int i = 0; i < 71; ++i) {
        l.xs.push_back({"1"});
        l.ys.push_back({std::to_string(i)});
        l.names.push_back("s" + std::to_string(70 - i));
    }
    build(cell, l);
    auto palette = QuvarelTool_Charts::colorArrays();
    ASSERT_EQ(cell.sets().size(), 71u);
    EXPECT_EQ(cell.sets()[69]->label(), "s69");
    EXPECT_TRUE(platform::ui::sameColor(cell.sets()[69]->colorAt(0), color(palette[0])));
    EXPECT_TRUE(platform::ui::sameColor(cell.sets()[70]->colorAt(0), color(palette[1])));
    EXPECT_TRUE(platform::ui::sameColor(cell.swatch(70)->backgroundColor(), color(palette[1])));
}

TEST(LineChartBuilder, ReusedChartViewKeepsNoEarlierThresholdOrRange) {
    ChartCell cell;
    auto alarm = twoLines();
    buildAlarm(cell, alarm, "38");
    ASSERT_EQ(cell.chart->leftAxis()->limitLines().size(), 1u);
    const auto& line = *cell.chart->leftAxis()->limitLines()[0];
    EXPECT_EQ(line.limit, 38);
    EXPECT_EQ(line.lineWidth, 1);
    EXPECT_EQ(line.lineDash.lengths, (std::vector<double>{2, 2}));
    EXPECT_TRUE(line.label.empty());
    EXPECT_EQ(line.labelPosition, ChartLimitLabelPositionRightTop);
    auto red = redLines(draw(*cell.chart));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].dash, (std::vector<double>{2, 2}));
    EXPECT_EQ(points(red[0])[0].y, cell.chart->pixelForValue(0, 38, AxisDependencyLeft).y);

    // The same alarm again draws one line, not two.
    buildAlarm(cell, alarm, "38");
    EXPECT_EQ(cell.chart->leftAxis()->limitLines().size(), 1u);

    // Another chart in the same cell: no threshold, and the range of its own values.
    auto plain = twoLines();
    plain.yMin = "3";
    plain.yMax = "12";
    plain.ys = {{"3", "12", "5"}, {"4"}};
    build(cell, plain);
    EXPECT_TRUE(cell.chart->leftAxis()->limitLines().empty());
    EXPECT_TRUE(redLines(draw(*cell.chart)).empty());
    EXPECT_EQ(cell.chart->leftAxis()->customAxisMin(), 0);
    EXPECT_EQ(cell.chart->leftAxis()->customAxisMax(), std::nullopt);
    EXPECT_EQ(cell.chart->leftAxis()->axisMinimum(), 0);

    // No limit at all is a line at 0, the axis minimum, level with a point at 0.
    buildAlarm(cell, plain, std::nullopt);
    red = redLines(draw(*cell.chart));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(points(red[0])[0].y, cell.chart->pixelForValue(0, 0, AxisDependencyLeft).y);
}

TEST(LineChartBuilder, NoPointsShowsTheNoDataTextOfTheStatus) {
    for (auto [status, text] : {std::pair<int64_t, std::string>{300, "您没有权限查看该报表"}, {200, "暂无数据"}}) {
        ChartCell cell;
        cell.chart->noDataFont = UIFont::systemFontOfSize(16);
        build(cell, twoLines());
        ASSERT_TRUE(cell.chart->data());
        Lines empty;
        empty.status = status;
        buildAlarm(cell, empty, "10");
        EXPECT_FALSE(cell.chart->data());
        EXPECT_EQ(cell.chart->noDataText, text);
        ASSERT_EQ(cell.unitLabels().size(), 1u);
        EXPECT_EQ(cell.unitLabels()[0]->text(), "");
        EXPECT_EQ(texts(draw(*cell.chart)), Texts{text});
        EXPECT_EQ(cell.chart->leftAxis()->limitLines().size(), 1u);  // kept for the alarm, though nothing is drawn
        EXPECT_TRUE(cell.items().empty());
    }

    // Lines without points keep the x labels and draw no line.
    ChartCell cell;
    build(cell, {{"1500000000000", "1500000060000"}, {{}, {}}, {{}, {}}, {"B", "A"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(cell.chart->data());
    EXPECT_EQ(cell.chart->data()->xLabelCount(), 2u);
    EXPECT_EQ(cell.sets().size(), 2u);
    EXPECT_EQ(cell.unitLabels()[0]->text(), "(ms)");
}

TEST(LineChartBuilder, CountsBeyondTheArraysAreBounded) {
    ChartCell cell;
    Lines l = twoLines();
    l.ys = {{"30"}};   // fewer values than x values, no values for the second line
    l.names = {"A"};   // fewer names than lines
    QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, l.xAxis, l.ys, l.xs, 5, {}, l.names, 0, 0, "", "HH:mm", l.yMin,
                                 l.yMax, 0);
    ASSERT_EQ(cell.sets().size(), 2u);
    EXPECT_EQ(cell.values(0), (std::vector<double>{30}));
    EXPECT_EQ(cell.sets()[1]->entryCount(), 0u);
    EXPECT_EQ(cell.sets()[1]->label(), "");
    QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, l.xAxis, l.ys, l.xs, -1, {}, l.names, 0, 0, "", "HH:mm",
                                 l.yMin, l.yMax, 0);
    EXPECT_TRUE(cell.sets().empty());
}
