#include "account/AccountLook.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"

namespace AccountLook {


std::shared_ptr<UILabel> addShrinkingLabel(const std::shared_ptr<UIView>& parent, const char* hex, double fontSize) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor_Extension::colorFromHexCode(hex));
    label->setFont(UIFont::systemFontOfSize(fontSize));
    label->adjustsFontSizeToFitWidth = true;
    parent->addSubview(label);
    return label;
}

}  // namespace AccountLook
