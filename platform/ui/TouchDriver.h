// The test driver's touch delivery: a tap goes to the frontmost view that takes
// touches (hidden, nearly transparent or non-interactive views and their subtrees
// are passed over). Gesture recognisers on that view and its ancestors get it
// first (deepest first; one wins unless a delegate lets others recognise too); a
// winner that cancels touches keeps it from the view, otherwise the view and its
// responder chain (controls, table rows) get the touches.
#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/UIGestureRecognizer.h"

class UIView;
class UIScrollView;

namespace platform::ui {

// Taps the middle of the view's visible part, found from its root view (laid out
// first). Returns the view hit, nullptr when nothing took the tap.
std::shared_ptr<UIView> tap(const std::shared_ptr<UIView>& view, int taps = 1, int touches = 1);
// Taps a point in the root view's coordinates.
std::shared_ptr<UIView> tapAt(const std::shared_ptr<UIView>& root, CGPoint point, int taps = 1, int touches = 1);
// Recognisers of the kind on the view under the middle of `view` and its ancestors.
// True when one recognised.
bool swipe(const std::shared_ptr<UIView>& view, UISwipeGestureRecognizerDirection direction);
// A pan recogniser gets began, changed (with the translation) and ended; with
// none, the nearest scroll view is dragged by the translation.
bool pan(const std::shared_ptr<UIView>& view, CGPoint translation);
bool longPress(const std::shared_ptr<UIView>& view);
// Drags the content down until it passes its top by `distance` points, and releases.
void pull(const std::shared_ptr<UIScrollView>& scrollView, double distance);
// Drags the content up so that it passes its end by `beyondEnd` points, and releases.
void pullUp(const std::shared_ptr<UIScrollView>& scrollView, double beyondEnd);

}  // namespace platform::ui
