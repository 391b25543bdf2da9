// Value texts as every chart builder reads them: the leading decimal number, and
// 0 for texts that are no number, so that no chart gets a NaN or infinite point.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/QuvarelToolCharts.h"
#include "charts/StackedLines.h"
#include "tests/charts/LineChartFixture.h"

using namespace charttest;
using Texts = std::vector<std::string>;

namespace {

struct Text {
    const char* text;
    double value;
};

const Text kTexts[] = {
    {"nan", 0},  {"-inf", 0},  {"inf", 0},    {"0x10", 0},   {"1e999", 0}, {"abc", 0},
    {"", 0},     {" 12.5%", 12.5}, {"-3", -3}, {"+.5", 0.5}, {"1e3", 1000},
};

// One x position per text, in character order.
Texts positions() {
    Texts xs;
    for (size_t i = 0; i < std::size(kTexts); ++i) xs.push_back(std::to_string(1500000000000 + int64_t(i) * 60000));
    return xs;
}

std::vector<double> expected() {
    std::vector<double> out;
    for (const auto& t : kTexts) out.push_back(t.value);
    return out;
}

}  // namespace

TEST(ValueTexts, LineAndAreaBuildersReadThemAsTheBarBuildersDo) {
    const Texts xs = positions();
    Texts ys;
    QuvarelTool_Charts::StackedLines area;
    area.lineX = {xs};
    area.lineY.resize(1);
    for (size_t i = 0; i < xs.size(); ++i) {
        ys.push_back(kTexts[i].text);
        area.lineY[0][xs[i]] = kTexts[i].text;
    }

    ChartCell line;
    QuvarelTool_Charts::setDataWithView(line.card, line.chart, xs, {ys}, {xs}, 1, {}, {"A"}, 0, 0, "", "HH:mm", std::nullopt,
                                 std::nullopt, 200);
    ChartCell filled;
    QuvarelTool_Charts::setAreaDataDrawFilledWithView(filled.card, filled.chart, xs, {}, {"A"}, "", "HH:mm", area, 200);

    for (const ChartCell* cell : {&line, &filled}) {
        ASSERT_EQ(cell->sets().size(), 1u);
        EXPECT_EQ(cell->values(0), expected());
    }
    for (const auto& t : kTexts) EXPECT_EQ(ChartBuild::doubleValue(t.text), t.value) << t.text;
}
