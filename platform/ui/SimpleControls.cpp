#include "platform/ui/SimpleControls.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NumberText.h"
#include "platform/ui/UILabel.h"

QV_REGISTER_CLASS(UISwitch, UIControl)
QV_REGISTER_CLASS(UISegmentView, UIControl)
QV_REGISTER_CLASS(UISegmentedControl, UIControl)
QV_REGISTER_CLASS(UIActivityIndicatorView, UIView)
QV_REGISTER_CLASS(UIProgressView, UIView)

namespace {
// The line between two segments, in the tint colour, as the platform draws it.
constexpr double kSegmentDividerWidth = 0.5;
}  // namespace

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
    setNeedsLayout();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool) {
    index = std::min(index, titles_.size());
    titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(index), title);
    enabled_.insert(enabled_.begin() + static_cast<std::ptrdiff_t>(index), true);
    if (selected_ >= static_cast<int64_t>(index)) ++selected_;
    setNeedsLayout();
}

void UISegmentedControl::removeAllSegments() {
    titles_.clear();
    enabled_.clear();
    selected_ = UISegmentedControlNoSegment;
    setNeedsLayout();
}

void UISegmentedControl::setEnabledForSegmentAtIndex(bool enabled, size_t index) {
    if (index < enabled_.size()) enabled_[index] = enabled;
}

void UISegmentedControl::setSelectedSegmentIndex(int64_t index) {
    selected_ = index >= 0 && index < static_cast<int64_t>(titles_.size()) ? index : UISegmentedControlNoSegment;
    setNeedsDisplay();
    setNeedsLayout();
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
    tapSegment(segmentAtPoint(touch->locationInView(std::static_pointer_cast<UIView>(self()))), event);
    UIControl::tapEnded(touch, event);
}

void UISegmentedControl::tapSegment(int64_t index, const std::shared_ptr<UIEvent>& event) {
    if (index < 0 || index >= static_cast<int64_t>(titles_.size()) || !enabled_[static_cast<size_t>(index)]) return;
    if (index != selected_ || momentary) {
        selected_ = momentary ? UISegmentedControlNoSegment : index;
        setNeedsLayout();
        sendEvents(UIControlEventValueChanged, event);
    }
}

void UISegmentedControl::layoutSubviewsImpl() {
    UIControl::layoutSubviewsImpl();
    while (segmentViews_.size() > titles_.size()) {
        segmentViews_.back()->removeFromSuperview();
        segmentViews_.pop_back();
    }
    while (segmentViews_.size() < titles_.size()) {
        auto segment = std::make_shared<UISegmentView>();
        segment->owner = std::static_pointer_cast<UISegmentedControl>(self());
        addSubview(segment);
        segment->addSubview(segment->background);
        segment->addSubview(segment->divider);
        segment->addSubview(segment->label);
        segmentViews_.push_back(segment);
    }
    const CGSize size = bounds().size;
    const double width = titles_.empty() ? 0 : size.width / static_cast<double>(titles_.size());
    for (size_t i = 0; i < segmentViews_.size(); ++i) {
        auto& segment = segmentViews_[i];
        segment->index = static_cast<int64_t>(i);
        segment->setFrame(CGRectMake(width * static_cast<double>(i), 0, width, size.height));
        segment->label->setFrame(segment->bounds());
        segment->label->setText(titles_[i]);
        const uint64_t state = static_cast<int64_t>(i) == selected_ ? UIControlStateSelected : UIControlStateNormal;
        const NSTextAttributes look = titleTextAttributesForState(state);
        segment->label->setFont(look.font ? look.font : UIFont::systemFontOfSize(13));
        segment->label->setTextColor(look.foregroundColor ? look.foregroundColor : tintColor());
        auto image = backgroundImage(state, 0);
        segment->background->setImage(image);
        segment->background->setHidden(!image);
        segment->background->setFrame(segment->bounds());
        segment->divider->setFrame(CGRectMake(0, 0, kSegmentDividerWidth, size.height));
        segment->divider->setBackgroundColor(tintColor());
        segment->divider->setHidden(i == 0);
    }
}

std::vector<std::shared_ptr<UIView>> UISegmentedControl::dumpSubviews() {
    std::vector<std::shared_ptr<UIView>> out;
    for (const auto& v : subviews()) {
        if (!std::dynamic_pointer_cast<UISegmentView>(v)) out.push_back(v);
    }
    return out;
}

UISegmentView::UISegmentView()
    : background(std::make_shared<UIImageView>()),
      divider(std::make_shared<UIView>()),
      label(std::make_shared<UILabel>()) {
    label->setTextAlignment(NSTextAlignmentCenter);
    divider->setUserInteractionEnabled(false);
}

void UISegmentView::tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) {
    if (auto control = owner.lock()) control->tapSegment(index, event);
    UIControl::tapEnded(touch, event);
}

void UISegmentedControl::setBackgroundImage(const std::shared_ptr<UIImage>& image, uint64_t state,
                                            int64_t barMetrics) {
    backgrounds_[{state, barMetrics}] = image;
}

std::shared_ptr<UIImage> UISegmentedControl::backgroundImage(uint64_t state, int64_t barMetrics) const {
    for (uint64_t s : {state, static_cast<uint64_t>(UIControlStateNormal)}) {
        auto it = backgrounds_.find({s, barMetrics});
        if (it != backgrounds_.end() && it->second) return it->second;
    }
    return nullptr;
}

std::string UISegmentedControl::dumpDetails() {
    std::string out = "segments=[";
    for (size_t i = 0; i < titles_.size(); ++i) out += (i ? ", \"" : "\"") + titles_[i] + "\"";
    out += "] selected=" + std::to_string(selected_);
    if (auto image = backgroundImage(state(), 0)) out += " background=" + image->name();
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
