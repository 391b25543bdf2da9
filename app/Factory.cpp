#include "app/Factory.h"

#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UINavigationController.h"

QV_REGISTER_CLASS(Factory, NSObject)

namespace {

// The 25-point tap target with a 20-point picture at its left, centred vertically.
std::shared_ptr<UIButton> barButton(const std::shared_ptr<UIButton>& picture) {
    auto outer = UIButton::buttonWithType(UIButtonTypeCustom);
    outer->setFrame(CGRectMake(0, 0, 25, 25));
    picture->setUserInteractionEnabled(false);
    picture->setFrame(CGRectMake(0, 2.5, 20, 20));
    outer->addSubview(picture);
    return outer;
}

void setLeftItems(const std::shared_ptr<UIViewController>& vc, const std::shared_ptr<UIButton>& button) {
    vc->navigationItem()->setLeftBarButtonItems(
        {UIBarButtonItem::fixedSpace(0), UIBarButtonItem::initWithCustomView(button)});
}

std::shared_ptr<UILabel> makeDot() {
    auto dot = UIView::make<UILabel>(CGRectMake(18, 1, 7, 7));
    dot->layer()->cornerRadius = 3.5;
    dot->setClipsToBounds(true);
    dot->setBackgroundColor(UIColor_Extension::colorFromHexCode("ec3a3a"));
    dot->setUserInteractionEnabled(false);
    dot->setHidden(true);
    return dot;
}

}  // namespace

std::shared_ptr<UIButton> Factory::pictureButton(const char* imageName, double pictureX) {
    auto area = UIButton::buttonWithType(UIButtonTypeCustom);
    area->setFrame(CGRectMake(0, 0, 25, 25));
    auto picture = UIButton::buttonWithType(UIButtonTypeCustom);
    auto image = UIImage::imageNamed(imageName);
    auto original = image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr;
    picture->setImage(original, UIControlStateNormal);
    picture->setImage(original, UIControlStateHighlighted);
    picture->setUserInteractionEnabled(false);
    picture->setFrame(CGRectMake(pictureX, 2.5, 20, 20));
    area->addSubview(picture);
    return area;
}

void Factory::showDot(const std::shared_ptr<UILabel>& dot, const char* key) {
    if (dot) dot->setHidden(NSUserDefaults::standardUserDefaults()->integerForKey(key) < 1);
}

Factory::MenuDots Factory::addMenuItemToVC(const std::shared_ptr<UIViewController>& vc) {
    auto picture = UIButton::buttonWithType(UIButtonTypeCustom);
    picture->setContentMode(UIViewContentModeScaleAspectFit);
    auto image = UIImage::imageNamed("nav_menu");
    picture->setBackgroundImage(image, UIControlStateNormal);
    picture->setBackgroundImage(image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr,
                                UIControlStateHighlighted);
    auto button = barButton(picture);
    std::weak_ptr<UIViewController> weak = vc;
    button->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto screen = weak.lock();
            if (auto drawer = screen ? SideDrawer::drawerController(screen.get()) : nullptr) {
                drawer->toggleDrawerSide(SideDrawerSideLeft, true);
            }
        },
        UIControlEventTouchUpInside);
    MenuDots dots{makeDot(), makeDot()};
    button->addSubview(dots.app);
    button->addSubview(dots.network);
    showDot(dots.app, QVKey::unReadCont);
    showDot(dots.network, QVKey::nwUnReadCont);
    setLeftItems(vc, button);
    return dots;
}

void Factory::addBlackItemToVC(const std::shared_ptr<UIViewController>& vc) {
    auto picture = UIButton::buttonWithType(UIButtonTypeCustom);
    auto image = UIImage::imageNamed("nav_back");
    picture->setImage(image, UIControlStateNormal);
    picture->setImage(image, UIControlStateHighlighted);
    auto button = barButton(picture);
    std::weak_ptr<UIViewController> weak = vc;
    button->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            auto screen = weak.lock();
            if (auto nav = screen ? screen->navigationController() : nullptr) nav->popViewControllerAnimated(true);
        },
        UIControlEventTouchUpInside);
    setLeftItems(vc, button);
}

void Factory::addTimeItemToVC(const std::shared_ptr<UIViewController>& vc) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 25, 25));
    auto image = UIImage::imageNamed("lefticon1");
    button->setBackgroundImage(image, UIControlStateNormal);
    button->setBackgroundImage(image, UIControlStateHighlighted);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    vc->navigationItem()->setRightBarButtonItems({UIBarButtonItem::fixedSpace(-12),
                                                  UIBarButtonItem::initWithCustomView(button),
                                                  UIBarButtonItem::fixedSpace(50)});
}
