// Tables whose rows size themselves from their cells, filled the way list screens
// fill them (the cell the table shows at the row, else a new one): measuring
// leaves shown cells in place, the reuse pool stays small, and a table taken out
// of its window asks for no cells until it is back.
#include "platform/ui/UITableView.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Layout.h"
#include "platform/ui/UIWindow.h"

namespace selfsizing {

// Counts the cells alive, so that a test sees what the table keeps.
class SizedCell : public UITableViewCell {
    QV_OBJECT(SizedCell)
public:
    static inline int alive = 0;
    SizedCell() { ++alive; }
    ~SizedCell() override { --alive; }

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string identifier) override {
        UITableViewCell::initWithStyleImpl(style, identifier);
        auto label = textLabel();
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(10));
        platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
            make.edges().equalTo(contentView()).insets(UIEdgeInsetsMake(10, 5, 10, 5));
        });
        return self();
    }
};

class ShownOrNewSource : public NSObject {
    QV_OBJECT(ShownOrNewSource)
public:
    int64_t rows = 20;
    int cellRequests = 0;
    int64_t rowCount(std::shared_ptr<UITableView>, int64_t) { return rows; }
    std::shared_ptr<UITableViewCell> cell(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
        ++cellRequests;
        auto c = table->cellForRowAtIndexPath(path);
        if (!c) c = UITableViewCell::initWithStyle<SizedCell>(UITableViewCellStyleDefault, "sized");
        c->textLabel()->setText("row " + std::to_string(path->row()));
        return c;
    }
};

struct SizedList {
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<UIView> screen = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<UITableView> table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 300), UITableViewStylePlain);
    std::shared_ptr<ShownOrNewSource> source = std::make_shared<ShownOrNewSource>();
    SizedList() {
        window->addSubview(screen);
        screen->addSubview(table);
        table->rowHeight = UITableViewAutomaticDimension;
        table->estimatedRowHeight = 50;
        table->registerClass(SizedCell::staticClass(), "sized");
        table->setDataSource(source);
        table->setDelegate(source);
        table->layoutIfNeeded();
    }
};

}  // namespace selfsizing

QV_REGISTER_CLASS(selfsizing::SizedCell, UITableViewCell)
QV_REGISTER_CLASS(selfsizing::ShownOrNewSource, NSObject,
                  QV_METHOD("tableView:numberOfRowsInSection:", rowCount),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cell))

using selfsizing::SizedCell;
using selfsizing::SizedList;

TEST(SelfSizingTable, ShownCellsStayInPlaceWhenTheRowsAreMeasuredAgain) {
    SizedList s;
    auto shown = s.table->visibleCells();
    ASSERT_EQ(shown.size(), 10u);  // rows of 10 + 12 + 10 points: 300 / 32, rounded up

    // A new header makes the table measure every row again; the source hands
    // back the cells it shows.
    s.table->setTableHeaderView(UIView::initWithFrame(CGRectMake(0, 0, 320, 40)));
    s.table->layoutIfNeeded();

    auto after = s.table->visibleCells();
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        auto path = s.table->indexPathForCell(after[i]);
        ASSERT_TRUE(path);
        EXPECT_EQ(after[i]->superview(), s.table);
        EXPECT_EQ(after[i]->frame(), s.table->rectForRowAtIndexPath(path));
    }
    EXPECT_EQ(after.front(), shown.front());
    // No shown cell waits in the pool to be handed out a second time.
    for (int i = 0; i < 5; ++i) {
        auto spare = s.table->dequeueReusableCellWithIdentifier("sized");
        for (const auto& cell : after) EXPECT_NE(spare, cell);
    }
}

TEST(SelfSizingTable, ScrollingFiveHundredRowsEndToEndKeepsOnlyTheShownCellsAndAFewSpares) {
    const int before = SizedCell::alive;
    {
        SizedList s;
        s.source->rows = 500;
        s.table->reloadData();
        s.table->layoutIfNeeded();
        const double end = s.table->contentSize().height - s.table->frame().size.height;
        for (double y = 0; y <= end; y += 90) {
            s.table->setContentOffset({0, y});
            s.table->layoutIfNeeded();
        }
        for (double y = end; y >= 0; y -= 250) {
            s.table->setContentOffset({0, y});
            s.table->layoutIfNeeded();
        }
        const size_t shown = s.table->visibleCells().size();
        // A few spares at most: no more than the rows a scroll step can uncover.
        EXPECT_LE(s.table->pooledCellCount(), shown + 4);
        EXPECT_EQ(static_cast<size_t>(SizedCell::alive - before), shown + s.table->pooledCellCount());
    }
    EXPECT_EQ(SizedCell::alive, before);
}

TEST(SelfSizingTable, ATableTakenOutOfItsWindowFillsNoRowsUntilItIsBack) {
    SizedList s;
    ASSERT_FALSE(s.table->visibleCells().empty());
    s.screen->removeFromSuperview();
    const int asked = s.source->cellRequests;

    s.source->rows = 3;
    s.table->reloadData();
    EXPECT_EQ(s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)), nullptr);
    EXPECT_TRUE(s.table->visibleCells().empty());
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(s.source->cellRequests, asked);

    s.window->addSubview(s.screen);
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.table->visibleCells().size(), 3u);
    EXPECT_EQ(s.table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)), CGRectMake(0, 32, 320, 32));
}

TEST(SelfSizingTable, ATableBackInItsWindowWithNoChangeAsksForNoCellAndKeepsWhatItsCellsShow) {
    SizedList s;
    auto first = s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(first);
    // A screen changes a shown cell in place (a mark hidden on a tap), then another covers it.
    first->textLabel()->setText("read");
    s.screen->removeFromSuperview();
    s.window->layoutIfNeeded();
    const int asked = s.source->cellRequests;
    s.window->addSubview(s.screen);
    s.window->layoutIfNeeded();
    EXPECT_EQ(s.source->cellRequests, asked);
    EXPECT_EQ(s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)), first);
    EXPECT_EQ(first->textLabel()->text(), "read");
}

TEST(SelfSizingTable, AFreeStandingTableStillLaysOutItsRows) {
    auto source = std::make_shared<selfsizing::ShownOrNewSource>();
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 100), UITableViewStylePlain);
    table->rowHeight = UITableViewAutomaticDimension;
    table->setDataSource(source);
    EXPECT_EQ(table->visibleCells().size(), 4u);
}
