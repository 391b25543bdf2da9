#include "appmon/ListScreens.h"

#include "app/Common.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "appmon/AppListCardLook.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIViewController.h"

namespace ListScreens {

void handle(UIViewController* screen, const std::optional<NSError>& error, int64_t status,
            const std::function<void()>& shown, const std::function<void()>& expired,
            const std::shared_ptr<UITableView>& pulled) {
    if (!QuvarelTool::isLogin()) {
        // The screen is gone with the session.
    } else if (error) {
        if (error->code() != NSURLErrorCancelled) Common::showErrorMsg(screen, error->localizedDescription());
    } else if (status == 200) {
        shown();
    } else if (status == -1) {
        expired();
    } else {
        Common::showErrorMsg(screen, QVErrorText::requestFailed);
    }
    if (!pulled) return;
    if (auto header = platform::RefreshHeader::of(pulled)) header->endRefreshing();
}

void refreshToken(std::function<void()> fetchAgain) {
    QuvarelTool::getTokenFromNetCompleteHandle([fetchAgain = std::move(fetchAgain)](const std::optional<NSError>&) {
        if (fetchAgain && QuvarelTool::isLogin()) fetchAgain();
    });
}

std::shared_ptr<UITableView> addCardTable(UIViewController& screen) {
    auto root = screen.view();
    auto table = UITableView::initWithFrame(root->bounds(), UITableViewStylePlain);
    table->setDataSource(screen.self());
    table->setDelegate(screen.self());
    table->setTableFooterView(UIView::initWithFrame(CGRectZero));
    table->showsVerticalScrollIndicator = false;
    table->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    table->separatorStyle = UITableViewCellSeparatorStyleNone;
    table->rowHeight = UITableViewAutomaticDimension;
    root->addSubview(table);
    platform::makeConstraints(table, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.bottom().equalTo(root);
        make.top().equalTo(root).offset(AppListCardLook::sized(7, 12));
    });
    return table;
}

std::shared_ptr<UIView> cardGap() {
    auto gap = std::make_shared<UIView>();
    gap->setBackgroundColor(UIColor::clearColor());
    return gap;
}

void addRefreshHeader(const std::shared_ptr<UITableView>& table, std::function<void()> refresh) {
    auto header = platform::RefreshHeader::headerWithRefreshingBlock(std::move(refresh));
    auto grey = UIColor_Extension::colorFromHexCode("#7c8fa7");
    using platform::RefreshState;
    for (auto state : {RefreshState::Idle, RefreshState::Pulling, RefreshState::Refreshing, RefreshState::NoMoreData}) {
        header->setTextColor(grey, state);
    }
    header->stateLabel()->setTextColor(grey);
    header->lastUpdatedTimeLabel()->setTextColor(grey);
    header->attachTo(table);
}

}  // namespace ListScreens
