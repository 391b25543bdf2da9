// What the two application cards share: the small-screen choice of sizes, their
// labels' look and the dashed rule under the name.
#pragma once

#include <memory>

#include "platform/ui/CALayer.h"
#include "platform/ui/UILabel.h"

namespace AppListCardLook {

// A label in the system font of `small` / `other` points, in the colour,
// shrinking to fit and wrapping, added to `parent`.
std::shared_ptr<UILabel> label(const std::shared_ptr<UIView>& parent, const char* hexColor, double small, double other);
// The card in a cell's content view: inset 7 (small screens) or 10 at the sides,
// full height, rounded by 3 and clipping.
std::shared_ptr<UIView> card(const std::shared_ptr<UIView>& contentView);
// A gradient from `top` to `bottom` behind the view's content (index 0 of its
// layer), rounded by 3 and clipped; the owner fits its frame in layout.
std::shared_ptr<CAGradientLayer> gradientBehind(const std::shared_ptr<UIView>& view, const char* top,
                                                const char* bottom);
// The view of the dashed rule in `parent`, 0.5 high, `top` below its top and
// `side` in from its left and right edges.
std::shared_ptr<UIView> ruleView(const std::shared_ptr<UIView>& parent, double top, double side);
// The rule: dashes 2 long, gaps 1, in "#6f7a86"; one layer per view, reshaped when redrawn.
void drawRule(const std::shared_ptr<UIView>& rule);
// Keeps the name's bottom at or above the rule's top (both in one parent): what sits
// below the rule sits at fixed places, so a name too long for the lines above the rule
// shows those lines, the last cut with "…" (the labels' lines at the tail).
void keepAboveRule(const std::shared_ptr<UILabel>& name, const std::shared_ptr<UIView>& rule);

}  // namespace AppListCardLook
