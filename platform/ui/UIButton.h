// Buttons: per-state title, colours and images shown through an inner title label
// and image view that take no touches. +buttonWithType: is a class message, so a
// subclass can answer it with its own kind.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/UIControl.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"

enum UIButtonType { UIButtonTypeCustom = 0, UIButtonTypeSystem = 1, UIButtonTypeDetailDisclosure = 2,
                    UIButtonTypeContactAdd = 5 };

class UIButton : public UIControl {
    QV_OBJECT(UIButton)
public:
    UIButton();
    // A button of T (through +[T buttonWithType:]).
    template <class T = UIButton>
    static std::shared_ptr<T> buttonWithType(UIButtonType type) {
        return std::dynamic_pointer_cast<T>(
            msgSend<std::shared_ptr<NSObject>>(T::staticClass(), QV_SEL("buttonWithType:"), type));
    }
    UIButtonType buttonType() const { return type_; }

    void setTitle(const std::optional<std::string>& title, uint64_t state);
    void setTitleColor(const std::shared_ptr<UIColor>& color, uint64_t state);
    void setTitleShadowColor(const std::shared_ptr<UIColor>& color, uint64_t state);
    void setImage(const std::shared_ptr<UIImage>& image, uint64_t state);
    void setBackgroundImage(const std::shared_ptr<UIImage>& image, uint64_t state);
    void setAttributedTitle(const std::optional<NSAttributedString>& title, uint64_t state);
    // What a state shows: its own value, else the selected state's (for selected
    // combinations), else the normal state's.
    std::optional<std::string> titleForState(uint64_t state) const;
    std::shared_ptr<UIColor> titleColorForState(uint64_t state) const;
    std::shared_ptr<UIColor> titleShadowColorForState(uint64_t state) const;
    std::shared_ptr<UIImage> imageForState(uint64_t state) const;
    std::shared_ptr<UIImage> backgroundImageForState(uint64_t state) const;
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    std::shared_ptr<UIColor> currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    UIEdgeInsets contentEdgeInsets;
    UIEdgeInsets titleEdgeInsets;
    UIEdgeInsets imageEdgeInsets;
    bool adjustsImageWhenHighlighted = true;
    bool showsTouchWhenHighlighted = false;

    CGSize sizeThatFits(CGSize size) override;
    CGSize intrinsicContentSize() override;
    std::string dumpDetails() override;
    std::vector<std::shared_ptr<UIView>> dumpSubviews() override;

protected:
    static std::shared_ptr<NSObject> buttonWithTypeImpl(Class cls, int64_t type);
    void layoutSubviewsImpl() override;
    void stateChanged() override;
    // Shows the current state's title, colour and image in the inner views.
    void refreshContent();

private:
    template <class V>
    static V pick(const std::map<uint64_t, V>& table, uint64_t state);

    UIButtonType type_ = UIButtonTypeCustom;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::map<uint64_t, std::optional<std::string>> titles_;
    std::map<uint64_t, std::optional<NSAttributedString>> attributedTitles_;
    std::map<uint64_t, std::shared_ptr<UIColor>> titleColors_;
    std::map<uint64_t, std::shared_ptr<UIColor>> shadowColors_;
    std::map<uint64_t, std::shared_ptr<UIImage>> images_;
    std::map<uint64_t, std::shared_ptr<UIImage>> backgrounds_;
};
