// The progress overlay: a box over a view (by default the application's last
// window) showing a spinner with text, text alone or a custom view. It hides
// at once, animated (gone after kAnimationDuration on the clock) or after a
// delay; a toast is a text-only overlay that hides itself.
// It draws as the platform's progress box: a dark translucent rounded box in the
// middle of its view holding the indicator (a spinner, a progress disc or the
// custom view) above the label and the details; the view around the box is
// dimmed only with dimBackground.
// Touches: an overlay that only tells (text alone, or a custom view such as a
// picture over its text: a toast of either kind) takes none, so the screen under
// it stays usable while it shows. One that shows work going on (the spinner,
// the progress disc) holds the touches of the view it covers, except on the bars at
// the top of the screen, so a screen's back button stays usable while it loads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSTimer.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

enum ProgressOverlayMode { ProgressOverlayModeIndeterminate = 0, ProgressOverlayModeDeterminate = 1,
                           ProgressOverlayModeCustomView = 4, ProgressOverlayModeText = 5 };

class ProgressOverlay : public UIView {
    QV_OBJECT(ProgressOverlay)
public:
    static constexpr double kAnimationDuration = 0.3;

    // A new overlay shown over `view` (nullptr: the application's last window).
    static std::shared_ptr<ProgressOverlay> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
    // The topmost overlay of the view, nullptr when none.
    static std::shared_ptr<ProgressOverlay> HUDForView(const std::shared_ptr<UIView>& view);
    static bool hideHUDForView(const std::shared_ptr<UIView>& view, bool animated);
    static size_t hideAllHUDsForView(const std::shared_ptr<UIView>& view, bool animated);
    // A text-only overlay that hides after `delay` seconds.
    static std::shared_ptr<ProgressOverlay> showToast(const std::string& text, const std::shared_ptr<UIView>& view,
                                                      double delay = 2.0);

    ProgressOverlayMode mode = ProgressOverlayModeIndeterminate;
    std::string labelText;
    std::string detailsLabelText;
    std::shared_ptr<UIFont> labelFont = UIFont::boldSystemFontOfSize(16);
    std::shared_ptr<UIColor> labelColor;
    std::shared_ptr<UIView> customView;
    double margin = 20;
    CGSize minSize{0, 0};
    bool dimBackground = false;
    bool square = false;
    bool removeFromSuperViewOnHide = true;
    double progress = 0;
    // hudWasHidden: (ProgressOverlay) once hidden.
    std::weak_ptr<NSObject> delegate;
    std::function<void()> completionBlock;

    void show(bool animated);
    void hide(bool animated) { msgSend(this, QV_SEL("hideAnimated:"), animated); }
    void hideAfterDelay(bool animated, double delay);
    // Shown and not yet hidden (or hiding).
    bool isShowing() const { return showing_; }
    // The text it draws (label, then details): what a user reads in it. Also the
    // message "shownText", through which the test driver reads views it cannot name.
    std::string shownText() const;
    std::string dumpDetails() override;
    std::vector<std::shared_ptr<UIView>> dumpSubviews() override;
    // The box's frame in the overlay after layout; CGRectZero while there is nothing to show.
    CGRect boxFrame() const;
    bool pointInside(CGPoint point, const std::shared_ptr<UIEvent>& event) override;

protected:
    void hideImpl(bool animated);
    void layoutIfNeededOverlay();
    void layoutSubviewsImpl() override;

private:
    void finishHide();
    // What the last layout showed; a change of a public field lays the box out again.
    std::string laidOutKey() const;
    void ensureParts();
    std::shared_ptr<UIView> placeIndicator();
    void styleLabels();
    void stackParts(const std::shared_ptr<UIView>& indicator);
    std::string laidOut_;
    std::shared_ptr<UIView> dim_, box_, indicator_;
    std::shared_ptr<UILabel> label_, details_;
    std::shared_ptr<UIView> shownCustom_;
    bool showing_ = false;
    uint64_t generation_ = 0;  // a show after a hide cancels that hide's end
    std::shared_ptr<NSTimer> delayTimer_;
};
