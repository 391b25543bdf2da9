/*
 * Pins the palette returned by colorArrays() entry by entry, repeats included, because a changed,
 * moved or merged entry shifts the colour at each later index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/QuvarelToolCharts.h"

TEST(Palette, SixtyNineEntriesWithRepeatsInOrder) {
    const std::vector<std::string> expected = {
        "#70c6d0", "#5eafe2", "#c89660", "#9489c0", "#c89595", "#dfcb56", "#da8749",
        "#a4c06e", "#76c0ab", "#7d91c3", "#9182bc", "#ac80b7", "#c170a0", "#6792c3",
        "#ca6b7f", "#29a7d6", "#5eafe2", "#7dcaef", "#99acc2", "#ae9ac8", "#1ab192",
        "#7f66ab", "#70c6d0", "#f39b45", "#ea625c", "#a8a0cd", "#88a9cd", "#629562",
        "#619495", "#668bc7", "#67ba60", "#65bd90", "#61c1c2", "#b19392", "#5eafe2",
        "#947db3", "#9489c0", "#969661", "#9493c6", "#c56361", "#c25f91", "#ad64a5",
        "#9569aa", "#c89660", "#c89595", "#c494c1", "#b093c4", "#ea625f", "#e9608f",
        "#d56aa4", "#bb72ac", "#f09393", "#ee94bb", "#619495", "#d2cfb0", "#a19f89",
        "#9a97a3", "#9daa9d", "#acbac5", "#d8d8d8", "#d3c19c", "#a28685", "#eac95d",
        "#ee868c", "#7196cd", "#acd273", "#91cfc7", "#e5b2d1", "#a8a0cd",
    };
    // Counts the list typed above, not the palette, so a slip in this table ends the test before
    // the comparison.
    ASSERT_EQ(expected.size(), 69u);
    // Vector equality covers length and order; "#5eafe2", for one, must stay at indices 1, 16 and
    // 34.
    EXPECT_EQ(QuvarelTool_Charts::colorArrays(), expected);
}
