#include "alarms/NetworkAlarmPages.h"

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "platform/kits/PullToRefresh.h"

namespace NetworkAlarmPages {

namespace {
constexpr double kListRadius = 3;
constexpr double kEstimatedRowHeight = 100;
}  // namespace

std::shared_ptr<UIColor> greyText() { return UIColor_Extension::colorFromHexCode("#7c8fa7"); }

std::shared_ptr<UITableView> makeTable(UITableViewStyle style, const std::shared_ptr<NSObject>& owner) {
    auto table = UITableView::initWithFrame(CGRectZero, style);
    table->setBackgroundColor(UIColor::clearColor());
    table->showsVerticalScrollIndicator = false;
    table->separatorStyle = UITableViewCellSeparatorStyleNone;
    table->layer()->cornerRadius = kListRadius;
    table->setClipsToBounds(true);
    table->rowHeight = UITableViewAutomaticDimension;
    table->estimatedRowHeight = kEstimatedRowHeight;
    auto footer = std::make_shared<UIView>();
    footer->layer()->cornerRadius = kListRadius;
    footer->setClipsToBounds(true);
    table->setTableFooterView(footer);
    table->setDelegate(owner);
    table->setDataSource(owner);
    return table;
}

void addRefreshHeader(const std::shared_ptr<UITableView>& table, std::function<void()> refresh) {
    auto header = platform::RefreshHeader::headerWithRefreshingBlock(std::move(refresh));
    for (auto state : {platform::RefreshState::Idle, platform::RefreshState::Pulling, platform::RefreshState::Refreshing}) {
        header->setTextColor(greyText(), state);
    }
    header->lastUpdatedTimeLabel()->setTextColor(greyText());
    header->attachTo(table);
}

void renewKeyThen(std::function<void()> again) {
    QuvarelTool::getAuthKeyFromNetCompleteHandle([again = std::move(again)](const std::optional<NSError>& error) {
        if (!error && QuvarelTool::isLogin() && again) again();
    });
}

}  // namespace NetworkAlarmPages
