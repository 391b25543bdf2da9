/*
 * Exercises three horizontal bar chart builders, plain, stacked and grouped, by building into a
 * cell and inspecting the data sets, the legend and the rectangles drawn. Category texts become
 * rows down the chart, except that a stacked chart of one series uses the series name as its row
 * and the categories as segments of one bar. Series names are passed last series first, so set i
 * takes the name at count-1-i, while its colour is palette entry i. Zoom and pan live in the chart
 * and outlast a build, so a test reads the zoom before it draws through barsIn, which resets it.
 * The closing tests run the builders through one helper to compare their handling of empty replies
 * and reused cells.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/charts/BarChartTestSupport.h"
#include "tests/kits/ChartTestSupport.h"

using namespace bartest;
using Kind = DrawOperation::Kind;
using Texts = std::vector<std::string>;
using Table = QuvarelTool_Charts::TextTable;
using RowValues = std::vector<std::pair<int64_t, double>>;

namespace {

// The chart must already hold data. The cast gives null for a set of another type, and callers
// dereference the result directly.
std::shared_ptr<BarChartDataSet> barSetAt(const Cell& cell, size_t i) {
    return std::dynamic_pointer_cast<BarChartDataSet>(cell.chart->data()->dataSetAtIndex(i));
}

// Bars actually drawn in a colour, in drawing order.
std::vector<DrawOperation> barsIn(Cell& cell, const std::shared_ptr<UIColor>& color) {
    // A zoomed chart shows only part of its rows, so the view is reset first to bring every row
    // into the drawing. The reset stays in effect afterwards: scaleY has to be checked before this
    // call.
    cell.chart->fitScreen();
    return charttest::ops(charttest::draw(*cell.chart), Kind::FillRect, color);
}

}  // namespace

// --- plain bars ----------------------------------------------------------------------------

struct PlainCase {
    // The first three fields are the name and input of a case, the others the expected result. In
    // entries the first number is the row index, which counts blank rows too, and the second is
    // the bar's value. The zoom is the vertical scale, since the rows run down the chart.
    const char* name;
    Texts categories;
    Texts values;
    Texts rows;
    RowValues entries;
    double zoom;
};

// googletest picks this up by argument-dependent lookup, so it has to stay in the namespace of
// PlainCase. Failures then show the case name in place of raw bytes.
void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

class PlainBars : public testing::TestWithParam<PlainCase> {};

TEST_P(PlainBars, RowsValuesAndZoomOfOneSeries) {
    const auto& p = GetParam();
    auto cell = makeCell();
    // The case describes one series, so its lists are wrapped as the single row of each table.
    QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, {p.categories}, {p.values}, 1, {"speed"}, "(ms)", 200);
    auto data = cell.chart->data();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->xLabels(), p.rows);
    ASSERT_EQ(data->dataSetCount(), 1u);
    auto set = barSetAt(cell, 0);
    EXPECT_EQ(rowValues(*set), p.entries);
    EXPECT_EQ(set->label(), "speed");
    EXPECT_EQ(set->barSpace, 0.35);
    EXPECT_FALSE(data->isDrawValuesEnabled());
    EXPECT_NEAR(cell.chart->scaleY(), p.zoom, 1e-12);
    EXPECT_EQ(cell.chart->scaleX(), 1);
}

// With one or two categories a blank row goes before and after, which shifts the entries by one:
// the value 12 lands on row 1 of three. Five characters still fit on a line, while "abcdefg"
// breaks after four, and a dash ends its line, so "abcdefg-hi" takes three lines. A value is read
// from its leading number, "12.5ms" as 12.5, and one that is absent or has no number gives 0.
// Seven rows scale by 7 * 0.209 = 1.463, which leaves about 4.8 rows in view.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainBars,
    testing::Values(
        PlainCase{"OneCategoryGetsBlankRowsAround", {"abc"}, {"12"}, {"", "abc", ""}, {{0, 0}, {1, 12}, {2, 0}}, 1},
        PlainCase{"TwoCategoriesGetBlankRowsAround",
                  {"a", "b"},
                  {"1", "2.5"},
                  {"", "a", "b", ""},
                  {{0, 0}, {1, 1}, {2, 2.5}, {3, 0}},
                  1},
        PlainCase{"DashRuleWrapsLongTexts",
                  {"abcdefg", "abc-def", "abcdefg-hi", "abcde", "北京市朝阳区"},
                  {"1", "2", "3", "4", "5"},
                  {"abcd\nefg", "abc-\ndef", "abcd\nefg-\nhi", "abcde", "北京市朝\n阳区"},
                  {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}},
                  1},
        PlainCase{"MissingAndNonNumericValuesReadZero",
                  {"a", "b", "c", "d"},
                  {"12.5ms", "n/a"},
                  {"a", "b", "c", "d"},
                  {{0, 12.5}, {1, 0}, {2, 0}, {3, 0}},
                  1},
        PlainCase{"SevenRowsZoomToAboutFive",
                  {"a", "b", "c", "d", "e", "f", "g"},
                  {"1", "2", "3", "4", "5", "6", "7"},
                  {"a", "b", "c", "d", "e", "f", "g"},
                  {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}},
                  7 * 0.209},
        PlainCase{"FiveRowsStayUnzoomed",
                  {"a", "b", "c", "d", "e"},
                  {"1", "2", "3", "4", "5"},
                  {"a", "b", "c", "d", "e"},
                  {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}},
                  1}),
    [](const testing::TestParamInfo<PlainCase>& info) { return info.param.name; });

// The name is the category text passed in, and row is the same text with the expected line breaks.
struct CategoryBreakCase {
    std::string name;
    std::string row;
};

// The first line ends between whole characters: an emoji keeps its skin tone, a flag its two
// letters, a keycap its digit, a family its members, a letter its accent; a first character
// longer than the line stays whole on it.
TEST(PlainBarsCategories, LongCategoryTextsWrapBetweenWholeCharacters) {
    for (const auto& c : std::vector<CategoryBreakCase>{
             {"移动👍🏽", "移动\n👍🏽"},
             {"联通🇨🇳", "联通\n🇨🇳"},
             {"电信1️⃣2", "电信\n1️⃣2"},
             {"家庭👨‍👩‍👧‍👦", "家庭\n👨‍👩‍👧‍👦"},
             {"cafe\u0301s", "caf\ne\u0301s"},
             {"👨‍👩‍👧‍👦家庭", "👨‍👩‍👧‍👦\n家庭"},
             {"移动👍🏽-5G", "移动\n👍🏽-\n5G"},
         }) {
        SCOPED_TRACE(c.name);
        auto cell = makeCell();
        QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, {{c.name}}, {{"1"}}, 1, {"speed"}, "", 200);
        const Texts rows = cell.chart->data()->xLabels();
        // A lone category has a blank row on either side, so its text is in the middle one.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1], c.row);
    }
}

// Each series' bars in its own colour, one per row, and within each row the series
// side by side in series order, each bar as thick as the others.
void expectSideBySide(Cell& cell, size_t series, size_t rows) {
    // All bars are gathered before the comparison, because each barsIn call makes a new drawing
    // for a single colour. Within a colour the bars are taken to come in row order, top row first,
    // so bars[i][r] is series i on row r.
    std::vector<std::vector<DrawOperation>> bars;
    for (size_t i = 0; i < series; ++i) {
        bars.push_back(barsIn(cell, palette(i)));
        // A fatal failure leaves only this function; the calling test carries on with its next
        // statement.
        ASSERT_EQ(bars[i].size(), rows) << "series " << i;
    }
    // Measured after barsIn has reset the zoom, so the content height is shared evenly by all
    // rows.
    const double rowHeight = cell.chart->contentRect().size.height / double(rows);
    for (size_t r = 0; r < rows; ++r) {
        const double rowTop = cell.chart->contentRect().origin.y + double(r) * rowHeight;
        for (size_t i = 0; i < series; ++i) {
            SCOPED_TRACE("row " + std::to_string(r) + " series " + std::to_string(i));
            // The bar has to lie within its own row. The tolerance on the lower edge absorbs
            // rounding in the row arithmetic.
            const CGRect bar = bars[i][r].rect;
            EXPECT_GE(CGRectGetMinY(bar), rowTop);
            EXPECT_LE(CGRectGetMaxY(bar), rowTop + rowHeight + 1e-9);
            EXPECT_NEAR(bar.size.height, bars[0][r].rect.size.height, 1e-9);
            // Together the bars take more than half of the row.
            EXPECT_GT(bar.size.height * double(series), rowHeight / 2);
            // The first series has no neighbour above it. Touching bars pass, overlapping ones
            // don't.
            if (i > 0) {
                EXPECT_GE(CGRectGetMinY(bar), CGRectGetMaxY(bars[i - 1][r].rect));
            }
        }
    }
}

TEST(PlainBarsSeries, SeveralSeriesStandSideBySideOnTheirCategoriesInTheirColours) {
    auto cell = makeCell();
    // Operators by province: names arrive last series first; 移动 lacks 四川, 联通 lists its provinces in another order.
    QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart,
                                           {{"北京", "上海", "四川"}, {"四川", "北京", "上海"}, {"北京", "上海"}},
                                           {{"1", "2", "3"}, {"6", "4", "5"}, {"7", "8"}}, 3, {"移动", "联通", "电信"},
                                           "(s)", 200);
    auto data = std::dynamic_pointer_cast<BarChartData>(cell.chart->data());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->xLabels(), (Texts{"北京", "上海", "四川"}));
    ASSERT_EQ(data->dataSetCount(), 3u);
    EXPECT_EQ(rowValues(*barSetAt(cell, 0)), (RowValues{{0, 1}, {1, 2}, {2, 3}}));
    // Values follow their category and not their position: the input 6, 4, 5 belongs to 四川, 北京,
    // 上海, which are rows 2, 0 and 1.
    EXPECT_EQ(rowValues(*barSetAt(cell, 1)), (RowValues{{0, 4}, {1, 5}, {2, 6}}));
    // The category this series lacks still gets an entry, with value 0, so each set has one entry
    // per row.
    EXPECT_EQ(rowValues(*barSetAt(cell, 2)), (RowValues{{0, 7}, {1, 8}, {2, 0}}));
    const Texts names{"电信", "联通", "移动"};
    for (size_t i = 0; i < 3; ++i) {
        // Set 0 takes the last name passed and set 2 the first.
        EXPECT_EQ(barSetAt(cell, i)->label(), names[i]);
        EXPECT_TRUE(platform::ui::sameColor(barSetAt(cell, i)->colorAt(0), palette(i)));
    }
    // Three rows of three series: zoomed as a grouped chart.
    EXPECT_NEAR(cell.chart->scaleY(), 9 * 0.15, 1e-12);
    // Comes after the zoom check, since gathering the bars resets the scale to the whole chart.
    expectSideBySide(cell, 3, 3);

    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(labelOf(legend[i])->text(), names[i]);
}

TEST(PlainBarsSeries, PaletteRepeatsAfterSixtyNineSeries) {
    auto cell = makeCell();
    // One series more than the palette has colours, so index 69 wraps round to 69 % 69 = 0, while
    // index 68 still has a colour of its own.
    Table categories(70, Texts{"a", "b", "c"});
    Table values(70, Texts{"1", "2", "3"});
    QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, categories, values, 70, Texts(70, "s"), "", 200);
    ASSERT_EQ(cell.chart->data()->dataSetCount(), 70u);
    EXPECT_TRUE(platform::ui::sameColor(barSetAt(cell, 69)->colorAt(0), palette(0)));
    EXPECT_FALSE(platform::ui::sameColor(barSetAt(cell, 68)->colorAt(0), palette(0)));
}

// --- stacked bars --------------------------------------------------------------------------

TEST(StackedBars, OneSeriesIsOneBarOfPaletteSegments) {
    auto cell = makeCell();
    QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, {{"timeout", "dns", "reset"}}, {{"10", "30", "60"}},
                                           1, {"fault"}, "(次)", 200);
    auto data = cell.chart->data();
    EXPECT_EQ(data->xLabels(), Texts{"fault"});
    auto set = barSetAt(cell, 0);
    // Three categories make a single entry here: they are segments of one bar, and the series name
    // has become the row label.
    ASSERT_EQ(set->entryCount(), 1u);
    auto entry = std::dynamic_pointer_cast<BarChartDataEntry>(set->entries()[0]);
    EXPECT_EQ(entry->xIndex, 0);
    EXPECT_EQ(entry->values(), (std::vector<double>{10, 30, 60}));
    EXPECT_EQ(set->barSpace, 0.8);
    // The set carries the whole palette although the bar has three segments, and segment k takes
    // colour k.
    ASSERT_EQ(set->colors.size(), 69u);
    EXPECT_TRUE(platform::ui::sameColor(set->colors[68], palette(68)));
    EXPECT_EQ(cell.chart->scaleY(), 1);

    // Drawn end to end, segment k in palette colour k.
    cell.chart->fitScreen();
    const auto& drawing = charttest::draw(*cell.chart);
    // One rectangle per colour shows that each segment is drawn once and that palette colours
    // beyond the third play no part here.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(charttest::ops(drawing, Kind::FillRect, palette(k)).size(), 1u) << k;
    auto last = charttest::ops(drawing, Kind::FillRect, palette(2))[0].rect;
    // The segments add up along the value axis, 10+30+60 = 100, so the last one must end at the
    // pixel of 100. Values run sideways in this chart, hence the x coordinate.
    EXPECT_NEAR(CGRectGetMaxX(last), cell.chart->pixelForValue(0, 100, AxisDependencyLeft).x, 1e-9);
    // The legend lists the segments.
    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(labelOf(legend[2])->text(), "reset");
}

TEST(StackedBars, SeveralOnePointSeriesStandSideBySideInTheirColours) {
    auto cell = makeCell();
    // Error types sent as a series each, all on one category.
    QuvarelTool_Charts::setStackedBarDataWithView(
        cell.view, cell.chart, {{"错误类型"}, {"错误类型"}, {"错误类型"}, {"错误类型"}},
        {{"35.71"}, {"28.57"}, {"21.43"}, {"14.29"}}, 4, {"内容校验失败", "HTTP 404", "连接超时", "DNS解析失败"}, "(%)",
        200);
    // Several series keep the category as their row, unlike a single one, and the lone category
    // gets no blank rows around it.
    EXPECT_EQ(cell.chart->data()->xLabels(), Texts{"错误类型"});
    ASSERT_EQ(cell.chart->data()->dataSetCount(), 4u);
    // The last set holds the last value passed, but its legend item carries the first name,
    // because names come in reverse.
    EXPECT_EQ(rowValues(*barSetAt(cell, 3)), (RowValues{{0, 14.29}}));
    expectSideBySide(cell, 4, 1);
    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 4u);
    EXPECT_EQ(labelOf(legend[0])->text(), "DNS解析失败");
    EXPECT_EQ(labelOf(legend[3])->text(), "内容校验失败");
}

struct StackedNameCase {
    std::string name;
    std::string row;
};

TEST(StackedBars, LongSeriesNamesAreCutAndWrapped) {
    // Long names are first shortened and then broken once after four characters. Twenty letters
    // keep twelve before the dots, four on the first line and eight on the second, while the eight
    // Chinese characters keep only six. A name of five letters stays on one line.
    for (const auto& c : std::vector<StackedNameCase>{
             {"abcde", "abcde"},
             {"abcdefghijklmnopqrst", "abcd\nefghijkl..."},
             {"abcdef", "abcd\nef"},
             {"网络错误类型统计", "网络错误\n类型..."},
         }) {
        SCOPED_TRACE(c.name);
        auto cell = makeCell();
        QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, {{"x"}}, {{"1"}}, 1, {c.name}, "", 200);
        EXPECT_EQ(cell.chart->data()->xLabels(), Texts{c.row});
    }
}

TEST(StackedBars, SegmentsWithoutANumberReadZero) {
    auto cell = makeCell();
    // The number of segments comes from the categories, so two values for three categories still
    // give three numbers: "x" doesn't parse and the third is absent.
    QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, {{"a", "b", "c"}}, {{"5", "x"}}, 1, {"s"}, "", 200);
    auto entry = std::dynamic_pointer_cast<BarChartDataEntry>(barSetAt(cell, 0)->entries()[0]);
    EXPECT_EQ(entry->values(), (std::vector<double>{5, 0, 0}));
    // A tap on the third segment's item works on its (zero) number without harm.
    auto legend = items(cell);
    ASSERT_EQ(legend.size(), 3u);
    // Deselecting an item changes the number of its segment, which must exist even where the reply
    // had none.
    tapItem(legend[2]);
    EXPECT_FALSE(legend[2]->isSelected());
}

// --- grouped bars --------------------------------------------------------------------------

struct GroupedCase {
    // The yAxis lists the rows in display order, whereas categories and values hold one list per
    // series in whatever order that series arrived. The expected entries have one list per series,
    // each with (row index, value) pairs.
    const char* name;
    Texts yAxis;
    Table categories;
    Table values;
    std::vector<RowValues> entries;
    Texts rows;
    double barSpace;
    double zoom;
};

// Needed separately from the plain version, as googletest looks for an overload for this parameter
// type.
void PrintTo(const GroupedCase& c, std::ostream* out) { *out << c.name; }

class GroupedBars : public testing::TestWithParam<GroupedCase> {};

TEST_P(GroupedBars, ValuesStandOnTheRowsOfTheirCategories) {
    const auto& p = GetParam();
    auto cell = makeCell();
    const auto count = int64_t(p.categories.size());
    Texts names;
    // Names are passed last series first, so three series get "s2", "s1", "s0", and set i should
    // end up labelled "s" followed by i.
    for (int64_t i = count; i > 0; --i) names.push_back("s" + std::to_string(i - 1));
    QuvarelTool_Charts::setMultipleBarDataWithView(cell.view, cell.chart, p.yAxis, p.categories, p.values, count, names,
                                            "", 200);
    auto data = std::dynamic_pointer_cast<BarChartData>(cell.chart->data());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->xLabels(), p.rows);
    // The gap between groups is the same for every case, whereas the gap between bars varies with
    // the case.
    EXPECT_EQ(data->groupSpace, 0.9);
    ASSERT_EQ(data->dataSetCount(), p.entries.size());
    for (size_t i = 0; i < p.entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rowValues(*barSetAt(cell, i)), p.entries[i]);
        EXPECT_EQ(barSetAt(cell, i)->label(), "s" + std::to_string(i));
        EXPECT_EQ(barSetAt(cell, i)->barSpace, p.barSpace);
        EXPECT_TRUE(platform::ui::sameColor(barSetAt(cell, i)->colorAt(0), palette(i)));
    }
    EXPECT_NEAR(cell.chart->scaleY(), p.zoom, 1e-12);
}

// Zoom for several series depends on series times rows: 3 * 4 = 12 bars scale by 12 * 0.15 = 1.8,
// while 2 * 3 = 6 stay at 1. One series with seven rows uses the plain factor, 7 * 0.209, and the
// wider bar space of 0.35. Blank rows appear only for one series on one row, where the 8 moves to
// row 1. A series with empty lists still gets a zero entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupedBars,
    testing::Values(
        // The second series has no point for "2": its 9 stays on row "3".
        GroupedCase{"SeriesMissingACategory",
                    {"1", "2", "3"},
                    {{"1", "2", "3"}, {"1", "3"}},
                    {{"5", "6", "7"}, {"4", "9"}},
                    {{{0, 5}, {1, 6}, {2, 7}}, {{0, 4}, {1, 0}, {2, 9}}},
                    {"1", "2", "3"},
                    0.3,
                    1},
        GroupedCase{"PointsInAnotherOrderThanTheRows",
                    {"a", "b"},
                    {{"b", "a"}, {"a", "b"}},
                    {{"2", "1"}, {"3", "4"}},
                    {{{0, 1}, {1, 2}}, {{0, 3}, {1, 4}}},
                    {"a", "b"},
                    0.3,
                    1},
        GroupedCase{"ThreeSeriesFourRowsZoomByTheirProduct",
                    {"a", "b", "c", "d"},
                    {{"a", "b", "c", "d"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
                    {{"1", "1", "1", "1"}, {"2", "2", "2", "2"}, {"3", "3", "3", "3"}},
                    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
                    {"a", "b", "c", "d"},
                    0.3,
                    12 * 0.15},
        GroupedCase{"ThreeSeriesOneRowGetNoBlankRows",
                    {"abcdefg"},
                    {{"abcdefg"}, {"abcdefg"}, {}},
                    {{"1"}, {"2"}, {}},
                    {{{0, 1}}, {{0, 2}}, {{0, 0}}},
                    {"abcd\nefg"},
                    0.3,
                    1},
        GroupedCase{"OneSeriesSevenRows",
                    {"a", "b", "c", "d", "e", "f", "g"},
                    {{"a", "b", "c", "d", "e", "f", "g"}},
                    {{"1", "2", "3", "4", "5", "6", "7"}},
                    {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
                    {"a", "b", "c", "d", "e", "f", "g"},
                    0.35,
                    7 * 0.209},
        GroupedCase{"OneSeriesFiveRows",
                    {"a", "b", "c", "d", "e"},
                    {{"a", "b", "c", "d", "e"}},
                    {{"1", "2", "3", "4", "5"}},
                    {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
                    {"a", "b", "c", "d", "e"},
                    0.3,
                    1},
        GroupedCase{"OneSeriesOneRowGetsBlankRows",
                    {"city-north"},
                    {{"city-north"}},
                    {{"8"}},
                    {{{0, 0}, {1, 8}, {2, 0}}},
                    {"", "city-\nnorth", ""},
                    0.3,
                    1}),
    [](const testing::TestParamInfo<GroupedCase>& info) { return info.param.name; });

TEST(GroupedBarsDrawing, ASeriesWithoutACategoryDrawsNothingOnThatRow) {
    auto cell = makeCell();
    QuvarelTool_Charts::setMultipleBarDataWithView(cell.view, cell.chart, {"1", "2", "3"}, {{"1", "2", "3"}, {"1", "3"}},
                                            {{"5", "6", "7"}, {"4", "9"}}, 2, {"B", "A"}, "", 200);
    auto bars = barsIn(cell, palette(1));
    // The missing category still produces a rectangle, of zero width, so the count is three and
    // the width is what tells it apart.
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_GT(bars[0].rect.size.width, 0);
    EXPECT_EQ(bars[1].rect.size.width, 0);
    // The 9 is drawn in row "3", where the first series draws its 7.
    auto first = barsIn(cell, palette(0));
    // Bar length is proportional to the value, so on the same row 9 and 7 give widths in the ratio
    // 9/7.
    EXPECT_NEAR(bars[2].rect.size.width / first[2].rect.size.width, 9.0 / 7.0, 1e-9);
    // Starting below the first series' bar on row "2" rules out that the 9 slipped up into that
    // row.
    EXPECT_GT(CGRectGetMinY(bars[2].rect), CGRectGetMaxY(first[1].rect));
}

// --- empty replies and reuse ---------------------------------------------------------------

enum class Builder { Plain, Stacked, Grouped };

// Gives the three builders one signature. The series count is taken from categories, so an empty
// table stands for an empty reply, and every series has the same name because these tests don't
// look at names.
void build(Builder b, const Cell& cell, const Table& categories, const Table& values, const std::string& unit,
           int64_t status) {
    const auto count = int64_t(categories.size());
    Texts names(size_t(count), "s");
    switch (b) {
        case Builder::Plain:
            QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, categories, values, count, names, unit, status);
            break;
        case Builder::Stacked:
            QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, categories, values, count, names, unit,
                                                   status);
            break;
        case Builder::Grouped: {
            // The grouped builder needs its rows separately: they are those of the first series,
            // or none when there is no series.
            Texts axis = categories.empty() ? Texts{} : categories[0];
            QuvarelTool_Charts::setMultipleBarDataWithView(cell.view, cell.chart, axis, categories, values, count, names,
                                                    unit, status);
            break;
        }
    }
}

TEST(BarBuilders, EmptyReplyShowsTheStatusTextAndBlanksTheUnit) {
    for (auto b : {Builder::Plain, Builder::Stacked, Builder::Grouped}) {
        for (int64_t status : {300, 200}) {
            SCOPED_TRACE(testing::Message() << int(b) << " status " << status);
            auto cell = makeCell();
            // A unit is passed on purpose, so the blank label checked below is the builder's doing
            // and not an echo of the input.
            build(b, cell, {}, {}, "(ms)", status);
            EXPECT_FALSE(cell.chart->data());
            EXPECT_EQ(cell.chart->noDataText, status == 300 ? "您没有权限查看该报表" : "暂无数据");
            auto unit = unitLabel(cell);
            ASSERT_TRUE(unit);
            EXPECT_EQ(unit->text(), "");
            // The legend strip is created even without series; it just has no items.
            ASSERT_TRUE(strip(cell));
            EXPECT_TRUE(items(cell).empty());
            auto shown = charttest::texts(charttest::draw(*cell.chart));
            EXPECT_EQ(shown, Texts{cell.chart->noDataText});
        }
    }
}

// The status selects only the text for an empty chart. Whether bars are drawn depends on the
// points, so a reply with both keeps its bars and its unit.
TEST(BarBuilders, Status300WithPointsStillDrawsTheBars) {
    auto cell = makeCell();
    build(Builder::Plain, cell, {{"a", "b", "c"}}, {{"1", "2", "3"}}, "(ms)", 300);
    EXPECT_EQ(cell.chart->noDataText, "您没有权限查看该报表");
    EXPECT_EQ(barsIn(cell, palette(0)).size(), 3u);
    EXPECT_EQ(unitLabel(cell)->text(), "(ms)");
}

TEST(BarBuilders, UnitLabelSitsAtTheBottomRightOfTheChart) {
    auto cell = makeCell();
    build(Builder::Plain, cell, {{"a"}}, {{"1"}}, "(ms)", 200);
    // The label's frame has its final value only after a layout pass, so the pass must come before
    // the frame is read.
    cell.view->layoutIfNeeded();
    auto unit = unitLabel(cell);
    ASSERT_TRUE(unit);
    // That is x from 335 to 360 and y from 145 to 153.
    EXPECT_EQ(unit->frame(), CGRectMake(340 - 5, 153 - 8, 25, 8));
    EXPECT_EQ(unit->textAlignment(), NSTextAlignmentCenter);
}

// A cell reused for other replies: each build starts from the whole chart and
// leaves one strip and one unit label, with every series shown.
TEST(BarBuilders, ReusedCellKeepsNothingOfEarlierBuilds) {
    auto cell = makeCell();
    const Table seven{{"a", "b", "c", "d", "e", "f", "g"}};
    const Table sevenValues{{"1", "2", "3", "4", "5", "6", "7"}};
    // The cell is shared by all rounds, so each builder also inherits what the previous one left.
    // Plain comes again at the end to follow a stacked build.
    for (auto b : {Builder::Plain, Builder::Grouped, Builder::Stacked, Builder::Plain}) {
        SCOPED_TRACE(int(b));
        build(b, cell, seven, sevenValues, "(a)", 200);
        // Panning and hiding the first legend item leave view and selection state behind, which
        // the later builds must not carry over.
        cell.chart->dragBy(0, -500);
        tapItem(items(cell)[0]);
        // An empty reply with status 300 in between also changes the text for an empty chart, so
        // the next build has to restore that as well.
        build(Builder::Plain, cell, {}, {}, "(b)", 300);
        EXPECT_FALSE(cell.chart->data());
        build(b, cell, {{"x", "y"}}, {{"3", "4"}}, "(c)", 200);
        // Two rows need no zoom, so a scale other than 1 or a leftover offset would come from the
        // seven-row build or the drag.
        EXPECT_EQ(cell.chart->scaleY(), 1);
        EXPECT_EQ(cell.chart->viewPortHandler().transY(), 0);
        ASSERT_TRUE(cell.chart->data());
        EXPECT_EQ(cell.chart->noDataText, "暂无数据");
        ASSERT_TRUE(unitLabel(cell));
        EXPECT_EQ(unitLabel(cell)->text(), "(c)");
        ASSERT_TRUE(strip(cell));
        for (const auto& item : items(cell)) EXPECT_TRUE(item->isSelected());
        // A hidden series has its entries removed, so a set without entries would mean that the
        // earlier tap survived.
        for (const auto& set : cell.chart->data()->dataSets()) EXPECT_GT(set->entryCount(), 0u);
    }
}

TEST(BarBuilders, MismatchedArraysNeverReadPastTheirEnds) {
    auto cell = makeCell();
    // More series claimed than given, fewer names than series, a negative count.
    QuvarelTool_Charts::setBarDataWithView(cell.view, cell.chart, {{"a"}}, {}, 3, {"only"}, "", 200);
    // The claimed count decides the number of sets, even for series that have no list of their
    // own.
    EXPECT_EQ(cell.chart->data()->dataSetCount(), 3u);
    QuvarelTool_Charts::setMultipleBarDataWithView(cell.view, cell.chart, {"a", "b"}, {{"a"}}, {{"1", "2"}}, 2, {}, "", 200);
    // The second series has neither categories nor values, so both rows of the axis read 0.
    EXPECT_EQ(rowValues(*barSetAt(cell, 1)), (RowValues{{0, 0}, {1, 0}}));
    QuvarelTool_Charts::setStackedBarDataWithView(cell.view, cell.chart, {{"a"}}, {{"1"}}, -1, {"n"}, "", 200);
    // A negative count acts as zero series. The chart still has a data object here, in contrast to
    // an empty reply, which leaves it without one.
    EXPECT_EQ(cell.chart->data()->dataSetCount(), 0u);
    EXPECT_TRUE(items(cell).empty());
}
