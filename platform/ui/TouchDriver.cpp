#include "platform/ui/TouchDriver.h"

#include <algorithm>
#include <vector>

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"

namespace platform::ui {
namespace {

struct Hit {
    std::shared_ptr<UIView> root;
    std::shared_ptr<UIView> view;
    CGPoint point;
};

Hit hitAt(const std::shared_ptr<UIView>& root, CGPoint point) {
    root->layoutIfNeeded();
    return {root, root->hitTest(point, nullptr), point};
}

Hit hitMiddle(const std::shared_ptr<UIView>& view) {
    auto root = view->rootView();
    root->layoutIfNeeded();
    // The middle of the part of the view that lies inside each ancestor.
    CGRect visible = view->convertRect(view->bounds(), root);
    for (auto v = view->superview(); v; v = v->superview()) {
        visible = CGRectIntersection(visible, v->convertRect(v->bounds(), root));
    }
    if (CGRectIsEmpty(visible)) return {root, nullptr, {}};
    CGPoint p{CGRectGetMidX(visible), CGRectGetMidY(visible)};
    return {root, root->hitTest(p, nullptr), p};
}

// Recognisers of type T on the view and its ancestors, deepest first, that want this touch.
template <class T, class Match>
std::vector<std::shared_ptr<T>> candidates(const Hit& hit, const std::shared_ptr<UITouch>& touch, Match match) {
    std::vector<std::shared_ptr<T>> out;
    for (auto v = hit.view; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            auto typed = std::dynamic_pointer_cast<T>(g);
            if (typed && typed->isEnabled() && match(*typed) && typed->shouldReceive(touch) && typed->shouldBegin()) {
                out.push_back(typed);
            }
        }
    }
    return out;
}

// The first candidate wins; the others recognise only when allowed to with it.
// Returns the recognisers that fired.
template <class T, class Fire>
std::vector<std::shared_ptr<T>> recognise(const std::vector<std::shared_ptr<T>>& list, Fire fire) {
    std::vector<std::shared_ptr<T>> fired;
    if (list.empty()) return fired;
    const auto& winner = list.front();
    for (const auto& g : list) {
        if (g != winner && !g->recognizesSimultaneouslyWith(winner)) continue;
        fire(*g);
        fired.push_back(g);
    }
    return fired;
}

std::shared_ptr<UIEvent> eventWith(const std::shared_ptr<UITouch>& touch) {
    auto event = std::make_shared<UIEvent>();
    event->allTouches.push_back(touch);
    return event;
}

std::shared_ptr<UIView> tapHit(const Hit& hit, int taps, int touches) {
    if (!hit.view) return nullptr;
    auto touch = UITouch::make(hit.view, hit.point, taps);
    auto event = eventWith(touch);
    auto list = candidates<UITapGestureRecognizer>(hit, touch, [&](const UITapGestureRecognizer& g) {
        return g.numberOfTapsRequired == taps && g.numberOfTouchesRequired == touches;
    });
    bool cancelled = false;
    for (const auto& g : recognise(list, [&](UITapGestureRecognizer& g) {
             g.deliver(UIGestureRecognizerStateEnded, touch, static_cast<size_t>(touches));
             g.reset();
         })) {
        cancelled = cancelled || g->cancelsTouchesInView;
    }
    if (cancelled) return hit.view;
    for (int i = 1; i <= taps; ++i) {
        touch->tapCount = i;
        touch->phase = UITouchPhaseBegan;
        hit.view->touchesBegan(touch, event);
        touch->phase = UITouchPhaseEnded;
        hit.view->touchesEnded(touch, event);
    }
    return hit.view;
}

template <class T, class Match, class Fire>
bool gesture(const std::shared_ptr<UIView>& view, Match match, Fire fire) {
    Hit hit = hitMiddle(view);
    if (!hit.view) return false;
    auto touch = UITouch::make(hit.view, hit.point, 1);
    return !recognise(candidates<T>(hit, touch, match), [&](T& g) { fire(g, touch); }).empty();
}

}  // namespace

std::shared_ptr<UIView> tap(const std::shared_ptr<UIView>& view, int taps, int touches) {
    if (!view) return nullptr;
    return tapHit(hitMiddle(view), taps, touches);
}

std::shared_ptr<UIView> tapAt(const std::shared_ptr<UIView>& root, CGPoint point, int taps, int touches) {
    if (!root) return nullptr;
    return tapHit(hitAt(root, point), taps, touches);
}

bool swipe(const std::shared_ptr<UIView>& view, UISwipeGestureRecognizerDirection direction) {
    if (!view) return false;
    return gesture<UISwipeGestureRecognizer>(
        view, [&](const UISwipeGestureRecognizer& g) { return (g.direction & direction) != 0; },
        [](UISwipeGestureRecognizer& g, const std::shared_ptr<UITouch>& touch) {
            g.deliver(UIGestureRecognizerStateEnded, touch, 1);
            g.reset();
        });
}

bool pan(const std::shared_ptr<UIView>& view, CGPoint translation) {
    if (!view) return false;
    bool recognised = gesture<UIPanGestureRecognizer>(
        view, [](const UIPanGestureRecognizer&) { return true; },
        [&](UIPanGestureRecognizer& g, const std::shared_ptr<UITouch>& touch) {
            g.setTranslation({}, nullptr);
            g.deliver(UIGestureRecognizerStateBegan, touch, 1);
            g.setTranslation(translation, nullptr);
            g.deliver(UIGestureRecognizerStateChanged, touch, 1);
            g.deliver(UIGestureRecognizerStateEnded, touch, 1);
            g.reset();
        });
    if (recognised) return true;
    for (auto v = view; v; v = v->superview()) {
        if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(v)) {
            scroll->simulateDrag(translation);
            return true;
        }
    }
    return false;
}

bool longPress(const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    return gesture<UILongPressGestureRecognizer>(
        view, [](const UILongPressGestureRecognizer&) { return true; },
        [](UILongPressGestureRecognizer& g, const std::shared_ptr<UITouch>& touch) {
            g.deliver(UIGestureRecognizerStateBegan, touch, 1);
            g.deliver(UIGestureRecognizerStateEnded, touch, 1);
            g.reset();
        });
}

void pull(const std::shared_ptr<UIScrollView>& scrollView, double distance) {
    if (!scrollView) return;
    scrollView->layoutIfNeeded();
    CGPoint start = scrollView->contentOffset();
    double top = scrollView->minimumContentOffset().y;
    // From wherever the content is, down past its top by `distance`.
    scrollView->simulateDrag({0, start.y - top + distance});
}

void pullUp(const std::shared_ptr<UIScrollView>& scrollView, double beyondEnd) {
    if (!scrollView) return;
    scrollView->layoutIfNeeded();
    CGPoint start = scrollView->contentOffset();
    double end = scrollView->maximumContentOffset().y;
    scrollView->simulateDrag({0, -(end - start.y + beyondEnd)});
}

}  // namespace platform::ui
