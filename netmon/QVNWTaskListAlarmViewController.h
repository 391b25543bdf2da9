// One task's alarm list, opened by the alarm button of a task or transaction
// detail container. So far a least screen titled with the task's name; openers
// make it by class name through kTargetScreenFactory (app/TargetScreenArguments.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/TargetScreenArguments.h"
#include "platform/ui/UIViewController.h"

class QVNWTaskListAlarmViewController : public UIViewController {
    QV_OBJECT(QVNWTaskListAlarmViewController)
public:
    static std::shared_ptr<QVNWTaskListAlarmViewController> initWithTaskId(int64_t taskId, std::string taskName);
    // The class message kTargetScreenFactory; null without arguments.
    static std::shared_ptr<UIViewController> screenWithTargetArguments(Class, const TargetScreenArguments* arguments);

    int64_t taskId() const { return taskId_; }
    const std::string& taskName() const { return taskName_; }

protected:
    void viewDidLoadImpl() override;

private:
    int64_t taskId_ = 0;
    std::string taskName_;
};
