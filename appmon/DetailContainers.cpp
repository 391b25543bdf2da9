#include "appmon/DetailContainers.h"

#include "app/QVTexts.h"
#include "app/SessionKeys.h"
#include "appmon/TimeTableView.h"
#include "appmon/VersionTableView.h"

namespace detail_containers {

const TargetContainerNames& applicationNames() {
    static const TargetContainerNames names{
        .pageClasses = {"IntelligenceViewController", "ErrorViewController", "NetworkViewController"},
        .titles = {QVText::tabIntelligence, QVText::tabErrors, QVText::tabNetworkRequests},
        .versionKey = QVKey::versionId,
        .versionNotification = QVNotification::ChangeVersion,
        .rangeKey = QVKey::AppDetailTimePeriod,
        .rangeNotification = QVNotification::ChangeAppListTimePeriod,
        .count = UnreadCounts::kApplication,
        .countType = 1,
        .darkBackground = true,
        // The home screen's own time drop-down remembers the list's range there.
        .startRowKey = QVKey::ChangeAppListIndexPath,
        .alarmScreenClass = "AppListAlarmViewController",
        .selectionOwnedWhileStacked = false,
        .makeTimePicker =
            [] { return std::shared_ptr<TimePickerTableView>(AppDetailTimeTableView::initWithTimeList()); },
        .makeVersionPicker =
            [](const TargetContainer& c) {
                return std::shared_ptr<VersionPickerTableView>(
                    VersionTableView::initWithMobileAppId(std::to_string(c.targetId), c.timePeriod));
            },
    };
    return names;
}

const TargetContainerNames& keyUrlNames() {
    static const TargetContainerNames names{
        .pageClasses = {"KeyUrlIntelligenceViewController", "KeyUrlErrorViewController"},
        .titles = {QVText::tabIntelligence, QVText::tabErrors},
        .versionKey = QVKey::keyVersionId,
        .versionNotification = QVNotification::ChangeKeyVersion,
        .rangeKey = QVKey::keyTimePeriod,
        .rangeNotification = QVNotification::ChangeKeyTimePeriod,
        .count = UnreadCounts::kKeyUrl,
        .countType = 2,
        .darkBackground = false,
        .startRowKey = nullptr,
        .alarmScreenClass = "KeyUrlListAlarmViewController",
        .selectionOwnedWhileStacked = true,
        .makeTimePicker = [] { return std::shared_ptr<TimePickerTableView>(KeyUrlTimeTableView::initWithTimeList()); },
        .makeVersionPicker =
            [](const TargetContainer& c) {
                return std::shared_ptr<VersionPickerTableView>(
                    KeyUrlVersionTableView::initWithMobileAppId(std::to_string(c.mobileAppId), "30"));
            },
    };
    return names;
}

}  // namespace detail_containers

QV_REGISTER_CLASS(ApplicationDetailViewController, TargetContainer,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments),
                  QV_METHOD("upReadAppCount", upReadCount), QV_PROTOCOL(kAppDetailTimeTableViewDelegate),
                  QV_PROTOCOL(kVersionTableViewDelegate))
QV_REGISTER_CLASS(KeyUrlListDetailViewController, TargetContainer,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments),
                  QV_METHOD("upReadKeyCount", upReadCount), QV_METHOD("setMobileAppId:", setMobileAppId),
                  QV_PROTOCOL(kKeyUrlTimeTableViewDelegate), QV_PROTOCOL(kKeyUrlVersionTableViewDelegate))

ApplicationDetailViewController::ApplicationDetailViewController()
    : TargetContainerKind(detail_containers::applicationNames()) {}

KeyUrlListDetailViewController::KeyUrlListDetailViewController()
    : TargetContainerKind(detail_containers::keyUrlNames()) {}
