// Step 1 of the password reset: the phone number has the account host send an
// SMS code (then a 60-second countdown over the send button), and the code is
// checked before step 2 is pushed with it.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSTimer.h"
#include "platform/ui/UIViewController.h"

#include "account/ResetScreenFrame.h"

class CheckAccountViewModel;
class CheckRandomViewModel;
class QVButton;

class ValidationViewController : public UIViewController {
    QV_OBJECT(ValidationViewController)
public:
    const ResetScreenFrame::Navi& navi() { return navi_; }
    std::shared_ptr<UIView> fieldView() { return box_.fieldView; }
    std::shared_ptr<UITextField> phoneNumberTF() { return phoneNumberTF_; }
    std::shared_ptr<UITextField> codeTF() { return codeTF_; }
    std::shared_ptr<UIView> validationView() { return validationView_; }
    std::shared_ptr<QVButton> validationBtn() { return validationBtn_; }
    std::shared_ptr<UIButton> nextBtn() { return nextBtn_; }

    // The newest request of each kind.
    std::shared_ptr<CheckAccountViewModel> accountVM;
    std::shared_ptr<CheckRandomViewModel> randomVM;

    // Countdown state: one timer, one label, one counter at a time.
    std::shared_ptr<NSTimer> countDown() const { return countDown_; }
    std::shared_ptr<UILabel> countDownLabel() const { return countDownLabel_; }
    int secondsCountDown() const { return secondsCountDown_; }

    // Field validity drives the colours and both buttons.
    void validPhoneNumberSignal();
    // Installs the send button's handler.
    void clickValidationBtn();
    // Starts the countdown over `button`, ending one that runs.
    void obtainVerificationInButton(const std::shared_ptr<UIButton>& button);
    // Sends the code check; a success pushes step 2 with the accepted code.
    void checkRandom();

protected:
    void viewDidLoadImpl() override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    std::weak_ptr<ValidationViewController> weakSelf();
    void sendAccountCheck(const std::shared_ptr<UIButton>& button);
    void accountChecked(const std::shared_ptr<CheckAccountViewModel>& vm, const std::shared_ptr<UIButton>& button,
                        bool transportFailed);
    void randomChecked(const std::shared_ptr<CheckRandomViewModel>& vm, bool transportFailed);
    void tick();
    void endCountDown();
    void toast(const std::string& text);

    ResetScreenFrame::Navi navi_;
    ResetScreenFrame::FieldBox box_;
    std::shared_ptr<UITextField> phoneNumberTF_;
    std::shared_ptr<UITextField> codeTF_;
    std::shared_ptr<UIView> validationView_;
    std::shared_ptr<QVButton> validationBtn_;
    std::shared_ptr<UIButton> nextBtn_;
    // A button ignores taps while its request is in flight.
    bool checkingAccount_ = false;
    bool checkingCode_ = false;

    std::shared_ptr<NSTimer> countDown_;
    // The countdown holds the screen: one left meanwhile lives until the countdown ends.
    std::shared_ptr<ValidationViewController> countDownHold_;
    std::shared_ptr<UILabel> countDownLabel_;
    std::weak_ptr<UIButton> countDownButton_;
    int secondsCountDown_ = 0;
};
