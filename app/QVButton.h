// QVButton: a button that draws its own background (vertical gradient or flat
// fill, outer and inner border, corner radius) and offers numbered colour styles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/UIButton.h"

class NSKeyedUnarchiver;

class QVButton : public UIButton {
    QV_OBJECT(QVButton)
public:
    bool isFlat = false;
    std::shared_ptr<UIColor> borderColor;  // none: no outer border
    std::shared_ptr<UIColor> inneColor;    // none: no inner border
    std::shared_ptr<UIColor> topColor;     // gradient top; the flat fill while highlighted
    std::shared_ptr<UIColor> bottomColor;  // gradient bottom; the flat fill at rest
    std::shared_ptr<UIColor> normalStateColor;
    std::shared_ptr<UIColor> highlightedColor;
    int64_t buttonRadius = 0;

    // A custom-type button of this class, whatever type is asked for.
    static std::shared_ptr<QVButton> button() { return UIButton::buttonWithType<QVButton>(UIButtonTypeCustom); }
    // A button from an interface archive: starts with style 3.
    static std::shared_ptr<QVButton> initWithCoder(NSKeyedUnarchiver& coder);
    static const char* coderClassName() { return "QVButton"; }

    // Styles 0-5 store their colours (clearing the inner colour); any other
    // number keeps the colours. Always: not flat, radius 5, title style.
    void setStyleType(int32_t style);
    void setFlatStyleType(int32_t style);
    // Gradient from top to bottom (bottom defaults to top), redrawn.
    void setStyle(const std::shared_ptr<UIColor>& top, const std::shared_ptr<UIColor>& bottom);
    void setFlatStyle(const std::shared_ptr<UIColor>& top, const std::shared_ptr<UIColor>& highlighted);
    void setBorderStyle(const std::shared_ptr<UIColor>& border, const std::shared_ptr<UIColor>& inner);
    void setCornerRadius(int64_t radius) { buttonRadius = radius; }
    // Background images of the named images, resizable with the insets; clears the colours.
    void setStyleWithImage(const std::string& image, const std::string& highlightedImage,
                           const std::string& disableImage, UIEdgeInsets insets);
    // "HelveticaNeue" 15, no shadow offset; white/black/grey titles with black/white/clear shadows.
    void setTextStyle();
    void setLabelTextColor(const std::shared_ptr<UIColor>& normal, const std::shared_ptr<UIColor>& highlighted,
                           const std::shared_ptr<UIColor>& disabled);
    void setLabelTextShadow(CGSize offset, const std::shared_ptr<UIColor>& normal,
                            const std::shared_ptr<UIColor>& highlighted, const std::shared_ptr<UIColor>& disabled);
    void setLabelFont(const std::shared_ptr<UIFont>& font);

protected:
    static std::shared_ptr<NSObject> buttonWithTypeQV(Class cls, int64_t type);
    void setHighlightedQV(bool highlighted);
    void drawRect(CGRect rect) override;
};
