#include <gtest/gtest.h>

#include <regex>

#include "charts/QuvarelToolCharts.h"

TEST(Palette, SixtyNineEntriesWithRepeatsInOrder) {
    const auto colors = QuvarelTool_Charts::colorArrays();
    ASSERT_EQ(colors.size(), 69u);
    const std::regex hex("#[0-9a-f]{6}");
    for (const auto& c : colors) EXPECT_TRUE(std::regex_match(c, hex)) << c;
    EXPECT_EQ(colors[0], "#70c6d0");
    EXPECT_EQ(colors[22], "#70c6d0");
    for (size_t i : {1u, 16u, 34u}) EXPECT_EQ(colors[i], "#5eafe2");
    EXPECT_EQ(colors[28], colors[53]);
    EXPECT_EQ(colors[68], "#a8a0cd");
}
