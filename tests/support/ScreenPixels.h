// Reading a rendered picture back at a point: the colour the user sees there, for
// tests of what the kit draws (overlays, sheets, selected rows, the status bar).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/ui/UIImage.h"

namespace qvtest {

// Straight (not premultiplied) 8-bit components.
struct Colour {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Colour&) const = default;
    int brightness() const { return r + g + b; }
    std::string text() const {
        return "rgba(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
               std::to_string(a) + ")";
    }
};

// The pixel under the point (in points, at the image's scale); transparent off the image.
inline Colour colourAt(const UIImage& image, double x, double y) {
    const auto& bitmap = image.bitmap();
    if (!bitmap) return {};
    const int px = static_cast<int>(std::floor(x * bitmap->scale));
    const int py = static_cast<int>(std::floor(y * bitmap->scale));
    if (px < 0 || py < 0 || px >= bitmap->width || py >= bitmap->height) return {};
    const uint32_t w = bitmap->at(px, py);
    Colour c{static_cast<int>((w >> 16) & 0xff), static_cast<int>((w >> 8) & 0xff), static_cast<int>(w & 0xff),
             static_cast<int>(w >> 24)};
    if (c.a > 0 && c.a < 255) {
        c.r = c.r * 255 / c.a;
        c.g = c.g * 255 / c.a;
        c.b = c.b * 255 / c.a;
    }
    return c;
}

// How many pixels of the rectangle (in points) pass the test.
template <class Test>
int countPixels(const UIImage& image, double x0, double y0, double x1, double y1, Test test) {
    const auto& bitmap = image.bitmap();
    if (!bitmap) return 0;
    const double s = bitmap->scale;
    int n = 0;
    for (double y = y0; y < y1; y += 1 / s) {
        for (double x = x0; x < x1; x += 1 / s) n += test(colourAt(image, x, y)) ? 1 : 0;
    }
    return n;
}

}  // namespace qvtest
