#include "alarms/AlarmListController.h"

#include "alarms/AlarmListCells.h"
#include "alarms/AlarmListTexts.h"
#include "app/AlarmViewModels.h"
#include "app/Factory.h"
#include "app/ProgressOverlayQV.h"
#include "app/PromptView.h"
#include "app/QVBaseViewController.h"
#include "app/QVErrorTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "app/UnreadCounts.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(AlarmListController, NSObject,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

namespace alctl {

using UIColor_Extension::colorFromHexCode;

constexpr const char* kAlarmCell = "alarmCell";
constexpr const char* kNoDataCell = "alarmNoDataCell";
constexpr double kEstimatedRowHeight = 85;
constexpr double kHeaderHeight = 37;
constexpr double kHeaderStripTop = 12;
constexpr double kLineSpacing = 7;
constexpr double kMarkAllSize = 100, kMarkAllTitleHeight = 50, kMarkAllOuterSpace = -20;
constexpr uint64_t kOpenGesturesAll = 30;
constexpr uint64_t kOpenGesturesNone = 0;

// The unread counts a list refreshes.
enum Count : unsigned {
    kNone = 0,
    kAppCount = 1,      // the account's app alarms: "unReadCont"
    kNetworkCount = 2,  // the account's network alarms: "nwUnReadCont"
    kTargetCount = 4,   // the list's own target (application or key URL)
};

}  // namespace alctl


// One row of the differences table.
struct AlarmListController::Traits {
    AlarmListKind kind;
    const char* title;     // nullptr: the target name
    const char* pageName;  // usage analytics
    uint64_t listType;     // app side 10, 1, 2; 0 on the network side
    bool network;
    // Top-level in the drawer: menu button with dots, "全部已读", the count
    // notifications observed, the table at the view's frame, every open gesture
    // of the drawer. Otherwise pushed: the back button, the table on
    // constraints, no open gesture.
    bool topLevel;
    double bottomInset;  // of the table's content, for a list that sits under a bar
    // Posts the task and transaction containers' loading hand-offs at load, so
    // that the page underneath skips its next reload on the way back.
    bool handsOffLoading;
    unsigned countsAtLoad;
    unsigned countsAfterFirstLoad;  // after a successful first list reply
    unsigned countsOnPull;
    unsigned countAfterRead;  // after a successful read mark of a row or of all
    unsigned countsOnWillAppear;
    unsigned countsOnDidAppear;
    UnreadCounts::Slot appSlot;     // where the account's app count goes
    UnreadCounts::Slot targetSlot;  // where the target's count goes
};

namespace alctl {

constexpr UnreadCounts::Slot kNoSlot{nullptr, nullptr};

// The differences table: one row per list, columns as in Traits.
constexpr AlarmListController::Traits kAlarmListTraits[] = {
    {AlarmListKind::Account, AlarmListText::appAlarms, AlarmListText::appAlarms, 10, false, true, 64, false,
     kAppCount | kNetworkCount, kNone, kAppCount | kNetworkCount, kAppCount, kNone, kNone,
     UnreadCounts::kAccountApp, kNoSlot},
    {AlarmListKind::Application, nullptr, AlarmListText::applicationPage, 1, false, false, 0, false,
     kNone, kTargetCount, kNone, kTargetCount, kNone, kAppCount,
     UnreadCounts::kAccountApp, UnreadCounts::kApplication},
    // The key-URL list stores the account's count as the others do but announces it as "upReadCount".
    {AlarmListKind::KeyUrl, nullptr, AlarmListText::keyUrlPage, 2, false, false, 0, false,
     kNone, kTargetCount, kNone, kTargetCount, kNone, kAppCount,
     UnreadCounts::kAccountAppUnannounced, UnreadCounts::kKeyUrl},
    {AlarmListKind::Network, AlarmListText::networkAlarms, AlarmListText::networkAlarms, 0, true, true, 64, false,
     kNone, kNone, kNetworkCount | kAppCount, kNetworkCount, kNetworkCount | kAppCount, kNone,
     UnreadCounts::kAccountApp, kNoSlot},
    // One task's alarms, pushed by a task or transaction container over its bar.
    {AlarmListKind::Task, nullptr, AlarmListText::taskPage, 0, true, false, 64, true,
     kNone, kNone, kNone, kNetworkCount, kNone, kNone,
     UnreadCounts::kAccountApp, kNoSlot},
};

bool smallScreen() { return platform::ui::isSmallScreen(); }

}  // namespace alctl

// --- making -------------------------------------------------------------------------------------

std::shared_ptr<AlarmListController> AlarmListController::make(AlarmListKind kind,
                                                               const std::shared_ptr<UIViewController>& screen,
                                                               int64_t targetId, std::string targetName) {
    auto list = std::make_shared<AlarmListController>();
    list->kind_ = kind;
    list->screen_ = screen;
    list->targetId_ = targetId;
    list->targetName_ = std::move(targetName);
    const Traits& t = list->traits();
    if (t.network) {
        list->rows_ = std::make_shared<NetworkAlarmRows>(t.topLevel ? "" : std::to_string(targetId));
    } else {
        list->rows_ = std::make_shared<AppAlarmRows>(t.topLevel ? 0 : targetId, t.listType);
    }
    return list;
}

AlarmListController::~AlarmListController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

const AlarmListController::Traits& AlarmListController::traits() const {
    for (const auto& t : alctl::kAlarmListTraits) {
        if (t.kind == kind_) return t;
    }
    return alctl::kAlarmListTraits[0];
}

// The network list of an account without the network product shows a notice and sends nothing;
// a task's list opens only from a task the account has.
bool AlarmListController::closedToAccount() const {
    return traits().network && traits().topLevel && QuvarelTool::isNetWorkStatus();
}

// --- life cycle ---------------------------------------------------------------------------------

void AlarmListController::viewDidLoad() {
    auto vc = screen();
    if (!vc) return;
    const Traits& t = traits();
    vc->setTitle(t.title ? t.title : targetName_);
    isBtnClick_ = false;
    if (!t.topLevel) Factory::addBlackItemToVC(vc);
    placeTable();
    vc->view()->setBackgroundColor(alctl::colorFromHexCode("#1d2e42"));
    if (t.topLevel) addBarButtonItem();
    if (closedToAccount()) {
        auto notice = prompt(noAuthorityProView_, AlarmListText::noNetworkProduct);
        vc->view()->addSubview(notice);
        platform::makeConstraints(notice, [&](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        return;
    }
    if (t.handsOffLoading) {
        for (const char* name : {QVNotification::ChangeTaskDetailShowLoading, QVNotification::ChangeAffairShowLoading})
            NSNotificationCenter::defaultCenter()->postNotificationName(name, nullptr);
    }
    ProgressOverlay_QV::showMessage(QVErrorText::loading, vc->view());
    load(true);
    runCounts(t.countsAtLoad);
    if (!t.topLevel) return;
    for (const char* name : {QVNotification::unReadCont, QVNotification::nwUnReadCont}) {
        NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                           [this](const NSNotification&) { relodeUpRead(); });
    }
}

void AlarmListController::viewWillAppear() {
    AnalyticsClient::shared().beginLogPageView(traits().pageName);
    if (!closedToAccount()) runCounts(traits().countsOnWillAppear);
}

void AlarmListController::viewDidAppear() {
    auto vc = screen();
    if (auto drawer = vc ? SideDrawer::drawerController(vc.get()) : nullptr) {
        drawer->openDrawerGestureModeMask = traits().topLevel ? alctl::kOpenGesturesAll : alctl::kOpenGesturesNone;
    }
    runCounts(traits().countsOnDidAppear);
}

void AlarmListController::viewWillDisappear() { AnalyticsClient::shared().endLogPageView(traits().pageName); }

// --- table and bar ------------------------------------------------------------------------------

std::shared_ptr<UITableView> AlarmListController::tableView() {
    if (tableView_) return tableView_;
    auto vc = screen();
    // Pushed lists pin the table to the view as well; until the view's next
    // layout it has the view's size.
    CGRect frame = vc ? vc->view()->frame() : CGRectZero;
    tableView_ = UITableView::initWithFrame(frame, UITableViewStylePlain);
    auto me = std::static_pointer_cast<AlarmListController>(self());
    tableView_->setDelegate(me);
    tableView_->setDataSource(me);
    tableView_->setTableFooterView(std::make_shared<UIView>());
    tableView_->showsVerticalScrollIndicator = false;
    tableView_->setBackgroundColor(alctl::colorFromHexCode("#1d2e42"));
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    // Rows take the height their cells' constraints give.
    tableView_->rowHeight = UITableViewAutomaticDimension;
    tableView_->estimatedRowHeight = alctl::kEstimatedRowHeight;
    tableView_->registerClass(QVAppAlarmTableViewCell::staticClass(), alctl::kAlarmCell);
    tableView_->registerClass(QVAppAlarmNoDataCell::staticClass(), alctl::kNoDataCell);
    std::weak_ptr<AlarmListController> weak = me;
    auto header = platform::RefreshHeader::headerWithRefreshingBlock([weak] {
        if (auto list = weak.lock()) list->pullToRefresh();
    });
    for (auto state : {platform::RefreshState::Idle, platform::RefreshState::Pulling, platform::RefreshState::Refreshing})
        header->setTextColor(alctl::colorFromHexCode("#7c8fa7"), state);
    header->lastUpdatedTimeLabel()->setTextColor(alctl::colorFromHexCode("#7c8fa7"));
    header->attachTo(tableView_);
    return tableView_;
}

void AlarmListController::placeTable() {
    auto vc = screen();
    auto table = tableView();
    vc->view()->addSubview(table);
    table->setContentInset(UIEdgeInsetsMake(0, 0, traits().bottomInset, 0));
    if (traits().topLevel) return;
    platform::makeConstraints(table, [&](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

void AlarmListController::addBarButtonItem() {
    auto vc = screen();
    auto container = UIButton::buttonWithType(UIButtonTypeCustom);
    container->setFrame(CGRectMake(0, 0, alctl::kMarkAllSize, alctl::kMarkAllSize));
    container->setBackgroundColor(UIColor::clearColor());
    auto title = UIButton::buttonWithType(UIButtonTypeCustom);
    title->setFrame(
        CGRectMake(0, (alctl::kMarkAllSize - alctl::kMarkAllTitleHeight) / 2, alctl::kMarkAllSize, alctl::kMarkAllTitleHeight));
    title->setBackgroundColor(UIColor::clearColor());
    title->setUserInteractionEnabled(false);
    title->setTitle(std::string(AlarmListText::markAllRead), UIControlStateNormal);
    for (uint64_t state : {uint64_t{UIControlStateNormal}, uint64_t{UIControlStateHighlighted}})
        title->setTitleColor(alctl::colorFromHexCode("#0085c9"), state);
    title->titleLabel()->setFont(UIFont::systemFontOfSize(alctl::smallScreen() ? 15 : 16));
    title->contentHorizontalAlignment = UIControlContentHorizontalAlignmentRight;
    container->addSubview(title);
    std::weak_ptr<AlarmListController> weak = std::static_pointer_cast<AlarmListController>(self());
    container->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto list = weak.lock()) list->markAllRead();
        },
        UIControlEventTouchUpInside);
    vc->navigationItem()->setRightBarButtonItems({UIBarButtonItem::fixedSpace(alctl::kMarkAllOuterSpace),
                                                  UIBarButtonItem::initWithCustomView(container),
                                                  UIBarButtonItem::fixedSpace(0)});
}

std::shared_ptr<UIView> AlarmListController::prompt(std::shared_ptr<PromptView>& view, const char* text) {
    if (!view) {
        view = PromptView::init();
        auto vc = screen();
        CGSize size = vc ? vc->view()->frame().size : CGSize{};
        view->setFrame(CGRectMake(0, 0, size.width, size.height));
        view->promptLabel()->setText(text);
    }
    return view;
}

void AlarmListController::showProView() {
    auto table = tableView();
    if (rows_->rowCount(0) == 0 && rows_->rowCount(1) == 0) {
        auto notice = prompt(proView_, AlarmListText::noAlarms);
        notice->setHidden(false);
        table->setTableFooterView(notice);
        return;
    }
    auto empty = std::make_shared<UIView>();
    empty->setHidden(true);
    table->setTableFooterView(empty);
}

// --- loading ------------------------------------------------------------------------------------

void AlarmListController::load(bool firstLoad) {
    auto tag = listGeneration_.next();
    std::weak_ptr<AlarmListController> weak = std::static_pointer_cast<AlarmListController>(self());
    rows_->refresh([weak, firstLoad, tag](const std::optional<NSError>& error) {
        if (auto list = weak.lock()) list->listArrived(firstLoad, tag, error);
    });
}

void AlarmListController::pullToRefresh() {
    if (closedToAccount()) {
        platform::RefreshHeader::of(tableView())->endRefreshing();
        return;
    }
    load(false);
    runCounts(traits().countsOnPull);
}

void AlarmListController::listArrived(bool firstLoad, RequestGeneration::Tag tag, const std::optional<NSError>& error) {
    auto vc = screen();
    auto header = platform::RefreshHeader::of(tableView());
    // An older load that a newer one replaced changes nothing; the newer one
    // hides the overlay and shows what came.
    if (listGeneration_.isCurrent(tag) && vc) {
        ProgressOverlay_QV::hideHUDForView(vc->view());
        if (error) {
            rows_->showFailure(vc.get(), error);
        } else if (rows_->succeeded()) {
            if (!firstLoad) isBtnClick_ = false;
            showProView();
            tableView()->reloadData();
            if (firstLoad) runCounts(traits().countsAfterFirstLoad);
        } else if (rows_->sessionExpired()) {
            rows_->renewSession();
        } else {
            rows_->showFailure(vc.get(), std::nullopt);
        }
    }
    if (!firstLoad && header) header->endRefreshing();
}

void AlarmListController::runCounts(unsigned which) {
    const Traits& t = traits();
    std::weak_ptr<NSObject> poster = screen();
    auto app = [&] {
        if (!unReadVM_) unReadVM_ = AlarmUnReadCountViewModel::initWithTargetId(0, 10);
        UnreadCounts::refresh(unReadVM_, t.appSlot, poster);
    };
    auto network = [&] {
        if (!nwUnReadVM_) nwUnReadVM_ = QVNWAlarmCountViewModel::initWithTaskId("");
        UnreadCounts::refresh(nwUnReadVM_, UnreadCounts::kAccountNetwork, poster);
    };
    // Each product's own count first.
    if (t.network) {
        if (which & alctl::kNetworkCount) network();
        if (which & alctl::kAppCount) app();
    } else {
        if (which & alctl::kAppCount) app();
        if (which & alctl::kNetworkCount) network();
    }
    if ((which & alctl::kTargetCount) && t.targetSlot.key) {
        if (!unReadTargetVM_) unReadTargetVM_ = AlarmUnReadCountViewModel::initWithTargetId(targetId_, t.listType);
        UnreadCounts::refresh(unReadTargetVM_, t.targetSlot, poster);
    }
}

void AlarmListController::relodeUpRead() {
    if (auto base = std::dynamic_pointer_cast<QVBaseViewController>(screen())) base->refreshDots();
}

void AlarmListController::markAllRead() {
    if (closedToAccount()) return;
    isBtnClick_ = true;
    tableView()->reloadData();
    std::weak_ptr<AlarmListController> weak = std::static_pointer_cast<AlarmListController>(self());
    rows_->markAllRead([weak](const std::optional<NSError>& error, bool done) {
        auto list = weak.lock();
        if (!list) return;
        if (done) return list->runCounts(list->traits().countAfterRead);
        // The service kept the marks: show them again, and say so.
        list->isBtnClick_ = false;
        list->tableView()->reloadData();
        if (auto vc = list->screen()) list->rows_->showFailure(vc.get(), error);
    });
}

// --- table data source and delegate -------------------------------------------------------------

int64_t AlarmListController::numberOfSections(std::shared_ptr<UITableView>) {
    return rows_->rowCount(0) > 0 || rows_->rowCount(1) > 0 ? 2 : 0;
}

int64_t AlarmListController::numberOfRows(std::shared_ptr<UITableView>, int64_t section) {
    return std::max<int64_t>(1, rows_->rowCount(section));
}

double AlarmListController::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return alctl::kEstimatedRowHeight;
}

double AlarmListController::heightForHeader(std::shared_ptr<UITableView>, int64_t) { return alctl::kHeaderHeight; }

std::shared_ptr<UIView> AlarmListController::viewForHeader(std::shared_ptr<UITableView> table, int64_t section) {
    const double width = table ? table->frame().size.width : 0;
    auto header = UIView::initWithFrame(CGRectMake(0, 0, width, alctl::kHeaderHeight));
    header->setBackgroundColor(alctl::colorFromHexCode("#1d2e42"));
    auto strip = std::make_shared<UIView>();
    strip->setBackgroundColor(alctl::colorFromHexCode("#7c8fa7"));
    header->addSubview(strip);
    platform::makeConstraints(strip, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(header).offset(alctl::kHeaderStripTop);
        make.left().right().bottom().equalTo(header);
    });
    auto title = std::make_shared<UILabel>();
    title->setTextColor(alctl::colorFromHexCode("ffffff"));
    title->setText(section == 0 ? AlarmListText::continuing : AlarmListText::relieved);
    title->setFont(UIFont::systemFontOfSize(alctl::smallScreen() ? 14 : 15));
    strip->addSubview(title);
    platform::makeConstraints(title, [&](platform::ConstraintMaker& make) {
        make.top().bottom().equalTo(strip);
        make.left().equalTo(strip).offset(alctl::smallScreen() ? 14 : 20);
    });
    return header;
}

std::shared_ptr<UITableViewCell> AlarmListController::cellForRow(std::shared_ptr<UITableView> table,
                                                                 std::shared_ptr<NSIndexPath> path) {
    const int64_t row = path->row(), section = path->section();
    if (rows_->rowCount(section) == 0) {
        auto cell = shownCellOrNew<QVAppAlarmNoDataCell>(table, path, alctl::kNoDataCell);
        cell->titleLabel()->setText(rows_->emptyText(section));
        return cell;
    }
    auto cell = shownCellOrNew<QVAppAlarmTableViewCell>(table, path, alctl::kAlarmCell);
    fillAlarmCell(*cell, row, section);
    return cell;
}

void AlarmListController::fillAlarmCell(QVAppAlarmTableViewCell& cell, int64_t row, int64_t section) {
    AlarmRowLook look = rows_->look(row, section);
    auto mark = cell.identifyingLabel();
    if (section != 0 || isBtnClick_) {
        mark->setHidden(true);
    } else if (look.unread) {
        mark->setHidden(!*look.unread);
    }
    // Every fill sets both colours: a cell may have shown the other section before.
    auto colour = alctl::colorFromHexCode(section == 0 ? "#eef2f6" : "#919ba6");
    cell.titleLabel()->setTextColor(colour);
    cell.detailLabel()->setTextColor(colour);
    cell.detailImageView()->setImage(UIImage::imageNamed("qbjb_jiantou"));
    cell.titleLabel()->setText(look.title);
    NSAttributedString title(look.title);
    title.setLineSpacing(alctl::kLineSpacing);
    cell.titleLabel()->setAttributedText(title);
    cell.detailLabel()->setText(look.detail);
    cell.timeLabel()->setText(look.time);
    cell.lineView()->setHidden(row == rows_->rowCount(section) - 1);
}

void AlarmListController::didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    const int64_t row = path->row(), section = path->section();
    if (rows_->rowCount(section) == 0) return;
    auto vc = screen();
    if (!vc) return;
    if (auto cell = std::dynamic_pointer_cast<QVAppAlarmTableViewCell>(table->cellForRowAtIndexPath(path)))
        cell->identifyingLabel()->setHidden(true);
    auto detail = rows_->detailPage(row, section);
    std::weak_ptr<AlarmListController> weak = std::static_pointer_cast<AlarmListController>(self());
    rows_->markRead(row, section, [weak](const std::optional<NSError>&, bool done) {
        auto list = weak.lock();
        if (list && done) list->runCounts(list->traits().countAfterRead);
    });
    if (detail && vc->navigationController()) vc->navigationController()->pushViewController(detail, true);
}
