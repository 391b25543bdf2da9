// Step 2 of the password reset: the new password twice; "完成" sends the reset
// with the code that step 1 had accepted, and a success pushes step 3.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIViewController.h"

#include "account/ResetScreenFrame.h"

class ResetPassViewModel;

class ForgotPassWdViewController : public UIViewController {
    QV_OBJECT(ForgotPassWdViewController)
public:
    const ResetScreenFrame::Navi& navi() { return navi_; }
    std::shared_ptr<UIView> fieldView() { return box_.fieldView; }
    std::shared_ptr<UITextField> passWordField() { return passWordField_; }
    std::shared_ptr<UITextField> passWdField() { return passWdField_; }
    std::shared_ptr<UIButton> completeBtn() { return completeBtn_; }

    const std::string& verytyCode() const { return verytyCode_; }
    void setVerytyCode(std::string code) { verytyCode_ = std::move(code); }
    std::shared_ptr<ResetPassViewModel> resetVM;

    // Both fields filled enable "完成".
    void passWordSignal();
    // Checks the two texts locally, then sends the reset.
    void clickCompleteBtn();

protected:
    void viewDidLoadImpl() override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void resetAnswered(const std::shared_ptr<ResetPassViewModel>& vm, bool transportFailed);
    void toast(const std::string& text);

    std::string verytyCode_;
    ResetScreenFrame::Navi navi_;
    ResetScreenFrame::FieldBox box_;
    std::shared_ptr<UITextField> passWordField_;
    std::shared_ptr<UITextField> passWdField_;
    std::shared_ptr<UIButton> completeBtn_;
    bool resetting_ = false;  // taps are ignored while the reset is in flight
};
