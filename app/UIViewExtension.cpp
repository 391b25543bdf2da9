#include "app/UIViewExtension.h"

namespace UIView_Extension {
namespace {

template <class Edit>
void editFrame(UIView& view, Edit edit) {
    CGRect frame = view.frame();
    edit(frame);
    view.setFrame(frame);
}

}  // namespace

double x(const UIView& view) { return view.frame().origin.x; }
void setX(UIView& view, double x) { editFrame(view, [x](CGRect& f) { f.origin.x = x; }); }
double y(const UIView& view) { return view.frame().origin.y; }
void setY(UIView& view, double y) { editFrame(view, [y](CGRect& f) { f.origin.y = y; }); }
double width(const UIView& view) { return view.frame().size.width; }
void setWidth(UIView& view, double width) { editFrame(view, [width](CGRect& f) { f.size.width = width; }); }
double height(const UIView& view) { return view.frame().size.height; }
void setHeight(UIView& view, double height) { editFrame(view, [height](CGRect& f) { f.size.height = height; }); }
CGSize size(const UIView& view) { return view.frame().size; }
void setSize(UIView& view, CGSize size) { editFrame(view, [size](CGRect& f) { f.size = size; }); }
CGPoint origin(const UIView& view) { return view.frame().origin; }
void setOrigin(UIView& view, CGPoint origin) { editFrame(view, [origin](CGRect& f) { f.origin = origin; }); }

}  // namespace UIView_Extension
