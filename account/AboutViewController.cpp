#include "account/AboutViewController.h"

#include "account/AccountLook.h"
#include "account/AccountPageTexts.h"
#include "app/Factory.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(AboutViewController, UIViewController)

namespace {

using UIColor_Extension::colorFromHexCode;
namespace T = AccountPageText;
using platform::LayoutAttribute;

constexpr const char* kLogoImage = "about_logo";
constexpr double kLogoHeight = 91, kIntroLineSpacing = 7;

std::string replaceFirst(std::string format, const std::string& value) {
    const auto at = format.find("%s");
    return at == std::string::npos ? format : format.replace(at, 2, value);
}

}  // namespace

std::string AboutViewController::copyrightYear() {
    auto year = NSUserDefaults::standardUserDefaults()->stringForKey(QVKey::year);
    return year && !year->empty() ? *year : T::defaultYear;
}

void AboutViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    // The title's constraints refer to the version label, and the version label's to the logo.
    titleLabel()->setHidden(false);
    iconImageView()->setHidden(false);
    versionLabel()->setHidden(false);
    detailLabel()->setHidden(false);
    companyLabel()->setHidden(false);
    view()->setBackgroundColor(colorFromHexCode("1d2e42"));
    setTitle(T::aboutTitle);
    Factory::addBlackItemToVC(selfController());
}

std::shared_ptr<UIImageView> AboutViewController::iconImageView() {
    if (iconImageView_) return iconImageView_;
    iconImageView_ = UIImageView::initWithImage(UIImage::imageNamed(kLogoImage));
    iconImageView_->setContentMode(UIViewContentModeScaleAspectFit);
    view()->addSubview(iconImageView_);
    platform::makeConstraints(iconImageView_, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(view()).offset(smallOrLarge(25, 50));
        make.centerX().equalTo(view());
        make.height().equalTo(kLogoHeight);
    });
    return iconImageView_;
}

std::shared_ptr<UILabel> AboutViewController::versionLabel() {
    if (versionLabel_) return versionLabel_;
    auto logo = iconImageView();
    versionLabel_ = AccountLook::addShrinkingLabel(view(), "#7c8fa7", smallOrLarge(11, 12));
    const auto version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
    versionLabel_->setText(replaceFirst(T::versionFormat, version));
    platform::makeConstraints(versionLabel_, [&](platform::ConstraintMaker& make) {
        make.centerX().equalTo(logo);
        make.top().equalTo(logo, LayoutAttribute::Bottom).offset(10);
    });
    return versionLabel_;
}

std::shared_ptr<UILabel> AboutViewController::titleLabel() {
    if (titleLabel_) return titleLabel_;
    auto version = versionLabel();
    titleLabel_ = AccountLook::addShrinkingLabel(view(), "#eef2f6", smallOrLarge(19, 20));
    titleLabel_->setText(T::introHeading);
    platform::makeConstraints(titleLabel_, [&](platform::ConstraintMaker& make) {
        make.centerX().equalTo(view());
        make.top().equalTo(version, LayoutAttribute::Bottom).offset(smallOrLarge(35, 50));
    });
    return titleLabel_;
}

std::shared_ptr<UILabel> AboutViewController::detailLabel() {
    if (detailLabel_) return detailLabel_;
    auto title = titleLabel();
    detailLabel_ = AccountLook::addShrinkingLabel(view(), "#eef2f6", smallOrLarge(13, 14));
    detailLabel_->setNumberOfLines(0);
    NSAttributedString intro(NSBundle::mainBundle().localizedStringForKey("intro", ""));
    intro.setLineSpacing(kIntroLineSpacing);
    detailLabel_->setAttributedText(intro);
    platform::makeConstraints(detailLabel_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(view()).offset(15);
        make.right().equalTo(view()).offset(-15);
        make.top().equalTo(title, LayoutAttribute::Bottom).offset(20);
    });
    return detailLabel_;
}

std::shared_ptr<UILabel> AboutViewController::companyLabel() {
    if (companyLabel_) return companyLabel_;
    companyLabel_ = AccountLook::addShrinkingLabel(view(), "#7c8fa7", smallOrLarge(9, 10));
    companyLabel_->setText(replaceFirst(T::copyrightFormat, copyrightYear()));
    companyLabel_->setTextAlignment(NSTextAlignmentCenter);
    platform::makeConstraints(companyLabel_, [&](platform::ConstraintMaker& make) {
        // Centred across the screen's insets, where a long notice shrinks to fit.
        make.left().equalTo(view()).offset(15);
        make.right().equalTo(view()).offset(-15);
        make.bottom().equalTo(view()).offset(-smallOrLarge(60, 70));
    });
    return companyLabel_;
}

