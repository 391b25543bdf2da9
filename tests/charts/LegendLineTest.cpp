#include <gtest/gtest.h>

#include "charts/QuvarelToolCharts.h"
#include "platform/ui/UIScreen.h"
#include "tests/charts/LineChartFixture.h"

using namespace charttest;
using Texts = std::vector<std::string>;
using Opt = std::optional<std::string>;

namespace legendlinetest {
namespace {

// Three series: "s1" values 30..34, "s2" 60..64, "s3" 25..29 (named last series first).
void buildThree(ChartCell& cell, Texts names = {"s3", "s2", "s1"}) {
    Texts xAxis = {"1500000000000", "1500000060000"};
    QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, xAxis, {{"30", "34"}, {"60", "64"}, {"25", "29"}},
                                 {xAxis, xAxis, xAxis}, 3, {}, names, 0, 0, "(ms)", "HH:mm", "25", "64", 200);
}

std::string paletteAt(size_t i) { return QuvarelTool_Charts::colorArrays()[i]; }

}  // namespace

TEST(LegendLine, StripAboveTheChartWithOneItemPerSeries) {
    for (double height : {667.0, 736.0}) {
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(height));
        const double swatchWidth = height == 736 ? 16.5 : 14;
        ChartCell cell;
        buildThree(cell);
        cell.layout();
        auto strip = cell.strip();
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->frame(), CGRectMake(15, 50 - 5 - 30, 355 - 45, 30));
        EXPECT_FALSE(strip->bounces);
        EXPECT_FALSE(strip->showsHorizontalScrollIndicator);
        EXPECT_EQ(cell.itemNames(), (Texts{"s1", "s2", "s3"}));

        double x = 0;
        for (size_t i = 0; i < 3; ++i) {
            auto item = cell.items()[i];
            EXPECT_TRUE(item->isSelected());
            EXPECT_EQ(item->frame().origin.x, x);
            EXPECT_EQ(item->frame().size.height, 30);
            EXPECT_EQ(cell.swatch(i)->frame(), CGRectMake(0, 10.5, swatchWidth, 9));
            EXPECT_FALSE(cell.swatch(i)->isUserInteractionEnabled());
            EXPECT_TRUE(cell.swatchIs(i, paletteAt(i)));
            auto label = cell.label(i);
            EXPECT_EQ(label->frame().origin.x, swatchWidth + 3);
            EXPECT_EQ(CGRectGetMaxX(label->frame()), item->frame().size.width);
            EXPECT_GT(label->frame().size.width, 0);
            EXPECT_EQ(label->font()->pointSize(), 10);
            EXPECT_TRUE(platform::ui::sameColor(label->textColor(), color("#7c8fa7")));
            x = CGRectGetMaxX(item->frame()) + 15;
        }
        EXPECT_EQ(strip->contentSize().width, x - 15 + 10);

        // The unit label sits on the plot's top edge, 15 points in.
        ASSERT_EQ(cell.unitLabels().size(), 1u);
        auto unit = cell.unitLabels()[0];
        EXPECT_EQ(unit->text(), "(ms)");
        EXPECT_EQ(unit->font()->pointSize(), 8);
        EXPECT_TRUE(platform::ui::sameColor(unit->textColor(), color("#eef2f6")));
        EXPECT_EQ(unit->frame(), height == 736 ? CGRectMake(15, -12, 37.5, 12) : CGRectMake(15, -8, 25, 8));
    }
}

TEST(LegendLine, TappingHidesAndShowsItsSeriesAndSetsTheRange) {
    ChartCell cell;
    buildThree(cell);
    auto first = cell.sets();
    auto& left = *cell.chart->leftAxis();
    EXPECT_EQ(left.customAxisMin(), 25);
    EXPECT_EQ(left.customAxisMax(), 103);

    // Hiding the middle series empties it in place; the others keep their place and colour.
    cell.tap(1);
    auto now = cell.sets();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], first[0]);
    EXPECT_EQ(now[2], first[2]);
    EXPECT_EQ(now[1]->entryCount(), 0u);
    EXPECT_EQ(now[1]->label(), "s2");
    EXPECT_TRUE(cell.swatchIs(1, "#7c8fa7"));
    EXPECT_FALSE(cell.items()[1]->isSelected());
    EXPECT_TRUE(cell.swatchIs(0, paletteAt(0)));
    const auto& drawing = draw(*cell.chart);
    EXPECT_TRUE(ops(drawing, DrawOperation::Kind::StrokePath, color(paletteAt(1))).empty());
    EXPECT_EQ(ops(drawing, DrawOperation::Kind::StrokePath, color(paletteAt(2))).size(), 1u);

    // Hiding every series starts the axis at 0 with an automatic top.
    cell.tap(0);
    cell.tap(2);
    EXPECT_EQ(left.customAxisMin(), 0);
    EXPECT_EQ(left.customAxisMax(), std::nullopt);
    for (const auto& s : cell.sets()) EXPECT_EQ(s->entryCount(), 0u);

    // Showing one brings back its first data set and the range of all series.
    cell.tap(2);
    EXPECT_EQ(cell.sets()[2], first[2]);
    EXPECT_TRUE(cell.swatchIs(2, paletteAt(2)));
    EXPECT_TRUE(cell.items()[2]->isSelected());
    EXPECT_EQ(left.customAxisMin(), 25);
    EXPECT_EQ(left.customAxisMax(), 103);
    EXPECT_EQ(left.axisMaximum(), 103);
    cell.tap(0);
    cell.tap(1);
    EXPECT_EQ(cell.sets(), first);
}

TEST(LegendLine, SeriesOfTheSameNameAreToggledEachByItsOwnItem) {
    ChartCell cell;
    buildThree(cell, {"twin", "twin", "s1"});
    auto first = cell.sets();
    cell.tap(2);  // the second "twin"
    EXPECT_EQ(cell.sets()[1], first[1]);
    EXPECT_EQ(cell.sets()[2]->entryCount(), 0u);
    EXPECT_TRUE(cell.swatchIs(1, paletteAt(1)));
    EXPECT_TRUE(cell.swatchIs(2, "#7c8fa7"));
    // Tapping both twins, each twice, never counts the shown series below zero.
    cell.tap(1);
    cell.tap(0);
    EXPECT_EQ(cell.chart->leftAxis()->customAxisMin(), 0);
    cell.tap(1);
    EXPECT_EQ(cell.chart->leftAxis()->customAxisMin(), 25);
    EXPECT_EQ(cell.sets()[1], first[1]);
}

TEST(LegendLine, RepeatedBuildsInOneCellKeepOneStripAndOneUnitLabel) {
    ChartCell cell;
    // Views the page added after the chart's own: the strip and unit label are still found.
    auto pageScroll = UIView::make<UIScrollView>();
    auto pageLabel = UIView::make<UILabel>();
    buildThree(cell);
    cell.card->addSubview(pageScroll);
    cell.chart->addSubview(pageLabel);
    cell.tap(0);

    buildThree(cell, {"c", "b", "a"});
    buildThree(cell, {"z", "y", "x"});
    EXPECT_EQ(cell.strips().size(), 1u);
    EXPECT_EQ(cell.unitLabels().size(), 1u);
    EXPECT_EQ(pageScroll->superview(), cell.card);
    EXPECT_EQ(pageLabel->superview(), cell.chart);
    EXPECT_EQ(cell.itemNames(), (Texts{"x", "y", "z"}));
    // The new strip starts with every series shown, and its items drive the new data.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(cell.swatchIs(i, paletteAt(i)));
    for (const auto& s : cell.sets()) EXPECT_EQ(s->entryCount(), 2u);
    cell.tap(0);
    EXPECT_EQ(cell.sets()[0]->entryCount(), 0u);
    EXPECT_EQ(cell.sets()[0]->label(), "x");

    // No names: the strip is still made, empty, in place of the old one.
    QuvarelTool_Charts::setDataWithView(cell.card, cell.chart, {}, {}, {}, 0, {}, {}, 0, 0, "", "HH:mm", std::nullopt,
                                 std::nullopt, 0);
    EXPECT_EQ(cell.strips().size(), 1u);
    EXPECT_TRUE(cell.items().empty());
}

TEST(LegendLine, UnitLabelsReplaceEachOther) {
    ChartCell cell;
    QuvarelTool_Charts::barUnitLabelWithChartView(cell.chart, "(次)");
    cell.layout();
    ASSERT_EQ(cell.unitLabels().size(), 1u);
    auto bar = cell.unitLabels()[0];
    EXPECT_EQ(bar->frame(), CGRectMake(340 - 5, 153 - 8, 25, 8));
    EXPECT_EQ(bar->textAlignment(), NSTextAlignmentCenter);
    // The bar builders blank their unit with the line operation and the empty text.
    QuvarelTool_Charts::unitLabelWithChartView(cell.chart, "");
    cell.layout();
    ASSERT_EQ(cell.unitLabels().size(), 1u);
    EXPECT_EQ(cell.unitLabels()[0]->text(), "");
    EXPECT_EQ(cell.unitLabels()[0]->frame().origin, CGPointMake(15, -8));
    EXPECT_FALSE(bar->superview());
}
}  // namespace legendlinetest
