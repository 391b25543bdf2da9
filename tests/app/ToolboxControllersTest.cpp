// The two styled controllers of the toolbox that nothing creates, created here
// so that their class initialisation runs. That runs once a process, so each
// check runs in a fresh child process whatever ran in this one before.
#include <gtest/gtest.h>

#include "app/LoginNavigationController.h"
#include "app/QVTabBarController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIFont.h"
#include "tests/support/CrashChild.h"

namespace {

TEST(ToolboxFirstUse, DISABLED_SignInNavigationStack) {
    auto look = UINavigationBar::appearance();
    ASSERT_TRUE(look->translucent) << "nothing styles the bars before the class is used";
    auto nav = UINavigationController::makeWithRoot<LoginNavigationController>(std::make_shared<UIViewController>());
    nav->loadViewIfNeeded();

    auto bar = nav->navigationBar();
    for (const auto& b : {look, bar}) {
        EXPECT_FALSE(b->translucent);
        EXPECT_EQ(b->backgroundImageNames[UIBarMetricsDefault], "nav_bg");
        EXPECT_EQ(b->backgroundImageNames[UIBarMetricsCompact], "bg.png");
        EXPECT_EQ(b->shadowImageName, "");
        EXPECT_EQ(b->titleVerticalPositionAdjustment, 0);
        ASSERT_TRUE(b->titleTextAttributes.font && b->titleTextAttributes.foregroundColor);
        EXPECT_EQ(b->titleTextAttributes.font->fontName(), UIFont::systemFontOfSize(20)->fontName());
        EXPECT_EQ(b->titleTextAttributes.font->pointSize(), 20);
        EXPECT_EQ(b->titleTextAttributes.foregroundColor->hexString(), "#eef2f6ff");
    }
    EXPECT_EQ(nav->tabBarItem()->selectedImageRenderingMode, UIImageRenderingModeAlwaysOriginal);
    EXPECT_EQ(std::make_shared<UINavigationController>()->tabBarItem()->selectedImageRenderingMode,
              UIImageRenderingModeAutomatic);
}

TEST(ToolboxFirstUse, DISABLED_TabBarController) {
    auto look = UITabBarItem::appearance();
    ASSERT_TRUE(look->titleTextAttributes.empty()) << "nothing styles the items before the class is used";
    auto tabs = std::make_shared<QVTabBarController>();
    tabs->loadViewIfNeeded();

    EXPECT_EQ(look->titlePositionAdjustment.horizontal, 0);
    EXPECT_EQ(look->titlePositionAdjustment.vertical, -1) << "moved up 1 point";
    struct Case {
        UIControlState state;
        const char* colour;
    } cases[] = {{UIControlStateNormal, "#808080ff"}, {UIControlStateSelected, "#fe7b00ff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        const auto& attributes = look->titleTextAttributes[c.state];
        ASSERT_TRUE(attributes.font && attributes.foregroundColor);
        EXPECT_EQ(attributes.font->fontName(), UIFont::systemFontOfSize(11)->fontName());
        EXPECT_EQ(attributes.font->pointSize(), 11);
        EXPECT_EQ(attributes.foregroundColor->hexString(), c.colour);
    }
}

TEST(ToolboxControllers, TheSignInNavigationStackStylesEveryBarOnceOneExists) {
    qvtest::expectEachChildExitsCleanly("ToolboxFirstUse.DISABLED_SignInNavigationStack", 1);
}

TEST(ToolboxControllers, TheTabBarControllerStylesEveryTabTitleOnceOneExists) {
    qvtest::expectEachChildExitsCleanly("ToolboxFirstUse.DISABLED_TabBarController", 1);
}

}  // namespace
