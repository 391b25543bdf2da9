// Fonts: a name, a point size and a weight. Every name is drawn and measured in the
// packaged fonts (TextEngine.h), bold where the weight is.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/NSObject.h"

class UIFont : public NSObject {
    QV_OBJECT(UIFont)
public:
    UIFont() = default;
    UIFont(std::string name, double size, bool bold) : name_(std::move(name)), size_(size), bold_(bold) {}

    static std::shared_ptr<UIFont> systemFontOfSize(double size);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(double size);
    // Any name is accepted; a name containing "Bold" measures as bold.
    static std::shared_ptr<UIFont> fontWithName(const std::string& name, double size);

    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    std::shared_ptr<UIFont> fontWithSize(double size) const;
    // Height of one line of text.
    double lineHeight() const;

protected:
    bool isEqualFontImpl(const std::shared_ptr<NSObject>& other);
    std::string descriptionFontImpl();

private:
    std::string name_ = ".SystemFont";
    double size_ = 17;
    bool bold_ = false;
};

inline const char* const kSystemFontName = ".SystemFont";
inline const char* const kBoldSystemFontName = ".SystemFont-Bold";
