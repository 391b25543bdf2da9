// Series preparation against hand-computed cases: names and colours, the sorted
// unions of times and values, the section average, and the stacked-area arrays.
#include <gtest/gtest.h>

#include <map>

#include "charts/SeriesPreparation.h"
#include "charts/StackedLines.h"
#include "tests/charts/LineChartFixture.h"

using SeriesPreparation::SeriesList;
using Points = std::vector<std::pair<int64_t, std::string>>;
using Stacked = std::map<std::string, std::string>;  // time -> stacked value

namespace {

// Points stay in the order written, unsorted and with repeated times if a case has them, since
// several cases depend on exactly that. The colour may be left out where it plays no part.
struct SeriesSpec {
    std::string name;
    Points points;
    std::string color = "";
};

// Makes new model objects on each call and keeps the order of series and points, so the result
// stands for a reply as received. A spec without points gives a series with empty data, not a
// missing one.
SeriesList seriesOf(const std::vector<SeriesSpec>& specs) {
    SeriesList out;
    for (const auto& spec : specs) {
        auto s = std::make_shared<ChartsDataChartSeriesModel>();
        s->name = spec.name;
        s->color = spec.color;
        for (const auto& [x, y] : spec.points) {
            auto p = std::make_shared<ChartsDataChartSeriesDataModel>();
            p->x = x;
            p->y = y;
            s->data.push_back(p);
        }
        out.push_back(s);
    }
    return out;
}

// Turns each line's parallel arrays into a time-to-value map that can be compared in one step. A
// map would hide unsorted times and unequal lengths, so both are checked before it is filled.
// These checks are EXPECTs because gtest's ASSERTs need a function returning void; the loop
// therefore stops at the shorter array.
std::vector<Stacked> asMaps(const std::vector<SeriesPreparation::StackedSeries>& lines) {
    std::vector<Stacked> out;
    for (const auto& line : lines) {
        EXPECT_EQ(line.times.size(), line.values.size());
        EXPECT_TRUE(std::is_sorted(line.times.begin(), line.times.end()));
        Stacked m;
        for (size_t i = 0; i < line.times.size() && i < line.values.size(); ++i) m[line.times[i]] = line.values[i];
        out.push_back(m);
    }
    return out;
}

// All three have four digits, so their texts sort as the numbers do, which the is_sorted check in
// asMaps relies on.
constexpr int64_t t1 = 1000, t2 = 2000, t3 = 3000;

}  // namespace

// The two lists run in opposite directions: names()[0] is "C" while colors()[0] is "#a", the
// colour of "A". Code pairing them by index has to allow for this.
TEST(SeriesPreparation, NamesRunLastSeriesFirstAndColoursKeepTheReplyOrder) {
    auto series = seriesOf({{"A", {}, "#a"}, {"B", {}, "#b"}, {"C", {}, "#c"}});
    EXPECT_EQ(SeriesPreparation::names(series), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(SeriesPreparation::colors(series), (std::vector<std::string>{"#a", "#b", "#c"}));
}

TEST(SeriesPreparation, AxesAreTheSortedUnionsOfAllSeries) {
    // Times are out of order in both series, and "1.5" occurs in both, so sorting and merging each
    // have something to do.
    auto series = seriesOf({{"A", {{t3, "10"}, {t1, "1.5"}}}, {"B", {{t2, "2"}, {t3, "1.5"}, {t1, "2.0"}}}});
    EXPECT_EQ(SeriesPreparation::xAxis(series), (std::vector<std::string>{"1000", "2000", "3000"}));
    // Sorting by text would put "10" before "2". "2" and "2.0" are equal as numbers but differ as
    // texts, so both stay, with "2" first because it is met first.
    EXPECT_EQ(SeriesPreparation::yAxis(series), (std::vector<std::string>{"1.5", "2", "2.0", "10"}))
        << "numeric order, each text once, equal values in the order met";
    // The per-series lists are not sorted: they follow the points of series B as given, so xPoints
    // and yPoints match index by index.
    EXPECT_EQ(SeriesPreparation::xPoints(*series[1]), (std::vector<std::string>{"2000", "3000", "1000"}));
    EXPECT_EQ(SeriesPreparation::yPoints(*series[1]), (std::vector<std::string>{"2", "1.5", "2.0"}));
    // No series at all and a series without points both give an empty axis.
    EXPECT_TRUE(SeriesPreparation::xAxis({}).empty());
    EXPECT_TRUE(SeriesPreparation::yAxis(seriesOf({{"E", {}}})).empty());
}

TEST(SeriesPreparation, AverageText) {
    struct Case {
        double value;
        bool hasSeries;
        const char* text;
    };
    // Without series the text is "N/A" whatever the value, 7 included; with series, zero and
    // negative averages give an empty text. Other values show at most three decimals: 3.14159
    // becomes "3.142", 2.1004 becomes "2.10" and 12.5 stays "12.5".
    const Case table[] = {
        {9.931, true, "9.931"}, {12.5, true, "12.5"},   {0, true, ""},         {-2, true, ""},
        {0, false, "N/A"},      {7, false, "N/A"},      {0.1234, true, "0.123"}, {3.14159, true, "3.142"},
        {2.1004, true, "2.10"}, {1.25, true, "1.25"},   {42, true, "42"},      {0.5004, true, "0.50"},
    };
    for (const auto& c : table)
        EXPECT_EQ(SeriesPreparation::averageText(c.value, c.hasSeries), c.text) << c.value << " " << c.hasSeries;
}

TEST(SeriesPreparation, StackingBaseIsTheNearestLowerNameIndexWithPoints) {
    struct Case {
        std::vector<size_t> counts;
        size_t index;
        std::optional<size_t> base;
    };
    // For counts {3, 0, 2}, index 2 passes over the empty index 1 and lands on 0. Index 0 has
    // nothing below it, so there is no base. An index beyond the counts, such as 9 with {2, 0},
    // still searches downwards from the end and finds 0.
    const Case table[] = {
        {{3, 0, 2}, 2, 0},     {{3, 0, 2}, 1, 0},           {{3, 0, 2}, 0, std::nullopt},
        {{0, 0, 4}, 2, std::nullopt}, {{1, 1, 1, 1, 1, 0, 1}, 6, 4}, {{1, 1, 1, 1, 1, 1, 1}, 6, 5},
        {{2, 0}, 9, 0},        {{}, 3, std::nullopt},
    };
    for (const auto& c : table) EXPECT_EQ(SeriesPreparation::stackingBase(c.index, c.counts), c.base) << c.index;
}

TEST(SeriesPreparation, StackedAreasByNameIndex) {
    struct Case {
        const char* what;
        std::vector<SeriesSpec> series;  // reply order
        // Runs opposite to `series`: expected[0] belongs to the last entry of the reply.
        std::vector<Stacked> expected;   // by name index: the reply's last series first
    };
    // Texts show which path a value took: one copied from a point or a base keeps its form, a
    // computed sum has six decimals. In the "Z" case, Z has no point at 1000 and copies "1.5" from
    // its base A, while at 2000 it adds 7 to A's filled-in 0 and gives "7.000000". In the single
    // precision case 16777216 + 1 stays 16777216, because a float cannot hold 16777217.
    const Case table[] = {
        {"the last series keeps its texts; the one before adds in single precision",
         {{"A", {{t1, "1"}}}, {"B", {{t1, "2"}, {t2, "3"}}}},
         {{{"1000", "2"}, {"2000", "3"}}, {{"1000", "3.000000"}, {"2000", "3"}}}},
        {"a time the last series lacks is 0 there, and the sum over it still prints six decimals",
         {{"A", {{t1, "1"}, {t2, "4"}}}, {"B", {{t1, "2"}}}},
         {{{"1000", "2"}, {"2000", "0"}}, {{"1000", "3.000000"}, {"2000", "4.000000"}}}},
        {"an empty series in between is skipped as a base",
         {{"A", {{t1, "1"}}}, {"E", {}}, {"C", {{t1, "5"}}}},
         {{{"1000", "5"}}, {}, {{"1000", "6.000000"}}}},
        {"with every later series empty a series keeps its texts and its gaps read 0; a gap copies the base's text",
         {{"Z", {{t2, "7"}}}, {"A", {{t1, "1.5"}}}, {"B", {}}},
         {{}, {{"1000", "1.5"}, {"2000", "0"}}, {{"1000", "1.5"}, {"2000", "7.000000"}}}},
        {"series of the same name stay apart by position",
         {{"api", {{t1, "1"}}}, {"api", {{t1, "2"}}}},
         {{{"1000", "2"}}, {{"1000", "3.000000"}}}},
        {"a time twice in one series takes the later point",
         {{"A", {{t1, "1"}, {t1, "9"}}}, {"B", {{t1, "2"}}}},
         {{{"1000", "2"}}, {{"1000", "11.000000"}}}},
        {"sums are single precision",
         {{"A", {{t1, "1"}}}, {"B", {{t1, "16777216"}}}},
         {{{"1000", "16777216"}}, {{"1000", "16777216.000000"}}}},
        {"text that is no number adds as 0",
         {{"A", {{t1, "n/a"}}}, {"B", {{t1, "2"}}}},
         {{{"1000", "2"}}, {{"1000", "2.000000"}}}},
        {"six series stack as running totals",
         {{"F", {{t1, "1"}}}, {"E", {{t1, "1"}}}, {"D", {{t1, "1"}}}, {"C", {{t1, "1"}}}, {"B", {{t1, "1"}}},
          {"A", {{t1, "1"}, {t2, "2"}}}},
         {{{"1000", "1"}, {"2000", "2"}},
          {{"1000", "2.000000"}, {"2000", "2"}},
          {{"1000", "3.000000"}, {"2000", "2"}},
          {{"1000", "4.000000"}, {"2000", "2"}},
          {{"1000", "5.000000"}, {"2000", "2"}},
          {{"1000", "6.000000"}, {"2000", "2"}}}},
        {"from the sixth series on the base is still the nearest lower name index with points",
         {{"G", {{t1, "1"}, {t3, "1"}}}, {"F", {}}, {"E", {{t1, "1"}}}, {"D", {{t1, "1"}}}, {"C", {}},
          {"B", {{t1, "1"}}}, {"A", {{t1, "1"}}}},
         {{{"1000", "1"}, {"3000", "0"}},
          {{"1000", "2.000000"}, {"3000", "0"}},
          {},
          {{"1000", "3.000000"}, {"3000", "0"}},
          {{"1000", "4.000000"}, {"3000", "0"}},
          {},
          {{"1000", "5.000000"}, {"3000", "1.000000"}}}},
        {"no series", {}, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        auto lines = SeriesPreparation::stack(seriesOf(c.series));
        // A series without points must give an empty map here, not a row of zeros, so the
        // positions of the other lines stay unchanged.
        EXPECT_EQ(asMaps(lines), c.expected);
    }
}

TEST(SeriesPreparation, StackedLookupsByTime) {
    // The series share no time: A, at name index 1, has only 1000, and its base B has only 2000.
    // At 1000 A adds its 1 to B's filled-in 0.
    auto lines = SeriesPreparation::stack(seriesOf({{"A", {{t1, "1"}}}, {"B", {{t2, "2"}}}}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].valueAt("1000"), "1.000000");
    EXPECT_EQ(lines[1].valueAt("2000"), "2") << "the base's text, no arithmetic";
    // A time found in no series has no value; nothing is interpolated between 1000 and 2000.
    EXPECT_EQ(lines[1].valueAt("1500"), std::nullopt);
    // B has no point at 1000, yet its line carries that time, since each line with points covers
    // the times of all series.
    EXPECT_EQ(lines[0].times, (std::vector<std::string>{"1000", "2000"}));
}

// A reply's stacked arrays drive the area builder: the total is drawn first and
// each area sits at its own stacked height.
TEST(SeriesPreparation, StackedArraysFeedTheAreaBuilder) {
    const auto series = seriesOf({{"A", {{t1, "1"}, {t2, "2"}}}, {"B", {{t1, "10"}, {t2, "20"}}}});
    const auto stacked = SeriesPreparation::stack(series);
    const auto lines = SeriesPreparation::stackedLines(stacked);
    ASSERT_EQ(lines.lineX.size(), 2u);
    EXPECT_EQ(lines.lineY[1].at("1000"), *stacked[1].valueAt("1000"));

    charttest::ChartCell cell;
    // The names are passed in name order, last series first, to match the order of the stacked
    // lines.
    QuvarelTool_Charts::setAreaDataDrawFilledWithView(cell.card, cell.chart, SeriesPreparation::xAxis(series), {},
                                               {"B", "A"}, "", "HH:mm", lines, 200);
    ASSERT_EQ(cell.sets().size(), 2u);
    EXPECT_EQ(cell.values(0), (std::vector<double>{11, 22}));
    EXPECT_EQ(cell.values(1), (std::vector<double>{10, 20}));
}
