// Drawing layers: a layer tree's backgrounds, gradient and shape layers, corner masks,
// borders and shadows, shared by the views that carry them. Internal to platform/ui.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

class CALayer;

namespace platform::ui::draw {

// Draws the layer and its sublayers at the layer's frame: its shadow, then with its
// opacity its content clipped by its mask, its sublayers by zPosition, and its border.
// Nothing for a hidden or fully transparent layer.
void drawLayerTree(cairo_t* cr, const CALayer& layer);
// The layer's border inside the bounds, rounded by its corner radius; nothing without
// a width or colour.
void drawBorder(cairo_t* cr, const CALayer& layer, CGRect bounds);
// A soft shadow of the rounded bounds: stacked rings fading outwards. Nothing without
// opacity or for a layer that masks to its bounds.
void drawShadow(cairo_t* cr, const CALayer& layer, CGRect bounds);
// The layers in drawing order: by zPosition, equal ones as they came.
std::vector<std::shared_ptr<CALayer>> byDepth(std::vector<std::shared_ptr<CALayer>> layers);

}  // namespace platform::ui::draw
