#include "platform/kits/ProgressOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/CGContext.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

QV_REGISTER_CLASS(ProgressOverlay, UIView, QV_METHOD("hideAnimated:", hideImpl), QV_METHOD("shownText", shownText),
                  QV_METHOD("layoutIfNeeded", layoutIfNeededOverlay))

namespace {

// The platform's progress box: black at 80%, rounded, its parts 4 points apart.
constexpr double kBoxAlpha = 0.8;
constexpr double kBoxCornerRadius = 10;
constexpr double kPartSpacing = 4;
constexpr double kIndicatorSide = 37;
constexpr double kDimAlpha = 0.5;
constexpr int kSpinnerSpokes = 12;
// Under the status bar and a navigation bar: the strip an overlay leaves to the bars.
constexpr double kNavigationBarHeight = 44;

// The indicator: a spinner's spokes fading round the circle, or for the
// determinate mode a disc filling clockwise from the top.
class OverlayIndicator : public UIView {
public:
    bool determinate = false;
    double progress = 0;

protected:
    void drawRect(CGRect rect) override {
        CGContextRef c = UIGraphicsGetCurrentContext();
        const CGPoint centre{CGRectGetMidX(rect), CGRectGetMidY(rect)};
        const double radius = std::min(rect.size.width, rect.size.height) / 2 - 2;
        if (determinate) {
            auto ring = UIBezierPath::bezierPathWithOvalInRect(CGRectInset(rect, 2, 2));
            CGContextSetStrokeColorWithColor(c, UIColor::whiteColor());
            CGContextSetLineWidth(c, 2);
            CGContextAddPath(c, ring);
            CGContextStrokePath(c);
            double shown = std::clamp(progress, 0.0, 1.0);
            if (shown <= 0) return;
            auto pie = UIBezierPath::bezierPath();
            pie->moveToPoint(centre);
            pie->addArcWithCenter(centre, radius - 2, -M_PI / 2, -M_PI / 2 + shown * 2 * M_PI, true);
            pie->closePath();
            CGContextSetFillColorWithColor(c, UIColor::whiteColor());
            CGContextAddPath(c, pie);
            CGContextFillPath(c);
            return;
        }
        CGContextSetLineWidth(c, 3);
        for (int i = 0; i < kSpinnerSpokes; ++i) {
            // The brightest spoke leads the clockwise turn; those behind it fade.
            double angle = -M_PI / 2 - i * 2 * M_PI / kSpinnerSpokes;
            double dx = std::cos(angle), dy = std::sin(angle);
            CGContextSetStrokeColorWithColor(c, UIColor::colorWithWhite(1, 1 - 0.7 * i / kSpinnerSpokes));
            CGContextMoveToPoint(c, centre.x + dx * radius * 0.5, centre.y + dy * radius * 0.5);
            CGContextAddLineToPoint(c, centre.x + dx * radius, centre.y + dy * radius);
            CGContextStrokePath(c);
        }
    }
};

std::shared_ptr<UILabel> overlayLabel() {
    auto label = std::make_shared<UILabel>();
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setNumberOfLines(0);
    return label;
}

CGSize labelSize(UILabel& label, double maxWidth) {
    if (label.text().empty()) return {0, 0};
    CGSize s = label.sizeThatFits({maxWidth, std::numeric_limits<double>::max()});
    return {std::min(std::ceil(s.width), maxWidth), std::ceil(s.height)};
}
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

// --- drawing ------------------------------------------------------------------------

std::string ProgressOverlay::laidOutKey() const {
    auto id = [](const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); };
    const std::string parts[] = {std::to_string(mode), labelText, detailsLabelText, std::to_string(progress),
                                 id(customView.get()), id(labelFont.get()), id(labelColor.get()),
                                 std::to_string(margin), std::to_string(minSize.width), std::to_string(minSize.height),
                                 dimBackground ? "dim" : "", square ? "square" : ""};
    std::string key;
    for (const auto& part : parts) key += part + '\x1f';
    return key;
}

void ProgressOverlay::layoutIfNeededOverlay() {
    // The fields are plain members: a change shows at the next layout pass.
    if (laidOutKey() != laidOut_) setNeedsLayout();
    layoutIfNeededImpl();
}

void ProgressOverlay::ensureParts() {
    if (box_) return;
    dim_ = std::make_shared<UIView>();
    dim_->setBackgroundColor(UIColor::colorWithWhite(0, kDimAlpha));
    addSubview(dim_);
    box_ = std::make_shared<UIView>();
    box_->setBackgroundColor(UIColor::colorWithWhite(0, kBoxAlpha));
    box_->layer()->cornerRadius = kBoxCornerRadius;
    box_->layer()->masksToBounds = true;
    addSubview(box_);
    // The overlay itself answers the touches it holds.
    dim_->setUserInteractionEnabled(false);
    box_->setUserInteractionEnabled(false);
    indicator_ = std::make_shared<OverlayIndicator>();
    label_ = overlayLabel();
    details_ = overlayLabel();
    box_->addSubview(indicator_);
    box_->addSubview(label_);
    box_->addSubview(details_);
}

void ProgressOverlay::layoutSubviewsImpl() {
    // It covers the whole of its view, whatever frame it was given, as the platform's does.
    if (auto parent = superview()) setFrame(parent->bounds());
    UIView::layoutSubviewsImpl();
    ensureParts();
    laidOut_ = laidOutKey();
    dim_->setFrame(bounds());
    dim_->setHidden(!dimBackground);
    auto indicator = placeIndicator();
    styleLabels();
    stackParts(indicator);
}

// The spinner, the progress disc or the custom view, as the mode says; nullptr for text alone.
std::shared_ptr<UIView> ProgressOverlay::placeIndicator() {
    auto* spinner = static_cast<OverlayIndicator*>(indicator_.get());
    spinner->determinate = mode == ProgressOverlayModeDeterminate;
    spinner->progress = progress;
    spinner->setNeedsDisplay();
    std::shared_ptr<UIView> indicator;
    if (mode == ProgressOverlayModeIndeterminate || mode == ProgressOverlayModeDeterminate) {
        indicator = indicator_;
        indicator_->setFrame(CGRectMake(0, 0, kIndicatorSide, kIndicatorSide));
    } else if (mode == ProgressOverlayModeCustomView) {
        indicator = customView;
    }
    indicator_->setHidden(indicator != indicator_);
    if (shownCustom_ && shownCustom_ != indicator) shownCustom_->removeFromSuperview();
    shownCustom_ = nullptr;
    if (indicator && indicator != indicator_) {
        if (indicator->superview() != box_) box_->addSubview(indicator);
        shownCustom_ = indicator;
    }
    return indicator;
}

void ProgressOverlay::styleLabels() {
    label_->setFont(labelFont ? labelFont : UIFont::boldSystemFontOfSize(16));
    label_->setTextColor(labelColor ? labelColor : UIColor::whiteColor());
    label_->setText(labelText);
    label_->setHidden(labelText.empty());
    details_->setFont(UIFont::boldSystemFontOfSize(12));
    details_->setTextColor(labelColor ? labelColor : UIColor::whiteColor());
    details_->setText(detailsLabelText);
    details_->setHidden(detailsLabelText.empty());
}

// The parts stacked and centred in a box of the content's size plus the margin
// (at least minSize), in the middle of the overlay; no box when there is nothing.
void ProgressOverlay::stackParts(const std::shared_ptr<UIView>& indicator) {
    const CGRect b = bounds();
    const double maxWidth = std::max(0.0, b.size.width - 4 * margin);
    std::vector<std::pair<std::shared_ptr<UIView>, CGSize>> parts;
    if (indicator) parts.emplace_back(indicator, indicator->frame().size);
    if (!labelText.empty()) parts.emplace_back(label_, labelSize(*label_, maxWidth));
    if (!detailsLabelText.empty()) parts.emplace_back(details_, labelSize(*details_, maxWidth));
    if (parts.empty()) {
        box_->setHidden(true);
        box_->setFrame(CGRectZero);
        return;
    }
    double contentWidth = 0, contentHeight = kPartSpacing * static_cast<double>(parts.size() - 1);
    for (const auto& [view, size] : parts) {
        contentWidth = std::max(contentWidth, size.width);
        contentHeight += size.height;
    }
    CGSize box{contentWidth + 2 * margin, contentHeight + 2 * margin};
    if (square) box.width = box.height = std::max(box.width, box.height);
    box.width = std::round(std::max(box.width, minSize.width));
    box.height = std::round(std::max(box.height, minSize.height));
    box_->setHidden(false);
    box_->setFrame(CGRectMake(std::round(b.origin.x + (b.size.width - box.width) / 2),
                              std::round(b.origin.y + (b.size.height - box.height) / 2), box.width, box.height));
    double y = (box.height - contentHeight) / 2;
    for (const auto& [view, size] : parts) {
        view->setFrame(CGRectMake((box.width - size.width) / 2, y, size.width, size.height));
        y += size.height + kPartSpacing;
    }
}

CGRect ProgressOverlay::boxFrame() const { return box_ && !box_->isHidden() ? box_->frame() : CGRectZero; }

bool ProgressOverlay::pointInside(CGPoint point, const std::shared_ptr<UIEvent>& event) {
    // A message (text alone, or a picture over its text) only tells: what lies under it
    // stays usable. Only work going on holds the screen, and never its bars.
    if (mode == ProgressOverlayModeText || mode == ProgressOverlayModeCustomView) return false;
    const double barsBottom = UIScreen::mainScreen()->statusBarHeight() + kNavigationBarHeight;
    if (convertPoint(point, nullptr).y < barsBottom) return false;
    return UIView::pointInside(point, event);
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
