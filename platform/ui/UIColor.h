// Colours as RGBA doubles (0..1), with the platform's named colours. Two colours
// are equal when their components are; hexString() gives "#rrggbbaa" for dumps.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/NSObject.h"

class UIColor : public NSObject {
    QV_OBJECT(UIColor)
public:
    UIColor() = default;
    UIColor(double r, double g, double b, double a) : red_(r), green_(g), blue_(b), alpha_(a) {}

    static std::shared_ptr<UIColor> colorWithRed(double red, double green, double blue, double alpha);
    static std::shared_ptr<UIColor> colorWithWhite(double white, double alpha);
    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> clearColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> lightGrayColor();
    static std::shared_ptr<UIColor> darkGrayColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();
    static std::shared_ptr<UIColor> yellowColor();
    static std::shared_ptr<UIColor> orangeColor();
    static std::shared_ptr<UIColor> purpleColor();
    static std::shared_ptr<UIColor> cyanColor();

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }
    std::shared_ptr<UIColor> colorWithAlphaComponent(double alpha) const;
    bool equals(const UIColor& other) const;
    // "#rrggbbaa", each component rounded to 8 bits.
    std::string hexString() const;

    // The fill or stroke colour of the current drawing context.
    void setFill();
    void setStroke();
    void set();

protected:
    bool isEqualColorImpl(const std::shared_ptr<NSObject>& other);
    uint64_t hashColorImpl();
    std::string descriptionColorImpl();

private:
    double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 0;
};

namespace platform::ui {
// Equal colours, or both absent.
bool sameColor(const std::shared_ptr<UIColor>& a, const std::shared_ptr<UIColor>& b);
// hexString() or "nil".
std::string colorText(const std::shared_ptr<UIColor>& color);
}  // namespace platform::ui
