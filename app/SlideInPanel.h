// The time drop-down's slide-in from the right edge of a screen's view and the
// dimming cover under it, shared by the containers and the network home.
#pragma once

#include <memory>

#include "platform/runtime/Runtime.h"
#include "platform/ui/UIView.h"

namespace SlideInPanel {

// 200 points on screens 480 or 568 points high, 230 on the others.
double width();
// A black cover at alpha 0.7 over the whole view, hidden, taking touches: a tap
// sends `action` to `target`.
std::shared_ptr<UIView> addCover(const std::shared_ptr<UIView>& view, const std::shared_ptr<NSObject>& target,
                                 SEL action);
// Adds the panel to the view, hidden, at its open place along the right edge
// and the view's full height: the first opening shows it in place.
void addPanel(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& panel);
// Opening shows the panel at once and slides it to its open place over 0.3 s;
// closing slides it just off the right edge and hides it at the end, unless it
// was opened again meanwhile.
void display(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& panel, bool open);

}  // namespace SlideInPanel
