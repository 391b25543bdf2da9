#include "alarms/ContentSizedView.h"

#include "platform/ui/Layout.h"

QV_REGISTER_CLASS(ContentSizedView, UIView)

CGSize ContentSizedView::layoutSizeForWidth(double width) {
    if (width < 0) return UIView::layoutSizeForWidth(width);
    return {width, platform::fittingHeight(*this, width)};
}
