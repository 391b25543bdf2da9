#include "account/ValidationViewController.h"

#include <cstdio>

#include "account/CheckNetManager.h"
#include "account/ForgotPassWdViewController.h"
#include "account/PasswordResetTexts.h"
#include "app/Factory.h"
#include "app/QVButton.h"
#include "app/QuvarelTool.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ReactiveSignal.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(ValidationViewController, UIViewController)

using platform::LayoutAttribute;

namespace {

std::string countDownText(int seconds) {
    char text[64];
    std::snprintf(text, sizeof text, ResetText::countDownFormat, seconds);
    return text;
}

}  // namespace

std::weak_ptr<ValidationViewController> ValidationViewController::weakSelf() {
    return std::static_pointer_cast<ValidationViewController>(self());
}

void ValidationViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    setTitle(ResetText::forgotTitle);
    navi_ = ResetScreenFrame::makeNavi(*this, ResetText::forgotTitle, true);
    Factory::addBlackItemToVC(std::static_pointer_cast<UIViewController>(self()));
    ResetScreenFrame::addBackground(*this);
    edgesForExtendedLayout = UIRectEdgeNone;

    box_ = ResetScreenFrame::makeFieldBox(*this, navi_, "leftbar_app", "czmm_safe");
    auto line = box_.lineView;
    validationView_ = UIView::initWithFrame(CGRectZero);
    validationView_->layer()->cornerRadius = 3;
    validationView_->setClipsToBounds(true);
    box_.fieldView->addSubview(validationView_);
    platform::makeConstraints(validationView_, [&](platform::ConstraintMaker& make) {
        make.right().equalToSuperview();
        make.top().equalToSuperview().offset(1);
        make.bottom().equalTo(line, LayoutAttribute::Top).offset(-5);
        make.width().equalTo(100);
    });

    const double fieldLeft = smallOrLarge(10, 15);
    codeTF_ = ResetScreenFrame::makeField(box_, box_.secondIcon, ResetText::codePlaceholder, false, fieldLeft);
    codeTF_->clearButtonMode = UITextFieldViewModeAlways;
    platform::makeConstraints(codeTF_, [](platform::ConstraintMaker& make) { make.right().equalToSuperview(); });
    phoneNumberTF_ =
        ResetScreenFrame::makeField(box_, box_.firstIcon, ResetText::phonePlaceholder, false, fieldLeft);
    auto frame = validationView_;
    platform::makeConstraints(phoneNumberTF_, [&](platform::ConstraintMaker& make) {
        make.right().equalTo(frame, LayoutAttribute::Left);
    });

    validationBtn_ = QVButton::button();
    validationBtn_->layer()->cornerRadius = 3;
    validationBtn_->setClipsToBounds(true);
    validationBtn_->setTitle(std::string(ResetText::sendCode), UIControlStateNormal);
    validationBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(13, 14)));
    validationView_->addSubview(validationBtn_);
    platform::makeConstraints(validationBtn_,
                              [](platform::ConstraintMaker& make) { make.edges().equalToSuperview().inset(1); });

    nextBtn_ = ResetScreenFrame::makeFormButton(*this, box_, ResetText::next, smallOrLarge(16, 17));

    // The send button's 1-point gradient border: a layer behind it in its frame.
    view()->layoutIfNeeded();
    auto border = CAGradientLayer::layer();
    border->setFrame(validationView_->bounds());
    border->cornerRadius = 3;
    border->masksToBounds = true;
    border->colors = {ResetScreenFrame::hex("8e97a1"), ResetScreenFrame::hex("4a5868")};
    validationView_->layer()->insertSublayer(border, 0);

    ResetScreenFrame::chainReturnKeys(phoneNumberTF_, codeTF_);

    clickValidationBtn();
    validPhoneNumberSignal();
    auto weak = weakSelf();
    nextBtn_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (!me) return;
            me->codeTF_->resignFirstResponder();
            me->checkRandom();
        },
        UIControlEventTouchUpInside);
}

void ValidationViewController::validPhoneNumberSignal() {
    std::weak_ptr<UITextField> phoneField = phoneNumberTF_, codeField = codeTF_;
    auto phone = platform::textSignal(phoneNumberTF_).map([phoneField](const std::string& text) {
        bool valid = QuvarelTool::isValidatePhone(text);
        ResetScreenFrame::colourField(phoneField, valid);
        return valid;
    });
    auto code = platform::textSignal(codeTF_).map([codeField](const std::string& text) {
        bool valid = QuvarelTool::isValidCode(text);
        ResetScreenFrame::colourField(codeField, valid);
        return valid;
    });
    std::weak_ptr<QVButton> send = validationBtn_;
    phone.subscribeNext([send](bool valid) {
        auto b = send.lock();
        if (!b) return;
        b->setEnabled(valid);
        b->setStyleType(valid ? 0 : 2);
        auto colour = ResetScreenFrame::hex(valid ? "#eef2f6" : "#7c8fa7");
        b->setLabelTextColor(colour, colour, colour);
    });
    std::weak_ptr<UIButton> next = nextBtn_;
    platform::combineLatest(phone, code).subscribeNext([next](const std::pair<bool, bool>& validity) {
        if (auto b = next.lock()) ResetScreenFrame::showValidity(*b, validity.first && validity.second);
    });
}

void ValidationViewController::clickValidationBtn() {
    auto weak = weakSelf();
    validationBtn_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>& sender) {
            auto me = weak.lock();
            if (me) me->sendAccountCheck(std::dynamic_pointer_cast<UIButton>(sender));
        },
        UIControlEventTouchUpInside);
}

void ValidationViewController::sendAccountCheck(const std::shared_ptr<UIButton>& button) {
    phoneNumberTF_->resignFirstResponder();
    // The countdown's label stands over the button: a tap reaching it then asks nothing.
    if (checkingAccount_ || countDown_) return;
    checkingAccount_ = true;
    accountVM = CheckAccountViewModel::initWithPhoneNumber(phoneNumberTF_->text());
    // The reply is judged by the view model that sent it, whatever the screen holds by then.
    auto vm = accountVM;
    auto weak = weakSelf();
    vm->getDataFromNetCompleteHandle([weak, vm, button](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) me->accountChecked(vm, button, error.has_value());
    });
}

void ValidationViewController::accountChecked(const std::shared_ptr<CheckAccountViewModel>& vm,
                                              const std::shared_ptr<UIButton>& button, bool transportFailed) {
    checkingAccount_ = false;
    std::optional<std::string> status;
    if (!transportFailed) status = vm->status();
    if (status == ResetText::statusSuccess) {
        toast(ResetText::codeSent);
        if (button) obtainVerificationInButton(button);
    } else if (status == ResetText::statusFail) {
        toast(ResetText::noSuchUser);
    } else if (status == ResetText::statusOver) {
        toast(ResetText::tooManyTryLater);
    } else {
        toast(ResetText::codeNotSent);
    }
}

void ValidationViewController::obtainVerificationInButton(const std::shared_ptr<UIButton>& button) {
    endCountDown();
    secondsCountDown_ = 60;
    countDownHold_ = std::static_pointer_cast<ValidationViewController>(self());
    auto weak = weakSelf();
    countDown_ = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [weak](NSTimer&) {
        if (auto me = weak.lock()) me->tick();
    });
    countDownLabel_ = std::make_shared<UILabel>();
    countDownLabel_->setBackgroundColor(ResetScreenFrame::hex("#2f435b"));
    countDownLabel_->setTextColor(ResetScreenFrame::hex("#7c8fa7"));
    countDownLabel_->setFont(UIFont::systemFontOfSize(smallOrLarge(13, 14)));
    countDownLabel_->setTextAlignment(NSTextAlignmentCenter);
    countDownLabel_->setText(countDownText(secondsCountDown_));
    // Taking the touches, it keeps the send button from being tapped again.
    countDownLabel_->setUserInteractionEnabled(true);
    button->addSubview(countDownLabel_);
    countDownLabel_->setFrame(button->bounds());
    platform::makeConstraints(countDownLabel_,
                              [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    countDownButton_ = button;
}

void ValidationViewController::tick() {
    --secondsCountDown_;
    if (secondsCountDown_ > 0) {
        if (countDownLabel_) countDownLabel_->setText(countDownText(secondsCountDown_));
        return;
    }
    auto button = countDownButton_.lock();
    endCountDown();
    if (button) button->setTitle(std::string(ResetText::sendCode), UIControlStateNormal);
}

void ValidationViewController::endCountDown() {
    // Let go of the screen only as this returns; a caller still holds it then.
    auto hold = std::move(countDownHold_);
    if (auto timer = std::exchange(countDown_, nullptr)) timer->invalidate();
    if (auto label = std::exchange(countDownLabel_, nullptr)) label->removeFromSuperview();
    countDownButton_.reset();
}

void ValidationViewController::checkRandom() {
    if (checkingCode_) return;
    checkingCode_ = true;
    randomVM = CheckRandomViewModel::initWithCode(codeTF_->text());
    auto vm = randomVM;
    auto weak = weakSelf();
    vm->getDataFromNetCompleteHandle([weak, vm](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) me->randomChecked(vm, error.has_value());
    });
}

void ValidationViewController::randomChecked(const std::shared_ptr<CheckRandomViewModel>& vm, bool transportFailed) {
    checkingCode_ = false;
    std::optional<std::string> status;
    if (!transportFailed) status = vm->status();
    if (status == ResetText::statusSuccess) {
        // Pushed once, from the screen on top; with the code that was checked, not
        // what the field holds now.
        auto nav = navigationController();
        if (!nav || nav->topViewController().get() != this) return;
        auto next = std::make_shared<ForgotPassWdViewController>();
        next->setVerytyCode(vm->code);
        nav->pushViewController(next, true);
    } else if (status == ResetText::statusOver) {
        toast(ResetText::tooMany);
    } else {
        toast(ResetText::wrongCode);
    }
}

void ValidationViewController::toast(const std::string& text) { QuvarelTool::showAlert(text, view()); }

void ValidationViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    view()->endEditing(true);
}
