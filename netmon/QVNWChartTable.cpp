#include "netmon/QVNWChartTable.h"

#include "app/NetworkPageSupport.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"

std::shared_ptr<UITableView> QVNWChartTable::make(const std::shared_ptr<UIViewController>& page,
                                                  std::function<void()> pulled) {
    auto table = UITableView::initWithFrame(CGRectZero, UITableViewStyleGrouped);
    page->view()->addSubview(table);
    platform::makeConstraints(table, [&](platform::ConstraintMaker& make) {
        // 20 points above the page: into the room the grouped style leaves over its first section.
        make.edges().equalTo(page->view()).insets(UIEdgeInsetsMake(-20, 0, 0, 0));
    });
    table->setTableFooterView(std::make_shared<UIView>());
    table->showsVerticalScrollIndicator = false;
    table->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    table->separatorStyle = UITableViewCellSeparatorStyleNone;
    table->rowHeight = UITableViewAutomaticDimension;
    table->setDataSource(page);
    table->setDelegate(page);
    NetworkPage::addGreyRefreshHeader(table, std::move(pulled));
    return table;
}
