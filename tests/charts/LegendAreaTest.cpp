#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/UIScreen.h"
#include "tests/charts/AreaChartFixture.h"

using namespace charttest;
using Values = std::vector<double>;
using Texts = std::vector<std::string>;

namespace legendareatest {
namespace {

const Texts kTwoTimes = {"1500000000000", "1500000060000"};

// What every shown series must hold: the running total of the shown series with
// points up to it, by name index; hidden series and series without points hold nothing.
std::vector<Values> expected(const std::vector<AreaSeries>& series, const std::vector<bool>& shown, size_t times) {
    std::vector<Values> out(series.size());
    std::vector<float> total(times, 0);
    for (size_t i = 0; i < series.size(); ++i) {
        if (!shown[i] || series[i].own.empty()) continue;
        for (size_t k = 0; k < times; ++k) {
            total[k] += series[i].own[k];
            out[i].push_back(total[k]);
        }
    }
    return out;
}

// The values by name index, read from the chart (data set q is name index N - 1 - q).
std::vector<Values> byName(const ChartCell& cell) {
    size_t n = cell.sets().size();
    std::vector<Values> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = cell.values(n - 1 - i);
    return out;
}

void tapName(const ChartCell& cell, size_t nameIndex) { cell.tap(cell.items().size() - 1 - nameIndex); }

const std::vector<AreaSeries> kABC = {{"A", {1, 10}}, {"B", {2, 20}}, {"C", {4, 40}}};

}  // namespace

TEST(LegendArea, ItemsInStackOrderAsHighAsTheirSwatch) {
    for (double height : {568.0, 736.0}) {
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(height));
        ChartCell cell;
        buildAreas(cell, kABC, kTwoTimes);
        cell.layout();
        EXPECT_EQ(cell.strip()->frame(), CGRectMake(15, 15, 310, 30));
        EXPECT_EQ(cell.itemNames(), (Texts{"C", "B", "A"}));
        for (size_t t = 0; t < 3; ++t) {
            auto item = cell.items()[t];
            EXPECT_EQ(item->frame().size.height, 9);
            EXPECT_EQ(item->frame().origin.y, 10.5);
            EXPECT_EQ(cell.swatch(t)->frame(), CGRectMake(0, 0, height == 736 ? 16.5 : 14, 9));
        }
        EXPECT_EQ(cell.items()[1]->frame().origin.x, CGRectGetMaxX(cell.items()[0]->frame()) + 15);
    }
}

TEST(LegendArea, TheCasesOfHidingAndShowing) {
    const Values a = {1, 10}, b = {2, 20}, c = {4, 40};
    auto plus = [](Values x, const Values& y) {
        for (size_t k = 0; k < x.size(); ++k) x[k] += y[k];
        return x;
    };
    struct Case {
        const char* name;
        std::vector<size_t> taps;  // name indices
        std::vector<Values> want;  // A, B, C
    } cases[] = {
        {"built", {}, {a, plus(a, b), plus(plus(a, b), c)}},
        {"hide B", {1}, {a, {}, plus(a, c)}},
        {"hide B, show B", {1, 1}, {a, plus(a, b), plus(plus(a, b), c)}},
        {"hide A", {0}, {{}, b, plus(b, c)}},
        {"hide A, show A", {0, 0}, {a, plus(a, b), plus(plus(a, b), c)}},
        {"hide C", {2}, {a, plus(a, b), {}}},
        {"hide A and B, show B", {0, 1, 1}, {{}, b, plus(b, c)}},
        {"hide all", {0, 1, 2}, {{}, {}, {}}},
        {"hide all, show C", {2, 0, 1, 2}, {{}, {}, c}},
    };
    for (const auto& k : cases) {
        ChartCell cell;
        buildAreas(cell, kABC, kTwoTimes);
        auto built = cell.sets();
        for (size_t i : k.taps) tapName(cell, i);
        EXPECT_EQ(byName(cell), k.want) << k.name;
        // Hidden series keep their place, label and item; only their swatch turns grey.
        EXPECT_EQ(cell.sets().size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            bool hidden = k.want[i].empty();
            size_t t = 2 - i;
            EXPECT_EQ(cell.sets()[t]->label(), kABC[i].name);
            EXPECT_EQ(cell.swatchIs(t, hidden ? "#7c8fa7" : QuvarelTool_Charts::colorArrays()[i]), true) << k.name;
        }
        if (k.taps == std::vector<size_t>{2}) {
            EXPECT_EQ(cell.sets()[1], built[1]);  // hiding the total touches no other data set
            EXPECT_EQ(cell.sets()[2], built[2]);
        }
    }
}

TEST(LegendArea, EveryOrderOfTapsKeepsTheRunningTotalsOfTheShownSeries) {
    struct Chart {
        const char* name;
        std::vector<AreaSeries> series;
        size_t taps;
    } charts[] = {
        {"three", kABC, 4},
        {"repeated names", {{"X", {1, 2}}, {"X", {4, 8}}, {"Y", {16, 32}}}, 4},
        {"empty series", {{"E0", {}}, {"A", {1, 2}}, {"E2", {}}, {"C", {4, 8}}}, 4},
        {"seven with gaps", {{"A", {1, 1}}, {"E", {}}, {"C", {2, 4}}, {"D", {8, 8}}, {"E4", {}}, {"E5", {}},
                             {"G", {32, 64}}}, 3},
    };
    for (const auto& chart : charts) {
        const size_t n = chart.series.size();
        std::vector<size_t> order(chart.taps, 0);
        // Every sequence of that many taps, checked after each tap.
        std::function<void(size_t)> run = [&](size_t depth) {
            if (depth == order.size()) {
                ChartCell cell;
                buildAreas(cell, chart.series, kTwoTimes);
                std::vector<bool> shown(n, true);
                EXPECT_EQ(byName(cell), expected(chart.series, shown, 2)) << chart.name;
                for (size_t i : order) {
                    tapName(cell, i);
                    shown[i] = !shown[i];
                    ASSERT_EQ(byName(cell), expected(chart.series, shown, 2)) << chart.name << " tapped " << i;
                    ASSERT_TRUE(cell.swatchIs(n - 1 - i, shown[i] ? QuvarelTool_Charts::colorArrays()[i] : "#7c8fa7"));
                }
                return;
            }
            for (size_t i = 0; i < n; ++i) {
                order[depth] = i;
                run(depth + 1);
            }
        };
        run(0);
    }
}

TEST(LegendArea, RebuiltEntriesKeepTheirXIndexesAndTheChartRedraws) {
    ChartCell cell;
    buildAreas(cell, {{"A", {3}}, {"B", {4}}}, {"1500000000000"});
    tapName(cell, 0);
    EXPECT_EQ(cell.values(0), (Values{4}));
    EXPECT_EQ(cell.xIndexes(0), (std::vector<int64_t>{1}));  // under the middle label
    EXPECT_TRUE(cell.sets()[0]->drawCirclesEnabled);
    EXPECT_TRUE(platform::ui::sameColor(cell.sets()[0]->fillColor, color(QuvarelTool_Charts::colorArrays()[1])));

    // The chart took the new data sets: the axis and the drawing follow them.
    buildAreas(cell, kABC, kTwoTimes);
    auto fills = [&] {
        std::vector<std::string> out;
        for (const auto& op : draw(*cell.chart).operationsOfKind(DrawOperation::Kind::FillPath))
            if (op.path->elements().size() > 3) out.push_back(platform::ui::colorText(op.color));
        return out.size();
    };
    EXPECT_EQ(fills(), 3u);
    EXPECT_NEAR(cell.chart->leftAxis()->axisMaximum(), 70 * 1.1, 1e-9);
    tapName(cell, 2);
    EXPECT_EQ(fills(), 2u);
    EXPECT_NEAR(cell.chart->leftAxis()->axisMaximum(), 30 * 1.1, 1e-9);
}
}  // namespace legendareatest
