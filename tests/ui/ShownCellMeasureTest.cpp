#include <gtest/gtest.h>

#include "platform/ui/Layout.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"

namespace showncellmeasure {

// A data source that answers the cell the table shows at a row, making a new
// one only for a row not shown, as the alarm lists do; rows size themselves.
class ShownFirstSource : public NSObject {
    QV_OBJECT(ShownFirstSource)
public:
    int64_t rowCount(std::shared_ptr<UITableView>, int64_t) { return 5; }
    std::shared_ptr<UITableViewCell> cell(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
        auto shown = table->cellForRowAtIndexPath(path);
        if (shown) return shown;
        auto made = UITableViewCell::initWithStyle<UITableViewCell>(UITableViewCellStyleDefault, "row");
        auto label = made->textLabel();
        label->setFont(UIFont::systemFontOfSize(10));
        label->setText("row " + std::to_string(path->row()));
        platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
            make.edges().equalTo(made->contentView()).insets(UIEdgeInsetsMake(5, 5, 5, 5));
        });
        return made;
    }
};

}  // namespace showncellmeasure

QV_REGISTER_CLASS_AS(showncellmeasure::ShownFirstSource, "ShownFirstSource", NSObject,
                  QV_METHOD("tableView:numberOfRowsInSection:", rowCount),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cell))

TEST(ShownCellMeasure, ACellAnsweredForMeasuringWhileShownStaysInTheTable) {
    auto source = std::make_shared<showncellmeasure::ShownFirstSource>();
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 480), UITableViewStylePlain);
    table->rowHeight = UITableViewAutomaticDimension;
    table->setDataSource(source);
    table->layoutIfNeeded();
    auto first = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().size.height, 22);  // 12 of text, 5 above and below

    // New geometry without a reload: the rows are measured again on the cells shown.
    table->setTableFooterView(UIView::initWithFrame(CGRectMake(0, 0, 320, 10)));
    table->layoutIfNeeded();
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)), first);
    EXPECT_EQ(first->superview(), table);
    EXPECT_EQ(first->frame(), CGRectMake(0, 0, 320, 22));
    EXPECT_EQ(table->visibleCells().size(), 5u);
}
