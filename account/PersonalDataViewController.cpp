#include "account/PersonalDataViewController.h"

#include <cstdio>
#include <iterator>

#include "account/AccountLook.h"
#include "account/AccountPageTexts.h"
#include "account/PersonalDataViewCell.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Layout.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(PersonalDataViewController, QVBaseViewController,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRowsInSection),
                  QV_METHOD("tableView:heightForRowAtIndexPath:", heightForRowAtIndexPath),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeaderInSection),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeaderInSection),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath))

namespace {

namespace T = AccountPageText;
using UIColor_Extension::colorFromHexCode;

constexpr const char* kCellId = "dataCell";
constexpr double kRowHeight = 44, kHeaderHeight = 2, kTableTop = 12;

struct Row {
    const char* title;
    const char* key;
};
// "姓名" falls back to the mobile number, as the drawer's header does.
constexpr Row kRows[] = {
    {T::nameRow, QVKey::name},         {T::emailRow, QVKey::email},       {T::mobileRow, QVKey::mobile},
    {T::tradeRow, QVKey::userTrade},   {T::positionRow, QVKey::userPosition}, {T::companyRow, QVKey::company},
    {T::addressRow, QVKey::companyAddress},
};

}  // namespace

std::string PersonalDataViewController::storedText(const std::string& key) {
    const auto value = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (value.isString()) return value.toString();
    if (auto* b = value.boolValue()) return *b ? "1" : "0";
    if (auto* i = value.integerValue()) return std::to_string(*i);
    if (auto* d = value.doubleValue()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", *d);
        return text;
    }
    return "";
}

const std::vector<std::string>& PersonalDataViewController::dataArray() {
    if (dataArray_.empty()) {
        for (const auto& row : kRows) dataArray_.emplace_back(row.title);
    }
    return dataArray_;
}

std::shared_ptr<UITableView> PersonalDataViewController::tableView() {
    if (tableView_) return tableView_;
    tableView_ = UITableView::initWithFrame(CGRectZero, UITableViewStylePlain);
    tableView_->setDelegate(self());
    tableView_->setDataSource(self());
    tableView_->setTableFooterView(std::make_shared<UIView>());
    tableView_->showsVerticalScrollIndicator = false;
    view()->addSubview(tableView_);
    tableView_->setBackgroundColor(colorFromHexCode("#1d2e42"));
    tableView_->registerClass(PersonalDataViewCell::staticClass(), kCellId);
    platform::makeConstraints(tableView_, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(view()).insets(UIEdgeInsetsMake(kTableTop, 0, 0, 0));
    });
    tableView_->separatorStyle = UITableViewCellSeparatorStyleNone;
    tableView_->setUserInteractionEnabled(false);
    return tableView_;
}

void PersonalDataViewController::viewDidLoadImpl() {
    QVBaseViewController::viewDidLoadImpl();
    setTitle(T::personalDataTitle);
    if (auto stack = navigationController()) stack->setNavigationBarHidden(false);
    view()->setBackgroundColor(colorFromHexCode("#1d2e42"));
    tableView()->setHidden(false);
}

int64_t PersonalDataViewController::numberOfSectionsInTableView(std::shared_ptr<UITableView>) {
    return static_cast<int64_t>(dataArray().size());
}

int64_t PersonalDataViewController::numberOfRowsInSection(std::shared_ptr<UITableView>, int64_t) { return 1; }

double PersonalDataViewController::heightForRowAtIndexPath(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return kRowHeight;
}

double PersonalDataViewController::heightForHeaderInSection(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : kHeaderHeight;
}

std::shared_ptr<UIView> PersonalDataViewController::viewForHeaderInSection(std::shared_ptr<UITableView>, int64_t) {
    auto header = std::make_shared<UIView>();
    header->setBackgroundColor(UIColor::clearColor());
    return header;
}

std::shared_ptr<UITableViewCell> PersonalDataViewController::cellForRowAtIndexPath(
    std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
    auto cell =
        std::dynamic_pointer_cast<PersonalDataViewCell>(table->dequeueReusableCellWithIdentifier(kCellId, path));
    if (!cell) return UITableViewCell::initWithStyle<UITableViewCell>(UITableViewCellStyleDefault, kCellId);
    const auto section = path->section();
    if (section < 0 || section >= static_cast<int64_t>(std::size(kRows))) return cell;
    const Row& row = kRows[section];
    cell->titleLabel()->setText(row.title);
    std::string value = storedText(row.key);
    if (section == 0 && NSUserDefaults::standardUserDefaults()->objectForKey(QVKey::name).isNull())
        value = storedText(QVKey::mobile);
    cell->dataLabel()->setText(value);
    return cell;
}
