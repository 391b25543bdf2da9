#include "netmon/QVNWTaskCardTable.h"

#include "app/UIColorExtension.h"
#include "netmon/QVNWTaskListCell.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/UIScreen.h"

double QVNWTaskCardTable::estimatedRowHeight() { return platform::ui::smallOrLarge(152.0, 160.5); }

std::shared_ptr<UITableView> QVNWTaskCardTable::make(const std::shared_ptr<NSObject>& owner, const char* cellIdentifier,
                                                     std::function<void()> pulled) {
    auto table = UITableView::initWithFrame(CGRectZero, UITableViewStylePlain);
    table->setDataSource(owner);
    table->setDelegate(owner);
    table->setTableFooterView(std::make_shared<UIView>());
    table->showsVerticalScrollIndicator = false;
    table->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    table->registerClass(QVNWTaskListCell::staticClass(), cellIdentifier);
    table->separatorStyle = UITableViewCellSeparatorStyleNone;
    table->rowHeight = UITableViewAutomaticDimension;
    table->estimatedRowHeight = estimatedRowHeight();
    auto header = platform::RefreshHeader::headerWithRefreshingBlock(std::move(pulled));
    auto grey = UIColor_Extension::colorFromHexCode("#7c8fa7");
    for (auto state : {platform::RefreshState::Idle, platform::RefreshState::Pulling, platform::RefreshState::Refreshing})
        header->setTextColor(grey, state);
    header->lastUpdatedTimeLabel()->setTextColor(grey);
    header->attachTo(table);
    return table;
}
