// One section per row, so that a 0.5-point header draws the line between
// neighbouring rows. The count goes out with the drop-down as its sender: a
// page hears its own drop-down only, never one of an earlier page that a
// pending reply keeps alive.
#include "appmon/PerformanceTreeTableView.h"

#include "app/Common.h"
#include "app/NetworkPageSupport.h"
#include "app/SessionKeys.h"
#include "appmon/PerformanceViewCell.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(PerformanceTreeTableView, UITableView,
                  QV_METHOD("numberOfSectionsInTableView:", numberOfSectionsInTableView),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:estimatedHeightForRowAtIndexPath:", estimatedHeightForRow),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

using NetworkPage::hex;

namespace uri_drop_down {
constexpr double kRowEstimate = 50;
constexpr double kLine = 0.5;
}  // namespace uri_drop_down

std::shared_ptr<PerformanceTreeTableView> PerformanceTreeTableView::initWithMobileAppId(
    Arg mobileAppId, Arg baseonId, Arg timePeriod, Arg mobileAppVersionFilterId, Arg hostId,
    std::shared_ptr<AppSelectFilterUriDataModel> uriModel, double treeWidth) {
    auto list = UIView::make<PerformanceTreeTableView>();
    list->mobileAppId = std::move(mobileAppId);
    list->baseonId = std::move(baseonId);
    list->timePeriod = std::move(timePeriod);
    list->mobileAppVersionFilterId = std::move(mobileAppVersionFilterId);
    list->hostId = std::move(hostId);
    list->uriModel = std::move(uriModel);
    list->treeWidth = treeWidth;

    list->setClipsToBounds(true);
    list->layer()->cornerRadius = 3;
    list->setBackgroundColor(hex(NetworkPage::kBackground));
    list->setDataSource(list);
    list->setDelegate(list);
    list->separatorStyle = UITableViewCellSeparatorStyleNone;
    list->registerClass(PerformanceViewCell::staticClass(), kReuseIdentifier);
    list->showsVerticalScrollIndicator = false;
    list->setTableFooterView(UIView::initWithFrame(CGRectZero));
    list->fetch();
    return list;
}

int64_t PerformanceTreeTableView::rowCountOf(const NSNotification& notification) {
    auto found = notification.userInfo().find(kRowCountKey);
    return found == notification.userInfo().end() ? 0 : found->second.toInteger(0);
}

std::shared_ptr<AppSelectFilterUriViewModel> PerformanceTreeTableView::appUriVM() {
    if (!appUriVM_) appUriVM_ = AppSelectFilterUriViewModel::initWithMobileAppId(mobileAppId);
    return appUriVM_;
}

void PerformanceTreeTableView::fetch() {
    std::weak_ptr<PerformanceTreeTableView> weak = std::static_pointer_cast<PerformanceTreeTableView>(self());
    appUriVM()->getDataFromNetWithBaseonId(baseonId, timePeriod, mobileAppVersionFilterId, hostId, uriModel,
                                           mobileAppId, [weak](const std::optional<NSError>& error) {
                                               if (auto me = weak.lock()) me->arrived(error);
                                           });
}

void PerformanceTreeTableView::arrived(const std::optional<NSError>& error) {
    ++repliesArrived_;
    if (error) {
        if (error->code() != NSURLErrorCancelled) Common::showErrorMsg(this, error->localizedDescription());
        return;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::uriRowCount, self(),
                                                                {{kRowCountKey, appUriVM()->rowNumber()}});
    reloadData();
}

double PerformanceTreeTableView::barWidthForRow(int64_t row) {
    auto vm = appUriVM();
    return uriBarWidth(vm->valueForRow(0), vm->valueForRow(row), vm->isHostRow(row), treeWidth,
                       UIScreen::mainScreen()->bounds().size.width - 30);
}

int64_t PerformanceTreeTableView::numberOfSectionsInTableView(std::shared_ptr<UITableView>) { return appUriVM()->rowNumber(); }

int64_t PerformanceTreeTableView::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

double PerformanceTreeTableView::estimatedHeightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return uri_drop_down::kRowEstimate;
}

std::shared_ptr<UIView> PerformanceTreeTableView::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    auto line = std::make_shared<UIView>();
    line->setBackgroundColor(hex("#29394c"));
    return line;
}

double PerformanceTreeTableView::heightForHeader(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : uri_drop_down::kLine;
}

std::shared_ptr<UITableViewCell> PerformanceTreeTableView::cellForRow(std::shared_ptr<UITableView> table,
                                                                       std::shared_ptr<NSIndexPath> path) {
    const int64_t row = path ? path->section() : -1;
    auto cell = shownCellOrNew<PerformanceViewCell>(table, path, kReuseIdentifier);
    auto vm = appUriVM();
    cell->nameLabel()->setText(vm->nameForRow(row));
    const std::string value = vm->valueForRow(row);
    cell->valueLabel()->setText(value.empty() ? std::string() : value + vm->unitForRow(row));
    cell->setBarWidth(barWidthForRow(row));
    return cell;
}

void PerformanceTreeTableView::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto vm = appUriVM();
    const int64_t row = path ? path->section() : -1;
    if (row < 0 || row >= vm->rowNumber()) return;
    if (auto page = treeDelegate.lock())
        page->didSelectTreeIndexWithName(vm->nameForRow(row), vm->valueForRow(row), vm->unitForRow(row),
                                         barWidthForRow(row), vm->uriIdForRow(row), vm->isHostRow(row));
}
