// Frame accessors on every view: read or replace one coordinate of the frame.
#pragma once

#include "platform/ui/UIView.h"

namespace UIView_Extension {

double x(const UIView& view);
void setX(UIView& view, double x);
double y(const UIView& view);
void setY(UIView& view, double y);
double width(const UIView& view);
void setWidth(UIView& view, double width);
double height(const UIView& view);
void setHeight(UIView& view, double height);
CGSize size(const UIView& view);
void setSize(UIView& view, CGSize size);
CGPoint origin(const UIView& view);
void setOrigin(UIView& view, CGPoint origin);

}  // namespace UIView_Extension
