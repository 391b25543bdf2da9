#include "netmon/QVNWTaskListAlarmViewController.h"

#include "app/Factory.h"
#include "app/UIColorExtension.h"

QV_REGISTER_CLASS(QVNWTaskListAlarmViewController, UIViewController,
                  QV_CLASS_METHOD(kTargetScreenFactory, screenWithTargetArguments))

std::shared_ptr<QVNWTaskListAlarmViewController> QVNWTaskListAlarmViewController::initWithTaskId(int64_t taskId,
                                                                                                 std::string taskName) {
    auto screen = std::make_shared<QVNWTaskListAlarmViewController>();
    screen->taskId_ = taskId;
    screen->taskName_ = std::move(taskName);
    return screen;
}

std::shared_ptr<UIViewController> QVNWTaskListAlarmViewController::screenWithTargetArguments(
    Class, const TargetScreenArguments* arguments) {
    return arguments ? initWithTaskId(arguments->targetId, arguments->targetName) : nullptr;
}

void QVNWTaskListAlarmViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    setTitle(taskName_);
    Factory::addBlackItemToVC(selfController());
}
