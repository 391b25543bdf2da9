/*
 * Two tables of names and factories turn the shared AppTargetContainer into an application
 * container or a key-URL container. Each constructor hands its table to the base, and the
 * registrations make both classes reachable by name, with the messages and protocols they answer.
 * A table's version picker factory receives the container and reads its ids, so those must be set
 * before it runs.
 */
#include "appmon/DetailContainers.h"

#include "app/QVTexts.h"
#include "app/SessionKeys.h"
#include "appmon/TimeTableView.h"
#include "appmon/VersionTableView.h"

namespace detail_containers {

const AppTargetContainerNames& applicationNames() {
    // One table serves every application container, so it must hold nothing that belongs to a
    // single screen. Page classes and titles pair by position: the second title names the second
    // class, so both lists change together.
    static const AppTargetContainerNames names{
        .target =
            {
                .pageClasses = {"IntelligenceViewController", "ErrorViewController", "NetworkViewController"},
                .titles = {QVText::tabIntelligence, QVText::tabErrors, QVText::tabNetworkRequests},
                .rangeKey = QVKey::AppDetailTimePeriod,
                .rangeNotification = QVNotification::ChangeAppListTimePeriod,
                .count = UnreadCounts::kApplication,
                .darkBackground = true,
                // The home screen's own time drop-down remembers the list's range there.
                .startRowKey = QVKey::ChangeAppListIndexPath,
                .alarmScreenClass = "AppListAlarmViewController",
                .makeTimePicker =
                    [] { return std::shared_ptr<TimePickerTableView>(AppDetailTimeTableView::initWithTimeList()); },
            },
        .versionKey = QVKey::versionId,
        .versionNotification = QVNotification::ChangeVersion,
        .countType = 1,
        .selectionOwnedWhileStacked = false,
        .makeVersionPicker =
            [](const AppTargetContainer& c) {
                // The picker gets the container's own target id as decimal text, because here the
                // target is the application itself, along with the period the container holds at
                // that moment.
                return std::shared_ptr<VersionPickerTableView>(
                    VersionTableView::initWithMobileAppId(std::to_string(c.targetId), c.timePeriod));
            },
    };
    return names;
}

const AppTargetContainerNames& keyUrlNames() {
    // Unlike the application table, this one has two pages, no start row key, and a selection
    // owned only while the container is stacked.
    static const AppTargetContainerNames names{
        .target =
            {
                .pageClasses = {"KeyUrlIntelligenceViewController", "KeyUrlErrorViewController"},
                .titles = {QVText::tabIntelligence, QVText::tabErrors},
                .rangeKey = QVKey::keyTimePeriod,
                .rangeNotification = QVNotification::ChangeKeyTimePeriod,
                .count = UnreadCounts::kKeyUrl,
                .darkBackground = false,
                .startRowKey = nullptr,
                .alarmScreenClass = "KeyUrlListAlarmViewController",
                .makeTimePicker =
                    [] { return std::shared_ptr<TimePickerTableView>(KeyUrlTimeTableView::initWithTimeList()); },
            },
        .versionKey = QVKey::keyVersionId,
        .versionNotification = QVNotification::ChangeKeyVersion,
        .countType = 2,
        .selectionOwnedWhileStacked = true,
        .makeVersionPicker =
            [](const AppTargetContainer& c) {
                // The picker is made from the owning application's id, not the target id, which
                // here names the key URL. With targetId 12 and mobileAppId 7 it gets "7". The
                // period is always "30", whatever range the container holds.
                return std::shared_ptr<VersionPickerTableView>(
                    KeyUrlVersionTableView::initWithMobileAppId(std::to_string(c.mobileAppId), "30"));
            },
    };
    return names;
}

}  // namespace detail_containers

// Class names and message strings are looked up at run time, so renaming one still compiles but
// breaks its senders. The two unread-count messages differ by kind, yet both run upReadCount.
QV_REGISTER_CLASS(ApplicationDetailViewController, AppTargetContainer,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments),
                  QV_METHOD("upReadAppCount", upReadCount), QV_PROTOCOL(kAppDetailTimeTableViewDelegate),
                  QV_PROTOCOL(kVersionTableViewDelegate))
QV_REGISTER_CLASS(KeyUrlListDetailViewController, AppTargetContainer,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments),
                  QV_METHOD("upReadKeyCount", upReadCount), QV_METHOD("setMobileAppId:", setMobileAppId),
                  QV_PROTOCOL(kKeyUrlTimeTableViewDelegate), QV_PROTOCOL(kKeyUrlVersionTableViewDelegate))

ApplicationDetailViewController::ApplicationDetailViewController()
    : TargetContainerKind(detail_containers::applicationNames()) {}

// Only the table is set here. initWithTargetId fills in the target afterwards, and mobileAppId
// comes separately from the opener.
KeyUrlListDetailViewController::KeyUrlListDetailViewController()
    : TargetContainerKind(detail_containers::keyUrlNames()) {}
