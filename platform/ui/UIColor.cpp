/*
 * Builds colours from red, green, blue and alpha doubles, and compares, prints and applies them.
 * The named colours all go through colorWithWhite or colorWithRed, and no method alters a colour
 * once it is made, so one object can be shared by many holders. Equality works on the exact
 * doubles, while the hash and the description go through the 8-bit text of hexString(). The set
 * methods store the colour object itself in the current graphics context.
 */
#include "platform/ui/UIColor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>

#include "platform/ui/CGContext.h"

QV_REGISTER_CLASS(UIColor, NSObject,
                  QV_METHOD("isEqual:", isEqualColorImpl),
                  QV_METHOD("hash", hashColorImpl),
                  QV_METHOD("description", descriptionColorImpl))

std::shared_ptr<UIColor> UIColor::colorWithRed(double red, double green, double blue, double alpha) {
    return std::make_shared<UIColor>(red, green, blue, alpha);
}
std::shared_ptr<UIColor> UIColor::colorWithWhite(double white, double alpha) {
    return std::make_shared<UIColor>(white, white, white, alpha);
}
std::shared_ptr<UIColor> UIColor::blackColor() { return colorWithWhite(0, 1); }
std::shared_ptr<UIColor> UIColor::whiteColor() { return colorWithWhite(1, 1); }
std::shared_ptr<UIColor> UIColor::clearColor() { return colorWithWhite(0, 0); }
std::shared_ptr<UIColor> UIColor::grayColor() { return colorWithWhite(0.5, 1); }
std::shared_ptr<UIColor> UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3.0, 1); }
std::shared_ptr<UIColor> UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3.0, 1); }
std::shared_ptr<UIColor> UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::greenColor() { return colorWithRed(0, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::blueColor() { return colorWithRed(0, 0, 1, 1); }
std::shared_ptr<UIColor> UIColor::yellowColor() { return colorWithRed(1, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::orangeColor() { return colorWithRed(1, 0.5, 0, 1); }
std::shared_ptr<UIColor> UIColor::purpleColor() { return colorWithRed(0.5, 0, 0.5, 1); }
std::shared_ptr<UIColor> UIColor::cyanColor() { return colorWithRed(0, 1, 1, 1); }

// Returns a new colour; the receiver keeps its own alpha, as other holders may share it.
std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(double alpha) const {
    return colorWithRed(red_, green_, blue_, alpha);
}

// Compares the stored doubles without clamping or rounding: red 1.5 and red 1.0 differ here though
// both print as ff.
bool UIColor::equals(const UIColor& other) const {
    return red_ == other.red_ && green_ == other.green_ && blue_ == other.blue_ && alpha_ == other.alpha_;
}

std::string UIColor::hexString() const {
    // Clamping first keeps the result within 0..255, so each component fills exactly two digits.
    // For example 0.5 * 255 = 127.5 rounds away from zero to 128, printed as 80.
    auto byte = [](double c) { return static_cast<unsigned>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byte(red_), byte(green_), byte(blue_), byte(alpha_));
    return text;
}

void UIColor::setFill() {
    // With no current context the call does nothing, and the colour is not remembered for a later
    // one.
    if (auto* c = UIGraphicsGetCurrentContext()) c->fillColor = std::static_pointer_cast<UIColor>(self());
}
void UIColor::setStroke() {
    if (auto* c = UIGraphicsGetCurrentContext()) c->strokeColor = std::static_pointer_cast<UIColor>(self());
}
void UIColor::set() {
    setFill();
    setStroke();
}

bool UIColor::isEqualColorImpl(const std::shared_ptr<NSObject>& other) {
    // The cast gives null for a nil object or one of another class, so both compare unequal.
    auto color = std::dynamic_pointer_cast<UIColor>(other);
    return color && equals(*color);
}

// Equal colours give equal text and so equal hashes, as isEqual: needs. Colours that differ by
// less than the rounding may share a hash and still be unequal.
uint64_t UIColor::hashColorImpl() { return std::hash<std::string>()(hexString()); }

std::string UIColor::descriptionColorImpl() { return "UIColor " + hexString(); }

namespace platform::ui {
bool sameColor(const std::shared_ptr<UIColor>& a, const std::shared_ptr<UIColor>& b) {
    // If either is absent, they are the same only when both are.
    if (!a || !b) return !a && !b;
    return a->equals(*b);
}
std::string colorText(const std::shared_ptr<UIColor>& color) { return color ? color->hexString() : "nil"; }
}  // namespace platform::ui
