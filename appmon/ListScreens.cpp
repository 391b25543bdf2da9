#include "appmon/ListScreens.h"

#include "app/Common.h"
#include "app/NetworkPageSupport.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "appmon/AppListCardLook.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"

using platform::ui::smallOrLarge;

namespace ListScreens {

std::shared_ptr<ListFetch> ListFetch::forScreen(UIViewController& screen, std::shared_ptr<UITableView> table,
                                                List list) {
    auto fetch = std::make_shared<ListFetch>();
    fetch->screen_ = screen.self();
    fetch->table_ = std::move(table);
    fetch->list_ = std::move(list);
    return fetch;
}

void ListFetch::fetch(Load load) {
    std::weak_ptr<ListFetch> weak = weak_from_this();
    list_.send([weak, load](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) me->arrived(load, error);
    });
}

void ListFetch::arrived(Load load, const std::optional<NSError>& error) {
    auto screen = std::static_pointer_cast<UIViewController>(screen_.lock());
    if (!screen || !QuvarelTool::isLogin()) {
        // The screen is gone with the session.
    } else if (error) {
        if (error->code() != NSURLErrorCancelled) Common::showErrorMsg(screen.get(), error->localizedDescription());
    } else if (const int64_t status = list_.status(); status == 200) {
        list_.shown();
    } else if (status == -1) {
        tokenExpired(load);
    } else {
        Common::showErrorMsg(screen.get(), QVErrorText::requestFailed);
    }
    if (load != Load::Pull) return;
    if (auto header = platform::RefreshHeader::of(table_)) header->endRefreshing();
}

void ListFetch::tokenExpired(Load load) {
    std::weak_ptr<ListFetch> weak = weak_from_this();
    const bool again = load == list_.fetchesAgainAfterRefresh;
    QuvarelTool::getTokenFromNetCompleteHandle([weak, again](const std::optional<NSError>&) {
        auto me = weak.lock();
        if (me && again && QuvarelTool::isLogin()) me->fetch(Load::AfterTokenRefresh);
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
        make.top().equalTo(root).offset(smallOrLarge(7, 12));
    });
    return table;
}

std::shared_ptr<UIView> cardGap() {
    auto gap = std::make_shared<UIView>();
    gap->setBackgroundColor(UIColor::clearColor());
    return gap;
}

void addRefreshHeader(const std::shared_ptr<UITableView>& table, std::function<void()> refresh) {
    NetworkPage::addGreyRefreshHeader(table, std::move(refresh));
}

}  // namespace ListScreens
