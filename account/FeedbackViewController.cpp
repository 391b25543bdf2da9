#include "account/FeedbackViewController.h"

#include "account/AccountLook.h"
#include "account/AccountPageTexts.h"
#include "app/Factory.h"
#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/Dispatch.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/ReactiveSignal.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(FeedbackViewController, UIViewController,
                  QV_METHOD("textViewDidBeginEditing:", textViewDidBeginEditing),
                  QV_METHOD("textViewDidEndEditing:", textViewDidEndEditing),
                  QV_METHOD("submitButtonPressed", submitButtonPressed),
                  QV_METHOD("backButtonPressed", backButtonPressed))

namespace {

using UIColor_Extension::colorFromHexCode;
namespace T = AccountPageText;

constexpr int64_t kStored = 200;
constexpr double kPopDelaySeconds = 1.0;
constexpr double kRadius = 3, kBorder = 1, kEditorHeight = 150, kButtonHeight = 45, kButtonGap = 50;
constexpr int32_t kEnabledStyle = 0, kDisabledStyle = 1;

// A frame whose gradient, from "8e97a1" to "4a5868", shows as a 1-point border
// around the view inside it; the gradient is made once and fitted in layout.
class GradientFrameView : public UIView {
public:
    GradientFrameView() : gradient_(CAGradientLayer::layer()) {
        gradient_->colors = {colorFromHexCode("8e97a1"), colorFromHexCode("4a5868")};
        gradient_->cornerRadius = kRadius;
        gradient_->masksToBounds = true;
        layer()->insertSublayer(gradient_, 0);
        layer()->cornerRadius = kRadius;
        setClipsToBounds(true);
    }

protected:
    void layoutSubviewsImpl() override {
        UIView::layoutSubviewsImpl();
        gradient_->setFrame(bounds());
    }

private:
    std::shared_ptr<CAGradientLayer> gradient_;
};

}  // namespace

// --- set-up ------------------------------------------------------------------------------------

void FeedbackViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    buildEditor();
    buildSubmitFrame();
    setTitle(T::feedbackTitle);
    Factory::addBlackItemToVC(selfController());
    view()->setBackgroundColor(colorFromHexCode("1d2e42"));
    validTextViewSignal();
}

void FeedbackViewController::buildEditor() {
    textEdgeView = std::make_shared<GradientFrameView>();
    view()->addSubview(textEdgeView);
    const double side = smallOrLarge(14, 15);
    platform::makeConstraints(textEdgeView, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(view()).offset(side);
        make.right().equalTo(view()).offset(-side);
        make.top().equalTo(view()).offset(smallOrLarge(7, 12));
        make.height().equalTo(kEditorHeight);
    });
    textView = std::make_shared<UITextView>();
    textView->setText(T::feedbackPlaceholder);
    textView->layer()->cornerRadius = kRadius;
    textView->setClipsToBounds(true);
    textView->setFont(UIFont::systemFontOfSize(smallOrLarge(13, 14)));
    textView->setTextColor(colorFromHexCode("#7c8fa7"));
    textView->setBackgroundColor(colorFromHexCode("#28384b"));
    textView->autocapitalizationType = 0;
    textView->delegate = self();
    textEdgeView->addSubview(textView);
    platform::makeConstraints(textView, [&](platform::ConstraintMaker& make) {
        make.edges().equalTo(textEdgeView).inset(kBorder);
    });
}

void FeedbackViewController::buildSubmitFrame() {
    submitView = std::make_shared<GradientFrameView>();
    view()->addSubview(submitView);
    platform::makeConstraints(submitView, [&](platform::ConstraintMaker& make) {
        // Lined up with the editor, which sits 1 point inside its frame.
        make.top().equalTo(textEdgeView, platform::LayoutAttribute::Bottom).offset(kButtonGap - kBorder);
        make.left().equalTo(textEdgeView).offset(kBorder);
        make.right().equalTo(textEdgeView).offset(-kBorder);
        make.height().equalTo(kButtonHeight);
    });
}

// --- validity ----------------------------------------------------------------------------------

bool FeedbackViewController::isValidTextView(const std::string& text) {
    return text != T::feedbackPlaceholder && !text.empty();
}

void FeedbackViewController::validTextViewSignal() {
    std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(self());
    auto validity = platform::textSignal(textView).map(&FeedbackViewController::isValidTextView);
    validity.subscribeNext([weak](const bool& valid) {
        if (auto me = weak.lock()) me->showValidity(valid);
    });
}

void FeedbackViewController::showValidity(bool valid) {
    if (!submitBtn) {
        submitBtn = QVButton::button();
        submitBtn->setTitle(std::string(T::submit), UIControlStateNormal);
        submitBtn->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(16, 17)));
        submitView->addSubview(submitBtn);
        platform::makeConstraints(submitBtn, [&](platform::ConstraintMaker& make) {
            make.edges().equalTo(submitView).inset(kBorder);
        });
        std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(self());
        submitBtn->addEventHandler(
            [weak](const std::shared_ptr<UIControl>&) {
                if (auto me = weak.lock()) me->submitButtonPressed();
            },
            UIControlEventTouchUpInside);
    }
    submitBtn->setEnabled(valid);
    submitBtn->setStyleType(valid ? kEnabledStyle : kDisabledStyle);
    // setStyleType rounds by 5; the frame around the button is rounded by 3.
    submitBtn->setCornerRadius(static_cast<int64_t>(kRadius));
    submitBtn->layer()->cornerRadius = kRadius;
    submitBtn->setClipsToBounds(true);
    auto colour = colorFromHexCode(valid ? "#eef2f6" : "#7c8fa7");
    for (uint64_t state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateDisabled})
        submitBtn->setTitleColor(colour, state);
}

void FeedbackViewController::textViewDidBeginEditing(std::shared_ptr<UITextView> view) {
    if (view && view->text() == T::feedbackPlaceholder) view->setText("");
}

void FeedbackViewController::touchesBeganImpl(std::shared_ptr<UITouch>, std::shared_ptr<UIEvent>) {
    view()->endEditing(true);
}

// --- submission --------------------------------------------------------------------------------

void FeedbackViewController::submitButtonPressed() {
    textView->resignFirstResponder();
    HUD = ProgressOverlay::showHUDAddedTo(view(), true);
    feedbackVM = FeedbackViewModel::initWithContent(textView->text());
    std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(self());
    feedbackVM->getDataFromNetCompleteHandle([weak](const std::optional<NSError>& error) {
        if (auto me = weak.lock()) me->submissionArrived(error);
    });
}

void FeedbackViewController::submissionArrived(const std::optional<NSError>& error) {
    if (HUD) HUD->hide(true);
    if (error || feedbackVM->status() != kStored) {
        QuvarelTool::showAlert(T::submitFailed, view());
        return;
    }
    QuvarelTool::showAlert(T::submitted, view());
    std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(self());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kPopDelaySeconds * 1e9)),
                   dispatch_get_main_queue(), [weak] {
                       // Gone back already, or moved on: the pop would take another screen.
                       auto me = weak.lock();
                       auto stack = me ? me->navigationController() : nullptr;
                       if (stack && stack->topViewController() == me) me->backButtonPressed();
                   });
}

void FeedbackViewController::backButtonPressed() {
    if (auto stack = navigationController()) stack->popViewControllerAnimated(true);
}

// --- appearance --------------------------------------------------------------------------------

