#include "netmon/QVNWDetailContainers.h"

#include "app/QVTexts.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWTaskTimeTableView.h"

QV_REGISTER_CLASS(QVNWTaskDetailViewController, TargetContainer,
                  QV_METHOD("upReadTaskCount", upReadCount), QV_PROTOCOL(kQVNWTaskDetailTimeTableViewDelegate))
QV_REGISTER_CLASS(QVNWAffairDetailViewController, TargetContainer,
                  QV_METHOD("upReadTaskCount", upReadCount), QV_PROTOCOL(kQVNWAffairDetailTimeTableViewDelegate))

namespace network_detail {

constexpr const char* kRegion = "地域";
constexpr const char* kTrend = "趋势";
constexpr const char* kOperators = "运营商";

// What both network containers share; the caller names the pages, the period
// and the picker.
TargetContainerNames networkNames(std::vector<std::string> pageClasses, std::string firstTitle) {
    return TargetContainerNames{
        .pageClasses = std::move(pageClasses),
        .titles = {std::move(firstTitle), kRegion, kTrend, kOperators},
        .versionKey = nullptr,
        .versionNotification = nullptr,
        .rangeKey = QVKey::TaskDetailTimePeriod,
        .rangeNotification = QVNotification::ChangeTaskDetailTimePeriod,
        .count = UnreadCounts::kTask,
        .countType = 0,
        .darkBackground = true,
        .startRowKey = QVKey::ChangeTaskListIndexPath,
        .alarmScreenClass = "QVNWTaskListAlarmViewController",
        .selectionOwnedWhileStacked = false,
        .makeTimePicker = [] { return std::shared_ptr<TimePickerTableView>(QVNWTaskDetailTimeTableView::initWithTimeList()); },
        .makeVersionPicker = nullptr,
        .menuItemWidth = 75,
        .versionButton = false,
        .countsNetworkAlarms = true,
        .alarmButton = true,
        .ownCountOnly = true,
        .badgeHiddenEachAppearance = true,
        .startRowFallbackKey = nullptr,
        .periodLabelInfoKey = QVUserInfoKey::taskDetailTimePeriod,
        .periodIndexInfoKey = QVUserInfoKey::taskDetailIndex,
        .loadedNotification = QVNotification::ChangeShowLoading,
        .drawerOffWhenShown = true,
        .removedWhenShownKey = nullptr,
        .exclusiveTouch = true,
    };
}

// One task container's names: the pages by kind; one page of a transaction has
// no alarm button and no count, and tells the transaction's pages to skip their reload.
TargetContainerNames taskNames(std::vector<std::string> pageClasses, bool transactionPage) {
    TargetContainerNames names = networkNames(std::move(pageClasses), QVText::tabIntelligence);
    // The range a transaction's picker remembered first, else the task list's.
    names.startRowKey = QVKey::ChangeAffairDetailListIndexPath;
    names.startRowFallbackKey = QVKey::ChangeTaskListIndexPath;
    if (transactionPage) {
        names.alarmButton = false;
        names.loadedNotification = QVNotification::ChangeAffairShowLoading;
    }
    return names;
}

const TargetContainerNames& taskNamesFor(int64_t kind) {
    static const TargetContainerNames ping = taskNames(
        {"QVNWPingIntelligenceViewController", "QVNWPingRegionViewController", "QVNWPingTrendViewController",
         "QVNWPingOperatorsViewController"},
        false);
    static const TargetContainerNames realDevice = taskNames(
        {"QVNWIntelligenceViewController", "QVNWRegionViewController", "QVNWTrendViewController",
         "QVNWRMPageOperatorsViewController"},
        false);
    static const std::vector<std::string> ordinaryPages = {"QVNWIntelligenceViewController", "QVNWRegionViewController",
                                                           "QVNWTrendViewController", "QVNWOperatorsViewController"};
    static const TargetContainerNames ordinary = taskNames(ordinaryPages, false);
    static const TargetContainerNames transactionPage = taskNames(ordinaryPages, true);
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

const TargetContainerNames& affairNames() {
    static const TargetContainerNames names = [] {
        TargetContainerNames n = networkNames({"QVNWAffairIntelligenceViewController", "QVNWAffairRegionViewController",
                                               "QVNWAffairTrendViewController", "QVNWAffairOperatorsViewController"},
                                              "事务页面");
        n.rangeKey = QVKey::AffairDetailTimePeriod;
        n.rangeNotification = QVNotification::ChangeAffairDetailTimePeriod;
        n.periodLabelInfoKey = QVUserInfoKey::affairDetailTimePeriod;
        n.periodIndexInfoKey = QVUserInfoKey::affairDetailIndex;
        n.makeTimePicker = [] {
            return std::shared_ptr<TimePickerTableView>(QVNWAffairDetailTimeTableView::initWithTimeList());
        };
        // A period picked in one of its pages' task containers ends with that container.
        n.removedWhenShownKey = QVKey::TaskDetailTimePeriod;
        return n;
    }();
    return names;
}

}  // namespace network_detail

QVNWTaskDetailViewController::QVNWTaskDetailViewController(int64_t summaryType)
    : TargetContainer(network_detail::taskNamesFor(summaryType)), summaryType_(summaryType) {}

std::shared_ptr<QVNWTaskDetailViewController> QVNWTaskDetailViewController::initWithTargetId(int64_t targetId,
                                                                                             std::string targetName,
                                                                                             int64_t summaryType) {
    auto screen = std::make_shared<QVNWTaskDetailViewController>(summaryType);
    screen->targetId = targetId;
    screen->targetName = std::move(targetName);
    return screen;
}

QVNWAffairDetailViewController::QVNWAffairDetailViewController()
    : TargetContainer(network_detail::affairNames()) {}

std::shared_ptr<QVNWAffairDetailViewController> QVNWAffairDetailViewController::initWithTargetId(
    int64_t targetId, std::string targetName) {
    auto screen = std::make_shared<QVNWAffairDetailViewController>();
    screen->targetId = targetId;
    screen->targetName = std::move(targetName);
    return screen;
}
