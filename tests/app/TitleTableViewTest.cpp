// The title drop-down when its titles change under it.
#include <gtest/gtest.h>

#include "app/TitleTableView.h"
#include "platform/ui/UIView.h"

TEST(TitleTableView, TitlesThatShrinkBeforeAReloadLeaveTheirRowsEmpty) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 375, 300));
    auto table = TitleTableView::init();
    table->setFrame(CGRectMake(0, 0, 375, 88));  // two rows on screen
    root->addSubview(table);
    auto title = [&](int64_t row) {
        auto cell = std::dynamic_pointer_cast<TitleTableViewCell>(
            table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
        return cell ? cell->titleLabel()->text() : std::string("(no cell)");
    };
    EXPECT_EQ(title(1), "吞吐率");

    // Growing the table shows rows 2 and 3, which the shorter list no longer has.
    table->setTitleArray({"响应时间"});
    table->setFrame(CGRectMake(0, 0, 375, 176));
    EXPECT_EQ(title(3), "");

    table->reloadData();
    EXPECT_EQ(title(0), "响应时间");
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
}
