// Replaying what a view's drawRect: recorded in its CGContext onto a cairo context, in the
// view's coordinates. Internal to platform/ui.
#pragma once

#include <cairo.h>

#include "platform/ui/TextDrawing.h"

class CGContext;

namespace platform::ui::draw {

// Draws the recording's operations in order; text in the alignment. Save and restore
// also bracket the clips, as the kit's do; a restore without its save is skipped and
// saves left open are closed at the end.
void replay(cairo_t* cr, const CGContext& recording, Align textAlign);

}  // namespace platform::ui::draw
