#include "alarms/AlarmListScreens.h"

#include <type_traits>

#include "platform/runtime/Runtime.h"

QV_REGISTER_CLASS(AlarmViewController, QVBaseViewController)
QV_REGISTER_CLASS(QVNWAlarmViewController, QVBaseViewController)
QV_REGISTER_CLASS(AppListAlarmViewController, UIViewController,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments))
QV_REGISTER_CLASS(KeyUrlListAlarmViewController, UIViewController,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments))
QV_REGISTER_CLASS(QVNWTaskListAlarmViewController, UIViewController,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments))

namespace alarmlistscreens {

template <class Screen>
std::shared_ptr<UIViewController> fromArguments(const TargetScreenArguments* arguments) {
    if (!arguments) return nullptr;
    if constexpr (std::is_same_v<Screen, QVNWTaskListAlarmViewController>) {
        return Screen::initWithTaskId(arguments->targetId, arguments->targetName);
    } else {
        return Screen::initWithTargetId(arguments->targetId, arguments->targetName);
    }
}

}  // namespace alarmlistscreens

std::shared_ptr<AppListAlarmViewController> AppListAlarmViewController::initWithTargetId(int64_t targetId,
                                                                                         std::string targetName) {
    return forTarget<AppListAlarmViewController>(targetId, std::move(targetName));
}

std::shared_ptr<KeyUrlListAlarmViewController> KeyUrlListAlarmViewController::initWithTargetId(int64_t targetId,
                                                                                               std::string targetName) {
    return forTarget<KeyUrlListAlarmViewController>(targetId, std::move(targetName));
}

std::shared_ptr<UIViewController> AppListAlarmViewController::screenWithTargetArguments(
    Class, const TargetScreenArguments* arguments) {
    return alarmlistscreens::fromArguments<AppListAlarmViewController>(arguments);
}

std::shared_ptr<UIViewController> KeyUrlListAlarmViewController::screenWithTargetArguments(
    Class, const TargetScreenArguments* arguments) {
    return alarmlistscreens::fromArguments<KeyUrlListAlarmViewController>(arguments);
}

std::shared_ptr<QVNWTaskListAlarmViewController> QVNWTaskListAlarmViewController::initWithTaskId(int64_t taskId,
                                                                                                 std::string taskName) {
    return forTarget<QVNWTaskListAlarmViewController>(taskId, std::move(taskName));
}

std::shared_ptr<UIViewController> QVNWTaskListAlarmViewController::screenWithTargetArguments(
    Class, const TargetScreenArguments* arguments) {
    return alarmlistscreens::fromArguments<QVNWTaskListAlarmViewController>(arguments);
}
