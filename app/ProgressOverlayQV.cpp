#include "app/ProgressOverlayQV.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace {

std::shared_ptr<UIView> lastWindow() {
    auto windows = UIApplication::sharedApplication()->windows();
    if (windows.empty()) return nullptr;
    return windows.back();
}

}  // namespace

namespace ProgressOverlay_QV {

std::shared_ptr<ProgressOverlay> showMessage(const std::string& message, const std::shared_ptr<UIView>& view) {
    auto target = view ? view : lastWindow();
    if (!target) return nullptr;
    auto hud = ProgressOverlay::HUDForView(target);
    if (!hud || !hud->isShowing() || hud->mode != ProgressOverlayModeIndeterminate) {
        hud = ProgressOverlay::showHUDAddedTo(target, true);
    }
    hud->labelText = message;
    return hud;
}

std::shared_ptr<ProgressOverlay> showMessage(const std::string& message) { return showMessage(message, nullptr); }

void hideHUDForView(const std::shared_ptr<UIView>& view) {
    if (auto target = view ? view : lastWindow()) ProgressOverlay::hideHUDForView(target, true);
}

void hideHUD() { hideHUDForView(nullptr); }

}  // namespace ProgressOverlay_QV
