#include "netmon/QVNWIntelligenceView.h"

#include <algorithm>

#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWIntelligenceView, HeaderPanelView)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace {

constexpr double kTitleTop = 20;
// The title's bottom to the separator.
constexpr double kTitleGap = 10;
constexpr double kFigureTop = 15, kCaptionTop = 10, kCaptionBottom = 15;
constexpr double kNoDataGap = 24;

// Layout numbers of the two screen classes (320-point phones and the rest).
struct Metrics {
    double frameInset, innerInset;
    double step2, step3;  // from one figure column to the next

    static Metrics current() {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const double h = screen.size.height, w = screen.size.width;
        if (platform::ui::isSmallScreenHeight(h)) {
            const double step = (w - 14) * 97.5 / 306;
            return {7, 7, step, step};
        }
        const double step = (w - 20) * 108.5 / 355;
        return {10, 15, step - 1, step};
    }
    // Where figure column n (1 to 3) starts, from the separator's left end.
    double columnStart(int n) const { return n == 1 ? 0 : n == 2 ? step2 : step2 + step3; }
};

constexpr const char* kLightText = "#eef2f6";

}  // namespace

std::shared_ptr<QVNWIntelligenceView> QVNWIntelligenceView::init() {
    auto view = UIView::make<QVNWIntelligenceView>();
    view->setUserInteractionEnabled(false);
    return view;
}

HeaderPanelView::PanelLayout QVNWIntelligenceView::panelLayout() const {
    const auto m = Metrics::current();
    PanelLayout layout;
    layout.frameInset = m.frameInset;
    layout.columns = 3;
    for (int n = 1; n <= 3; ++n) layout.starts[size_t(n - 1)] = m.columnStart(n);
    layout.captionLines = 2;
    return layout;
}

std::shared_ptr<UILabel> QVNWIntelligenceView::titleLabel() {
    if (titleLabel_) return titleLabel_;
    titleLabel_ = makeLabel(kLightText, 15, 0, true);
    titleView()->addSubview(titleLabel_);
    const auto m = Metrics::current();
    platform::makeConstraints(titleLabel_, [&](ConstraintMaker& make) {
        make.left().equalTo(titleView()).offset(m.innerInset);
        make.right().equalTo(titleView()).offset(-m.innerInset);
        make.top().equalTo(titleView()).offset(kTitleTop);
    });
    return titleLabel_;
}

// The separator hangs from the title; the title's own tie to it is the same gap.
std::shared_ptr<UIView> QVNWIntelligenceView::dashLineView() {
    if (dashLineView_) return dashLineView_;
    dashLineView_ = std::make_shared<UIView>();
    titleView()->addSubview(dashLineView_);
    const auto m = Metrics::current();
    platform::makeConstraints(dashLineView_, [&](ConstraintMaker& make) {
        make.top().equalTo(titleLabel(), LayoutAttribute::Bottom).offset(kTitleGap);
        make.left().equalTo(titleView()).offset(m.innerInset);
        make.right().equalTo(titleView()).offset(-m.innerInset);
        make.height().equalTo(0.5);
    });
    return dashLineView_;
}

std::shared_ptr<UILabel> QVNWIntelligenceView::noDataLabel() {
    if (noDataLabel_) return noDataLabel_;
    noDataLabel_ = makeLabel("#919ba6", 13, 0, false);
    titleView()->addSubview(noDataLabel_);
    const auto m = Metrics::current();
    platform::makeConstraints(noDataLabel_, [&](ConstraintMaker& make) {
        make.top().equalTo(dashLineView(), LayoutAttribute::Bottom).offset(kNoDataGap);
        make.left().equalTo(titleView()).offset(m.innerInset);
        make.right().equalTo(titleView()).offset(-m.innerInset);
        make.bottom().equalTo(titleView()).offset(-kNoDataGap);
    });
    return noDataLabel_;
}

std::shared_ptr<UILabel> QVNWIntelligenceView::valueLb1() { return figure(1); }
std::shared_ptr<UILabel> QVNWIntelligenceView::valueLb2() { return figure(2); }
std::shared_ptr<UILabel> QVNWIntelligenceView::valueLb3() { return figure(3); }
std::shared_ptr<UILabel> QVNWIntelligenceView::subtitleLb1() { return caption(1); }
std::shared_ptr<UILabel> QVNWIntelligenceView::subtitleLb2() { return caption(2); }
std::shared_ptr<UILabel> QVNWIntelligenceView::subtitleLb3() { return caption(3); }

CGSize QVNWIntelligenceView::layoutSizeForWidth(double width) {
    const auto m = Metrics::current();
    const double inner = std::max(0.0, width - 2 * m.frameInset - 2 - 2 * m.innerInset);
    double height = 1 + kTitleTop + titleLabel()->layoutSizeForWidth(inner).height + kTitleGap + 0.5;
    if (hasFigures()) {
        const double columnWidth = std::max(0.0, m.columnStart(2) - 1);
        height += kFigureTop + valueLb1()->layoutSizeForWidth(columnWidth).height;
        if (hasCaption(1)) height += kCaptionTop + subtitleLb1()->layoutSizeForWidth(columnWidth).height + kCaptionBottom;
    } else if (noDataLabel_) {
        height += kNoDataGap + noDataLabel_->layoutSizeForWidth(inner).height + kNoDataGap;
    }
    return {width, height + 1};
}
