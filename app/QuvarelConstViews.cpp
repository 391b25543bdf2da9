// The parts of QuvarelConst that touch views.
#include "app/QuvarelConst.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UIView.h"

void QuvarelConst::cellContentViewBkColor(const std::shared_ptr<UIView>& contentView,
                                          const std::shared_ptr<UIView>& labelView, std::string_view notify,
                                          int64_t eventLevel) {
    auto colours = cellColoursForNotify(notify, eventLevel);
    if (!colours) return;
    if (contentView) contentView->setBackgroundColor(UIColor_Extension::colorFromHexCode(colours->background));
    if (!labelView) return;
    if (colours->marker) labelView->setBackgroundColor(UIColor_Extension::colorFromHexCode(*colours->marker));
    else labelView->setHidden(true);
}
