#include "platform/kits/charts/HorizontalBarChartView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/kits/ChartTestSupport.h"

using namespace charttest;
using Kind = DrawOperation::Kind;

namespace {

std::shared_ptr<BarChartDataSet> bars(std::vector<double> values, unsigned color, double barSpace) {
    std::vector<std::shared_ptr<ChartDataEntry>> entries;
    for (size_t i = 0; i < values.size(); ++i) entries.push_back(BarChartDataEntry::initWithValue(values[i], int64_t(i)));
    auto set = BarChartDataSet::initWithEntries(entries, "s");
    set->setColor(hex(color));
    set->barSpace = barSpace;
    set->drawValuesEnabled = false;
    return set;
}

// A chart styled the way the console's bar cell styles it.
std::shared_ptr<HorizontalBarChartView> chart() {
    auto c = UIView::make<HorizontalBarChartView>(CGRectMake(0, 0, 300, 240));
    c->legendEnabled = false;
    c->drawGridBackgroundEnabled = false;
    c->descriptionText = "";
    return c;
}

}  // namespace

TEST(HorizontalBarChartView, GroupedBarsStandSideBySideWithinTheirRow) {
    auto c = chart();
    auto first = bars({4, 2}, 0xff0000, 0.3);
    auto second = bars({3, 1}, 0x0000ff, 0.3);
    auto data = BarChartData::initWithXLabels({"north", "south"}, {first, second});
    data->groupSpace = 0.9;
    c->setData(data);
    const auto& drawing = draw(*c);
    auto red = ops(drawing, Kind::FillRect, hex(0xff0000));
    auto blue = ops(drawing, Kind::FillRect, hex(0x0000ff));
    ASSERT_EQ(red.size(), 2u);
    ASSERT_EQ(blue.size(), 2u);

    CGRect plot = c->contentRect();
    double unit = plot.size.height / (2 * 2.9);  // two rows of two slots and the group space
    for (size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        double rowTop = CGRectGetMinY(plot) + row * 2.9 * unit;
        // Row 0 at the top; within a row the first data set above the second, neither overlapping.
        EXPECT_NEAR(CGRectGetMinY(red[row].rect), rowTop + (0.45 + 0.15) * unit, 1e-9);
        EXPECT_NEAR(CGRectGetMinY(blue[row].rect), rowTop + (1.45 + 0.15) * unit, 1e-9);
        EXPECT_NEAR(red[row].rect.size.height, 0.7 * unit, 1e-9);
        EXPECT_LT(CGRectGetMaxY(red[row].rect), CGRectGetMinY(blue[row].rect));
        EXPECT_LT(CGRectGetMaxY(blue[row].rect), rowTop + 2.9 * unit);
        // Bars grow from zero on the left edge (the value axis starts at zero).
        EXPECT_EQ(CGRectGetMinX(red[row].rect), CGRectGetMinX(plot));
    }
    EXPECT_NEAR(red[0].rect.size.width / blue[0].rect.size.width, 4.0 / 3.0, 1e-9);
    EXPECT_NEAR(red[1].rect.size.width / blue[1].rect.size.width, 2.0, 1e-9);
    EXPECT_EQ(CGRectGetMaxX(red[0].rect), c->pixelForValue(0, 4, AxisDependencyLeft).x);

    // Category labels sit left of the plot, centred on their rows.
    auto shown = ops(drawing, Kind::Text);
    auto north = std::find_if(shown.begin(), shown.end(), [](const DrawOperation& op) { return op.text == "north"; });
    ASSERT_NE(north, shown.end());
    EXPECT_LE(CGRectGetMaxX(north->rect), CGRectGetMinX(plot));
    EXPECT_NEAR(CGRectGetMidY(north->rect), CGRectGetMinY(plot) + plot.size.height / 4, 1e-9);
}

TEST(HorizontalBarChartView, StackedSegmentsRunEndToEndInTheirColours) {
    auto c = chart();
    auto set = BarChartDataSet::initWithEntries({BarChartDataEntry::initWithValues({2, 3, 5}, 0)}, "errors");
    set->colors = {hex(0x70c6d0), hex(0x5eafe2), hex(0xc89660)};
    set->barSpace = 0.8;
    c->setData(BarChartData::initWithXLabels({"app"}, {set}));
    auto rects = ops(draw(*c), Kind::FillRect);
    ASSERT_EQ(rects.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(platform::ui::sameColor(rects[k].color, set->colors[k])) << k;
    EXPECT_EQ(CGRectGetMaxX(rects[0].rect), CGRectGetMinX(rects[1].rect));
    EXPECT_EQ(CGRectGetMaxX(rects[1].rect), CGRectGetMinX(rects[2].rect));
    EXPECT_NEAR(rects[1].rect.size.width / rects[0].rect.size.width, 1.5, 1e-9);
    EXPECT_EQ(CGRectGetMaxX(rects[2].rect), c->pixelForValue(0, 10, AxisDependencyLeft).x);
    // Bar space 0.8 leaves a fifth of the row for the bar.
    EXPECT_NEAR(rects[0].rect.size.height, c->contentRect().size.height * 0.2, 1e-9);
}

TEST(HorizontalBarChartView, BlankRowsCarryZeroLengthBarsAndNoLabel) {
    auto c = chart();
    c->setData(BarChartData::initWithXLabels({"", "abc", ""}, {bars({0, 12, 0}, 0xff0000, 0.35)}));
    const auto& drawing = draw(*c);
    auto red = ops(drawing, Kind::FillRect, hex(0xff0000));
    ASSERT_EQ(red.size(), 3u);
    EXPECT_EQ(red[0].rect.size.width, 0);
    EXPECT_GT(red[1].rect.size.width, 0);
    EXPECT_EQ(red[2].rect.size.width, 0);
    auto shown = texts(drawing);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "abc"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ""), 0);
}

TEST(HorizontalBarChartView, VerticalZoomShowsTheTopRowsAndFitScreenAllOfThem) {
    auto c = chart();
    std::vector<std::string> rows;
    std::vector<double> values;
    for (int i = 0; i < 7; ++i) {
        rows.push_back("row" + std::to_string(i));
        values.push_back(i + 1);
    }
    c->setData(BarChartData::initWithXLabels(rows, {bars(values, 0xff0000, 0.35)}));
    c->zoom(0, 7 * 0.209, 0, 0);
    EXPECT_EQ(c->scaleX(), 1);
    EXPECT_NEAR(c->scaleY(), 1.463, 1e-12);
    // The top of the plot stays put: about 4.8 rows fit.
    EXPECT_NEAR(c->viewPortHandler().visibleContent().origin.y, CGRectGetMinY(c->contentRect()), 1e-9);
    auto shown = texts(draw(*c));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "row0"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "row4"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "row6"), 0);
    EXPECT_LT(ops(c->lastDrawing(), Kind::FillRect, hex(0xff0000)).size(), 7u);

    EXPECT_TRUE(c->dragBy(0, -1000));
    shown = texts(draw(*c));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "row0"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "row6"), 1);

    c->fitScreen();
    EXPECT_EQ(c->scaleY(), 1);
    shown = texts(draw(*c));
    for (const auto& r : rows) EXPECT_EQ(std::count(shown.begin(), shown.end(), r), 1) << r;
    EXPECT_EQ(ops(c->lastDrawing(), Kind::FillRect, hex(0xff0000)).size(), 7u);
}

TEST(HorizontalBarChartView, LimitLineStandsAcrossTheRowsAtItsValue) {
    auto c = chart();
    c->setData(BarChartData::initWithXLabels({"a", "b"}, {bars({10, 20}, 0x0000ff, 0.35)}));
    auto limit = ChartLimitLine::initWithLimit(15);
    limit->lineDash = {{2, 2}, 0};
    c->leftAxis()->addLimitLine(limit);
    auto lines = ops(draw(*c), Kind::StrokePath, limit->lineColor);
    ASSERT_EQ(lines.size(), 1u);
    double x = c->pixelForValue(0, 15, AxisDependencyLeft).x;
    CGRect plot = c->contentRect();
    EXPECT_EQ(points(lines[0]), (std::vector<CGPoint>{{x, CGRectGetMinY(plot)}, {x, CGRectGetMaxY(plot)}}));
    EXPECT_EQ(lines[0].dash, (std::vector<double>{2, 2}));
}
