// The segmented control's segments: titles a driver finds and taps by text,
// drawn with the title attributes of their state, and background images kept
// per state and bar metrics like a button's, shown in the control's dump line.
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewDump.h"

namespace {

TEST(SegmentedControl, ASegmentIsTappedByItsTitleAndShowsItsStatesAttributes) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto segments = UISegmentedControl::initWithItems({"日", "周"});
    segments->setFrame(CGRectMake(10, 100, 200, 30));
    segments->setSelectedSegmentIndex(0);
    segments->setTitleTextAttributes({UIFont::boldSystemFontOfSize(14), UIColor::whiteColor()}, UIControlStateSelected);
    segments->setTitleTextAttributes({UIFont::boldSystemFontOfSize(13), UIColor::grayColor()}, UIControlStateNormal);
    window->addSubview(segments);
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    std::vector<int64_t> changes;
    segments->addEventHandler(
        [&](std::shared_ptr<UIControl> c) {
            changes.push_back(std::static_pointer_cast<UISegmentedControl>(c)->selectedSegmentIndex());
        },
        UIControlEventValueChanged);

    auto label = [&](const char* title) { return std::dynamic_pointer_cast<UILabel>(driver.findText(title)); };
    ASSERT_TRUE(label("周"));
    EXPECT_EQ(label("周")->font()->pointSize(), 13);
    ASSERT_TRUE(driver.tap("周").ok);
    ASSERT_TRUE(driver.tap("周").ok);  // the selected segment again: no change
    EXPECT_EQ(changes, (std::vector<int64_t>{1}));
    EXPECT_EQ(label("周")->font()->pointSize(), 14);
    EXPECT_EQ(label("日")->font()->pointSize(), 13);
    EXPECT_TRUE(platform::ui::sameColor(label("日")->textColor(), UIColor::grayColor()));
    ASSERT_TRUE(driver.tap("日").ok);
    EXPECT_EQ(changes, (std::vector<int64_t>{1, 0}));
}

TEST(SegmentedControl, BackgroundImagesAreKeptPerStateAndMetricsWithTheNormalOneAsFallback) {
    auto segments = UISegmentedControl::initWithItems({"A", "B"});
    segments->setFrame(CGRectMake(0, 0, 100, 30));
    EXPECT_FALSE(segments->backgroundImage(UIControlStateNormal, 0));
    auto plain = UIImage::imageNamed("segmented");
    auto pressed = UIImage::imageNamed("segmented_down");
    segments->setBackgroundImage(plain, UIControlStateNormal, 0);
    segments->setBackgroundImage(pressed, UIControlStateHighlighted, 0);
    EXPECT_EQ(segments->backgroundImage(UIControlStateHighlighted, 0), pressed);
    EXPECT_EQ(segments->backgroundImage(UIControlStateSelected, 0), plain);
    EXPECT_FALSE(segments->backgroundImage(UIControlStateNormal, 1)) << "another bar metrics has none";
    segments->layoutIfNeeded();
    EXPECT_EQ(platform::ui::dumpViewTree(segments),
              "UISegmentedControl {{0, 0}, {100, 30}} segments=[\"A\", \"B\"] selected=-1 background=segmented\n");
}

}  // namespace
