// Test screens that write each life-cycle step to one shared log, as
// "Name.step", so that tests compare the order across screens.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace uitest {

std::vector<std::string>& screenLog();
// The log so far, emptied.
std::vector<std::string> takeLog();

class LoggingScreen : public UIViewController {
    QV_OBJECT(LoggingScreen)
public:
    static std::shared_ptr<LoggingScreen> named(const std::string& name);
    std::string name;

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;
    void willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) override;
    void didMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) override;

private:
    void log(const std::string& step);
};

}  // namespace uitest
