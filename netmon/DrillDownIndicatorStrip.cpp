#include "netmon/DrillDownIndicatorStrip.h"

#include "app/NetworkPageSupport.h"
#include "app/UIColorExtension.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(QVNWDrillDownIndicatorStrip, NSObject, QV_METHOD("didSelectTitleIndex:", didSelectTitleIndex),
                  QV_METHOD("hideCoverView", hideCoverView), QV_PROTOCOL(kIndicatorTitleTableViewDelegate))

namespace drill_down_indicator_strip {

using UIColor_Extension::colorFromHexCode;

constexpr const char* kHeadBackground = "#28384b";
constexpr double kRowHeight = 44;

}  // namespace drill_down_indicator_strip

namespace ddis = drill_down_indicator_strip;

QVNWIndicatorHead QVNWIndicatorHead::fill(const std::shared_ptr<UIView>& head, const std::string& indicator) {
    head->setBackgroundColor(ddis::colorFromHexCode(ddis::kHeadBackground));
    auto label = std::make_shared<UILabel>();
    label->setText("指标");
    label->setTextColor(ddis::colorFromHexCode(NetworkPage::kGrey));
    label->setFont(UIFont::systemFontOfSize(smallOrLarge(14, 15)));
    head->addSubview(label);
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(head).offset(10);
        make.centerY().equalTo(head);
    });
    QVNWIndicatorHead parts;
    parts.arrow = std::make_shared<UIImageView>();
    parts.arrow->setImage(arrowImage(false));
    parts.arrow->setContentMode(UIViewContentModeScaleAspectFit);
    head->addSubview(parts.arrow);
    platform::makeConstraints(parts.arrow, [&](platform::ConstraintMaker& make) {
        make.right().equalTo(head).offset(-10);
        make.centerY().equalTo(head);
        make.width().equalTo(20);
        make.height().equalTo(20);
    });
    parts.button = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
    parts.button->setTitle(indicator, UIControlStateNormal);
    parts.button->setTitleColor(ddis::colorFromHexCode(NetworkPage::kWhite), UIControlStateNormal);
    parts.button->titleLabel()->setFont(UIFont::systemFontOfSize(smallOrLarge(14, 15)));
    head->addSubview(parts.button);
    platform::makeConstraints(parts.button, [&](platform::ConstraintMaker& make) { make.edges().equalTo(head); });
    return parts;
}

std::shared_ptr<UIImage> QVNWIndicatorHead::arrowImage(bool open) {
    auto image = UIImage::imageNamed(open ? "chart_zk" : "chart_sq");
    return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr;
}

// --- the region pages' strip ---------------------------------------------------------------------

double QVNWDrillDownIndicatorStrip::height() { return smallOrLarge(51, 56); }

std::shared_ptr<QVNWDrillDownIndicatorStrip> QVNWDrillDownIndicatorStrip::addTo(const std::shared_ptr<UIView>& view,
                                                                                int64_t taskKind, int64_t pageIndex,
                                                                                const std::string& indicator,
                                                                                Pick onPick) {
    auto strip = std::make_shared<QVNWDrillDownIndicatorStrip>();
    strip->view_ = view;
    strip->onPick_ = std::move(onPick);
    strip->addBand(view, indicator);
    strip->coverView = NetworkPage::addCover(view, strip, QV_SEL("hideCoverView"));
    auto list = QVNWIndicatorTitleTableView::initWithTaskSummaryType(taskKind, pageIndex);
    list->titleDelegate = strip;
    list->setFrame(CGRectMake(0, height(), view->bounds().size.width, list->rowNumber * ddis::kRowHeight));
    list->setHidden(true);
    view->addSubview(list);
    strip->indicatorTitleTableView = list;
    std::weak_ptr<QVNWDrillDownIndicatorStrip> weak = strip;
    strip->indicatorButton->addEventHandler(
        [weak](const std::shared_ptr<UIControl>&) {
            if (auto me = weak.lock()) me->buttonTapped();
        },
        UIControlEventTouchUpInside);
    // The band stays undimmed and takes touches while the cover is shown.
    view->bringSubviewToFront(strip->indicatorHeadMarginView);
    return strip;
}

void QVNWDrillDownIndicatorStrip::addBand(const std::shared_ptr<UIView>& view, const std::string& indicator) {
    indicatorHeadMarginView = std::make_shared<UIView>();
    indicatorHeadMarginView->setBackgroundColor(ddis::colorFromHexCode(NetworkPage::kBackground));
    view->addSubview(indicatorHeadMarginView);
    platform::makeConstraints(indicatorHeadMarginView, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(view);
        make.right().equalTo(view);
        make.top().equalTo(view);
        make.height().equalTo(height());
    });
    indicatorHeadView = std::make_shared<UIView>();
    auto band = indicatorHeadMarginView;
    band->addSubview(indicatorHeadView);
    platform::makeConstraints(indicatorHeadView, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(band);
        make.right().equalTo(band);
        make.top().equalTo(band).offset(smallOrLarge(7, 12));
        make.height().equalTo(QVNWIndicatorHead::kHeight);
    });
    auto parts = QVNWIndicatorHead::fill(indicatorHeadView, indicator);
    arrowImageView = parts.arrow;
    indicatorButton = parts.button;
}

void QVNWDrillDownIndicatorStrip::buttonTapped() {
    const bool opening = indicatorTitleTableView->isHidden();
    displayTitleTableView(opening);
    coverView->setHidden(!opening);
}

void QVNWDrillDownIndicatorStrip::displayTitleTableView(bool show) {
    auto view = view_.lock();
    if (!view) return;
    NetworkPage::foldDropDown(indicatorTitleTableView, arrowImageView, show, view->bounds().size.width,
                              indicatorTitleTableView->rowNumber * ddis::kRowHeight, QVNWIndicatorHead::arrowImage(true),
                              QVNWIndicatorHead::arrowImage(false), height());
}

void QVNWDrillDownIndicatorStrip::hideCoverView() {
    if (!indicatorTitleTableView->isHidden()) displayTitleTableView(false);
    coverView->setHidden(true);
}

void QVNWDrillDownIndicatorStrip::didSelectTitleIndex(std::string name) {
    hideCoverView();
    indicatorButton->setTitle(name, UIControlStateNormal);
    if (onPick_) onPick_(name);
}
