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
#include "platform/ui/UIImage.h"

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

class UILabel;
class UISegmentedControl;

// One segment of a segmented control, laid out by the control: its state's background
// image, the divider before it in the tint colour, its title label, and taps, which it
// hands to the control.
class UISegmentView : public UIControl {
    QV_OBJECT(UISegmentView)
public:
    UISegmentView();
    std::shared_ptr<UIImageView> background;
    std::shared_ptr<UIView> divider;
    std::shared_ptr<UILabel> label;
    int64_t index = 0;
    std::weak_ptr<UISegmentedControl> owner;

protected:
    void tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) override;
};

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
    void setTitleTextAttributes(const NSTextAttributes& attributes, uint64_t state) {
        attributes_[state] = attributes;
        setNeedsLayout();
    }
    NSTextAttributes titleTextAttributesForState(uint64_t state) const;
    // Per control state and bar metrics (a UIBarMetrics value); a state without
    // an image of its own falls back to the normal state's, as a button's does.
    void setBackgroundImage(const std::shared_ptr<UIImage>& image, uint64_t state, int64_t barMetrics);
    std::shared_ptr<UIImage> backgroundImage(uint64_t state, int64_t barMetrics) const;
    // The segment index under a point of the control (equal widths).
    int64_t segmentAtPoint(CGPoint point) const;
    // A tap on a segment: an enabled segment other than the selected one (any,
    // when momentary) is taken and value-changed sent.
    void tapSegment(int64_t index, const std::shared_ptr<UIEvent>& event);
    std::string dumpDetails() override;

protected:
    void tapEnded(const std::shared_ptr<UITouch>& touch, const std::shared_ptr<UIEvent>& event) override;
    // One segment view per title, equal widths, titled with the attributes of
    // its state (selected or normal).
    void layoutSubviewsImpl() override;
    // The segments show in the control's own line.
    std::vector<std::shared_ptr<UIView>> dumpSubviews() override;

private:
    std::vector<std::string> titles_;
    std::vector<bool> enabled_;
    int64_t selected_ = UISegmentedControlNoSegment;
    std::map<uint64_t, NSTextAttributes> attributes_;
    std::map<std::pair<uint64_t, int64_t>, std::shared_ptr<UIImage>> backgrounds_;
    std::vector<std::shared_ptr<UISegmentView>> segmentViews_;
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
