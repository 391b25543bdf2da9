#include "tests/support/ScreenLog.h"

QV_REGISTER_CLASS_AS(uitest::LoggingScreen, "LoggingScreen", UIViewController)

namespace uitest {

std::vector<std::string>& screenLog() {
    static std::vector<std::string> log;
    return log;
}

std::vector<std::string> takeLog() { return std::exchange(screenLog(), {}); }

std::shared_ptr<LoggingScreen> LoggingScreen::named(const std::string& name) {
    auto s = std::make_shared<LoggingScreen>();
    s->name = name;
    s->setTitle(name);
    return s;
}

void LoggingScreen::log(const std::string& step) { screenLog().push_back((name.empty() ? "?" : name) + "." + step); }
void LoggingScreen::viewDidLoadImpl() { log("load"); }
void LoggingScreen::viewWillAppearImpl(bool) { log("willAppear"); }
void LoggingScreen::viewDidAppearImpl(bool) { log("didAppear"); }
void LoggingScreen::viewWillDisappearImpl(bool) { log("willDisappear"); }
void LoggingScreen::viewDidDisappearImpl(bool) { log("didDisappear"); }
void LoggingScreen::willMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) {
    log(parent ? "willMoveIn" : "willMoveOut");
}
void LoggingScreen::didMoveToParentViewControllerImpl(std::shared_ptr<UIViewController> parent) {
    log(parent ? "didMoveIn" : "didMoveOut");
}

}  // namespace uitest
