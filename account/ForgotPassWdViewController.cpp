#include "account/ForgotPassWdViewController.h"

#include "account/CheckNetManager.h"
#include "account/PasswordResetTexts.h"
#include "account/ResetSuccessViewController.h"
#include "app/Factory.h"
#include "app/QuvarelTool.h"
#include "platform/foundation/TextUtil.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ReactiveSignal.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(ForgotPassWdViewController, UIViewController)


void ForgotPassWdViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    navi_ = ResetScreenFrame::makeNavi(*this, ResetText::resetTitle, true);
    setTitle(ResetText::resetTitle);
    Factory::addBlackItemToVC(std::static_pointer_cast<UIViewController>(self()));
    ResetScreenFrame::addBackground(*this);

    box_ = ResetScreenFrame::makeFieldBox(*this, navi_, "czmm_lock", "czmm_lock");
    passWordField_ =
        ResetScreenFrame::makeField(box_, box_.firstIcon, ResetText::newPasswordPlaceholder, true, 15);
    passWdField_ = ResetScreenFrame::makeField(box_, box_.secondIcon, ResetText::confirmPlaceholder, true, 15);
    for (const auto& field : {passWordField_, passWdField_}) {
        field->clearButtonMode = UITextFieldViewModeAlways;
        field->textColor = ResetScreenFrame::hex("#eef2f6");
        platform::makeConstraints(field, [](platform::ConstraintMaker& make) { make.right().equalToSuperview(); });
    }
    completeBtn_ = ResetScreenFrame::makeFormButton(*this, box_, ResetText::complete, 17);
    ResetScreenFrame::chainReturnKeys(passWordField_, passWdField_);

    std::weak_ptr<ForgotPassWdViewController> weak = std::static_pointer_cast<ForgotPassWdViewController>(self());
    completeBtn_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (!me) return;
            me->passWdField_->resignFirstResponder();
            me->clickCompleteBtn();
        },
        UIControlEventTouchUpInside);
    passWordSignal();
}

void ForgotPassWdViewController::passWordSignal() {
    auto valid = [](const std::string& text) { return QuvarelTool::isValidPassword(text); };
    auto first = platform::textSignal(passWordField_).map(valid);
    auto second = platform::textSignal(passWdField_).map(valid);
    std::weak_ptr<UIButton> button = completeBtn_;
    platform::combineLatest(first, second).subscribeNext([button](const std::pair<bool, bool>& validity) {
        if (auto b = button.lock()) ResetScreenFrame::showValidity(*b, validity.first && validity.second);
    });
}

void ForgotPassWdViewController::clickCompleteBtn() {
    const std::string& password = passWordField_->text();
    const std::string& confirmation = passWdField_->text();
    if (platform::utf16Length(password) <= 5 || platform::utf16Length(confirmation) <= 5) {
        toast(ResetText::passwordTooShort);
        return;
    }
    if (password != confirmation) {
        toast(ResetText::passwordsDiffer);
        return;
    }
    if (resetting_) return;
    resetting_ = true;
    resetVM = ResetPassViewModel::initWithCode(verytyCode_, password, confirmation);
    auto vm = resetVM;
    std::weak_ptr<ForgotPassWdViewController> weak = std::static_pointer_cast<ForgotPassWdViewController>(self());
    vm->getDataFromNetCompleteHandle([weak, vm](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) me->resetAnswered(vm, error.has_value());
    });
}

void ForgotPassWdViewController::resetAnswered(const std::shared_ptr<ResetPassViewModel>& vm, bool transportFailed) {
    resetting_ = false;
    std::optional<std::string> status;
    if (!transportFailed) status = vm->status();
    if (status == ResetText::statusSuccess) {
        auto nav = navigationController();
        if (!nav || nav->topViewController().get() != this) return;
        nav->pushViewController(std::make_shared<ResetSuccessViewController>(), true);
    } else if (status == ResetText::statusOver) {
        toast(ResetText::tooMany);
    } else {
        toast(ResetText::resetFailed);
    }
}

void ForgotPassWdViewController::toast(const std::string& text) { QuvarelTool::showAlert(text, view()); }

void ForgotPassWdViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    view()->endEditing(true);
}
