#include "app/LeftViewController.h"

#include "app/QVNavigationController.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "app/ShellScreens.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIScreen.h"
#include "app/AppFrame.h"

namespace {

// Lays the menu out whenever its size changes.
class LeftMenuView : public UIView {
    QV_OBJECT(LeftMenuView)
public:
    std::function<void()> onLayout;

protected:
    void layoutSubviewsImpl() override {
        UIView::layoutSubviewsImpl();
        if (onLayout) onLayout();
    }
};

struct MenuRow {
    const char* title;
    const char* icon;  // headings only
    bool showsSelection;
    const char* screen;
    int64_t stored;
    const char* badgeKey;
};

const MenuRow kRows[] = {
    {"QuvarelApp", "leftbar_app", false, "ApplicationViewController", 1, nullptr},
    {"应用", nullptr, true, "ApplicationViewController", 1, nullptr},
    {"关键元素", nullptr, true, "KeyUrlListViewController", 2, nullptr},
    {"QuvarelNetwork", "leftbar_network", true, "QVNWTaskViewController", 3, nullptr},
    {"警报", "leftbar_alarm", false, "AlarmViewController", 5, nullptr},
    {"App", nullptr, true, "AlarmViewController", 5, QVKey::unReadCont},
    {"Network", nullptr, true, "QVNWAlarmViewController", 6, QVKey::nwUnReadCont},
};
constexpr int64_t kRowCount = static_cast<int64_t>(std::size(kRows));
const char* const kPageName = "抽屉";

double height() { return platform::ui::mainScreenHeight(); }
// 15 / 16 / 17 points for screen heights 480 / 568 / other.
double largeFont() { return height() == 480 ? 15 : height() == 568 ? 16 : 17; }
std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

}  // namespace

QV_REGISTER_CLASS(LeftMenuView, UIView)
QV_REGISTER_CLASS(LeftViewController, UIViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSections),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForRowAtIndexPath:", heightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:willDisplayCell:forRowAtIndexPath:", willDisplayCell),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

LeftViewController::~LeftViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::vector<std::string> LeftViewController::titleArray() {
    std::vector<std::string> titles;
    for (const auto& row : kRows) titles.emplace_back(row.title);
    return titles;
}

int64_t LeftViewController::storedRowFor(int64_t row) {
    return row >= 0 && row < kRowCount ? kRows[row].stored : 0;
}

void LeftViewController::loadViewImpl() {
    auto view = UIView::make<LeftMenuView>(UIScreen::mainScreen()->bounds());
    view->onLayout = [this] { layoutMenu(); };
    setView(view);
}

void LeftViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    auto store = defaults();
    if (store->objectForKey(QVKey::ChangeLeftIndexPath).isNull()) {
        store->setInteger(AppFrame::homeMenuRow(), QVKey::ChangeLeftIndexPath);
    }
    edgesForExtendedLayout = UIRectEdgeNone;
    view()->addSubview(tableView());
    view()->addSubview(headView());
    view()->addSubview(footView());
    setTitle(kPageName);
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    for (const char* name : {QVKey::unReadCont, QVKey::nwUnReadCont}) {
        NSNotificationCenter::defaultCenter()->addObserver(this, name, nullptr,
                                                           [this](const NSNotification&) { relodeUpRead(); });
    }
}

std::shared_ptr<UIView> LeftViewController::headView() {
    if (head_) return head_;
    head_ = UIView::initWithFrame(CGRectZero);
    head_->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    headBtn = UIButton::buttonWithType(UIButtonTypeCustom);
    auto avatar = UIImage::imageNamed("leftbar_user");
    headBtn->setBackgroundImage(avatar, UIControlStateNormal);
    headBtn->setBackgroundImage(avatar, UIControlStateHighlighted);
    headBtn->layer()->cornerRadius = 31.5;
    headBtn->setClipsToBounds(true);
    headBtn->layer()->borderWidth = 1;
    headBtn->layer()->borderColor = UIColor_Extension::colorFromHexCode("#eef2f6");
    headBtn->addEventHandler([this](const std::shared_ptr<UIControl>&) { openCentre("PersonalDataViewController"); },
                             UIControlEventTouchUpInside);
    userNameLabel = std::make_shared<UILabel>();
    userNameLabel->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
    userNameLabel->setFont(UIFont::systemFontOfSize(largeFont()));
    userMailLabel = std::make_shared<UILabel>();
    userMailLabel->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
    userMailLabel->setFont(UIFont::systemFontOfSize(height() == 480 ? 13 : 14));
    head_->addSubview(headBtn);
    head_->addSubview(userNameLabel);
    head_->addSubview(userMailLabel);
    return head_;
}

std::shared_ptr<UIView> LeftViewController::footView() {
    if (foot_) return foot_;
    foot_ = UIView::initWithFrame(CGRectZero);
    foot_->setBackgroundColor(UIColor::clearColor());
    foot_->layer()->borderWidth = 0.5;
    foot_->layer()->borderColor = UIColor_Extension::colorFromHexCode("#29394c");
    setingBtn = UIButton::buttonWithType(UIButtonTypeCustom);
    setingBtn->setTitle("设置", UIControlStateNormal);
    setingBtn->setTitleColor(UIColor_Extension::colorFromHexCode("#eef2f6"), UIControlStateNormal);
    setingBtn->titleLabel()->setFont(UIFont::systemFontOfSize(largeFont()));
    setingBtn->contentHorizontalAlignment = UIControlContentHorizontalAlignmentLeft;
    setingBtn->addEventHandler([this](const std::shared_ptr<UIControl>&) { openCentre("SettingViewController"); },
                               UIControlEventTouchUpInside);
    foot_->addSubview(setingBtn);
    return foot_;
}

std::shared_ptr<UITableView> LeftViewController::tableView() {
    if (table_) return table_;
    table_ = UITableView::initWithFrame(CGRectZero, UITableViewStylePlain);
    table_->setBackgroundColor(UIColor::clearColor());
    table_->showsVerticalScrollIndicator = false;
    table_->separatorStyle = UITableViewCellSeparatorStyleNone;
    table_->setTableFooterView(UIView::initWithFrame(CGRectZero));
    table_->registerClass(LeftTableViewCell::staticClass(), "leftCell");
    table_->setDataSource(self());
    table_->setDelegate(self());
    return table_;
}

void LeftViewController::layoutMenu() {
    if (!head_ || !foot_ || !table_) return;  // a layout before the menu is built
    CGRect box = view()->bounds();
    double w = box.size.width, h = height();
    bool small = platform::ui::isSmallScreen();
    double avatarTop = h == 480 ? 40 : 55, avatarLeft = small ? 7 : 15;
    double avatarBottom = h == 480 ? 15 : 30;
    double headHeight = avatarTop + 63 + avatarBottom;  // 118 for 480, 148 otherwise
    double footHeight = h == 480 ? 45 : 50;
    head_->setFrame(CGRectMake(0, 0, w, headHeight));
    foot_->setFrame(CGRectMake(0, box.size.height - footHeight, w, footHeight));
    table_->setFrame(CGRectMake(0, headHeight, w, box.size.height - footHeight - headHeight));
    headBtn->setFrame(CGRectMake(avatarLeft, avatarTop, 63, 63));
    double textLeft = avatarLeft + 63 + (small ? 14 : 20);
    double textWidth = std::max(0.0, w - (small ? 7 : 30) - textLeft);
    double nameTop = avatarTop + (h == 480 ? 15 : 10);
    double nameHeight = largeFont() + 4;
    userNameLabel->setFrame(CGRectMake(textLeft, nameTop, textWidth, nameHeight));
    double mailTop = nameTop + nameHeight + (h == 480 ? 10 : 15);
    userMailLabel->setFrame(CGRectMake(textLeft, mailTop, textWidth, (h == 480 ? 13 : 14) + 4));
    setingBtn->setFrame(CGRectMake(15, 0, std::max(0.0, w - 15), footHeight));
}

void LeftViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(kPageName);
    auto store = defaults();
    auto name = store->stringForKey(QVKey::name);
    userNameLabel->setText(name ? *name : store->stringForKey(QVKey::mobile).value_or(""));
    userMailLabel->setText(store->stringForKey(QVKey::email).value_or(""));
    if (cell) cell->showCount(store->integerForKey(QVKey::unReadCont));
    if (cell2) cell2->showCount(store->integerForKey(QVKey::nwUnReadCont));
}

void LeftViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(kPageName);
}

void LeftViewController::relodeUpRead() {
    if (!table_) return;
    table_->reloadData();
    selectStoredRow();
}

void LeftViewController::selectStoredRow() {
    int64_t row = defaults()->integerForKey(QVKey::ChangeLeftIndexPath);
    if (row >= 0 && row < kRowCount) {
        table_->selectRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), false, UITableViewScrollPositionNone);
    }
}

int64_t LeftViewController::numberOfSections(std::shared_ptr<UITableView>) { return 1; }

int64_t LeftViewController::numberOfRows(std::shared_ptr<UITableView>, int64_t) {
    return static_cast<int64_t>(titleArray().size());
}

double LeftViewController::heightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    bool heading = kRows[path->row()].icon != nullptr;
    if (height() == 480) return heading ? 45 : 43;
    return heading ? 50 : 45;
}

std::shared_ptr<UITableViewCell> LeftViewController::cellForRow(std::shared_ptr<UITableView> table,
                                                                std::shared_ptr<NSIndexPath> path) {
    auto c = std::static_pointer_cast<LeftTableViewCell>(table->dequeueReusableCellWithIdentifier("leftCell", path));
    const MenuRow& row = kRows[path->row()];
    c->titleLabel()->setText(row.title);
    c->titleLabel()->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
    c->leftImageView()->setImage(row.icon ? UIImage::imageNamed(row.icon) : nullptr);
    c->titleLabel()->setFont(UIFont::systemFontOfSize(row.icon ? largeFont() : height() == 480 ? 13 : 14));
    c->selectionStyle = row.showsSelection ? UITableViewCellSelectionStyleDefault : UITableViewCellSelectionStyleNone;
    if (row.badgeKey) {
        (path->row() == 5 ? cell : cell2) = c;
        c->showCount(defaults()->integerForKey(row.badgeKey));
    } else {
        c->alarmLabel()->setHidden(true);
    }
    if (defaults()->integerForKey(QVKey::ChangeLeftIndexPath) == path->row()) {
        table->selectRowAtIndexPath(path, false, UITableViewScrollPositionNone);
    }
    return c;
}

void LeftViewController::willDisplayCell(std::shared_ptr<UITableView>, std::shared_ptr<UITableViewCell> c,
                                         std::shared_ptr<NSIndexPath>) {
    c->separatorInset = UIEdgeInsetsZero;
    c->setLayoutMargins(UIEdgeInsetsZero);
    c->preservesSuperviewLayoutMargins = false;
}

void LeftViewController::didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    int64_t r = path->row();
    if (r < 0 || r >= kRowCount) return;
    openCentre(kRows[r].screen, r <= 1);
    defaults()->setInteger(kRows[r].stored, QVKey::ChangeLeftIndexPath);
    defaults()->synchronize();
    table->selectRowAtIndexPath(path, false, UITableViewScrollPositionNone);
}

void LeftViewController::openCentre(const std::string& className, bool darkBackground) {
    auto screen = ShellScreens::make(className);
    auto drawer = SideDrawer::drawerController(this);
    if (!screen || !drawer) return;
    auto nav = QVNavigationController::initWithRootViewController(screen);
    if (darkBackground) nav->view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    drawer->setCenterViewController(nav, true);
}
