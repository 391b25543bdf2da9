// The text engine's cut of a line with "…" (TextEngineParts.h): pango's own ellipsizing,
// held to whole characters beside the "…" and to the line's width as drawn.
#pragma once

#include <string>

#include "platform/ui/TextEngineParts.h"

namespace platform::ui::text {

// `text` on one line of `widthUnits`, cut by pango where `mode` says, with "…" in the
// gap. Pango may shape its ellipsis wider or narrower than the "…" drawn (from another
// face, or as three dots): it is given room for the one drawn, and the line is cut again
// while the line as drawn is still too wide. The characters beside the "…" are `text`'s:
// a "…" after a joiner may join its character in the line shown, never in what is cut.
// A line whose "…" alone is wider than the width shows the "…" (and what pango keeps
// beside it where the cut is at the start or in the middle) however wide.
std::string ellipsizedLine(Engine& engine, const std::string& text, bool bold, int widthUnits,
                           PangoEllipsizeMode mode, PangoDirection direction);

}  // namespace platform::ui::text
