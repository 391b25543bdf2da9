// The five alarm lists: of all applications of the account and of the network
// product (top-level screens of the drawer, made with plain init), and of one
// application, one key URL or one network task (pushed by the containers through
// the target screen factory). They share AlarmListController, which the screen makes in
// viewDidLoad with its row of the differences table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "alarms/AlarmListController.h"
#include "app/QVBaseViewController.h"
#include "app/TargetScreenArguments.h"

template <class Base, AlarmListKind kKind>
class AlarmListScreen : public Base {
public:
    // Made in viewDidLoad; null before.
    const std::shared_ptr<AlarmListController>& list() const { return list_; }

protected:
    void viewDidLoadImpl() override {
        Base::viewDidLoadImpl();
        list_ = AlarmListController::make(kKind, this->selfController(), targetId_, targetName_);
        list_->viewDidLoad();
    }
    void viewWillAppearImpl(bool animated) override {
        Base::viewWillAppearImpl(animated);
        if (list_) list_->viewWillAppear();
    }
    void viewDidAppearImpl(bool animated) override {
        Base::viewDidAppearImpl(animated);
        if (list_) list_->viewDidAppear();
    }
    void viewWillDisappearImpl(bool animated) override {
        Base::viewWillDisappearImpl(animated);
        if (list_) list_->viewWillDisappear();
    }

    // A screen of one target (the per-target lists).
    template <class Screen>
    static std::shared_ptr<Screen> forTarget(int64_t targetId, std::string targetName) {
        auto screen = std::make_shared<Screen>();
        screen->targetId_ = targetId;
        screen->targetName_ = std::move(targetName);
        return screen;
    }

    int64_t targetId_ = 0;
    std::string targetName_;

private:
    std::shared_ptr<AlarmListController> list_;
};

class AlarmViewController : public AlarmListScreen<QVBaseViewController, AlarmListKind::Account> {
    QV_OBJECT(AlarmViewController)
};

class QVNWAlarmViewController : public AlarmListScreen<QVBaseViewController, AlarmListKind::Network> {
    QV_OBJECT(QVNWAlarmViewController)
};

class AppListAlarmViewController : public AlarmListScreen<UIViewController, AlarmListKind::Application> {
    QV_OBJECT(AppListAlarmViewController)
public:
    static std::shared_ptr<AppListAlarmViewController> initWithTargetId(int64_t targetId, std::string targetName);
    // The target screen factory's answer.
    static std::shared_ptr<UIViewController> screenWithTargetArguments(Class, const TargetScreenArguments* arguments);
};

class KeyUrlListAlarmViewController : public AlarmListScreen<UIViewController, AlarmListKind::KeyUrl> {
    QV_OBJECT(KeyUrlListAlarmViewController)
public:
    static std::shared_ptr<KeyUrlListAlarmViewController> initWithTargetId(int64_t targetId, std::string targetName);
    static std::shared_ptr<UIViewController> screenWithTargetArguments(Class, const TargetScreenArguments* arguments);
};

// The network alarms of one task or transaction, pushed by the alarm button of its container.
class QVNWTaskListAlarmViewController : public AlarmListScreen<UIViewController, AlarmListKind::Task> {
    QV_OBJECT(QVNWTaskListAlarmViewController)
public:
    static std::shared_ptr<QVNWTaskListAlarmViewController> initWithTaskId(int64_t taskId, std::string taskName);
    static std::shared_ptr<UIViewController> screenWithTargetArguments(Class, const TargetScreenArguments* arguments);
};
