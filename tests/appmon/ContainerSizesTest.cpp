// The sizes of the containers by screen height: the menu's title sizes, the
// time drop-down's width, the version panel's picture, the title's font, the
// space between the bar buttons.
#include <gtest/gtest.h>

#include "platform/ui/UIFont.h"
#include "tests/appmon/ContainerHarness.h"

namespace {

struct ContainerSizeCase {
    double height;
    double titleSize, selectedTitleSize, dropDownWidth;
    const char* panelImage;
    double nameFontSize, buttonSpace;
    double shownNameWidth;
};

void PrintTo(const ContainerSizeCase& c, std::ostream* out) { *out << c.height; }

class ContainerSizes : public containertest::ContainerTest,
                       public ::testing::WithParamInterface<ContainerSizeCase> {
protected:
    double screenHeight() const override { return GetParam().height; }
};

TEST_P(ContainerSizes, FollowTheScreenHeight) {
    const auto& c = GetParam();
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->titleSizeNormal, c.titleSize);
    EXPECT_EQ(screen->titleSizeSelected, c.selectedTitleSize);
    EXPECT_EQ(screen->menuItemWidth, 100);
    EXPECT_EQ(screen->menuHeight, 35);

    ASSERT_TRUE(driver().tap("nav_time").ok);
    const CGRect bounds = screen->view()->bounds();
    const CGRect times = screen->timeTableView()->frame();
    EXPECT_EQ(times.size.width, c.dropDownWidth);
    EXPECT_EQ(times.origin.x, bounds.size.width - c.dropDownWidth);
    EXPECT_EQ(times.size.height, bounds.size.height);

    auto picture = std::dynamic_pointer_cast<UIImageView>(screen->versionView()->subviews().front());
    ASSERT_TRUE(picture && picture->image());
    EXPECT_EQ(picture->image()->name(), c.panelImage);
    EXPECT_EQ(screen->versionView()->frame().size.width, bounds.size.width / 2);

    EXPECT_EQ(screen->versionButton()->titleLabel()->font()->pointSize(), c.nameFontSize);
    // The screen asks for its width less 130 points (190, 245, 284), more than the room
    // between the back button and the four right items: the bar narrows it to that room.
    EXPECT_EQ(screen->versionButton()->frame().size.width, c.shownNameWidth);
    const auto& items = screen->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2]->width, c.buttonSpace);
}

INSTANTIATE_TEST_SUITE_P(Heights, ContainerSizes,
                         ::testing::Values(ContainerSizeCase{568, 14, 15, 200, "Version4", 19, 5, 176},
                                           ContainerSizeCase{667, 15, 16, 230, "Version6", 20, 10, 226},
                                           ContainerSizeCase{736, 15, 16, 230, "Version6p", 20, 10, 265}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.height)); });

}  // namespace
