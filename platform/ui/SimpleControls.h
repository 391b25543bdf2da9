// The small controls: switch, segmented control, activity indicator and progress
// bar. A tap toggles a switch or picks the segment under it and sends value-changed;
// setting values in code sends nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIControl.h"

class UISwitch : public UIControl {
    QV_OBJECT(UISwitch)
public:
    UISwitch();
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::shared_ptr<UIColor> onTintColor;
    std::shared_ptr<UIColor> thumbTintColor;
    std::string dumpDetails() override;

protected:
    void tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) override;

private:
    bool on_ = false;
};

inline constexpr int64_t UISegmentedControlNoSegment = -1;

class UISegmentedControl : public UIControl {
    QV_OBJECT(UISegmentedControl)
public:
    static std::shared_ptr<UISegmentedControl> initWithItems(const std::vector<std::string>& items);
    size_t numberOfSegments() const { return titles_.size(); }
    std::string titleForSegmentAtIndex(size_t index) const;
    void setTitle(const std::string& title, size_t index);
    void insertSegmentWithTitle(const std::string& title, size_t index, bool animated);
    void removeAllSegments();
    void setEnabledForSegmentAtIndex(bool enabled, size_t index);
    int64_t selectedSegmentIndex() const { return selected_; }
    // Out-of-range values select nothing.
    void setSelectedSegmentIndex(int64_t index);
    bool momentary = false;
    void setTitleTextAttributes(const NSTextAttributes& attributes, uint64_t state) { attributes_[state] = attributes; }
    NSTextAttributes titleTextAttributesForState(uint64_t state) const;
    // The segment index under a point of the control (equal widths).
    int64_t segmentAtPoint(CGPoint point) const;
    std::string dumpDetails() override;

protected:
    void tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) override;

private:
    std::vector<std::string> titles_;
    std::vector<bool> enabled_;
    int64_t selected_ = UISegmentedControlNoSegment;
    std::map<uint64_t, NSTextAttributes> attributes_;
};

enum UIActivityIndicatorViewStyle { UIActivityIndicatorViewStyleWhiteLarge = 0, UIActivityIndicatorViewStyleWhite = 1,
                                    UIActivityIndicatorViewStyleGray = 2 };

class UIActivityIndicatorView : public UIView {
    QV_OBJECT(UIActivityIndicatorView)
public:
    UIActivityIndicatorView();
    UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleWhite;
    std::shared_ptr<UIColor> color;
    bool hidesWhenStopped = true;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    std::string dumpDetails() override { return animating_ ? "animating" : ""; }

private:
    bool animating_ = false;
};

class UIProgressView : public UIView {
    QV_OBJECT(UIProgressView)
public:
    double progress() const { return progress_; }
    // Clamped to 0..1.
    void setProgress(double progress, bool animated = false);
    std::shared_ptr<UIColor> progressTintColor;
    std::shared_ptr<UIColor> trackTintColor;
    std::string dumpDetails() override;

private:
    double progress_ = 0;
};
