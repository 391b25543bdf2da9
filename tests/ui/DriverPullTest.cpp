// The driver's pulls through its script commands: "pull" drags the frontmost
// scroll view down past its top, "pull up" past the end of its content.
#include <gtest/gtest.h>

#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

TEST(DriverPull, PullRefreshesThroughTheHeaderAndPullUpLoadsThroughTheFooter) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    // Both scroll views have the same frame, so the order they are added in decides which is
    // frontmost: `front` goes in last and covers `back`.
    auto back = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 400));
    auto front = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 400));
    int backPulls = 0, refreshes = 0, loads = 0;
    auto backHeader = platform::RefreshHeader::headerWithRefreshingBlock([&] { ++backPulls; });
    backHeader->attachTo(back);
    auto header = platform::RefreshHeader::headerWithRefreshingBlock([&] { ++refreshes; });
    header->attachTo(front);
    auto footer = platform::RefreshFooter::footerWithRefreshingBlock([&] { ++loads; });
    footer->attachTo(front);
    // 900 points of content in a 400 point frame leaves 500 to scroll, so "pull up" has to go
    // beyond offset 500 to reach the footer.
    front->setContentSize({320, 900});
    window->addSubview(back);
    window->addSubview(front);
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);

    ASSERT_TRUE(driver.run("pull up").ok);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(refreshes, 0);
    // Ends the load the first pull began, so the header is pulled with no footer load still
    // running.
    footer->endRefreshing();

    ASSERT_TRUE(driver.run("pull").ok);
    EXPECT_EQ(refreshes, 1);
    // Still 1 from the first command: pulling down must not load again.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(backPulls, 0) << "only the frontmost scroll view is pulled";

    auto wrong = driver.run("pull sideways");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.message, "pull | pull up");
}
