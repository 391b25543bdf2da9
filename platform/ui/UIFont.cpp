/*
 * Makes fonts from a name, size and weight, and derives their line height, equality and
 * description from those values alone.
 */
#include "platform/ui/UIFont.h"

#include <cmath>

#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(UIFont, NSObject,
                  QV_METHOD("isEqual:", isEqualFontImpl),
                  QV_METHOD("description", descriptionFontImpl))

std::shared_ptr<UIFont> UIFont::systemFontOfSize(double size) {
    return std::make_shared<UIFont>(kSystemFontName, size, false);
}
std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(double size) {
    return std::make_shared<UIFont>(kBoldSystemFontName, size, true);
}
std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& name, double size) {
    // The search is case-sensitive and matches anywhere: "Arial-BoldMT" is bold, "arial-bold" is
    // not.
    return std::make_shared<UIFont>(name, size, name.find("Bold") != std::string::npos);
}
// Carries the weight over instead of reading it from the name again.
std::shared_ptr<UIFont> UIFont::fontWithSize(double size) const { return std::make_shared<UIFont>(name_, size, bold_); }

// Rounded up to a whole number: size 17 gives 20.4, so 21.
double UIFont::lineHeight() const { return std::ceil(size_ * 1.2); }

bool UIFont::isEqualFontImpl(const std::shared_ptr<NSObject>& other) {
    auto font = std::dynamic_pointer_cast<UIFont>(other);
    // The weight is not compared, only name and exact size.
    return font && font->name_ == name_ && font->size_ == size_;
}

std::string UIFont::descriptionFontImpl() { return name_ + " " + platform::numberDescription(size_); }
