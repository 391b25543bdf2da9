#include "appmon/VersionTableView.h"

#include "app/BaseNetManager.h"
#include "app/Common.h"
#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/net/NSURLError.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/CALayer.h"

namespace {
const bool kVersionProtocolsDefined = [] {
    for (const char* name : {kVersionTableViewDelegate, kKeyUrlVersionTableViewDelegate})
        platform::rt::defineProtocol(name, {{"didSelectVersionIndex:", "v@:@", true}});
    return true;
}();

const VersionPickerNames kApplicationNames{QVNotification::ChangeAppListTimePeriod, QVKey::versionName,
                                           QVKey::ChangeVersionIndexPath, QVNotification::ChangeAppTimePeriod};
const VersionPickerNames kKeyUrlNames{QVNotification::ChangeKeyTimePeriod, QVKey::keyUrlVersionName,
                                      QVKey::ChangeKeyUrlVersionIndexPath,
                                      QVNotification::ChangeKeyUrlVersionTimePeriod};

const char* const kVersionCellIdentifier = "cell";
std::shared_ptr<NSUserDefaults> versionDefaults() { return NSUserDefaults::standardUserDefaults(); }
// A reply that a newer fetch replaced arrives as a cancellation: it ends nothing.
bool replaced(const std::optional<NSError>& error) { return error && error->code() == NSURLErrorCancelled; }
// No range chosen yet (nothing stored, or an empty text) is no range: the request
// then asks for its default, where an empty text would ask for 0 minutes.
std::optional<std::string> rangeToAsk(const std::string& period) {
    if (period.empty()) return std::nullopt;
    return period;
}
}  // namespace

QV_REGISTER_CLASS(VersionTableViewCell, MarkedRowCell)
QV_REGISTER_CLASS(VersionPickerTableView, UITableView,
                  QV_METHOD("numberOfSectionsInTableView:", sectionsInTable),
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("initUserInterface", initUserInterface),
                  QV_METHOD("changeTimePeriod:", changeTimePeriod))
QV_REGISTER_CLASS(VersionTableView, VersionPickerTableView)
QV_REGISTER_CLASS(KeyUrlVersionTableView, VersionPickerTableView)

template <class T>
std::shared_ptr<T> VersionPickerTableView::makePicker(std::string mobileAppId, std::string timePeriod) {
    auto table = UIView::make<T>();
    table->mobileAppId = std::move(mobileAppId);
    table->timePeriod = std::move(timePeriod);
    table->layer()->cornerRadius = 3;
    table->setClipsToBounds(true);
    table->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    table->setDataSource(table);
    table->setDelegate(table);
    table->separatorStyle = UITableViewCellSeparatorStyleNone;
    table->registerClass(VersionTableViewCell::staticClass(), kVersionCellIdentifier);
    table->showsVerticalScrollIndicator = false;
    table->setTableFooterView(UIView::initWithFrame(CGRectZero));
    table->estimatedRowHeight = 50;
    // The containers open on the application and range the list chose, whatever they pass.
    table->mobileAppId = BaseNetManager::storedText(QVKey::mobileAppId);
    table->timePeriod = BaseNetManager::storedText(QVKey::timePeriod);
    table->fetchFirstVersions();
    msgSend(table.get(), QV_SEL("initUserInterface"));
    return table;
}

std::shared_ptr<VersionTableView> VersionTableView::initWithMobileAppId(std::string mobileAppId,
                                                                        std::string timePeriod) {
    return makePicker<VersionTableView>(std::move(mobileAppId), std::move(timePeriod));
}

std::shared_ptr<KeyUrlVersionTableView> KeyUrlVersionTableView::initWithMobileAppId(std::string mobileAppId,
                                                                                  std::string timePeriod) {
    return makePicker<KeyUrlVersionTableView>(std::move(mobileAppId), std::move(timePeriod));
}

const VersionPickerNames& VersionPickerTableView::names() const { return kApplicationNames; }
const VersionPickerNames& KeyUrlVersionTableView::names() const { return kKeyUrlNames; }

VersionPickerTableView::~VersionPickerTableView() {
    NSNotificationCenter::defaultCenter()->removeObserver(static_cast<const NSObject*>(this));
}

std::shared_ptr<AppVersionListViewModel> VersionPickerTableView::appVersionVM() {
    if (!appVersionVM_) appVersionVM_ = AppVersionListViewModel::initWithMobileAppId(mobileAppId);
    return appVersionVM_;
}

void VersionPickerTableView::initUserInterface() {
    NSNotificationCenter::defaultCenter()->addObserver(self(), QV_SEL("changeTimePeriod:"), names().rangeObserved,
                                                       nullptr);
}

void VersionPickerTableView::fetchFirstVersions() {
    std::weak_ptr<VersionPickerTableView> weak = std::static_pointer_cast<VersionPickerTableView>(self());
    auto done = [weak](const std::optional<NSError>& error) {
        auto me = weak.lock();
        if (!me || replaced(error)) return;
        if (error) {
            Common::showErrorMsg(me.get(), error->localizedDescription());
            return;
        }
        me->reloadData();
        me->selectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), false, UITableViewScrollPositionNone);
    };
    appVersionVM()->getDataFromNetWithMobileAppId(mobileAppId, rangeToAsk(timePeriod), std::move(done));
}

void VersionPickerTableView::changeTimePeriod(std::shared_ptr<NSNotification> notification) {
    timePeriod = notification ? NotificationText::of(*notification).value_or("") : "";
    ++pendingRangeChanges_;
    std::weak_ptr<VersionPickerTableView> weak = std::static_pointer_cast<VersionPickerTableView>(self());
    appVersionVM()->getDataFromNetWithMobileAppId(
        mobileAppId, rangeToAsk(timePeriod), [weak, period = timePeriod](const std::optional<NSError>& error) {
            if (auto me = weak.lock()) me->versionsArrivedForRange(period, error);
        });
}

void VersionPickerTableView::versionsArrivedForRange(const std::string& period, const std::optional<NSError>& error) {
    --pendingRangeChanges_;
    if (replaced(error)) return;
    if (error) {
        // The container has already stored the new range and the pages must follow
        // it: the chosen version stays as it was, only its list is out of date.
        Common::showErrorMsg(this, error->localizedDescription());
        postRangeFollowUp(period);
        return;
    }
    reloadData();
    auto row = NSIndexPath::indexPathForRow(0, rememberChosenVersion());
    selectRowAtIndexPath(row, false, UITableViewScrollPositionNone);
    scrollToRowAtIndexPath(row, UITableViewScrollPositionMiddle, true);
    postRangeFollowUp(period);
}

int64_t VersionPickerTableView::rememberChosenVersion() {
    const auto& keys = names();
    auto chosen = versionDefaults()->stringForKey(keys.nameKey);
    int64_t found = 0;
    auto vm = appVersionVM();
    for (int64_t s = 0; chosen && s < vm->rowNumber(); ++s) {
        if (vm->nameForRow(s) == *chosen) {
            found = s;
            break;
        }
    }
    versionDefaults()->setInteger(found, keys.rowKey);
    if (found == 0) versionDefaults()->removeObjectForKey(keys.nameKey);
    versionDefaults()->synchronize();
    return found;
}

void VersionPickerTableView::postRangeFollowUp(const std::string& period) {
    NSNotificationCenter::defaultCenter()->postNotificationName(names().rangeFollowUp,
                                                                NotificationText::withText(period));
}

int64_t VersionPickerTableView::sectionsInTable(std::shared_ptr<UITableView>) { return appVersionVM()->rowNumber(); }

int64_t VersionPickerTableView::numberOfRows(std::shared_ptr<UITableView>, int64_t) { return 1; }

double VersionPickerTableView::heightForHeader(std::shared_ptr<UITableView>, int64_t section) {
    return section == 0 ? 0 : 0.5;
}

std::shared_ptr<UIView> VersionPickerTableView::viewForHeader(std::shared_ptr<UITableView>, int64_t section) {
    if (section == 0) return nullptr;
    auto line = UIView::initWithFrame(CGRectZero);
    line->setBackgroundColor(UIColor_Extension::colorFromHexCode("#29394c"));
    return line;
}

std::shared_ptr<UITableViewCell> VersionPickerTableView::cellForRow(std::shared_ptr<UITableView> table,
                                                                    std::shared_ptr<NSIndexPath> path) {
    auto cell = std::dynamic_pointer_cast<VersionTableViewCell>(
        table->dequeueReusableCellWithIdentifier(kVersionCellIdentifier, path));
    if (!cell) return cell;
    auto vm = appVersionVM();
    int64_t s = path->section();
    std::string title = vm->nameForRow(s);
    if (auto agent = vm->agentNameForRow(s); s > 0 && agent) title += "(" + *agent + ")";
    cell->titleLabel()->setText(title);
    return cell;
}

void VersionPickerTableView::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto vm = appVersionVM();
    int64_t s = path->section();
    if (s < 0 || s >= vm->rowNumber()) return;
    versionDefaults()->setObject(platform::PlistValue(vm->nameForRow(s)), names().nameKey);
    versionDefaults()->synchronize();
    auto owner = versionDelegate.lock();
    if (owner && owner->respondsToSelector(QV_SEL("didSelectVersionIndex:")))
        msgSend(owner.get(), QV_SEL("didSelectVersionIndex:"), vm->versionIdForRow(s));
}
