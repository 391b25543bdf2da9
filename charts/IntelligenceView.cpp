#include "charts/IntelligenceView.h"

#include <algorithm>

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "app/UIViewExtension.h"
#include "charts/ChartBuildSupport.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(IntelligenceView, UIView)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace {

// Layout numbers of the two screen classes (320-point phones and the rest).
struct Metrics {
    bool small;
    double boxInset, labelInset, averageTop, dashTop, dashInset;
    double column;       // k, the step between two figure columns
    double secondShift;  // the second figure starts this much before k on the larger layout

    static Metrics current() {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const double h = screen.size.height, w = screen.size.width;
        if (platform::ui::isSmallScreenHeight(h)) return {true, 7, 7, 5, 60, 7, (w - 14) * 73 / 306, 0};
        return {false, 10, 15, 15, 62, 15, (w - 20) * 163 / 710, 1};
    }
    double fontSize(double smallSize) const { return small ? smallSize : smallSize + 1; }
    // Where figure column n (1 to 4) starts, from the separator's left end.
    double columnStart(int n) const { return n == 1 ? 0 : (n - 1) * column - secondShift; }
};

std::shared_ptr<UILabel> makeLabel(const char* color, double smallSize, bool shrinks) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor_Extension::colorFromHexCode(color));
    label->setFont(UIFont::systemFontOfSize(Metrics::current().fontSize(smallSize)));
    label->setNumberOfLines(0);
    label->adjustsFontSizeToFitWidth = shrinks;
    return label;
}

constexpr const char* kLightText = "#eef2f6";
constexpr const char* kDimText = "#7c8fa7";


}  // namespace

std::shared_ptr<IntelligenceView> IntelligenceView::init() {
    auto view = UIView::make<IntelligenceView>();
    view->setUserInteractionEnabled(false);
    return view;
}

std::shared_ptr<UIView> IntelligenceView::titleEdgeView() {
    if (titleEdgeView_) return titleEdgeView_;
    titleEdgeView_ = std::make_shared<UIView>();
    titleEdgeView_->layer()->cornerRadius = 3;
    titleEdgeView_->setClipsToBounds(true);
    addSubview(titleEdgeView_);
    const auto m = Metrics::current();
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    platform::makeConstraints(titleEdgeView_, [&](ConstraintMaker& make) {
        make.left().equalTo(self).offset(m.boxInset);
        make.right().equalTo(self).offset(-m.boxInset);
        make.top().bottom().equalTo(self);
    });
    return titleEdgeView_;
}

std::shared_ptr<UIView> IntelligenceView::titleView() {
    if (titleView_) return titleView_;
    titleView_ = std::make_shared<UIView>();
    titleView_->layer()->cornerRadius = 3;
    titleEdgeView()->addSubview(titleView_);
    platform::makeConstraints(titleView_, [&](ConstraintMaker& make) { make.edges().equalTo(titleEdgeView()).inset(1); });
    return titleView_;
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
    titleLabel_ = makeLabel(kLightText, 15, true);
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
    averageLabel_ = makeLabel(kLightText, 15, false);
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
    industryAverageLabel_ = makeLabel(kDimText, 12, false);
    titleView()->addSubview(industryAverageLabel_);
    platform::makeConstraints(industryAverageLabel_, [&](ConstraintMaker& make) {
        make.top().equalTo(averageLabel(), LayoutAttribute::Bottom).offset(8);
        make.rightMargin().equalTo(averageLabel(), LayoutAttribute::RightMargin);
        make.bottom().equalTo(dashLineView(), LayoutAttribute::Top).offset(-10);
    });
    return industryAverageLabel_;
}

std::shared_ptr<UILabel> IntelligenceView::valueAt(int column) {
    switch (column) {
        case 1: return valueLb1();
        case 2: return valueLb2();
        case 3: return valueLb3();
        default: return valueLb4();
    }
}

std::shared_ptr<UILabel> IntelligenceView::subtitleAt(int column) {
    switch (column) {
        case 1: return subtitleLb1();
        case 2: return subtitleLb2();
        case 3: return subtitleLb3();
        default: return subtitleLb4();
    }
}

// Every column is placed from the separator (where the first one starts), so
// that no two figures wait on each other's layout; each ends 1 point before the
// next, the last at the separator's right end (its width gives way by the point
// or two that the column steps leave over).
std::shared_ptr<UILabel> IntelligenceView::figure(std::shared_ptr<UILabel>& field, int column) {
    if (field) return field;
    field = makeLabel(kLightText, 13, column != 1);
    auto label = field;
    titleView()->addSubview(label);
    const auto m = Metrics::current();
    platform::makeConstraints(label, [&](ConstraintMaker& make) {
        make.leftMargin().equalTo(dashLineView(), LayoutAttribute::LeftMargin).offset(m.columnStart(column));
        make.top().equalTo(dashLineView(), LayoutAttribute::Bottom).offset(15);
        if (column < 4) make.right().equalTo(valueAt(column + 1), LayoutAttribute::Left).offset(-1);
        else make.rightMargin().equalTo(dashLineView(), LayoutAttribute::RightMargin);
    });
    if (column != 1) valueLb1();  // reading any figure builds the whole row
    return label;
}

std::shared_ptr<UILabel> IntelligenceView::caption(std::shared_ptr<UILabel>& field, int column) {
    if (field) return field;
    field = makeLabel(kDimText, 11, true);
    auto label = field;
    titleView()->addSubview(label);
    auto value = valueAt(column);
    platform::makeConstraints(label, [&](ConstraintMaker& make) {
        make.leftMargin().equalTo(value, LayoutAttribute::LeftMargin);
        make.rightMargin().equalTo(value, LayoutAttribute::RightMargin);
        if (column == 1) {
            make.top().equalTo(value, LayoutAttribute::Bottom).offset(10);
            make.bottom().equalTo(titleView()).offset(-15);
        } else {
            make.topMargin().equalTo(subtitleLb1(), LayoutAttribute::TopMargin);
            make.bottomMargin().equalTo(subtitleLb1(), LayoutAttribute::BottomMargin);
        }
    });
    return label;
}

std::shared_ptr<UILabel> IntelligenceView::valueLb1() { return figure(valueLb1_, 1); }
std::shared_ptr<UILabel> IntelligenceView::valueLb2() { return figure(valueLb2_, 2); }
std::shared_ptr<UILabel> IntelligenceView::valueLb3() { return figure(valueLb3_, 3); }
std::shared_ptr<UILabel> IntelligenceView::valueLb4() { return figure(valueLb4_, 4); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb1() { return caption(subtitleLb1_, 1); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb2() { return caption(subtitleLb2_, 2); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb3() { return caption(subtitleLb3_, 3); }
std::shared_ptr<UILabel> IntelligenceView::subtitleLb4() { return caption(subtitleLb4_, 4); }

CGSize IntelligenceView::layoutSizeForWidth(double width) {
    const auto m = Metrics::current();
    const double figureWidth = m.columnStart(2) - 1;
    const double figureHeight = valueLb1()->layoutSizeForWidth(figureWidth).height;
    const double captionHeight = subtitleLb1()->layoutSizeForWidth(figureWidth).height;
    return {width, 1 + m.dashTop + 0.5 + 15 + figureHeight + 10 + captionHeight + 15 + 1};
}

void IntelligenceView::drawRect(CGRect) {
    ChartBuild::fitHeaderGradient(edgeGradient_, *titleEdgeView(), "#838c97", "#4a5868");
    ChartBuild::fitHeaderGradient(panelGradient_, *titleView(), "465464", "344355");
    dashLineView()->layoutIfNeeded();
    QuvarelTool::drawDashLine(dashLineView(), 2, 1, UIColor_Extension::colorFromHexCode("#6f7a86"));
}
