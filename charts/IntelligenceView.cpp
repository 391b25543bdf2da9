/*
 * Supplies the title block, the separator and the column positions that the base panel needs for
 * its figure row. Metrics picks one of two sets of distances from the screen size, and both the
 * constraints and the height calculation read it, so the two must change together. The separator
 * sits at a fixed distance from the panel's top whatever the title or averages say, which lets the
 * height be added up from that point down. Figures and captions are numbered from 1 and come from
 * the base class.
 */
#include "charts/IntelligenceView.h"

#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(IntelligenceView, HeaderPanelView)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace {

// Layout numbers of the two screen classes (320-point phones and the rest).
struct Metrics {
    double boxInset, labelInset, averageTop, dashTop, dashInset;
    double column;       // k, the step between two figure columns
    double secondShift;  // the second figure starts this much before k on the larger layout

    static Metrics current() {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const double h = screen.size.height, w = screen.size.width;
        // The step is a share of the frame's width, the screen less both box insets. On a
        // 320-point-wide small screen it is 306 * 73 / 306 = 73, so columns start at 0, 73, 146
        // and 219.
        if (platform::ui::isSmallScreenHeight(h)) return {7, 7, 5, 60, 7, (w - 14) * 73 / 306, 0};
        // At 375 points wide the step is 355 * 163 / 710 = 81.5, and with the shift of 1 the
        // columns start at 0, 80.5, 162 and 243.5.
        return {10, 15, 15, 62, 15, (w - 20) * 163 / 710, 1};
    }
    // Where figure column n (1 to 4) starts, from the separator's left end.
    double columnStart(int n) const { return n == 1 ? 0 : (n - 1) * column - secondShift; }
};

constexpr const char* kLightText = "#eef2f6";
constexpr const char* kDimText = "#7c8fa7";

}  // namespace

std::shared_ptr<IntelligenceView> IntelligenceView::init() {
    auto view = UIView::make<IntelligenceView>();
    view->setUserInteractionEnabled(false);
    return view;
}

HeaderPanelView::PanelLayout IntelligenceView::panelLayout() const {
    const auto m = Metrics::current();
    PanelLayout layout;
    layout.frameInset = m.boxInset;
    layout.columns = 4;
    for (int n = 1; n <= 4; ++n) layout.starts[size_t(n - 1)] = m.columnStart(n);
    layout.laterFiguresShrink = true;
    // Zero means no limit on the number of lines.
    layout.captionLines = 0;
    layout.captionsShrink = true;
    return layout;
}

std::shared_ptr<UIView> IntelligenceView::dashLineView() {
    if (dashLineView_) return dashLineView_;
    dashLineView_ = std::make_shared<UIView>();
    titleView()->addSubview(dashLineView_);
    const auto m = Metrics::current();
    platform::makeConstraints(dashLineView_, [&](ConstraintMaker& make) {
        make.top().equalTo(titleView()).offset(m.dashTop);
        make.left().equalTo(titleView()).offset(m.dashInset);
        make.right().equalTo(titleView()).offset(-m.dashInset);
        make.height().equalTo(0.5);
    });
    return dashLineView_;
}

std::shared_ptr<UILabel> IntelligenceView::titleLabel() {
    if (titleLabel_) return titleLabel_;
    titleLabel_ = makeLabel(kLightText, 15, 0, true);
    titleView()->addSubview(titleLabel_);
    const auto m = Metrics::current();
    platform::makeConstraints(titleLabel_, [&](ConstraintMaker& make) {
        make.left().equalTo(titleView()).offset(m.labelInset);
        make.top().equalTo(titleView()).offset(20);
    });
    return titleLabel_;
}

std::shared_ptr<UILabel> IntelligenceView::averageLabel() {
    if (averageLabel_) return averageLabel_;
    averageLabel_ = makeLabel(kLightText, 15, 0, false);
    titleView()->addSubview(averageLabel_);
    const auto m = Metrics::current();
    platform::makeConstraints(averageLabel_, [&](ConstraintMaker& make) {
        make.top().equalTo(titleView()).offset(m.averageTop);
        make.right().equalTo(titleView()).offset(-m.labelInset);
    });
    return averageLabel_;
}

std::shared_ptr<UILabel> IntelligenceView::industryAverageLabel() {
    if (industryAverageLabel_) return industryAverageLabel_;
    industryAverageLabel_ = makeLabel(kDimText, 12, 0, false);
    titleView()->addSubview(industryAverageLabel_);
    platform::makeConstraints(industryAverageLabel_, [&](ConstraintMaker& make) {
        // The label is held both 8 below the mean and 10 above the separator. That leaves the two
        // labels 60 - 5 - 18 = 37 points of height together on the small layout and 62 - 15 - 18 =
        // 29 on the larger one.
        make.top().equalTo(averageLabel(), LayoutAttribute::Bottom).offset(8);
        make.rightMargin().equalTo(averageLabel(), LayoutAttribute::RightMargin);
        make.bottom().equalTo(dashLineView(), LayoutAttribute::Top).offset(-10);
    });
    return industryAverageLabel_;
}

std::shared_ptr<UILabel> IntelligenceView::valueLb1() { return figure(1); }
std::shared_ptr<UILabel> IntelligenceView::valueLb2() { return figure(2); }
std::shared_ptr<UILabel> IntelligenceView::valueLb3() { return figure(3); }
std::shared_ptr<UILabel> IntelligenceView::valueLb4() { return figure(4); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb1() { return caption(1); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb2() { return caption(2); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb3() { return caption(3); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb4() { return caption(4); }

CGSize IntelligenceView::layoutSizeForWidth(double width) {
    const auto m = Metrics::current();
    // Matches the first figure's laid-out width, which ends 1 point before the second column. It
    // follows the screen's width, not the width passed in.
    const double figureWidth = m.columnStart(2) - 1;
    const double figureHeight = valueLb1()->layoutSizeForWidth(figureWidth).height;
    const double captionHeight = subtitleLb1()->layoutSizeForWidth(figureWidth).height;
    // The terms run from top to bottom, with the 1-point rim at both ends. The 15, 10 and 15
    // repeat the base panel's figure and caption gaps and 0.5 the separator's height, so a change
    // there must be made here too. On the larger layout, a figure 17 high and a caption 14 high
    // give 135.5.
    return {width, 1 + m.dashTop + 0.5 + 15 + figureHeight + 10 + captionHeight + 15 + 1};
}
