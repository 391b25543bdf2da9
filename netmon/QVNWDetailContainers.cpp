#include "netmon/QVNWDetailContainers.h"

#include "app/AlarmViewModels.h"
#include "app/QVTexts.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWTaskTimeTableView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UILabel.h"

QV_REGISTER_CLASS(QVNWTargetContainer, TargetContainer)
QV_REGISTER_CLASS(QVNWTaskDetailViewController, QVNWTargetContainer,
                  QV_METHOD("upReadTaskCount", upReadCount), QV_PROTOCOL(kQVNWTaskDetailTimeTableViewDelegate))
QV_REGISTER_CLASS(QVNWAffairDetailViewController, QVNWTargetContainer,
                  QV_METHOD("upReadTaskCount", upReadCount), QV_PROTOCOL(kQVNWAffairDetailTimeTableViewDelegate))

namespace network_detail {

constexpr const char* kRegion = "地域";
constexpr const char* kTrend = "趋势";
constexpr const char* kOperators = "运营商";

// A container's period: where its label is stored, how a choice is posted and
// the picker that offers it.
struct NetworkPeriod {
    const char* key;
    const char* notification;
    const char* labelInfoKey;
    const char* indexInfoKey;
    std::shared_ptr<TimePickerTableView> (*makePicker)();
};

NetworkPeriod taskPeriod() {
    return {QVKey::TaskDetailTimePeriod, QVNotification::ChangeTaskDetailTimePeriod,
            QVUserInfoKey::taskDetailTimePeriod, QVUserInfoKey::taskDetailIndex,
            [] { return std::shared_ptr<TimePickerTableView>(QVNWTaskDetailTimeTableView::initWithTimeList()); }};
}

NetworkPeriod affairPeriod() {
    return {QVKey::AffairDetailTimePeriod, QVNotification::ChangeAffairDetailTimePeriod,
            QVUserInfoKey::affairDetailTimePeriod, QVUserInfoKey::affairDetailIndex,
            [] { return std::shared_ptr<TimePickerTableView>(QVNWAffairDetailTimeTableView::initWithTimeList()); }};
}

// What both network containers share; the caller names the pages and the period.
QVNWContainerNames networkNames(std::vector<std::string> pageClasses, std::string firstTitle,
                                const NetworkPeriod& period) {
    return QVNWContainerNames{
        .target =
            {
                .pageClasses = std::move(pageClasses),
                .titles = {std::move(firstTitle), kRegion, kTrend, kOperators},
                .rangeKey = period.key,
                .rangeNotification = period.notification,
                .count = UnreadCounts::kTask,
                .darkBackground = true,
                .startRowKey = QVKey::ChangeTaskListIndexPath,
                .alarmScreenClass = "QVNWTaskListAlarmViewController",
                .makeTimePicker = period.makePicker,
                .menuItemWidth = 75,
            },
        .periodLabelInfoKey = period.labelInfoKey,
        .periodIndexInfoKey = period.indexInfoKey,
        .loadedNotification = QVNotification::ChangeShowLoading,
    };
}

// One task container's names: the pages by kind; one page of a transaction has
// no alarm button and no count, and tells the transaction's pages to skip their reload.
QVNWContainerNames taskNames(std::vector<std::string> pageClasses, bool transactionPage) {
    QVNWContainerNames names = networkNames(std::move(pageClasses), QVText::tabIntelligence, taskPeriod());
    // The range a transaction's picker remembered first, else the task list's.
    names.target.startRowKey = QVKey::ChangeAffairDetailListIndexPath;
    names.startRowFallbackKey = QVKey::ChangeTaskListIndexPath;
    if (transactionPage) {
        names.alarmButton = false;
        names.loadedNotification = QVNotification::ChangeAffairShowLoading;
    }
    return names;
}

const QVNWContainerNames& taskNamesFor(int64_t kind) {
    static const QVNWContainerNames ping = taskNames(
        {"QVNWPingIntelligenceViewController", "QVNWPingRegionViewController", "QVNWPingTrendViewController",
         "QVNWPingOperatorsViewController"},
        false);
    static const QVNWContainerNames realDevice = taskNames(
        {"QVNWIntelligenceViewController", "QVNWRegionViewController", "QVNWTrendViewController",
         "QVNWRMPageOperatorsViewController"},
        false);
    static const std::vector<std::string> ordinaryPages = {"QVNWIntelligenceViewController", "QVNWRegionViewController",
                                                           "QVNWTrendViewController", "QVNWOperatorsViewController"};
    static const QVNWContainerNames ordinary = taskNames(ordinaryPages, false);
    static const QVNWContainerNames transactionPage = taskNames(ordinaryPages, true);
    switch (kind) {
        case 2:
        case 7:
            return ping;
        case 5:
        case 6:
            return realDevice;
        case 4:
        case 8:
            return transactionPage;
        default:
            return ordinary;
    }
}

const QVNWContainerNames& affairNames() {
    static const QVNWContainerNames names = [] {
        QVNWContainerNames n = networkNames({"QVNWAffairIntelligenceViewController", "QVNWAffairRegionViewController",
                                             "QVNWAffairTrendViewController", "QVNWAffairOperatorsViewController"},
                                            "事务页面", affairPeriod());
        // A period picked in one of its pages' task containers ends with that container.
        n.removedWhenShownKey = QVKey::TaskDetailTimePeriod;
        return n;
    }();
    return names;
}

}  // namespace network_detail

QVNWTargetContainer::QVNWTargetContainer(const QVNWContainerNames& names)
    : TargetContainer(names.target), nwNames_(&names) {}

void QVNWTargetContainer::viewDidLoadImpl() {
    TargetContainer::viewDidLoadImpl();
    NSNotificationCenter::defaultCenter()->postNotificationName(nwNames_->loadedNotification);
}

void QVNWTargetContainer::addTitle() {
    setTitle(targetName);
    view()->setExclusiveTouch(true);
}

void QVNWTargetContainer::viewWillAppearImpl(bool animated) {
    TargetContainer::viewWillAppearImpl(animated);
    // Until the new count arrives, at every appearance.
    if (badge()) badge()->setHidden(true);
}

void QVNWTargetContainer::viewDidAppearImpl(bool animated) {
    TargetContainer::viewDidAppearImpl(animated);
    if (auto drawer = SideDrawer::drawerController(this))
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
    if (const char* key = nwNames_->removedWhenShownKey) {
        auto store = NSUserDefaults::standardUserDefaults();
        store->removeObjectForKey(key);
        store->synchronize();
    }
}

const char* QVNWTargetContainer::startRowKey() const {
    const char* key = TargetContainer::startRowKey();
    if (key && NSUserDefaults::standardUserDefaults()->objectForKey(key).isNull()) return nwNames_->startRowFallbackKey;
    return key;
}

void QVNWTargetContainer::fetchCount(BaseViewModel::CompletionHandler answered) {
    if (!nwUnReadTaskVM_) nwUnReadTaskVM_ = QVNWAlarmCountViewModel::initWithTaskId(std::to_string(targetId));
    UnreadCounts::refresh(nwUnReadTaskVM_, names().count, self(), std::move(answered));
}

// Observers take the label from the user info: the key still holds the old one.
void QVNWTargetContainer::timeChosen(const std::string& label) {
    timePeriod = label;
    NSNotificationCenter::defaultCenter()->postNotificationName(
        names().rangeNotification, nullptr,
        platform::PlistDictionary{{nwNames_->periodLabelInfoKey, label},
                                  {nwNames_->periodIndexInfoKey, static_cast<int64_t>(selectedIndex())}});
    auto store = NSUserDefaults::standardUserDefaults();
    store->setObject(platform::PlistValue(label), names().rangeKey);
    store->synchronize();
}

QVNWTaskDetailViewController::QVNWTaskDetailViewController(int64_t summaryType)
    : QVNWTargetContainer(network_detail::taskNamesFor(summaryType)), summaryType_(summaryType) {}

std::shared_ptr<QVNWTaskDetailViewController> QVNWTaskDetailViewController::initWithTargetId(int64_t targetId,
                                                                                             std::string targetName,
                                                                                             int64_t summaryType) {
    auto screen = std::make_shared<QVNWTaskDetailViewController>(summaryType);
    screen->targetId = targetId;
    screen->targetName = std::move(targetName);
    return screen;
}

QVNWAffairDetailViewController::QVNWAffairDetailViewController()
    : QVNWTargetContainer(network_detail::affairNames()) {}

std::shared_ptr<QVNWAffairDetailViewController> QVNWAffairDetailViewController::initWithTargetId(
    int64_t targetId, std::string targetName) {
    auto screen = std::make_shared<QVNWAffairDetailViewController>();
    screen->targetId = targetId;
    screen->targetName = std::move(targetName);
    return screen;
}
