#include "app/Common.h"

#include "app/QVErrorTexts.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace Common {

std::optional<std::string> textForErrorCode(long code) {
    switch (code) {
        case -999: return std::nullopt;
        case -1009: return QVErrorText::notConnected;
        case -1005: return QVErrorText::connectionLost;
        case -1001: return QVErrorText::timedOutTryLater;
        case 999: return QVErrorText::noMoreData;
        default: return QVErrorText::connectionFailed;
    }
}

std::string textForErrorMessage(std::string_view message) {
    if (message == QVErrorText::platformTimedOut) return QVErrorText::timedOutTryLater;
    if (message == QVErrorText::platformNotConnected) return QVErrorText::notConnected;
    if (message == QVErrorText::pullToRefresh) return QVErrorText::pullToRefresh;
    if (message == QVErrorText::noMoreData) return QVErrorText::noMoreData;
    return QVErrorText::timedOut;
}

std::shared_ptr<UIView> currentView(NSObject*) {
    auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) return nullptr;
    std::shared_ptr<UIViewController> controller = window->rootViewController();
    if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(controller)) controller = tabs->selectedViewController();
    if (auto stack = std::dynamic_pointer_cast<UINavigationController>(controller))
        controller = stack->visibleViewController();
    if (controller) return controller->view();
    return window;
}

}  // namespace Common

namespace Common {
namespace {

constexpr double kMessageSeconds = 1.0;

void showText(NSObject* self, const std::string& text) {
    auto view = currentView(self);
    if (!view) return;
    ProgressOverlay::hideAllHUDsForView(view, true);
    ProgressOverlay::showToast(text, view, kMessageSeconds);
}

}  // namespace

void showErrorCode(NSObject* self, long code) {
    if (auto text = textForErrorCode(code)) showText(self, *text);
}

void showErrorMsg(NSObject* self, std::string_view message) { showText(self, textForErrorMessage(message)); }

void showSuccessMsg(NSObject* self, std::string_view message) {
    auto view = currentView(self);
    if (view) ProgressOverlay::showToast(std::string(message), view, kMessageSeconds);
}

void showProgress(NSObject* self) {
    auto view = currentView(self);
    if (!view) return;
    ProgressOverlay::showHUDAddedTo(view, true)->hideAfterDelay(true, kMessageSeconds);
}

void hideProgress(NSObject* self) {
    if (auto view = currentView(self)) ProgressOverlay::hideAllHUDsForView(view, true);
}

}  // namespace Common
