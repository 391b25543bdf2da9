/*
 * Drives a refresh header and footer on a scroll view with simulated pulls, and checks when their
 * blocks run and what they show. A pull that goes far enough starts a refresh, which lasts until
 * the test ends it, because the blocks only count calls. During that time the header widens the
 * list's top inset to stay in view, and ending the refresh takes the inset back to 0. The footer
 * has a further state, no more data, that ignores pulls until it is reset.
 */
#include "platform/kits/PullToRefresh.h"

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/ViewDump.h"

using platform::RefreshFooter;
using platform::RefreshHeader;
using platform::RefreshState;

namespace {

// Both blocks capture this, so an instance must stay where it was built; a copy's blocks would
// still count into the original.
struct ListWithRefresh {
    std::shared_ptr<UIScrollView> list = UIView::make<UIScrollView>(CGRectMake(0, 0, 320, 400));
    std::shared_ptr<RefreshHeader> header;
    std::shared_ptr<RefreshFooter> footer;
    int refreshes = 0;
    int loads = 0;
    ListWithRefresh() {
        // The content is taller than the 400 point frame, so the list really scrolls, and its end
        // at 1000 is where the footer is placed.
        list->setContentSize({320, 1000});
        header = RefreshHeader::headerWithRefreshingBlock([this] { ++refreshes; });
        header->attachTo(list);
        footer = RefreshFooter::footerWithRefreshingBlock([this] { ++loads; });
        footer->attachTo(list);
    }
};

}  // namespace

TEST(PullToRefresh, APullPastTheHeaderTriggersOnceAndShowsEachStateText) {
    // The clock counts milliseconds: 1,500,000,000 s is 9600 s past midnight UTC, or 02:40, and
    // Shanghai is eight hours ahead. The last-updated text expected below depends on both
    // arguments.
    platform::ScopedManualClock clock(1'500'000'000'000, "Asia/Shanghai");  // 10:40 in Shanghai
    ListWithRefresh s;
    // Colour parts run from 0 to 1, hence the division by 255; the hex string checked later must
    // give the same bytes back.
    auto grey = UIColor::colorWithRed(0x7c / 255.0, 0x8f / 255.0, 0xa7 / 255.0, 1);
    s.header->stateLabel()->setTextColor(grey);
    s.header->lastUpdatedTimeLabel()->setTextColor(grey);
    // Placed at minus its own height, the header sits just above the content and is out of sight
    // at rest.
    EXPECT_EQ(s.header->frame(), CGRectMake(0, -54, 320, 54));
    EXPECT_EQ(s.header->stateLabel()->text(), "下拉刷新");

    // 30 stays short of the header's 54 points and the list springs back to 0, while the 80 below
    // goes past it.
    platform::ui::pull(s.list, 30);  // not far enough
    EXPECT_EQ(s.refreshes, 0);
    EXPECT_EQ(s.list->contentOffset().y, 0);

    platform::ui::pull(s.list, 80);
    EXPECT_EQ(s.refreshes, 1);
    EXPECT_TRUE(s.header->isRefreshing());
    EXPECT_EQ(s.header->stateLabel()->text(), "正在刷新...");
    EXPECT_EQ(s.list->contentInset().top, 54);  // the header stays in view while refreshing
    EXPECT_EQ(s.list->contentOffset().y, -54);
    platform::ui::pull(s.list, 80);  // pulling again while refreshing does not start another
    s.header->beginRefreshing();
    EXPECT_EQ(s.refreshes, 1);

    s.header->endRefreshing();
    EXPECT_EQ(s.header->state(), RefreshState::Idle);
    EXPECT_EQ(s.list->contentInset().top, 0);
    EXPECT_EQ(s.list->contentOffset().y, 0);
    EXPECT_EQ(s.header->lastUpdatedTimeLabel()->text(), "上次更新：10:40");
    EXPECT_EQ(s.header->stateLabel()->textColor()->hexString(), "#7c8fa7ff");
    // Ending the refresh makes the header ready again, so the same pull now counts a second time.
    platform::ui::pull(s.list, 80);
    EXPECT_EQ(s.refreshes, 2);
}

TEST(PullToRefresh, FooterLoadsOnAPullPastTheEndUntilThereIsNoMoreData) {
    ListWithRefresh s;
    s.footer->setTextColor(UIColor::redColor(), RefreshState::NoMoreData);
    EXPECT_EQ(s.footer->frame(), CGRectMake(0, 1000, 320, 44));
    // As with the header, 20 is less than the footer's 44 points and loads nothing, while 60 is
    // enough.
    platform::ui::pullUp(s.list, 20);
    EXPECT_EQ(s.loads, 0);
    platform::ui::pullUp(s.list, 60);
    EXPECT_EQ(s.loads, 1);
    EXPECT_EQ(s.footer->stateLabel()->text(), "正在加载...");
    s.footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(s.footer->stateLabel()->text(), "没有更多数据");
    EXPECT_EQ(s.footer->stateLabel()->textColor()->hexString(), "#ff0000ff");
    platform::ui::pullUp(s.list, 60);
    EXPECT_EQ(s.loads, 1);
    s.footer->resetNoMoreData();
    // The footer follows the end of the content, so its frame moves from 1000 to 1200 as soon as
    // the size changes.
    s.list->setContentSize({320, 1200});
    EXPECT_EQ(s.footer->frame().origin.y, 1200);
    // The footer was reset above, so being hidden is the only thing that keeps this pull from
    // loading; once shown again, the same pull does.
    s.footer->setHidden(true);
    platform::ui::pullUp(s.list, 60);
    EXPECT_EQ(s.loads, 1);
    s.footer->setHidden(false);
    platform::ui::pullUp(s.list, 60);
    EXPECT_EQ(s.loads, 2);
    s.footer->endRefreshing();
    EXPECT_EQ(s.list->contentInset().bottom, 0);
    EXPECT_EQ(RefreshFooter::of(s.list), s.footer);
    EXPECT_EQ(RefreshHeader::of(s.list), s.header);
}
