// Replaying what a view's drawRect: recorded in its CGContext onto a cairo context.
#include "platform/ui/DrawingReplay.h"

#include "platform/ui/CGContext.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

namespace platform::ui::draw {
namespace {

void strokeWith(cairo_t* cr, const UIColor* color, double width, const std::vector<double>& dash) {
    if (!color) return;
    setColor(cr, *color);
    cairo_set_line_width(cr, width);
    setDash(cr, dash);
    cairo_stroke(cr);
}

}  // namespace

void replay(cairo_t* cr, const CGContext& recording, Align textAlign) {
    int depth = 0;
    for (const auto& op : recording.operations()) {
        switch (op.kind) {
            case DrawOperation::Kind::FillRect:
                if (!op.color) break;
                setColor(cr, *op.color);
                cairo_rectangle(cr, op.rect.origin.x, op.rect.origin.y, op.rect.size.width, op.rect.size.height);
                cairo_fill(cr);
                break;
            case DrawOperation::Kind::StrokeRect:
                cairo_rectangle(cr, op.rect.origin.x, op.rect.origin.y, op.rect.size.width, op.rect.size.height);
                strokeWith(cr, op.color.get(), op.lineWidth, op.dash);
                cairo_new_path(cr);
                break;
            case DrawOperation::Kind::FillPath:
                if (!op.path || !op.color) break;
                appendPath(cr, *op.path);
                setColor(cr, *op.color);
                cairo_fill(cr);
                break;
            case DrawOperation::Kind::StrokePath:
                if (!op.path) break;
                appendPath(cr, *op.path);
                cairo_set_line_join(cr, static_cast<cairo_line_join_t>(op.path->lineJoinStyle));
                cairo_set_line_cap(cr, static_cast<cairo_line_cap_t>(op.path->lineCapStyle));
                strokeWith(cr, op.color.get(), op.lineWidth, op.dash);
                cairo_new_path(cr);
                break;
            case DrawOperation::Kind::Clip:
                if (!op.path) break;
                appendPath(cr, *op.path);
                cairo_clip(cr);
                break;
            case DrawOperation::Kind::Text:
                if (!op.font) break;
                drawTextInRect(cr, op.text, op.rect, *op.font, rgbaOr(op.color, kBlack),
                               op.lineSpacing, textAlign);
                break;
            case DrawOperation::Kind::LinearGradient:
                if (!op.gradient) break;
                paintLinearGradient(cr, op.gradient->colors, op.gradient->locations, op.start, op.end,
                                    op.options != 0);
                break;
            case DrawOperation::Kind::SaveState:
                cairo_save(cr);
                ++depth;
                break;
            case DrawOperation::Kind::RestoreState:
                if (depth == 0) break;
                cairo_restore(cr);
                --depth;
                break;
        }
    }
    while (depth-- > 0) cairo_restore(cr);
}

}  // namespace platform::ui::draw
