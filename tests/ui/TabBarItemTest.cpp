// The tab bar draws its items as stored: the shared title style per state, its offset,
// and the item images tinted with the title's colour unless the selected image keeps its own.
#include <gtest/gtest.h>

#include "platform/ui/Renderer.h"
#include "platform/ui/TabBarItemView.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UITabBarController.h"

namespace tabbaritemtest {

using platform::ui::TabBarItemView;

std::shared_ptr<TabBarItemView> tab(UITabBarController& tabs, size_t i) {
    return std::dynamic_pointer_cast<TabBarItemView>(tabs.tabBar()->subviews().at(i));
}

// The most opaque pixel of the tab's image as drawn.
uint32_t imageInk(TabBarItemView& view) {
    auto picture = platform::renderView(*view.imageView(), 2);
    uint32_t best = 0;
    for (uint32_t p : picture->bitmap()->pixels) best = (p >> 24) > (best >> 24) ? p : best;
    return best;
}

struct StyledTabs {
    std::shared_ptr<UITabBarController> tabs = std::make_shared<UITabBarController>();
    StyledTabs() {
        auto look = UITabBarItem::appearance();
        look->titlePositionAdjustment = {0, -1};
        look->setTitleTextAttributes({UIFont::systemFontOfSize(11), UIColor::colorWithRed(128 / 255.0, 128 / 255.0,
                                                                                          128 / 255.0, 1)},
                                     UIControlStateNormal);
        look->setTitleTextAttributes({UIFont::systemFontOfSize(11), UIColor::colorWithRed(254 / 255.0, 123 / 255.0, 0, 1)},
                                     UIControlStateSelected);
        std::vector<std::shared_ptr<UIViewController>> screens;
        for (const char* title : {"应用", "网络"}) {
            auto screen = std::make_shared<UIViewController>();
            screen->tabBarItem()->title = title;
            screen->tabBarItem()->imageName = "nav_time";
            screens.push_back(screen);
        }
        screens[1]->tabBarItem()->selectedImageName = "leftbar_alarm";
        screens[1]->tabBarItem()->selectedImageRenderingMode = UIImageRenderingModeAlwaysOriginal;
        tabs->setViewControllers(screens);
        tabs->loadViewIfNeeded();
    }
};

TEST(TabBarItems, TitlesTakeTheStoredStyleOfTheirStateAndFollowTheSelection) {
    StyledTabs stage;
    struct Expect {
        size_t selected;
        const char* first;
        const char* second;
    } steps[] = {{0, "#fe7b00ff", "#808080ff"}, {1, "#808080ff", "#fe7b00ff"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selected);
        if (step.selected == 1) tab(*stage.tabs, 1)->titleView()->tap();
        ASSERT_EQ(stage.tabs->selectedIndex(), step.selected);
        for (size_t i = 0; i < 2; ++i) {
            auto title = tab(*stage.tabs, i)->titleView();
            EXPECT_EQ(title->textColor->hexString(), i == 0 ? step.first : step.second);
            EXPECT_EQ(title->font->pointSize(), 11);
            const double bottom = UITabBar::kHeight - 2 - title->font->lineHeight();
            EXPECT_DOUBLE_EQ(title->frame().origin.y, bottom - 1) << "moved up 1 point";
        }
    }
}

TEST(TabBarItems, ImagesAreTintedWithTheTitlesColourUnlessTheSelectedOneKeepsItsOwn) {
    StyledTabs stage;
    EXPECT_EQ(imageInk(*tab(*stage.tabs, 0)), 0xfffe7b00u) << "selected, tinted";
    EXPECT_EQ(imageInk(*tab(*stage.tabs, 1)), 0xff808080u) << "not selected, tinted";
    stage.tabs->setSelectedIndex(1);
    EXPECT_EQ(tab(*stage.tabs, 1)->imageView()->image()->name(), "leftbar_alarm");
    EXPECT_EQ(imageInk(*tab(*stage.tabs, 1)), 0xffeef2f6u) << "the selected image in its own colours";
    EXPECT_EQ(imageInk(*tab(*stage.tabs, 0)), 0xff808080u);
}

}  // namespace tabbaritemtest
