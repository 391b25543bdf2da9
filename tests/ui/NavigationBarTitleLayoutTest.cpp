// Where the navigation bar puts a title view among its bar buttons: centred in the
// bar, moved clear of the items, or narrowed to the room between them (and widened
// again when the room comes back); a text title too long for its room is cut with
// "…" inside it, clear of the back button, in the pixels and the dump.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Driver.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace navigationbartitlelayouttest {

std::shared_ptr<UIBarButtonItem> itemOfWidth(double width) {
    return UIBarButtonItem::initWithCustomView(UIView::make<UIView>(CGRectMake(0, 0, width, 30)));
}

// A navigation stack of `root` shown in a key window.
std::shared_ptr<UINavigationController> shownStack(std::shared_ptr<UIWindow>& window,
                                                   const std::shared_ptr<UIViewController>& root) {
    window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto stack = UINavigationController::initWithRootViewController(root);
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    return stack;
}

TEST(NavigationBarTitleLayout, TheTitleViewIsCentredMovedClearOfTheItemsOrNarrowedBetweenThem) {
    // On the 375-point bar, with 8 points from the edges and between neighbours:
    // a 60-point left item ends at 68 (room from 76), a 60-point right item starts at
    // 307 (room up to 299).
    const struct {
        const char* name;
        double left, right;  // item widths, 0: none
        double title;
        double x, width;
    } cases[] = {
        {"no items, centred", 0, 0, 100, 137.5, 100},
        {"no items, too wide for the margins", 0, 0, 400, 8, 359},
        {"right item, centred clear of it", 0, 60, 100, 137.5, 100},
        {"right item, moved left of it", 0, 60, 250, 49, 250},
        {"right item, too wide", 0, 60, 320, 8, 291},
        {"left item, moved right of it", 60, 0, 250, 76, 250},
        {"both items, centred between them", 60, 60, 200, 87.5, 200},
        {"both items, too wide", 60, 60, 320, 76, 223},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UIWindow> window;
        auto screen = std::make_shared<UIViewController>();
        auto stack = shownStack(window, screen);
        auto item = screen->navigationItem();
        if (c.left > 0) item->setLeftBarButtonItems({itemOfWidth(c.left)});
        if (c.right > 0) item->setRightBarButtonItems({itemOfWidth(c.right)});
        auto title = UIView::make<UIView>(CGRectMake(0, 0, c.title, 30));
        item->setTitleView(title);
        window->layoutIfNeeded();

        auto bar = stack->navigationBar();
        ASSERT_EQ(bar->bounds().size.width, 375);
        EXPECT_EQ(title->superview(), bar);
        EXPECT_DOUBLE_EQ(title->frame().origin.x, c.x);
        EXPECT_DOUBLE_EQ(title->frame().size.width, c.width);
        EXPECT_DOUBLE_EQ(title->frame().origin.y, 7);
        for (const auto& v : bar->subviews()) {
            if (v == title) continue;
            const bool clear = CGRectGetMaxX(v->frame()) <= title->frame().origin.x ||
                               v->frame().origin.x >= CGRectGetMaxX(title->frame());
            EXPECT_TRUE(clear) << "an item at x " << v->frame().origin.x << " overlaps the title view";
        }
    }
}

TEST(NavigationBarTitleLayout, ANarrowedTitleViewGetsItsOwnWidthBackWhenTheRoomComesBack) {
    // What happens between the narrowing beside a 60-point right item and that item's removal.
    using Step = std::function<void(UINavigationController&, UINavigationItem&, const std::shared_ptr<UIView>& title)>;
    const auto plainScreen = [] { return std::make_shared<UIViewController>(); };
    const struct {
        const char* name;
        Step between;
        double width;  // the title view's after the item goes
    } paths[] = {
        {"nothing", [](auto&, auto&, auto&) {}, 320},
        {"a push and a pop",
         [&](UINavigationController& stack, auto&, auto&) {
             stack.pushViewController(plainScreen(), false);
             stack.popViewControllerAnimated(false);
         },
         320},
        {"a push of a screen showing the same title view, and a pop",
         [&](UINavigationController& stack, auto&, const std::shared_ptr<UIView>& title) {
             auto other = plainScreen();
             other->navigationItem()->setTitleView(title);
             stack.pushViewController(other, false);
             stack.popViewControllerAnimated(false);
         },
         320},
        {"two pushes and a pop to the root",
         [&](UINavigationController& stack, auto&, auto&) {
             stack.pushViewController(plainScreen(), false);
             stack.pushViewController(plainScreen(), false);
             stack.popToRootViewControllerAnimated(false);
         },
         320},
        {"the stack set anew around the same root",
         [&](UINavigationController& stack, auto&, auto&) {
             auto root = stack.viewControllers().front();
             stack.setViewControllers({root, plainScreen()}, false);
             stack.setViewControllers({root}, false);
         },
         320},
        {"another title view set, then this one again",
         [](auto&, UINavigationItem& item, const std::shared_ptr<UIView>& title) {
             item.setTitleView(UIView::make<UIView>(CGRectMake(0, 0, 50, 30)));
             item.setTitleView(title);
         },
         320},
        {"the bar laid out wider and back",
         [](UINavigationController& stack, auto&, auto&) {
             for (double width : {667.0, 375.0}) {
                 stack.view()->setFrame(CGRectMake(0, 0, width, 667));
                 stack.view()->layoutIfNeeded();
                 EXPECT_EQ(stack.navigationBar()->bounds().size.width, width);
             }
         },
         320},
        {"its owner gives it 100 points while it is off the bar",
         [&](UINavigationController& stack, auto&, const std::shared_ptr<UIView>& title) {
             stack.pushViewController(plainScreen(), false);
             title->setFrame(CGRectMake(0, 0, 100, 30));
             stack.popViewControllerAnimated(false);
         },
         100},
        {"its owner gives it 250 points on the bar, then a push and a pop",
         [&](UINavigationController& stack, auto&, const std::shared_ptr<UIView>& title) {
             title->setFrame(CGRectMake(0, 0, 250, 30));
             stack.navigationBar()->setNeedsLayout();
             stack.navigationBar()->layoutIfNeeded();
             stack.pushViewController(plainScreen(), false);
             stack.popViewControllerAnimated(false);
         },
         250},
        {"its owner gives it 291 points on the bar, as wide as the bar made it",
         [](UINavigationController& stack, auto&, const std::shared_ptr<UIView>& title) {
             title->setFrame(CGRectMake(0, 0, 291, 30));
             stack.navigationBar()->setNeedsLayout();
             stack.navigationBar()->layoutIfNeeded();
         },
         291},
        {"its owner gives it 291 points while it is off the bar",
         [&](UINavigationController& stack, auto&, const std::shared_ptr<UIView>& title) {
             stack.pushViewController(plainScreen(), false);
             title->setFrame(CGRectMake(0, 0, 291, 30));
             stack.popViewControllerAnimated(false);
         },
         291},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        std::shared_ptr<UIWindow> window;
        auto screen = std::make_shared<UIViewController>();
        auto stack = shownStack(window, screen);
        auto item = screen->navigationItem();
        auto title = UIView::make<UIView>(CGRectMake(0, 0, 320, 30));
        item->setTitleView(title);
        item->setRightBarButtonItems({itemOfWidth(60)});
        window->layoutIfNeeded();
        ASSERT_DOUBLE_EQ(title->frame().size.width, 291) << "narrowed beside the item";

        path.between(*stack, *item, title);
        window->layoutIfNeeded();

        // The item goes (the bar lays its items out again, twice): the whole bar is room again.
        item->setRightBarButtonItems({});
        window->layoutIfNeeded();
        stack->navigationBar()->setNeedsLayout();
        window->layoutIfNeeded();
        EXPECT_EQ(title->superview(), stack->navigationBar());
        EXPECT_DOUBLE_EQ(title->frame().size.width, path.width);
        EXPECT_DOUBLE_EQ(title->frame().origin.x, (375 - path.width) / 2);

        // A width its owner gives it afterwards is its own.
        title->setFrame(CGRectMake(0, 0, 100, 30));
        stack->navigationBar()->setNeedsLayout();
        window->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(title->frame().size.width, 100);
        EXPECT_DOUBLE_EQ(title->frame().origin.x, 137.5);
    }
}

// Dark enough to be ink on the white bar, at (x, y) in the picture's pixels.
bool inkAt(const UIImage& picture, int x, int y) {
    const uint32_t p = picture.bitmap()->at(x, y);
    const int sum = static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff));
    return (p >> 24) > 128 && sum < 3 * 160;
}

// Calls `seen` with the x, in points, of each ink pixel of a picture drawn at scale 2.
template <class F>
void forEachInkX(const UIImage& picture, F seen) {
    for (int y = 0; y < picture.bitmap()->height; ++y) {
        for (int x = 0; x < picture.bitmap()->width; ++x) {
            if (inkAt(picture, x, y)) seen(x / 2.0);
        }
    }
}

// The text a dump line shows between its first two quotes.
std::string shownIn(const std::string& dump) {
    const size_t open = dump.find('"');
    const size_t close = dump.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? "" : dump.substr(open + 1, close - open - 1);
}

// A task screen titled `name`, with a blank right item `rightWidth` points wide, pushed
// over a list titled "任务列表" on a white bar; its back button and title as the bar shows them.
struct TaskBar {
    TaskBar(const std::string& name, double rightWidth) {
        auto list = std::make_shared<UIViewController>();
        list->setTitle("任务列表");
        auto stack = shownStack(window, list);
        task = std::make_shared<UIViewController>();
        task->setTitle(name);
        task->navigationItem()->setRightBarButtonItems({itemOfWidth(rightWidth)});
        stack->pushViewController(task, false);
        bar = stack->navigationBar();
        bar->setBackgroundColor(UIColor::whiteColor());
        window->layoutIfNeeded();
        for (const auto& v : bar->subviews()) {
            auto text = std::dynamic_pointer_cast<platform::ui::TapTextView>(v);
            if (text && text->text() == name) title = text;
            if (text && text->text() == "< 任务列表") back = text;
        }
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> task;
    std::shared_ptr<UINavigationBar> bar;
    std::shared_ptr<platform::ui::TapTextView> back, title;
};

TEST(NavigationBarTitleLayout, ATextTitleTooLongForItsRoomIsCutAtItsTailInsideItsFrame) {
    const std::string name = "首页-完整版本监测任务（北京上海广州三地）";
    TaskBar taskBar(name, 60);
    auto task = taskBar.task;
    auto bar = taskBar.bar;
    auto back = taskBar.back, title = taskBar.title;
    ASSERT_TRUE(title && back);
    const CGRect room = title->frame();
    ASSERT_LT(room.size.width, title->sizeThatFits({}).width) << "the bar narrowed it";
    ASSERT_GE(room.origin.x, CGRectGetMaxX(back->frame()));

    const std::string shown = shownIn(title->dumpDetails());
    ASSERT_GT(shown.size(), std::string("…").size());
    EXPECT_EQ(shown.substr(shown.size() - std::string("…").size()), "…") << shown;
    EXPECT_EQ(name.rfind(shown.substr(0, shown.size() - std::string("…").size()), 0), 0u) << "the text's start";
    EXPECT_LE(platform::ui::textWidth(shown, *title->font), room.size.width);
    EXPECT_EQ(platform::ui::Driver::textOf(title), name) << "the driver still reads the whole title";

    // The pixels: the title's ink lies in its frame; between the back button and the
    // title, and left of the back button, the bar is bare.
    auto picture = platform::renderView(*bar, 2);
    ASSERT_NE(picture, nullptr);
    int titleInk = 0, strayInk = 0;
    forEachInkX(*picture, [&](double pt) {
        if (pt >= room.origin.x && pt < CGRectGetMaxX(room)) ++titleInk;
        const bool beforeBack = pt < back->frame().origin.x;
        const bool betweenBackAndTitle = pt >= CGRectGetMaxX(back->frame()) + 1 && pt < room.origin.x - 1;
        if (beforeBack || betweenBackAndTitle) ++strayInk;
    });
    EXPECT_GT(titleInk, 100);
    EXPECT_EQ(strayInk, 0) << "ink outside the title's frame, over the back button's side of the bar";

    // Room enough again, the title shows whole.
    task->navigationItem()->setRightBarButtonItems({});
    task->setTitle("任务详情");
    taskBar.window->layoutIfNeeded();
    for (const auto& v : bar->subviews()) {
        if (auto text = std::dynamic_pointer_cast<platform::ui::TapTextView>(v); text && text->text() == "任务详情") {
            EXPECT_EQ(shownIn(text->dumpDetails()), "任务详情");
        }
    }
}

TEST(NavigationBarTitleLayout, ATextTitleWithNoRoomBetweenTheItemsDrawsNothing) {
    const std::string name = "首页-完整版本监测任务";
    // A blank item wide enough to leave the title no room beside the back button.
    TaskBar taskBar(name, 270);
    auto bar = taskBar.bar;
    auto back = taskBar.back, title = taskBar.title;
    ASSERT_TRUE(title && back);
    ASSERT_EQ(title->frame().size.width, 0) << "laid out with no room";
    EXPECT_EQ(shownIn(title->dumpDetails()), "");
    EXPECT_EQ(platform::ui::Driver::textOf(title), name) << "the driver still reads the whole title";

    // The only ink on the bar is the back button's.
    auto picture = platform::renderView(*bar, 2);
    ASSERT_NE(picture, nullptr);
    int backInk = 0, strayInk = 0;
    forEachInkX(*picture, [&](double pt) {
        ++(pt >= back->frame().origin.x && pt < CGRectGetMaxX(back->frame()) ? backInk : strayInk);
    });
    EXPECT_GT(backInk, 50);
    EXPECT_EQ(strayInk, 0) << "title ink over the bar's items";

    // A text view no one has given a frame yet shows its text whole.
    platform::ui::TapTextView unplaced;
    unplaced.font = UIFont::systemFontOfSize(17);
    unplaced.setText("任务");
    EXPECT_EQ(unplaced.displayedText(), "任务");
}

}  // namespace navigationbartitlelayouttest
