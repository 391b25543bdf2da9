// dumpViewTree: the visible part of a view tree as indented text, one view a line
// ("Class {{x, y}, {w, h}} bg=#rrggbbaa ..." then the view's own details: texts,
// colours, states), decoration layers as "~ " lines. Hidden views are left out.
#pragma once

#include <memory>
#include <string>

class UIView;

namespace platform::ui {
std::string dumpViewTree(const std::shared_ptr<UIView>& view);
}  // namespace platform::ui
