#include "app/LoginView.h"

#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(LoginView, UIView,
                  QV_METHOD("textFieldShouldClear:", textFieldShouldClear),
                  QV_METHOD("textFieldShouldReturn:", textFieldShouldReturn))

namespace {
std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }
}  // namespace

std::shared_ptr<UILabel> LoginView::titleLabel() {
    if (titleLabel_) return titleLabel_;
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setText("登录");
    titleLabel_->setFont(UIFont::systemFontOfSize(20));
    titleLabel_->setTextColor(hex("#eef2f6"));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->adjustsFontSizeToFitWidth = true;
    addSubview(titleLabel_);
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(17.5);
        make.left().right().equalToSuperview();
        make.height().equalTo(44);
    });
    return titleLabel_;
}

std::shared_ptr<UIImageView> LoginView::iconImageView() {
    if (iconImageView_) return iconImageView_;
    iconImageView_ = UIImageView::initWithImage(UIImage::imageNamed("about_logo"));
    addSubview(iconImageView_);
    auto title = titleLabel();
    platform::makeConstraints(iconImageView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(title, platform::LayoutAttribute::Bottom).offset(smallOrLarge(40, 60));
        make.centerX().equalToSuperview();
        make.width().equalTo(90);
        make.height().equalTo(60);
    });
    return iconImageView_;
}

std::shared_ptr<UIView> LoginView::loginFieldView() {
    if (loginFieldView_) return loginFieldView_;
    loginFieldView_ = UIView::initWithFrame(CGRectZero);
    addSubview(loginFieldView_);
    auto icon = iconImageView();
    platform::makeConstraints(loginFieldView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(icon, platform::LayoutAttribute::Bottom).offset(smallOrLarge(45, 60));
        make.left().equalToSuperview().offset(smallOrLarge(14, 30));
        make.right().equalToSuperview().offset(-smallOrLarge(14, 30));
        make.height().equalTo(88);
    });
    return loginFieldView_;
}

std::shared_ptr<UIImageView> LoginView::userImageView() {
    if (userImageView_) return userImageView_;
    userImageView_ = UIImageView::initWithImage(UIImage::imageNamed("login_user"));
    loginFieldView()->addSubview(userImageView_);
    platform::makeConstraints(userImageView_, [&](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().equalToSuperview().offset(5);
        make.width().height().equalTo(20);
    });
    return userImageView_;
}

std::shared_ptr<UIView> LoginView::separator(bool first) {
    auto& line = first ? firstLine_ : secondLine_;
    if (line) return line;
    line = UIView::initWithFrame(CGRectZero);
    line->setBackgroundColor(hex("#55667b"));
    loginFieldView()->addSubview(line);
    auto user = first ? userImageView() : nullptr;
    platform::makeConstraints(line, [&](platform::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.height().equalTo(0.5);
        if (first) {
            make.top().equalTo(user, platform::LayoutAttribute::Bottom).offset(15);
        } else {
            make.bottom().equalToSuperview().offset(-0.1);
        }
    });
    return line;
}

std::shared_ptr<UIImageView> LoginView::passImageView() {
    if (passImageView_) return passImageView_;
    passImageView_ = UIImageView::initWithImage(UIImage::imageNamed("czmm_lock"));
    loginFieldView()->addSubview(passImageView_);
    auto line = separator(true);
    separator(false);
    platform::makeConstraints(passImageView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(line, platform::LayoutAttribute::Bottom).offset(15);
        make.left().equalToSuperview().offset(5);
        make.width().height().equalTo(20);
    });
    return passImageView_;
}

std::shared_ptr<UITextField> LoginView::makeField(const char* placeholder) {
    auto field = std::make_shared<UITextField>();
    double size = smallOrLarge(13, 14);
    field->attributedPlaceholder = NSAttributedString(placeholder, UIFont::systemFontOfSize(size), hex("#55667b"));
    field->font = UIFont::systemFontOfSize(size);
    field->clearButtonMode = UITextFieldViewModeAlways;
    field->autocorrectionType = 1;      // no auto-correction
    field->autocapitalizationType = 0;  // no auto-capitalisation
    field->delegate = self();
    loginFieldView()->addSubview(field);
    return field;
}

std::shared_ptr<UITextField> LoginView::userNameField() {
    if (userNameField_) return userNameField_;
    userNameField_ = makeField("手机号/邮箱/用户名");
    userNameField_->textColor = UIColor::whiteColor();
    auto icon = userImageView();
    platform::makeConstraints(userNameField_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(icon, platform::LayoutAttribute::Right).offset(smallOrLarge(10, 15));
        make.top().equalTo(icon, platform::LayoutAttribute::Top);
        make.bottom().equalTo(icon, platform::LayoutAttribute::Bottom);
        make.right().equalToSuperview();
    });
    return userNameField_;
}

std::shared_ptr<UITextField> LoginView::passWordField() {
    if (passWordField_) return passWordField_;
    passWordField_ = makeField("密码");
    passWordField_->secureTextEntry = true;
    auto lock = passImageView();
    platform::makeConstraints(passWordField_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(lock, platform::LayoutAttribute::Right).offset(smallOrLarge(10, 15));
        make.top().equalTo(lock, platform::LayoutAttribute::Top);
        make.bottom().equalTo(lock, platform::LayoutAttribute::Bottom);
        make.right().equalToSuperview();
    });
    return passWordField_;
}

std::shared_ptr<UIButton> LoginView::loginButton() {
    if (loginButton_) return loginButton_;
    loginButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    loginButton_->setTitle("登录", UIControlStateNormal);
    loginButton_->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(16, 17)));
    loginButton_->layer()->cornerRadius = 3;
    loginButton_->setClipsToBounds(true);
    addSubview(loginButton_);
    auto box = loginFieldView();
    platform::makeConstraints(loginButton_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(box, platform::LayoutAttribute::Bottom).offset(50);
        make.left().equalTo(box, platform::LayoutAttribute::Left);
        make.right().equalTo(box, platform::LayoutAttribute::Right);
        make.height().equalTo(45);
    });
    return loginButton_;
}

std::shared_ptr<UIButton> LoginView::forgetPSButton() {
    if (forgetPSButton_) return forgetPSButton_;
    forgetPSButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    forgetPSButton_->setTitle("忘记密码？", UIControlStateNormal);
    forgetPSButton_->setTitleColor(hex("#7c8fa7"), UIControlStateNormal);
    forgetPSButton_->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(16, 17)));
    addSubview(forgetPSButton_);
    platform::makeConstraints(forgetPSButton_, [&](platform::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-50);
        make.width().equalTo(120);
        make.height().equalTo(30);
    });
    return forgetPSButton_;
}

bool LoginView::textFieldShouldClear(std::shared_ptr<UITextField>) { return true; }

bool LoginView::textFieldShouldReturn(std::shared_ptr<UITextField> field) {
    if (field == userNameField_) {
        passWordField()->becomeFirstResponder();
    } else {
        field->resignFirstResponder();
    }
    return true;
}
