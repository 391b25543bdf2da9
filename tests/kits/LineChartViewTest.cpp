#include "platform/kits/charts/LineChartView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/NSNumberFormatter.h"
#include "tests/kits/ChartTestSupport.h"

using namespace charttest;
using Kind = DrawOperation::Kind;

namespace linechartviewtest {
namespace {

std::vector<std::string> labels(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back("d" + std::to_string(i));
    return out;
}

std::shared_ptr<LineChartDataSet> line(std::vector<std::pair<int64_t, double>> points, unsigned color) {
    std::vector<std::shared_ptr<ChartDataEntry>> entries;
    for (auto [x, v] : points) entries.push_back(ChartDataEntry::initWithValue(v, x));
    auto set = LineChartDataSet::initWithEntries(entries, "s" + std::to_string(color));
    set->setColor(hex(color));
    set->setCircleColor(hex(color));
    set->drawValuesEnabled = false;
    return set;
}

// A chart styled the way the console's chart cell styles it.
std::shared_ptr<LineChartView> chart() {
    auto c = UIView::make<LineChartView>(CGRectMake(0, 0, 320, 200));
    c->legendEnabled = false;
    c->drawGridBackgroundEnabled = false;
    c->rightAxis()->enabled = false;
    c->xAxis()->labelPosition = XAxisLabelPositionBottom;
    c->leftAxis()->setCustomAxisMin(0);
    return c;
}

}  // namespace

TEST(LineChartView, NoDataShowsTheNoDataTextOnly) {
    auto c = chart();
    c->noDataText = "暂无数据";
    c->noDataFont = UIFont::systemFontOfSize(16);
    c->noDataTextColor = hex(0x7c8fa7);
    const auto& drawing = draw(*c);
    ASSERT_EQ(drawing.operations().size(), 1u);
    const auto& op = drawing.operations()[0];
    EXPECT_EQ(op.kind, Kind::Text);
    EXPECT_EQ(op.text, "暂无数据");
    EXPECT_EQ(op.font->pointSize(), 16);
    EXPECT_TRUE(platform::ui::sameColor(op.color, hex(0x7c8fa7)));
    EXPECT_NEAR(CGRectGetMidX(op.rect), 160, 1e-9);
    EXPECT_NEAR(CGRectGetMidY(op.rect), 100, 1e-9);

    // Data with x labels and only pointless lines still draws its axes, not the text.
    c->setData(LineChartData::initWithXLabels(labels(3), {line({}, 0xff0000)}));
    auto shown = texts(draw(*c));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "暂无数据"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "d1"), 1);
    EXPECT_TRUE(ops(c->lastDrawing(), Kind::StrokePath, hex(0xff0000)).empty());

    c->setData(nullptr);
    EXPECT_EQ(texts(draw(*c)), std::vector<std::string>{"暂无数据"});
}

TEST(LineChartView, MissingXIndexSplitsTheLineAndRepeatedIndexJoinsIt) {
    auto c = chart();
    auto gap = line({{0, 1}, {1, 2}, {3, 4}, {4, 3}}, 0xff0000);
    auto twice = line({{0, 5}, {1, 6}, {1, 9}, {2, 7}}, 0x0000ff);
    c->setData(LineChartData::initWithXLabels(labels(5), {gap, twice}));
    const auto& drawing = draw(*c);

    auto red = ops(drawing, Kind::StrokePath, hex(0xff0000));
    ASSERT_EQ(red.size(), 2u);
    auto at = [&](int64_t x, double v) { return c->pixelForValue(double(x), v, AxisDependencyLeft); };
    EXPECT_EQ(points(red[0]), (std::vector<CGPoint>{at(0, 1), at(1, 2)}));
    EXPECT_EQ(points(red[1]), (std::vector<CGPoint>{at(3, 4), at(4, 3)}));

    auto blue = ops(drawing, Kind::StrokePath, hex(0x0000ff));
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_EQ(points(blue[0]), (std::vector<CGPoint>{at(0, 5), at(1, 6), at(1, 9), at(2, 7)}));

    // One circle per point with its hole on top.
    EXPECT_EQ(ops(drawing, Kind::FillPath, hex(0xff0000)).size(), 4u);
    EXPECT_EQ(ops(drawing, Kind::FillPath, UIColor::whiteColor()).size(), 8u);
    EXPECT_EQ(ops(drawing, Kind::FillPath, hex(0xff0000))[0].rect.size.width, 8);
}

TEST(LineChartView, FilledLinesDrawInListOrderDownToTheAxis) {
    auto c = chart();
    auto total = line({{0, 10}, {1, 20}, {2, 30}}, 0x70c6d0);
    auto lower = line({{0, 5}, {1, 10}, {2, 15}}, 0x5eafe2);
    auto hidden = line({}, 0x123456);
    for (const auto& s : {total, lower, hidden}) {
        s->drawFilledEnabled = true;
        s->fillColor = s->colorAt(0);
        s->fillAlpha = 1.0;
    }
    lower->fillAlpha = 0.5;
    c->setData(LineChartData::initWithXLabels(labels(3), {total, hidden, lower}));
    const auto& drawing = draw(*c);

    std::vector<std::string> order;  // fills and strokes of the data, in drawing order
    for (const auto& op : drawing.operations()) {
        if (op.kind != Kind::FillPath && op.kind != Kind::StrokePath) continue;
        std::string color = platform::ui::colorText(op.color);
        if (op.kind == Kind::FillPath && op.path->elements().size() > 2) order.push_back("fill " + color);
        else if (op.kind == Kind::StrokePath && op.color && op.lineWidth == 1) order.push_back("line " + color);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"fill #70c6d0ff", "line #70c6d0ff", "fill #5eafe280", "line #5eafe2ff"}));

    // The area closes along the axis's bottom (the axis starts at 0), under the line's points.
    auto fill = ops(drawing, Kind::FillPath, hex(0x70c6d0)).front();
    double bottom = CGRectGetMaxY(c->contentRect());
    auto p = points(fill);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[2], c->pixelForValue(2, 30, AxisDependencyLeft));
    EXPECT_EQ(p[3].y, bottom);
    EXPECT_EQ(p[4].y, bottom);
    EXPECT_TRUE(ops(drawing, Kind::FillPath, hex(0x123456)).empty());
    EXPECT_EQ(c->leftAxis()->axisMaximum(), 33);  // the empty set leaves the range alone
}

TEST(LineChartView, AxisLabelsFollowTheFormatterAndTheRecomputedRange) {
    auto c = chart();
    auto formatter = std::make_shared<NSNumberFormatter>();
    formatter->setPositiveFormat("###0.#####;");
    c->leftAxis()->valueFormatter = formatter;
    c->leftAxis()->labelTextColor = hex(0xeef2f6);
    auto set = line({{0, 0.2}, {1, 0.45}}, 0xff0000);
    c->setData(LineChartData::initWithXLabels(labels(2), {set}));
    EXPECT_NEAR(c->leftAxis()->axisMaximum(), 0.495, 1e-12);
    auto shown = texts(draw(*c));
    for (const char* t : {"0", "0.1", "0.2", "0.3", "0.4"}) {
        EXPECT_EQ(std::count(shown.begin(), shown.end(), t), 1) << t;
    }
    auto zero = std::find_if(c->lastDrawing().operations().begin(), c->lastDrawing().operations().end(),
                             [](const DrawOperation& op) { return op.text == "0"; });
    EXPECT_TRUE(platform::ui::sameColor(zero->color, hex(0xeef2f6)));
    EXPECT_LE(CGRectGetMaxX(zero->rect), CGRectGetMinX(c->contentRect()));

    // A change to the entries shows once the chart is told.
    set->entryForIndex(1)->value = 2000;
    EXPECT_NEAR(c->leftAxis()->axisMaximum(), 0.495, 1e-12);
    c->notifyDataSetChanged();
    EXPECT_EQ(c->leftAxis()->axisMaximum(), 2200);
    shown = texts(draw(*c));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "2000"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "0.1"), 0);

    // Custom ends and their reset.
    c->leftAxis()->setCustomAxisMin(25);
    c->leftAxis()->setCustomAxisMax(45);
    c->notifyDataSetChanged();
    EXPECT_EQ(c->leftAxis()->axisMinimum(), 25);
    EXPECT_EQ(c->leftAxis()->axisMaximum(), 45);
    c->leftAxis()->resetCustomAxisMin();
    c->leftAxis()->resetCustomAxisMax();
    c->notifyDataSetChanged();
    EXPECT_EQ(c->leftAxis()->axisMinimum(), 0);
    EXPECT_EQ(c->leftAxis()->axisMaximum(), 2200);
}

TEST(LineChartView, LimitLinesAreDashedStrokesAtTheirValue) {
    auto c = chart();
    c->setData(LineChartData::initWithXLabels(labels(3), {line({{0, 10}, {2, 40}}, 0x0000ff)}));
    auto threshold = ChartLimitLine::initWithLimit(20);
    threshold->lineWidth = 1;
    threshold->lineDash = {{2, 2}, 0};
    threshold->lineColor = hex(0xec3a3a);
    auto floor = ChartLimitLine::initWithLimit(0);
    floor->lineColor = hex(0xec3a3a);
    floor->lineDash = {{2, 2}, 0};
    auto labelled = ChartLimitLine::initWithLimit(30, "max");
    c->leftAxis()->addLimitLine(threshold);
    c->leftAxis()->addLimitLine(floor);
    c->leftAxis()->addLimitLine(labelled);

    auto red = ops(draw(*c), Kind::StrokePath, hex(0xec3a3a));
    ASSERT_EQ(red.size(), 2u);
    CGRect plot = c->contentRect();
    EXPECT_EQ(points(red[0]), (std::vector<CGPoint>{{CGRectGetMinX(plot), c->pixelForValue(0, 20, AxisDependencyLeft).y},
                                                   {CGRectGetMaxX(plot), c->pixelForValue(0, 20, AxisDependencyLeft).y}}));
    EXPECT_EQ(red[0].dash, (std::vector<double>{2, 2}));
    EXPECT_EQ(red[0].lineWidth, 1);
    // A line at 0, the axis minimum, lies where a point at 0 sits: a circle's radius above the bottom edge.
    EXPECT_EQ(points(red[1])[0].y, c->pixelForValue(0, 0, AxisDependencyLeft).y);
    EXPECT_NEAR(points(red[1])[0].y, CGRectGetMaxY(plot) - 4, 1e-9);
    auto shown = texts(c->lastDrawing());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "max"), 1);

    c->leftAxis()->removeLimitLine(threshold);
    EXPECT_EQ(ops(draw(*c), Kind::StrokePath, hex(0xec3a3a)).size(), 1u);
    c->leftAxis()->removeAllLimitLines();
    EXPECT_TRUE(ops(draw(*c), Kind::StrokePath, hex(0xec3a3a)).empty());
    shown = texts(c->lastDrawing());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "max"), 0);
}

TEST(LineChartView, ZoomDragAndFitScreenMoveTheViewport) {
    auto c = chart();
    c->scaleYEnabled = false;
    c->setData(LineChartData::initWithXLabels(labels(11), {line({{0, 1}, {10, 2}}, 0xff0000)}));
    double step = c->pixelForValue(1, 0, AxisDependencyLeft).x - c->pixelForValue(0, 0, AxisDependencyLeft).x;

    c->zoom(2, 1, 0, 0);
    EXPECT_EQ(c->scaleX(), 2);
    EXPECT_NEAR(c->pixelForValue(1, 0, AxisDependencyLeft).x - c->pixelForValue(0, 0, AxisDependencyLeft).x, 2 * step,
                1e-9);
    // Only the left half of the labels is on screen now.
    auto shown = texts(draw(*c));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "d0"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "d10"), 0);

    // Dragging left shows the right end; dragging is limited to the data.
    EXPECT_TRUE(c->dragBy(-10000, 0));
    shown = texts(draw(*c));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "d0"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "d10"), 1);
    EXPECT_FALSE(c->dragBy(-5, 0));
    c->dragEnabled = false;
    EXPECT_FALSE(c->dragBy(50, 0));

    // Gestures honour their switches: vertical scaling is off here.
    EXPECT_TRUE(c->pinchBy(1.5, 3, {100, 100}));
    EXPECT_EQ(c->scaleX(), 3);
    EXPECT_EQ(c->scaleY(), 1);
    c->doubleTapToZoomEnabled = false;
    EXPECT_FALSE(c->doubleTapAt({100, 100}));

    c->fitScreen();
    EXPECT_EQ(c->scaleX(), 1);
    EXPECT_EQ(c->viewPortHandler().transX(), 0);
    EXPECT_NEAR(c->pixelForValue(1, 0, AxisDependencyLeft).x - c->pixelForValue(0, 0, AxisDependencyLeft).x, step, 1e-9);
}

TEST(LineChartView, XLabelsSkipWhenCrowdedAndStayInsideWhenAsked) {
    auto c = chart();
    c->xAxis()->labelFont = UIFont::systemFontOfSize(8);
    c->xAxis()->avoidFirstLastClippingEnabled = true;
    c->setData(LineChartData::initWithXLabels({"05-01 10:00", "05-01 11:00", "05-01 12:00"},
                                              {line({{0, 1}, {2, 2}}, 0xff0000)}));
    const auto& drawing = draw(*c);
    CGRect plot = c->contentRect();
    auto labelsDrawn = ops(drawing, Kind::Text, c->xAxis()->labelTextColor);
    std::vector<DrawOperation> xs;
    for (const auto& op : labelsDrawn) {
        if (op.text.starts_with("05-01")) xs.push_back(op);
    }
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_EQ(CGRectGetMinX(xs[0].rect), CGRectGetMinX(plot));
    EXPECT_EQ(CGRectGetMaxX(xs[2].rect), CGRectGetMaxX(plot));
    EXPECT_NEAR(CGRectGetMidX(xs[1].rect), CGRectGetMidX(plot), 1e-9);
    EXPECT_GE(CGRectGetMinY(xs[0].rect), CGRectGetMaxY(plot));

    // Sixty labels in 320 points: every drawn one stands a whole number of skips from the first.
    c->setData(LineChartData::initWithXLabels(labels(60), {line({{0, 1}}, 0xff0000)}));
    auto shown = texts(draw(*c));
    size_t skip = c->xAxis()->labelsToSkip;
    EXPECT_GT(skip, 0u);
    for (size_t i = 0; i < 60; ++i) {
        bool expected = i % (skip + 1) == 0;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "d" + std::to_string(i)) == 1, expected) << i;
    }
}

TEST(LineChartView, DrawnXLabelsNeverTouchAndKeepTheFirstAndLast) {
    struct Case {
        size_t count;
        double width;
        const char* pattern;  // a label is the pattern with its index
        double fontSize;
        bool bothEnds;  // false: the first and last crowd each other, the first stays alone
    } cases[] = {
        {11, 340, "12-12 00:", 8, true},  // the Ping trend: every other label, the moved first and last crowd
        {12, 340, "12-12 00:", 8, true},  // the summary charts
        {12, 355, "12-12 00:", 8, true},
        {3, 200, "05-01 10:", 8, true},
        {3, 120, "05-01 10:", 8, false},
        {2, 90, "05-01 10:", 8, false},
        {7, 200, "2026-12-12 0", 10, false},
        {7, 320, "2026-12-12 0", 10, true},
        {60, 320, "d", 10, true},
        {288, 600, "12-12 ", 8, true},
        {5, 600, "x", 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " labels of " + c.pattern + " in " + std::to_string(c.width));
        auto chart = UIView::make<LineChartView>(CGRectMake(0, 0, c.width, 150));
        chart->legendEnabled = false;
        chart->xAxis()->labelPosition = XAxisLabelPositionBottom;
        chart->xAxis()->labelFont = UIFont::systemFontOfSize(c.fontSize);
        chart->xAxis()->avoidFirstLastClippingEnabled = true;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.count; ++i) names.push_back(c.pattern + std::to_string(i));
        chart->setData(LineChartData::initWithXLabels(names, {line({{0, 1}, {int64_t(c.count) - 1, 2}}, 0xff0000)}));
        const auto& drawing = draw(*chart);
        std::vector<DrawOperation> drawn;
        for (const auto& op : ops(drawing, Kind::Text, chart->xAxis()->labelTextColor)) {
            if (std::find(names.begin(), names.end(), op.text) != names.end()) drawn.push_back(op);
        }
        ASSERT_FALSE(drawn.empty());
        for (size_t i = 0; i + 1 < drawn.size(); ++i) {
            EXPECT_LT(CGRectGetMaxX(drawn[i].rect), CGRectGetMinX(drawn[i + 1].rect))
                << drawn[i].text << " reaches " << drawn[i + 1].text;
        }
        EXPECT_EQ(drawn.front().text, names.front());
        if (!c.bothEnds) {
            EXPECT_EQ(drawn.size(), 1u);
            continue;
        }
        const size_t step = chart->xAxis()->labelsToSkip + 1;
        EXPECT_EQ(drawn.back().text, names[(c.count - 1) / step * step]);
        CGRect plot = chart->contentRect();
        EXPECT_GE(CGRectGetMinX(drawn.front().rect), CGRectGetMinX(plot));
        EXPECT_LE(CGRectGetMaxX(drawn.back().rect), CGRectGetMaxX(plot) + 1e-9);
    }
}

TEST(LineChartView, PointsOnTheEndsOfTheRangeShowWholeInsideThePlot) {
    auto c = chart();
    // The console's trend look: the range from the lowest value, small circles with a hole.
    auto set = line({{0, 32}, {1, 40}, {2, 32}, {3, 36}}, 0x70c6d0);
    set->circleRadius = 2.8;
    set->circleHoleRadius = 1.5;
    c->leftAxis()->setCustomAxisMin(32);
    c->leftAxis()->setCustomAxisMax(40);
    c->setData(LineChartData::initWithXLabels(labels(4), {set}));
    const auto& drawing = draw(*c);
    CGRect plot = c->contentRect();
    auto circles = ops(drawing, Kind::FillPath, hex(0x70c6d0));
    ASSERT_EQ(circles.size(), 4u);
    for (const auto& circle : circles) {
        constexpr double kSlack = 1e-9;
        EXPECT_TRUE(CGRectGetMinX(circle.rect) >= CGRectGetMinX(plot) - kSlack &&
                    CGRectGetMaxX(circle.rect) <= CGRectGetMaxX(plot) + kSlack &&
                    CGRectGetMinY(circle.rect) >= CGRectGetMinY(plot) - kSlack &&
                    CGRectGetMaxY(circle.rect) <= CGRectGetMaxY(plot) + kSlack)
            << circle.rect.origin.x << "," << circle.rect.origin.y << " reaches out of the plot";
    }
    // The minimum stays the axis's: its points are the lowest drawn, a radius off the edge.
    EXPECT_EQ(c->leftAxis()->axisMinimum(), 32);
    EXPECT_NEAR(CGRectGetMaxY(circles[0].rect), CGRectGetMaxY(plot), 1e-9);
    EXPECT_NEAR(CGRectGetMinY(circles[1].rect), CGRectGetMinY(plot), 1e-9);
    EXPECT_NEAR(CGRectGetMinX(circles[0].rect), CGRectGetMinX(plot), 1e-9);
    // Grid lines at the range's ends would run beside the axis lines: those alone are drawn there.
    auto grid = ops(drawing, Kind::StrokePath, c->leftAxis()->gridColor);
    ASSERT_FALSE(grid.empty());
    for (const auto& line : grid) {
        auto p = points(line);
        if (p[0].y == p[1].y) EXPECT_GT(CGRectGetMaxY(plot) - p[0].y, 2.8 + 0.5) << p[0].y;
        else EXPECT_GT(p[0].x - CGRectGetMinX(plot), 2.8 + 0.5) << p[0].x;
    }

    // Without circles the lines reach the plot's edges.
    set->drawCirclesEnabled = false;
    c->notifyDataSetChanged();
    auto stroke = ops(draw(*c), Kind::StrokePath, hex(0x70c6d0));
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_NEAR(points(stroke[0]).front().x, CGRectGetMinX(plot), 1e-9);
    EXPECT_NEAR(points(stroke[0]).front().y, CGRectGetMaxY(plot), 1e-9);
}

TEST(LineChartView, LegendAndDescriptionFollowTheirSwitches) {
    auto c = chart();
    c->legendEnabled = true;
    c->descriptionText = "per minute";
    c->setData(LineChartData::initWithXLabels(labels(2), {line({{0, 1}}, 0xff0000), line({{1, 2}}, 0x00ff00)}));
    const auto& drawing = draw(*c);
    auto shown = texts(drawing);
    const std::string red = "s" + std::to_string(0xff0000), green = "s" + std::to_string(0x00ff00);
    for (const auto& t : {red, green, std::string("per minute")}) {
        EXPECT_EQ(std::count(shown.begin(), shown.end(), t), 1) << t;
    }
    EXPECT_EQ(ops(drawing, Kind::FillRect, hex(0x00ff00)).size(), 1u);  // the swatch
    double plotBottom = CGRectGetMaxY(c->contentRect());

    c->legendEnabled = false;
    c->descriptionText = "";
    c->notifyDataSetChanged();
    shown = texts(draw(*c));
    for (const auto& t : {red, std::string("per minute")}) EXPECT_EQ(std::count(shown.begin(), shown.end(), t), 0) << t;
    EXPECT_TRUE(ops(c->lastDrawing(), Kind::FillRect, hex(0x00ff00)).empty());
    EXPECT_GT(CGRectGetMaxY(c->contentRect()), plotBottom);  // the plot takes the legend's room
}
}  // namespace linechartviewtest
