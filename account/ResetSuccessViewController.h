// Step 3 of the password reset: the confirmation, whose "马上登录" presents a
// fresh sign-in stack over the reset screens.
#pragma once

#include <memory>

#include "platform/ui/UIViewController.h"

#include "account/ResetScreenFrame.h"

class ResetSuccessViewController : public UIViewController {
    QV_OBJECT(ResetSuccessViewController)
public:
    const ResetScreenFrame::Navi& navi() { return navi_; }
    std::shared_ptr<UIImageView> iconImageView() { return iconImageView_; }
    std::shared_ptr<UILabel> titleLabel() { return titleLabel_; }
    std::shared_ptr<UIButton> loginButton() { return loginButton_; }

protected:
    void viewDidLoadImpl() override;
    void viewWillAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;

private:
    ResetScreenFrame::Navi navi_;
    std::shared_ptr<UIImageView> iconImageView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> loginButton_;
};
