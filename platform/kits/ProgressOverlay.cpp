#include "platform/kits/ProgressOverlay.h"

#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

QV_REGISTER_CLASS(ProgressOverlay, UIView, QV_METHOD("hideAnimated:", hideImpl), QV_METHOD("shownText", shownText))

namespace {
std::shared_ptr<UIView> hostOrLastWindow(const std::shared_ptr<UIView>& view) {
    if (view) return view;
    auto windows = UIApplication::sharedApplication()->windows();
    return windows.empty() ? nullptr : windows.back();
}
}  // namespace

std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
    auto host = hostOrLastWindow(view);
    auto hud = UIView::make<ProgressOverlay>(host ? host->bounds() : CGRectZero);
    if (host) host->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::HUDForView(const std::shared_ptr<UIView>& view) {
    auto host = hostOrLastWindow(view);
    if (!host) return nullptr;
    const auto& subs = host->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(*it)) return hud;
    }
    return nullptr;
}

bool ProgressOverlay::hideHUDForView(const std::shared_ptr<UIView>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->removeFromSuperViewOnHide = true;
    hud->hide(animated);
    return true;
}

size_t ProgressOverlay::hideAllHUDsForView(const std::shared_ptr<UIView>& view, bool animated) {
    auto host = hostOrLastWindow(view);
    if (!host) return 0;
    size_t n = 0;
    auto subs = host->subviews();
    for (auto& v : subs) {
        if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(v)) {
            hud->removeFromSuperViewOnHide = true;
            hud->hide(animated);
            ++n;
        }
    }
    return n;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showToast(const std::string& text, const std::shared_ptr<UIView>& view,
                                                            double delay) {
    auto hud = showHUDAddedTo(view, true);
    hud->mode = ProgressOverlayModeText;
    hud->labelText = text;
    hud->hideAfterDelay(true, delay);
    return hud;
}

void ProgressOverlay::show(bool) {
    ++generation_;
    showing_ = true;
    setHidden(false);
    setAlpha(1);
}

void ProgressOverlay::hideImpl(bool animated) {
    if (!showing_) return;
    showing_ = false;
    if (delayTimer_) delayTimer_->invalidate();
    uint64_t generation = ++generation_;
    std::weak_ptr<ProgressOverlay> weak = std::static_pointer_cast<ProgressOverlay>(self());
    auto end = [weak, generation] {
        if (auto hud = weak.lock(); hud && hud->generation_ == generation) hud->finishHide();
    };
    if (animated && UIView::areAnimationsEnabled()) {
        NSRunLoop::mainRunLoop()->performAfterDelay(kAnimationDuration, end);
    } else {
        end();
    }
}

void ProgressOverlay::hideAfterDelay(bool animated, double delay) {
    if (delayTimer_) delayTimer_->invalidate();
    std::weak_ptr<ProgressOverlay> weak = std::static_pointer_cast<ProgressOverlay>(self());
    delayTimer_ = NSRunLoop::mainRunLoop()->performAfterDelay(delay, [weak, animated] {
        if (auto hud = weak.lock()) hud->hide(animated);
    });
}

void ProgressOverlay::finishHide() {
    auto keep = std::static_pointer_cast<ProgressOverlay>(self());
    setAlpha(0);
    if (removeFromSuperViewOnHide) removeFromSuperview();
    if (auto d = delegate.lock(); d && d->respondsToSelector(QV_SEL("hudWasHidden:"))) {
        msgSend(d, QV_SEL("hudWasHidden:"), keep);
    }
    if (completionBlock) completionBlock();
}

std::string ProgressOverlay::shownText() const {
    if (detailsLabelText.empty()) return labelText;
    return labelText.empty() ? detailsLabelText : labelText + "\n" + detailsLabelText;
}

std::string ProgressOverlay::dumpDetails() {
    static const char* names[] = {"indeterminate", "determinate", "", "", "custom", "text"};
    std::string out = std::string("overlay ") + names[mode];
    if (!labelText.empty()) out += " \"" + labelText + "\"";
    if (!detailsLabelText.empty()) out += " details=\"" + detailsLabelText + "\"";
    return out;
}

std::vector<std::shared_ptr<UIView>> ProgressOverlay::dumpSubviews() {
    if (mode == ProgressOverlayModeCustomView && customView) return {customView};
    return {};
}
