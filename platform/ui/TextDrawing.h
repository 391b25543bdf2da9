// Drawing text with the engine that measured it for layout: one line fitted into its box,
// or a rectangle of wrapped lines. Internal to platform/ui.
#pragma once

#include <cairo.h>

#include <string>

#include "platform/ui/DrawingPrimitives.h"
#include "platform/ui/Geometry.h"

class UIFont;

namespace platform::ui::draw {

enum class Align { Left, Center, Right };

// One line of text fitted into `box` (the kit's box for it): vertically centred, aligned,
// narrowed a little or cut with "…" when the glyphs are wider than the box (a label
// cuts its own lines before they come here, so these are the kit's small overflows).
// Nothing for an empty line or box.
void drawTextLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color, Align align);

// One line as a text field being edited shows it: a line that fits is drawn as
// drawTextLine draws it; a wider one keeps the insertion point at its end in view, so
// it is drawn whole at its own width, its end at the box's right edge and its start
// clipped at the box's left.
void drawEditedTextLine(cairo_t* cr, const std::string& line, CGRect box, const UIFont& font, Rgba color,
                        Align align);

// Text in a rectangle as the kit wraps it: line after line of the font's line height
// with the spacing between them, the lines that do not fit left out.
void drawTextInRect(cairo_t* cr, const std::string& text, CGRect rect, const UIFont& font, Rgba color,
                    double lineSpacing, Align align);

// For tests: the characters drawTextLine() draws of `line` in a box `width` points wide (<= 0:
// as wide as the line), from the left, each as it shows (one at a right-to-left level as its
// mirror, "…" where the line is cut); with `whole`, as one layout of the whole line, however
// long, would draw them.
std::string drawnCharacters(const std::string& line, const UIFont& font, double width, bool whole = false);

}  // namespace platform::ui::draw
