// Where the navigation bar puts a title view among its bar buttons: centred in the
// bar, moved clear of the items, or narrowed to the room between them.
#include <gtest/gtest.h>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace navigationbartitlelayouttest {

std::shared_ptr<UIBarButtonItem> itemOfWidth(double width) {
    return UIBarButtonItem::initWithCustomView(UIView::make<UIView>(CGRectMake(0, 0, width, 30)));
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
        auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        auto screen = std::make_shared<UIViewController>();
        auto stack = UINavigationController::initWithRootViewController(screen);
        window->setRootViewController(stack);
        window->makeKeyAndVisible();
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

}  // namespace navigationbartitlelayouttest
