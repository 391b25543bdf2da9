#include "account/ResetScreenFrame.h"

#include "app/UIColorExtension.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

namespace ResetScreenFrame {

using platform::LayoutAttribute;

std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }

void addBackground(UIViewController& screen) {
    auto gradient = CAGradientLayer::layer();
    gradient->setFrame(screen.view()->bounds());
    gradient->colors = {hex("#344a56"), hex("#1d2f43")};
    gradient->startPoint = CGPointMake(0, 0);
    gradient->endPoint = CGPointMake(1, 1);
    screen.view()->layer()->insertSublayer(gradient, 0);
}

Navi makeNavi(UIViewController& screen, const std::string& title, bool pops) {
    Navi navi;
    auto view = screen.view();
    navi.naviView = UIView::initWithFrame(CGRectZero);
    view->addSubview(navi.naviView);
    platform::makeConstraints(navi.naviView, [&](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(17.5);
        make.left().right().equalToSuperview();
        make.height().equalTo(44);
    });

    navi.titleLabel = std::make_shared<UILabel>();
    navi.titleLabel->setText(title);
    navi.titleLabel->setFont(UIFont::systemFontOfSize(20));
    navi.titleLabel->setTextColor(hex("#eef2f6"));
    navi.titleLabel->setTextAlignment(NSTextAlignmentCenter);
    navi.titleLabel->setNumberOfLines(0);
    navi.titleLabel->adjustsFontSizeToFitWidth = true;
    navi.naviView->addSubview(navi.titleLabel);
    // Across the whole bar with centred text: centred in it whatever its length.
    platform::makeConstraints(navi.titleLabel,
                              [](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    navi.backButton = UIButton::buttonWithType(UIButtonTypeCustom);
    navi.backButton->setBackgroundImage(
        UIImage::imageNamed("nav_back")->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal),
        UIControlStateNormal);
    navi.backButton->setContentMode(UIViewContentModeScaleAspectFit);
    navi.naviView->addSubview(navi.backButton);
    auto label = navi.titleLabel;
    platform::makeConstraints(navi.backButton, [&](platform::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(15);
        make.centerY().equalTo(label, LayoutAttribute::CenterY);
        make.width().height().equalTo(20);
    });
    if (!pops) {
        navi.backButton->setHidden(true);
        return navi;
    }
    std::weak_ptr<UIViewController> weak = std::static_pointer_cast<UIViewController>(screen.self());
    navi.backButton->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto me = weak.lock();
            if (auto nav = me ? me->navigationController() : nullptr) nav->popViewControllerAnimated(true);
        },
        UIControlEventTouchUpInside);
    return navi;
}

namespace {

std::shared_ptr<UIView> separator(const std::shared_ptr<UIView>& box) {
    auto line = UIView::initWithFrame(CGRectZero);
    line->setBackgroundColor(hex("#55667b"));
    box->addSubview(line);
    return line;
}

}  // namespace

FieldBox makeFieldBox(UIViewController& screen, const Navi& navi, const char* firstIcon, const char* secondIcon) {
    FieldBox box;
    box.fieldView = UIView::initWithFrame(CGRectZero);
    screen.view()->addSubview(box.fieldView);
    auto naviView = navi.naviView;
    platform::makeConstraints(box.fieldView, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(naviView, LayoutAttribute::Bottom).offset(smallOrLarge(7, 12));
        make.left().equalToSuperview().offset(smallOrLarge(14, 30));
        make.right().equalToSuperview().offset(-smallOrLarge(14, 30));
        make.height().equalTo(88);
    });

    box.firstIcon = UIImageView::initWithImage(UIImage::imageNamed(firstIcon));
    box.fieldView->addSubview(box.firstIcon);
    platform::makeConstraints(box.firstIcon, [](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().equalToSuperview().offset(5);
        make.width().height().equalTo(20);
    });

    box.lineView = separator(box.fieldView);
    auto first = box.firstIcon;
    platform::makeConstraints(box.lineView, [&](platform::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.height().equalTo(0.5);
        make.top().equalTo(first, LayoutAttribute::Bottom).offset(15);
    });

    box.secondIcon = UIImageView::initWithImage(UIImage::imageNamed(secondIcon));
    box.fieldView->addSubview(box.secondIcon);
    auto line = box.lineView;
    platform::makeConstraints(box.secondIcon, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(line, LayoutAttribute::Bottom).offset(15);
        make.left().equalTo(first, LayoutAttribute::Left);
        make.width().height().equalTo(20);
    });

    auto bottom = separator(box.fieldView);
    platform::makeConstraints(bottom, [](platform::ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.height().equalTo(0.5);
        make.bottom().equalToSuperview().offset(-0.1);
    });
    return box;
}

std::shared_ptr<UITextField> makeField(const FieldBox& box, const std::shared_ptr<UIImageView>& icon,
                                       const char* placeholder, bool secure, double left) {
    auto field = std::make_shared<UITextField>();
    double size = smallOrLarge(13, 14);
    field->attributedPlaceholder = NSAttributedString(placeholder, UIFont::systemFontOfSize(size), hex("#55667b"));
    field->font = UIFont::systemFontOfSize(size);
    field->secureTextEntry = secure;
    field->autocorrectionType = 1;      // no auto-correction
    field->autocapitalizationType = 0;  // no auto-capitalisation
    box.fieldView->addSubview(field);
    platform::makeConstraints(field, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(icon, LayoutAttribute::Right).offset(left);
        make.top().equalTo(icon, LayoutAttribute::Top);
        make.bottom().equalTo(icon, LayoutAttribute::Bottom);
    });
    return field;
}

std::shared_ptr<UIButton> makeFormButton(UIViewController& screen, const FieldBox& box, const char* title,
                                         double fontSize) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitle(std::string(title), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(fontSize));
    button->layer()->cornerRadius = 3;
    button->setClipsToBounds(true);
    screen.view()->addSubview(button);
    auto fieldView = box.fieldView;
    platform::makeConstraints(button, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(fieldView, LayoutAttribute::Bottom).offset(50);
        make.left().equalTo(fieldView, LayoutAttribute::Left);
        make.right().equalTo(fieldView, LayoutAttribute::Right);
        make.height().equalTo(45);
    });
    return button;
}

void showValidity(UIButton& button, bool valid) {
    button.setEnabled(valid);
    button.setBackgroundColor(hex(valid ? "#0085c9" : "#066fa5"));
    button.setTitleColor(hex(valid ? "#eef2f6" : "#7c8fa7"), UIControlStateNormal);
    button.setTitleColor(hex(valid ? "#eef2f6" : "#7c8fa7"), UIControlStateDisabled);
}

void chainReturnKeys(const std::shared_ptr<UITextField>& first, const std::shared_ptr<UITextField>& second) {
    std::weak_ptr<UITextField> next = second;
    first->addEventHandler(
        [next](const std::shared_ptr<UIControl>&) {
            if (auto f = next.lock()) f->becomeFirstResponder();
        },
        UIControlEventEditingDidEndOnExit);
    second->addEventHandler([](const std::shared_ptr<UIControl>& sender) { sender->resignFirstResponder(); },
                            UIControlEventEditingDidEndOnExit);
}

void colourField(const std::weak_ptr<UITextField>& field, bool valid) {
    if (auto f = field.lock()) f->textColor = hex(valid ? "#eef2f6" : "#55667b");
}

}  // namespace ResetScreenFrame
