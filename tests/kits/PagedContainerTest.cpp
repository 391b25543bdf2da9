/*
 * Drives a paged container through swipes, title taps and direct selection, and checks which pages
 * it makes and what appearance calls they receive. Pages are given as class names and built on
 * demand; their constructors bump gMade, while their life-cycle calls go into a log shared by all
 * screens. takeLog() returns that log and empties it, so each comparison covers just the steps
 * since the previous call. The second test counts drawings of the menu titles instead.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/PagedContainerController.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ScreenLog.h"

using uitest::LoggingScreen;
using uitest::takeLog;
using Log = std::vector<std::string>;

namespace {
// Pages made by class name alone: each names itself after its class on creation.
int gMade = 0;
// The name set in the constructor prefixes this page's log lines, as in "One.load", and the
// counter tells a newly made page from a reused one.
class PageOne : public LoggingScreen {
    QV_OBJECT(PageOne)
public:
    PageOne() { name = "One", ++gMade; }
};
class PageTwo : public LoggingScreen {
    QV_OBJECT(PageTwo)
public:
    PageTwo() { name = "Two", ++gMade; }
};
}  // namespace

// Registration lets the container find a class from its string. "NoSuchPage" in the first test has
// no such entry.
QV_REGISTER_CLASS(PageOne, LoggingScreen)
QV_REGISTER_CLASS(PageTwo, LoggingScreen)

TEST(PagedContainer, MakesPagesLazilyByClassNameAndForwardsAppearanceToThePageInView) {
    gMade = 0;
    takeLog();  // what screens of earlier tests logged
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto pages = std::make_shared<PagedContainerController>();
    pages->viewControllerClasses = {"PageOne", "PageTwo", "NoSuchPage"};
    pages->titles = {"情报汇总", "错误", "网络请求"};
    pages->menuViewStyle = 1;
    pages->menuHeight = 35;
    std::vector<int64_t> entered;
    // The observer listens to this container alone and writes into a local vector by reference, so
    // it must be removed before the test returns.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        PagedContainerDidEnterPageNotification, pages, nullptr,
        [&](const NSNotification& n) { entered.push_back(*n.userInfo().at("index").integerValue()); });
    EXPECT_EQ(gMade, 0) << "nothing is made before the view loads";

    window->setRootViewController(pages);
    window->makeKeyAndVisible();
    EXPECT_EQ(gMade, 1);
    EXPECT_FALSE(pages->page(1));
    // The page is attached to its parent before its view loads, and the appearance calls come
    // last.
    EXPECT_EQ(takeLog(), (Log{"One.willMoveIn", "One.didMoveIn", "One.load", "One.willAppear", "One.didAppear"}));
    // The page starts at 35, right below the menu, whose height was set to 35 above.
    EXPECT_EQ(pages->currentViewController()->view()->frame().origin.y, 35);

    platform::ui::swipe(pages->currentViewController()->view(), UISwipeGestureRecognizerDirectionLeft);
    EXPECT_EQ(pages->selectedIndex(), 1u);
    // The new page is attached and loaded before the old one hears anything. Then both "will"
    // calls come before both "did" calls, with the leaving page first each time.
    EXPECT_EQ(takeLog(), (Log{"Two.willMoveIn", "Two.didMoveIn", "Two.load", "One.willDisappear", "Two.willAppear",
                              "One.didDisappear", "Two.didAppear"}));

    // Back by a title tap: the first page is reused, not made again.
    platform::ui::tap(pages->menuItemView(0));
    EXPECT_EQ(gMade, 2);
    EXPECT_EQ(takeLog(), (Log{"Two.willDisappear", "One.willAppear", "Two.didDisappear", "One.didAppear"}));
    // A class that does not exist makes no page and moves nowhere.
    pages->setSelectedIndex(2);
    EXPECT_EQ(pages->selectedIndex(), 0u);
    // One entry per page reached: 0 at first display, 1 by the swipe, 0 by the title tap. The
    // failed move to 2 posts nothing.
    EXPECT_EQ(entered, (std::vector<int64_t>{0, 1, 0}));

    window->setHidden(true);
    EXPECT_EQ(takeLog(), (Log{"One.willDisappear", "One.didDisappear"})) << "a page out of view hears nothing";
    NSNotificationCenter::defaultCenter()->removeObserver(token);
}

TEST(PagedContainer, TheMenuTitlesAreDrawnAgainInTheirNewLookWhenThePageChanges) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto pages = std::make_shared<PagedContainerController>();
    pages->viewControllerClasses = {"PageOne", "PageTwo"};
    pages->titles = {"情报汇总", "地域"};
    pages->titleColorNormal = UIColor::grayColor();
    pages->titleColorSelected = UIColor::whiteColor();
    window->setRootViewController(pages);
    window->makeKeyAndVisible();
    takeLog();
    auto first = pages->menuItemView(0), second = pages->menuItemView(1);
    // Both titles are drawn once before counting, so a drawing still pending from setup is not
    // mistaken for one caused by the tap.
    first->displayIfNeeded();
    second->displayIfNeeded();
    const int firstDrawn = first->drawCount(), secondDrawn = second->drawCount();

    platform::ui::tap(second);
    ASSERT_EQ(pages->selectedIndex(), 1u);
    first->displayIfNeeded();
    second->displayIfNeeded();
    // A drawing kept from before would still show the first title as the selected one.
    EXPECT_EQ(first->drawCount(), firstDrawn + 1);
    // Exactly one more drawing each: the old title loses the selected colour and the new one gains
    // it.
    EXPECT_EQ(second->drawCount(), secondDrawn + 1);
    // Empties the shared log so these pages' calls do not reach a later test.
    takeLog();
}
