#include "account/ResetSuccessViewController.h"

#include "account/PasswordResetTexts.h"
#include "app/LoginViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(ResetSuccessViewController, UIViewController)

using platform::LayoutAttribute;

void ResetSuccessViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    navi_ = ResetScreenFrame::makeNavi(*this, ResetText::resetTitle, false);
    setTitle(ResetText::resetTitle);
    ResetScreenFrame::addBackground(*this);

    iconImageView_ = UIImageView::initWithImage(UIImage::imageNamed("congratulation"));
    iconImageView_->layer()->cornerRadius = 37.5;
    iconImageView_->setClipsToBounds(true);
    view()->addSubview(iconImageView_);
    auto naviView = navi_.naviView;
    platform::makeConstraints(iconImageView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(naviView, LayoutAttribute::Bottom).offset(50);
        make.centerX().equalToSuperview();
        make.width().height().equalTo(75);
    });

    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setText(NSBundle::mainBundle().localizedStringForKey(ResetText::successKey, "", ""));
    titleLabel_->setTextColor(ResetScreenFrame::hex("#eef2f6"));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->adjustsFontSizeToFitWidth = true;
    titleLabel_->setFont(UIFont::systemFontOfSize(smallOrLarge(13, 14)));
    view()->addSubview(titleLabel_);
    auto icon = iconImageView_;
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(icon, LayoutAttribute::Bottom).offset(smallOrLarge(30, 25));
        make.left().equalToSuperview().offset(50);
        make.right().equalToSuperview().offset(-50);
        make.height().equalTo(40);
    });

    loginButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    loginButton_->setTitle(std::string(ResetText::signInNow), UIControlStateNormal);
    loginButton_->setTitleColor(ResetScreenFrame::hex("#eef2f6"), UIControlStateNormal);
    loginButton_->setBackgroundColor(ResetScreenFrame::hex("#0085c9"));
    loginButton_->layer()->cornerRadius = 3;
    loginButton_->setClipsToBounds(true);
    loginButton_->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(16, 17)));
    view()->addSubview(loginButton_);
    auto title = titleLabel_;
    platform::makeConstraints(loginButton_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(title, LayoutAttribute::Bottom).offset(50);
        make.left().equalToSuperview().offset(smallOrLarge(14, 30));
        make.right().equalToSuperview().offset(-smallOrLarge(14, 30));
        make.height().equalTo(45);
    });

    std::weak_ptr<UIViewController> weak = std::static_pointer_cast<UIViewController>(self());
    loginButton_->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (me) me->presentViewController(LoginViewController::inNavigationStack(), true, nullptr);
        },
        UIControlEventTouchUpInside);
}

void ResetSuccessViewController::viewWillAppearImpl(bool animated) {
    UIViewController::viewWillAppearImpl(animated);
    AnalyticsClient::shared().beginLogPageView(ResetText::successPage);
    if (auto drawer = SideDrawer::drawerController(this)) {
        drawer->openDrawerGestureModeMask = SideDrawerOpenGestureModeNone;
    }
}

void ResetSuccessViewController::viewWillDisappearImpl(bool animated) {
    UIViewController::viewWillDisappearImpl(animated);
    AnalyticsClient::shared().endLogPageView(ResetText::successPage);
}
