/*
 * Checks the legend strip that the bar chart builders lay over a chart: where its items sit, how
 * they are coloured, and what a tap does to the chart's data and drawing. The tests make a cell,
 * run a builder on it and read the strip back through items. Taps go either through tapItem, which
 * clears the repeat guard first, or through platform::ui::tap, which leaves the guard in force.
 * Results are read on two levels, from the data sets the chart holds and from the rectangles of a
 * fresh drawing, so a change that reaches only one of them shows up.
 */
#include <gtest/gtest.h>

#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/ViewDump.h"
#include "tests/charts/BarChartTestSupport.h"
#include "tests/kits/ChartTestSupport.h"

using namespace bartest;
using Kind = DrawOperation::Kind;
using Texts = std::vector<std::string>;

namespace {

// Serves two checks: the swatch of a hidden item and the text of the name labels both have this
// colour.
const auto kGrey = UIColor_Extension::colorFromHexCode("#7c8fa7");

// The item must contain a swatch, because the result of swatchOf is used without a null test.
bool swatchIs(const std::shared_ptr<UIButton>& item, const std::shared_ptr<UIColor>& color) {
    return platform::ui::sameColor(swatchOf(item)->backgroundColor(), color);
}

// Bars with some length drawn in the colour, all rows on screen.
size_t barsDrawn(const Cell& cell, const std::shared_ptr<UIColor>& color) {
    // Undoes zoom and scrolling first, so the count depends on the data and not on the part of the
    // chart in view.
    cell.chart->fitScreen();
    size_t n = 0;
    // A rectangle of zero width is not counted: a hidden stacked segment is still filled, but with
    // no length.
    for (const auto& op : charttest::ops(charttest::draw(*cell.chart), Kind::FillRect, color))
        if (op.rect.size.width > 0) ++n;
    return n;
}

// Three series over the rows a, b, c (names arrive last series first).
void buildGrouped(const Cell& cell, const Texts& names = {"gamma", "beta", "alpha"}) {
    // The legend reverses the names: with the defaults item 0 reads alpha and item 2 gamma, so
    // names[2 - i] belongs to item i. A series has a value in all three rows, hence the three bars
    // that the tests expect for a shown one.
    QuvarelTool_Charts::setMultipleBarDataWithView(cell.view, cell.chart, {"a", "b", "c"},
                                            {{"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},
                                            {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}, 3, names, "", 200);
}

}  // namespace

TEST(BarLegend, StripLiesOverTheChartWithOneItemPerSeries) {
    auto cell = makeCell();
    buildGrouped(cell);
    cell.view->layoutIfNeeded();
    auto s = strip(cell);
    ASSERT_TRUE(s);
    // The strip's top is at 50 + 5 - 30 = 25 and its bottom at 55, so it covers the first 5 points
    // of the chart, which starts at 50. Its width is 355 - 15 - 30 = 310.
    EXPECT_EQ(s->frame(), CGRectMake(15, 50 + 5 - 30, 355 - 15 - 30, 30));
    EXPECT_FALSE(s->bounces);
    EXPECT_FALSE(s->showsHorizontalScrollIndicator);

    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 3u);
    // Running left edge: the first item starts at 0, and the next one starts 15 points after the
    // right edge of the one before.
    double nextLeft = 0;
    for (size_t i = 0; i < legend.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& item = legend[i];
        legend[i]->layoutIfNeeded();
        EXPECT_TRUE(item->isSelected());
        EXPECT_EQ(item->frame().origin.x, nextLeft);
        EXPECT_EQ(item->frame().size.height, 30);
        // Centred in the 30 point item: (30 - 9) / 2 = 10.5 above and below.
        EXPECT_EQ(swatchOf(item)->frame(), CGRectMake(0, (30 - 9) / 2.0, 14, 9));
        // The swatch is a button itself. If it took touches, a tap on it would not reach the item.
        EXPECT_FALSE(swatchOf(item)->isUserInteractionEnabled());
        EXPECT_TRUE(swatchIs(item, palette(i)));
        auto label = labelOf(item);
        // The label begins 3 points after the 14 point swatch and ends at the item's right edge,
        // so the item is exactly 17 points wider than its label.
        EXPECT_EQ(label->frame().origin.x, 14 + 3);
        EXPECT_EQ(CGRectGetMaxX(label->frame()), item->frame().size.width);
        EXPECT_GT(label->frame().size.width, 0);
        EXPECT_TRUE(platform::ui::sameColor(label->textColor(), kGrey));
        EXPECT_EQ(label->font()->pointSize(), 10);
        nextLeft = CGRectGetMaxX(item->frame()) + 15;
    }
    EXPECT_EQ(labelOf(legend[0])->text(), "alpha");
    // After the last item come 10 points, not the 15 used between items.
    EXPECT_EQ(s->contentSize().width, CGRectGetMaxX(legend[2]->frame()) + 10);

    // The tree as a screen shows it: the strip above the chart, names in order.
    auto dump = platform::ui::dumpViewTree(cell.view);
    auto alpha = dump.find("\"alpha\""), beta = dump.find("\"beta\""), gamma = dump.find("\"gamma\"");
    ASSERT_NE(alpha, std::string::npos);
    EXPECT_LT(alpha, beta);
    EXPECT_LT(beta, gamma);
}

TEST(BarLegend, WideItemsScrollAndTallScreensGetWiderSwatches) {
    // Set before the cell is built, so the whole legend is made for the 736 point screen. The
    // swatch is then 16.5 wide instead of 14.
    platform::ui::ScopedDeviceProfile screen(platform::ui::DeviceProfile::forScreenHeight(736));
    auto cell = makeCell();
    Texts names;
    for (int i = 0; i < 8; ++i) names.push_back("operator number " + std::to_string(i));
    // Eight series of a single row: one bar row is enough here, since only the long names matter
    // for the width of the strip.
    QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, QuvarelTool_Charts::TextTable(8, Texts{"a"}),
                                    QuvarelTool_Charts::TextTable(8, Texts{"1"}), 8, names, "", 200);
    cell.view->layoutIfNeeded();
    auto s = strip(cell);
    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 8u);
    legend[0]->layoutIfNeeded();
    EXPECT_EQ(swatchOf(legend[0])->frame().size, CGSizeMake(16.5, 9));
    EXPECT_GT(s->contentSize().width, s->frame().size.width);
    EXPECT_EQ(s->contentSize().width, CGRectGetMaxX(legend[7]->frame()) + 10);
    // The drag goes far past the end on purpose. As the strip does not bounce, the offset must
    // stop where the last content edge meets the strip's right edge.
    s->simulateDrag(CGPointMake(-100000, 0));
    EXPECT_EQ(s->contentOffset().x, s->contentSize().width - s->frame().size.width);
}

TEST(BarLegend, TapHidesASeriesAndASecondTapRestoresItAsDrawn) {
    auto cell = makeCell();
    buildGrouped(cell);
    auto data = cell.chart->data();
    // A copy of the list as first built. Comparing against it later tells whether the same set
    // objects are back in their slots, not just sets with equal content.
    auto drawnFirst = data->dataSets();
    auto legend = items(cell);
    ASSERT_EQ(barsDrawn(cell, palette(1)), 3u);

    // A real tap on the item (not on its swatch, which takes no touches).
    cell.view->layoutIfNeeded();
    // The touch may land on a subview of the item, such as its label, so a descendant is accepted
    // as well as the item.
    auto hit = platform::ui::tap(legend[1]);
    EXPECT_TRUE(hit == legend[1] || (hit && hit->isDescendantOfView(legend[1])));
    EXPECT_FALSE(legend[1]->isSelected());
    EXPECT_TRUE(swatchIs(legend[1], kGrey));
    EXPECT_EQ(barsDrawn(cell, palette(1)), 0u);
    EXPECT_EQ(barsDrawn(cell, palette(0)), 3u);
    EXPECT_EQ(barsDrawn(cell, palette(2)), 3u);
    // The hidden series keeps its slot: the others do not move.
    ASSERT_EQ(data->dataSetCount(), 3u);
    // An empty set with the old label fills the slot, so the series after it keep their index and
    // with it their colour.
    EXPECT_EQ(data->dataSetAtIndex(1)->entryCount(), 0u);
    EXPECT_EQ(data->dataSetAtIndex(1)->label(), "beta");
    EXPECT_EQ(data->dataSetAtIndex(2), drawnFirst[2]);

    // As in the app, a second tap within half a second is refused by the repeat guard.
    platform::ui::tap(legend[1]);
    EXPECT_FALSE(legend[1]->isSelected());
    EXPECT_EQ(barsDrawn(cell, palette(1)), 0u);

    // A tap once that time has passed restores the series.
    ButtonRepeatGuard::resetState(legend[1].get());
    platform::ui::tap(legend[1]);
    EXPECT_TRUE(legend[1]->isSelected());
    EXPECT_TRUE(swatchIs(legend[1], palette(1)));
    EXPECT_EQ(data->dataSets(), drawnFirst);
    EXPECT_EQ(barsDrawn(cell, palette(1)), 3u);
}

TEST(BarLegend, HidingEverySeriesKeepsTheRowsAndDrawsNoBars) {
    auto cell = makeCell();
    QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, {{"a", "b", "c"}, {"d", "e", "f"}},
                                    {{"1", "2", "3"}, {"4", "5", "6"}}, 2, {"two", "one"}, "", 200);
    // One tap per item hides both series; tapItem clears the guard before it sends the action.
    for (const auto& item : items(cell)) tapItem(item);
    cell.chart->fitScreen();
    auto shown = charttest::texts(charttest::draw(*cell.chart));
    // The rows come from both series, a and c from the first and f from the second, and each name
    // must still be written exactly once.
    for (const char* row : {"a", "c", "f"}) EXPECT_EQ(std::count(shown.begin(), shown.end(), row), 1) << row;
    EXPECT_EQ(barsDrawn(cell, palette(0)) + barsDrawn(cell, palette(1)), 0u);
}

// Hide and show in every order: the chart always equals the shown subset.
TEST(BarLegend, AnyOrderOfTapsShowsExactlyTheSelectedSeries) {
    auto cell = makeCell();
    buildGrouped(cell);
    auto drawnFirst = cell.chart->data()->dataSets();
    auto legend = items(cell);
    // The first order passes through the state with all series hidden. The second taps item 1
    // twice in a row and ends with everything shown. The third ends with items 0 and 1 hidden,
    // which the loop after it has to undo.
    const std::vector<std::vector<size_t>> orders{{0, 1, 2, 0, 1, 2}, {2, 0, 2, 1, 1, 0}, {1, 1, 1, 2, 0, 2}};
    for (const auto& order : orders) {
        for (size_t k : order) {
            tapItem(legend[k]);
            for (size_t i = 0; i < 3; ++i) {
                const bool shown = legend[i]->isSelected();
                // The slot must hold the original set object exactly when its item is selected; a
                // hidden series has another object there.
                EXPECT_EQ(cell.chart->data()->dataSetAtIndex(i) == drawnFirst[i], shown) << i;
                EXPECT_EQ(barsDrawn(cell, palette(i)), shown ? 3u : 0u) << i;
            }
        }
        // Brings back what the order left hidden, so the next order starts from the full chart.
        for (const auto& item : legend)
            if (!item->isSelected()) tapItem(item);
        EXPECT_EQ(cell.chart->data()->dataSets(), drawnFirst);
    }
}

// As in the line and area legends, an item stands for the series at its position,
// whatever names the others carry.
TEST(BarLegend, ItemsOfOneNameEachToggleTheirOwnSeries) {
    auto cell = makeCell();
    // Reversed by the legend, so items 0 and 1 are both called "same" and item 2 is "other". A
    // lookup by name could not tell the first two apart.
    buildGrouped(cell, {"other", "same", "same"});
    auto data = cell.chart->data();
    auto drawnFirst = data->dataSets();
    auto legend = items(cell);
    tapItem(legend[1]);
    EXPECT_TRUE(legend[0]->isSelected());
    EXPECT_FALSE(legend[1]->isSelected());
    EXPECT_TRUE(swatchIs(legend[1], kGrey));
    EXPECT_EQ(data->dataSetAtIndex(0), drawnFirst[0]);
    EXPECT_EQ(data->dataSetAtIndex(1)->entryCount(), 0u);
    EXPECT_EQ(data->dataSetAtIndex(1)->label(), "same");
    // Its second tap shows its own series again, in its own colour.
    tapItem(legend[1]);
    EXPECT_EQ(data->dataSets(), drawnFirst);
    EXPECT_TRUE(swatchIs(legend[1], palette(1)));

    // The stacked legend's segments of one name, likewise.
    auto stacked = makeCell();
    QuvarelTool_Charts::setStackedBarDataWithView(stacked.view, stacked.chart, {{"dns", "dns", "ssl"}}, {{"10", "30", "60"}},
                                           1, {"errors"}, "", 200);
    tapItem(items(stacked).at(1));
    auto bar = std::dynamic_pointer_cast<BarChartDataEntry>(stacked.chart->data()->dataSetAtIndex(0)->entries().at(0));
    // Only the second dns segment drops to 0; the first keeps its 10 although it has the same
    // name.
    EXPECT_EQ(bar->values(), (std::vector<double>{10, 0, 60}));
}

TEST(BarLegend, SwatchColoursRepeatAfterSixtyNineItems) {
    auto cell = makeCell();
    Texts names;
    BarChartData::DataSets sets;
    for (int i = 0; i < 71; ++i) {
        names.push_back("n" + std::to_string(i));
        // All 71 sets share the single row, and only the number of items matters.
        sets.push_back(BarChartDataSet::initWithEntries({BarChartDataEntry::initWithValue(i, 0)}, names.back()));
    }
    auto data = BarChartData::initWithXLabels({"row"}, sets);
    cell.chart->setData(data);
    QuvarelTool_Charts::barLegendWithView(cell.view, cell.chart, QuvarelTool_Charts::colorArrays(), names, data, sets);
    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 71u);
    EXPECT_TRUE(swatchIs(legend[69], palette(0)));
    // Two taps take the swatch to grey and back, so the restored colour has to wrap round too: 70
    // % 69 = 1.
    tapItem(legend[70]);
    tapItem(legend[70]);
    EXPECT_TRUE(swatchIs(legend[70], palette(1)));
    EXPECT_EQ(data->dataSetAtIndex(70), sets[70]);
}

TEST(StackedBarLegend, HidingASegmentShortensTheBarByItsNumber) {
    auto cell = makeCell();
    QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, {{"dns", "tcp", "ssl"}}, {{"10", "30", "60"}}, 1,
                                           {"errors"}, "", 200);
    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 3u);
    // Fetches the entry anew on every call, so a tap that puts another set or entry into the chart
    // is seen.
    auto bar = [&] {
        return std::dynamic_pointer_cast<BarChartDataEntry>(cell.chart->data()->dataSetAtIndex(0)->entries().at(0));
    };
    tapItem(legend[1]);
    // The hidden number becomes 0 and is not removed, so the third segment keeps its index and its
    // colour.
    EXPECT_EQ(bar()->values(), (std::vector<double>{10, 0, 60}));
    EXPECT_EQ(bar()->xIndex, 0);
    EXPECT_FALSE(cell.chart->data()->isDrawValuesEnabled());
    EXPECT_TRUE(swatchIs(legend[1], kGrey));
    // Drawn: the bar ends at 70, the hidden segment has no length.
    auto ends = charttest::ops(charttest::draw(*cell.chart), Kind::FillRect, palette(2));
    ASSERT_EQ(ends.size(), 1u);
    // The bars are horizontal, so the value 70 (10 + 0 + 60) in row 0 is compared by its x pixel
    // with the right edge of the last segment.
    EXPECT_NEAR(CGRectGetMaxX(ends[0].rect), cell.chart->pixelForValue(0, 70, AxisDependencyLeft).x, 1e-9);
    // Reads the drawing made just above instead of drawing again. The hidden segment must still
    // have a rectangle there, since at(0) throws on an empty list.
    EXPECT_EQ(charttest::ops(cell.chart->lastDrawing(), Kind::FillRect, palette(1)).at(0).rect.size.width, 0);

    tapItem(legend[0]);
    EXPECT_EQ(bar()->values(), (std::vector<double>{0, 0, 60}));
    // Segment 1 comes back while segment 0 is still hidden, so its 30 has to come from the
    // original numbers: the entry on the chart holds {0, 0, 60} at that moment.
    tapItem(legend[1]);
    tapItem(legend[0]);
    EXPECT_EQ(bar()->values(), (std::vector<double>{10, 30, 60}));
    EXPECT_TRUE(swatchIs(legend[1], palette(1)));
    EXPECT_EQ(bar()->value, 100);
}

// One cell configured again and again, as a table reloads: one strip, every item
// shown, and the taps of the new strip act on the new chart.
TEST(BarLegend, RepeatedRebuildsOfOneCellLeaveOneFreshStrip) {
    auto cell = makeCell();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Grouped and stacked builds take turns, so from round 1 on a build replaces a strip of
        // the other kind.
        if (round % 2) {
            QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, {{"x", "y"}}, {{"1", "2"}}, 1, {"s"}, "",
                                                   200);
        } else {
            buildGrouped(cell);
        }
        auto legend = items(cell);
        // This also fails when an old strip is left over, because items returns nothing unless
        // exactly one strip is found.
        ASSERT_EQ(legend.size(), round % 2 ? 2u : 3u);
        EXPECT_EQ(tagged(*cell.view, BarChartParts::kLegendStripTag).size(), 1u);
        for (size_t i = 0; i < legend.size(); ++i) {
            EXPECT_TRUE(legend[i]->isSelected());
            EXPECT_TRUE(swatchIs(legend[i], palette(i)));
        }
        // Leaves item 0 hidden at the end of the round. The next build must not carry that state
        // over.
        tapItem(legend[0]);
        EXPECT_FALSE(legend[0]->isSelected());
        if (round % 2) {
            auto entry = std::dynamic_pointer_cast<BarChartDataEntry>(
                cell.chart->data()->dataSetAtIndex(0)->entries().at(0));
            EXPECT_EQ(entry->values(), (std::vector<double>{0, 2}));
        } else {
            EXPECT_EQ(cell.chart->data()->dataSetAtIndex(0)->entryCount(), 0u);
        }
    }
    // Another view added after the strip does not keep the next build from replacing it.
    cell.view->addSubview(UIView::initWithFrame(CGRectMake(0, 0, 10, 10)));
    buildGrouped(cell);
    EXPECT_EQ(tagged(*cell.view, BarChartParts::kLegendStripTag).size(), 1u);
}
