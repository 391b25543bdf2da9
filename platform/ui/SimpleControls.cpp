#include "platform/ui/SimpleControls.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(UISwitch, UIControl)
QV_REGISTER_CLASS(UISegmentedControl, UIControl)
QV_REGISTER_CLASS(UIActivityIndicatorView, UIView)
QV_REGISTER_CLASS(UIProgressView, UIView)

UISwitch::UISwitch() { setFrame(CGRectMake(0, 0, 51, 31)); }

void UISwitch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
    setOn(!on_);
    sendEvents(UIControlEventValueChanged, event);
    UIControl::tapEnded(touch, event);
}

std::string UISwitch::dumpDetails() {
    std::string base = UIControl::dumpDetails();
    return std::string(on_ ? "on" : "off") + (base.empty() ? "" : " " + base);
}

std::shared_ptr<UISegmentedControl> UISegmentedControl::initWithItems(const std::vector<std::string>& items) {
    auto control = std::make_shared<UISegmentedControl>();
    for (const auto& title : items) control->insertSegmentWithTitle(title, control->numberOfSegments(), false);
    return control;
}

std::string UISegmentedControl::titleForSegmentAtIndex(size_t index) const {
    return index < titles_.size() ? titles_[index] : "";
}

void UISegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index < titles_.size()) titles_[index] = title;
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool) {
    index = std::min(index, titles_.size());
    titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(index), title);
    enabled_.insert(enabled_.begin() + static_cast<std::ptrdiff_t>(index), true);
    if (selected_ >= static_cast<int64_t>(index)) ++selected_;
}

void UISegmentedControl::removeAllSegments() {
    titles_.clear();
    enabled_.clear();
    selected_ = UISegmentedControlNoSegment;
}

void UISegmentedControl::setEnabledForSegmentAtIndex(bool enabled, size_t index) {
    if (index < enabled_.size()) enabled_[index] = enabled;
}

void UISegmentedControl::setSelectedSegmentIndex(int64_t index) {
    selected_ = index >= 0 && index < static_cast<int64_t>(titles_.size()) ? index : UISegmentedControlNoSegment;
    setNeedsDisplay();
}

NSTextAttributes UISegmentedControl::titleTextAttributesForState(uint64_t state) const {
    auto it = attributes_.find(state);
    return it == attributes_.end() ? NSTextAttributes{} : it->second;
}

int64_t UISegmentedControl::segmentAtPoint(CGPoint point) const {
    if (titles_.empty() || frame().size.width <= 0) return UISegmentedControlNoSegment;
    double width = frame().size.width / static_cast<double>(titles_.size());
    auto index = static_cast<int64_t>(std::floor(point.x / width));
    return std::clamp<int64_t>(index, 0, static_cast<int64_t>(titles_.size()) - 1);
}

void UISegmentedControl::tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
    int64_t index = segmentAtPoint(touch->locationInView(std::static_pointer_cast<UIView>(self())));
    if (index == UISegmentedControlNoSegment || !enabled_[static_cast<size_t>(index)]) return;
    if (index != selected_ || momentary) {
        selected_ = momentary ? UISegmentedControlNoSegment : index;
        sendEvents(UIControlEventValueChanged, event);
    }
    UIControl::tapEnded(touch, event);
}

std::string UISegmentedControl::dumpDetails() {
    std::string out = "segments=[";
    for (size_t i = 0; i < titles_.size(); ++i) out += (i ? ", \"" : "\"") + titles_[i] + "\"";
    out += "] selected=" + std::to_string(selected_);
    std::string base = UIControl::dumpDetails();
    return base.empty() ? out : out + " " + base;
}

UIActivityIndicatorView::UIActivityIndicatorView() {
    setFrame(CGRectMake(0, 0, 20, 20));
    setHidden(true);
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped) setHidden(true);
}

void UIProgressView::setProgress(double progress, bool) {
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

std::string UIProgressView::dumpDetails() { return "progress=" + platform::numberDescription(progress_); }
