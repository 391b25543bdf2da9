// Loads tag themselves (loads_): only the newest load's completion hides the
// overlay and shows its reply, and the view models apply only their newest
// reply's rows. Everything runs on the main thread.
#include "netmon/QVNWCardListPage.h"

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/PromptView.h"
#include "app/QVErrorTexts.h"
#include "app/UIColorExtension.h"
#include "netmon/QVNWReplyStatus.h"
#include "netmon/QVNWTaskCardTable.h"
#include "netmon/QVNWTaskListCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/ui/Layout.h"

QV_REGISTER_CLASS(QVNWCardListPage, UIViewController,
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow))

namespace {

constexpr const char* kBackground = "#1d2e42";

}  // namespace

QVNWCardListPage::~QVNWCardListPage() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// --- life cycle ---------------------------------------------------------------------------------

void QVNWCardListPage::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode(kBackground));
    edgesForExtendedLayout = UIRectEdgeNone;
}

void QVNWCardListPage::startListing(const std::string& periodLabel) {
    gate_.start(periodLabel);
    watchHandOffs();
    auto table = tableView();
    view()->addSubview(table);
    platform::makeConstraints(table, [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    getDataFromNet();
}

void QVNWCardListPage::watchHandOffs() {
    std::weak_ptr<QVNWCardListPage> weak = std::static_pointer_cast<QVNWCardListPage>(self());
    auto center = NSNotificationCenter::defaultCenter();
    const HandOffs names = handOffs();
    center->addObserver(this, names.periodPicked, nullptr, [weak](const NSNotification& note) {
        if (auto page = weak.lock()) page->periodPicked(note);
    });
    center->addObserver(this, names.skipNextLoad, nullptr, [weak](const NSNotification&) {
        if (auto page = weak.lock()) page->gate_.skipNextLoad();
    });
}

void QVNWCardListPage::periodPicked(const NSNotification& note) {
    const HandOffs names = handOffs();
    const auto& info = note.userInfo();
    auto label = info.find(names.periodKey);
    auto index = info.find(names.indexKey);
    const std::string* text = label == info.end() ? nullptr : label->second.stringValue();
    const int64_t* picked = index == info.end() ? nullptr : index->second.integerValue();
    if (!text) return;
    if (gate_.periodPicked(*text, picked ? *picked : -1, ownTabIndex())) getDataFromNet();
}

void QVNWCardListPage::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(pageName());
}

void QVNWCardListPage::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (!closed() && gate_.appeared()) getDataFromNet();
}

void QVNWCardListPage::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    if (hidesOverlayOnWillDisappear()) hideOverlay();
    AnalyticsClient::shared().endLogPageView(pageName());
}

void QVNWCardListPage::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    hideOverlay();
}

void QVNWCardListPage::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) { hideOverlay(); }

void QVNWCardListPage::hideOverlay() { ProgressOverlay_QV::hideHUDForView(view()); }

// --- loading ------------------------------------------------------------------------------------

void QVNWCardListPage::getDataFromNet() {
    if (closed()) return;
    listViewModel().cancelTask();
    ProgressOverlay_QV::showMessage(QVErrorText::loading, view());
    auto tag = loads_.next();
    // The load keeps the page until its completion has run.
    auto me = std::static_pointer_cast<QVNWCardListPage>(self());
    sendLoad(gate_.startTime(), [me, tag](const std::optional<NSError>& error) { me->loadArrived(tag, error); });
}

void QVNWCardListPage::loadArrived(RequestGeneration::Tag tag, const std::optional<NSError>& error) {
    if (!loads_.isCurrent(tag)) return;
    hideOverlay();
    if (error) return Common::showErrorCode(this, error->code());
    showStatus();
}

void QVNWCardListPage::pullToRefresh() {
    if (closed()) return;
    std::weak_ptr<QVNWCardListPage> weak = std::static_pointer_cast<QVNWCardListPage>(self());
    sendLoad(gate_.startTime(), [weak](const std::optional<NSError>& error) {
        if (auto page = weak.lock()) page->pullArrived(error);
    });
}

void QVNWCardListPage::pullArrived(const std::optional<NSError>& error) {
    if (error) Common::showErrorCode(this, error->code());
    else showStatus();
    if (auto header = platform::RefreshHeader::of(tableView())) header->endRefreshing();
}

void QVNWCardListPage::showStatus() {
    // After a new key the user reloads by pulling or picking a period.
    QVNWReplyStatus::answer(
        this, replyStatus(),
        [this] {
            showProView();
            tableView()->reloadData();
        },
        [this](int64_t status) { return showOwnStatus(status); });
}

void QVNWCardListPage::showFooter(const char* text) {
    if (!proView_) {
        proView_ = PromptView::init();
        CGSize size = view()->frame().size;
        proView_->setFrame(CGRectMake(0, 0, size.width, size.height));
    }
    proView_->promptLabel()->setText(text);
    proView_->setHidden(false);
    tableView()->setTableFooterView(proView_);
}

void QVNWCardListPage::showProView() {
    if (listIsEmpty()) return showFooter(emptyPrompt());
    auto none = std::make_shared<UIView>();
    none->setHidden(true);
    tableView()->setTableFooterView(none);
}

// --- table --------------------------------------------------------------------------------------

std::shared_ptr<UITableView> QVNWCardListPage::tableView() {
    if (tableView_) return tableView_;
    std::weak_ptr<QVNWCardListPage> weak = std::static_pointer_cast<QVNWCardListPage>(self());
    tableView_ = QVNWTaskCardTable::make(self(), cellIdentifier(), [weak] {
        if (auto page = weak.lock()) page->pullToRefresh();
    });
    return tableView_;
}

double QVNWCardListPage::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return QVNWTaskCardTable::estimatedRowHeight();
}

std::shared_ptr<UITableViewCell> QVNWCardListPage::cellForRow(std::shared_ptr<UITableView> table,
                                                              std::shared_ptr<NSIndexPath> path) {
    auto cell = shownCellOrNew<QVNWTaskListCell>(table, path, cellIdentifier());
    if (path && inList(path->row(), path->section())) fillCell(*cell, path->row(), path->section());
    return cell;
}
