// The text engine's line breaker (TextEngineParts.h): where a paragraph breaks into lines
// of a label's width, as pango breaks it, mended so that no line is wider than the width
// as drawn (but a single cluster), none starts inside a cluster or with a closing mark
// that a line before could hand a character down for, and linear in the paragraph.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/TextEngineParts.h"

namespace platform::ui::text {

// Where `text` (drawable: see TextEngine.cpp) breaks into lines of `widthUnits` at the
// reference size (-1: no limit, one line) in `direction`: byte ranges in order, together
// the whole text; a range's white space at its end may hang past the width. Each says
// the width it was measured as drawn, where it was.
std::vector<LineSpan> lineSpans(Engine& engine, const std::string& text, bool bold, int widthUnits,
                                PangoDirection direction);

}  // namespace platform::ui::text
