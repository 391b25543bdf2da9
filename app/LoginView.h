// The sign-in screen's content: title, logo, the user-name and password fields
// in their box, the sign-in button and the forgot-password button. Each subview
// is made, added and constrained on first access.
#pragma once

#include <memory>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

class LoginView : public UIView {
    QV_OBJECT(LoginView)
public:
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UIImageView> iconImageView();
    std::shared_ptr<UITextField> passWordField();
    std::shared_ptr<UITextField> userNameField();
    std::shared_ptr<UIButton> loginButton();
    std::shared_ptr<UIButton> forgetPSButton();
    std::shared_ptr<UIView> loginFieldView();
    std::shared_ptr<UIImageView> userImageView();
    std::shared_ptr<UIImageView> passImageView();

protected:
    bool textFieldShouldClear(std::shared_ptr<UITextField> field);
    // Return in the user name moves to the password; in the password it closes the keyboard.
    bool textFieldShouldReturn(std::shared_ptr<UITextField> field);

private:
    std::shared_ptr<UITextField> makeField(const char* placeholder);
    std::shared_ptr<UIView> separator(bool first);
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> iconImageView_, userImageView_, passImageView_;
    std::shared_ptr<UITextField> passWordField_, userNameField_;
    std::shared_ptr<UIButton> loginButton_, forgetPSButton_;
    std::shared_ptr<UIView> loginFieldView_, firstLine_, secondLine_;
};
