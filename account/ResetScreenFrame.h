// What the three password-reset screens share: the diagonal background, the
// custom navigation view in place of the hidden bar, the two-row field box,
// the wide form button and its validity colours.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace ResetScreenFrame {

std::shared_ptr<UIColor> hex(const char* code);

// The gradient at the back of the screen's view, top-left to bottom-right.
void addBackground(UIViewController& screen);

struct Navi {
    std::shared_ptr<UIView> naviView;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIButton> backButton;
};
// The navigation view with its title and back button; the back button pops
// the screen's stack when `pops`, else it is hidden.
Navi makeNavi(UIViewController& screen, const std::string& title, bool pops);

struct FieldBox {
    std::shared_ptr<UIView> fieldView;
    std::shared_ptr<UIImageView> firstIcon;
    std::shared_ptr<UIView> lineView;
    std::shared_ptr<UIImageView> secondIcon;
};
// The two-row box under the navigation view, with its icons and separators.
FieldBox makeFieldBox(UIViewController& screen, const Navi& navi, const char* firstIcon, const char* secondIcon);
// A field in the box, in the row of `icon`, from `left` to the box's right.
std::shared_ptr<UITextField> makeField(const FieldBox& box, const std::shared_ptr<UIImageView>& icon,
                                       const char* placeholder, bool secure, double left);
// The wide button 50 points under the box.
std::shared_ptr<UIButton> makeFormButton(UIViewController& screen, const FieldBox& box, const char* title,
                                         double fontSize);
// Enabled and bright while the form is valid, dimmed and disabled otherwise.
void showValidity(UIButton& button, bool valid);

// The return key of the first field moves the focus to the second; the
// second's ends its editing.
void chainReturnKeys(const std::shared_ptr<UITextField>& first, const std::shared_ptr<UITextField>& second);

// The field's text colour: bright while valid, dim otherwise.
void colourField(const std::weak_ptr<UITextField>& field, bool valid);

}  // namespace ResetScreenFrame
