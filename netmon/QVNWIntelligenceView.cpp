#include "netmon/QVNWIntelligenceView.h"

#include <algorithm>

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWIntelligenceView, UIView)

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
    bool small;
    double frameInset, innerInset;
    double step2, step3;  // from one figure column to the next

    static Metrics current() {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        const double h = screen.size.height, w = screen.size.width;
        if (platform::ui::isSmallScreenHeight(h)) {
            const double step = (w - 14) * 97.5 / 306;
            return {true, 7, 7, step, step};
        }
        const double step = (w - 20) * 108.5 / 355;
        return {false, 10, 15, step - 1, step};
    }
    double fontSize(double smallSize) const { return small ? smallSize : smallSize + 1; }
    // Where figure column n (1 to 3) starts, from the separator's left end.
    double columnStart(int n) const { return n == 1 ? 0 : n == 2 ? step2 : step2 + step3; }
};

std::shared_ptr<UILabel> makeLabel(const char* color, double smallSize, int lines, bool shrinks = false) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor_Extension::colorFromHexCode(color));
    label->setFont(UIFont::systemFontOfSize(Metrics::current().fontSize(smallSize)));
    label->setNumberOfLines(lines);
    label->adjustsFontSizeToFitWidth = shrinks;
    return label;
}

constexpr const char* kLightText = "#eef2f6";
constexpr const char* kDimText = "#7c8fa7";

}  // namespace

std::shared_ptr<QVNWIntelligenceView> QVNWIntelligenceView::init() {
    auto view = UIView::make<QVNWIntelligenceView>();
    view->setUserInteractionEnabled(false);
    return view;
}

std::shared_ptr<UIView> QVNWIntelligenceView::titleEdgeView() {
    if (titleEdgeView_) return titleEdgeView_;
    titleEdgeView_ = std::make_shared<UIView>();
    titleEdgeView_->layer()->cornerRadius = 3;
    titleEdgeView_->setClipsToBounds(true);
    addSubview(titleEdgeView_);
    const auto m = Metrics::current();
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    platform::makeConstraints(titleEdgeView_, [&](ConstraintMaker& make) {
        make.left().equalTo(self).offset(m.frameInset);
        make.right().equalTo(self).offset(-m.frameInset);
        make.top().bottom().equalTo(self);
    });
    return titleEdgeView_;
}

std::shared_ptr<UIView> QVNWIntelligenceView::titleView() {
    if (titleView_) return titleView_;
    titleView_ = std::make_shared<UIView>();
    titleView_->layer()->cornerRadius = 3;
    titleEdgeView()->addSubview(titleView_);
    platform::makeConstraints(titleView_, [&](ConstraintMaker& make) { make.edges().equalTo(titleEdgeView()).inset(1); });
    return titleView_;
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
    noDataLabel_ = makeLabel("#919ba6", 13, 0);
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

std::shared_ptr<UILabel> QVNWIntelligenceView::valueAt(int column) {
    switch (column) {
        case 1: return valueLb1();
        case 2: return valueLb2();
        default: return valueLb3();
    }
}

// Every column is placed from the separator (where the first one starts), so
// that no two figures wait on each other's layout; each ends 1 point before the
// next, the last at the separator's right end.
std::shared_ptr<UILabel> QVNWIntelligenceView::figure(std::shared_ptr<UILabel>& field, int column) {
    if (field) return field;
    field = makeLabel(kLightText, 13, 0);
    auto label = field;
    titleView()->addSubview(label);
    const auto m = Metrics::current();
    platform::makeConstraints(label, [&](ConstraintMaker& make) {
        make.leftMargin().equalTo(dashLineView(), LayoutAttribute::LeftMargin).offset(m.columnStart(column));
        make.top().equalTo(dashLineView(), LayoutAttribute::Bottom).offset(kFigureTop);
        if (column < 3) make.right().equalTo(valueAt(column + 1), LayoutAttribute::Left).offset(-1);
        else make.rightMargin().equalTo(dashLineView(), LayoutAttribute::RightMargin);
    });
    if (column != 1) valueLb1();  // reading any figure builds the whole row
    return label;
}

std::shared_ptr<UILabel> QVNWIntelligenceView::caption(std::shared_ptr<UILabel>& field, int column) {
    if (field) return field;
    field = makeLabel(kDimText, 11, 2);
    auto label = field;
    titleView()->addSubview(label);
    auto value = valueAt(column);
    platform::makeConstraints(label, [&](ConstraintMaker& make) {
        make.leftMargin().equalTo(value, LayoutAttribute::LeftMargin);
        make.rightMargin().equalTo(value, LayoutAttribute::RightMargin);
        if (column == 1) {
            make.top().equalTo(value, LayoutAttribute::Bottom).offset(kCaptionTop);
            make.bottom().equalTo(titleView()).offset(-kCaptionBottom);
        } else {
            make.topMargin().equalTo(subtitleLb1(), LayoutAttribute::TopMargin);
            make.bottomMargin().equalTo(subtitleLb1(), LayoutAttribute::BottomMargin);
        }
    });
    return label;
}

std::shared_ptr<UILabel> QVNWIntelligenceView::valueLb1() { return figure(valueLb1_, 1); }
std::shared_ptr<UILabel> QVNWIntelligenceView::valueLb2() { return figure(valueLb2_, 2); }
std::shared_ptr<UILabel> QVNWIntelligenceView::valueLb3() { return figure(valueLb3_, 3); }
std::shared_ptr<UILabel> QVNWIntelligenceView::subtitleLb1() { return caption(subtitleLb1_, 1); }
std::shared_ptr<UILabel> QVNWIntelligenceView::subtitleLb2() { return caption(subtitleLb2_, 2); }
std::shared_ptr<UILabel> QVNWIntelligenceView::subtitleLb3() { return caption(subtitleLb3_, 3); }

bool QVNWIntelligenceView::hasSubtitle(int column) const {
    switch (column) {
        case 1: return subtitleLb1_ != nullptr;
        case 2: return subtitleLb2_ != nullptr;
        case 3: return subtitleLb3_ != nullptr;
        default: return false;
    }
}

CGSize QVNWIntelligenceView::layoutSizeForWidth(double width) {
    const auto m = Metrics::current();
    const double inner = std::max(0.0, width - 2 * m.frameInset - 2 - 2 * m.innerInset);
    double height = 1 + kTitleTop + titleLabel()->layoutSizeForWidth(inner).height + kTitleGap + 0.5;
    if (valueLb1_) {
        const double columnWidth = std::max(0.0, m.columnStart(2) - 1);
        height += kFigureTop + valueLb1_->layoutSizeForWidth(columnWidth).height;
        if (subtitleLb1_) height += kCaptionTop + subtitleLb1_->layoutSizeForWidth(columnWidth).height + kCaptionBottom;
    } else if (noDataLabel_) {
        height += kNoDataGap + noDataLabel_->layoutSizeForWidth(inner).height + kNoDataGap;
    }
    return {width, height + 1};
}

void QVNWIntelligenceView::drawRect(CGRect) {
    ChartBuild::fitHeaderGradient(edgeGradient_, *titleEdgeView(), "#838c97", "#4a5868");
    ChartBuild::fitHeaderGradient(panelGradient_, *titleView(), "465464", "344355");
    dashLineView()->layoutIfNeeded();
    QuvarelTool::drawDashLine(dashLineView(), 2, 1, UIColor_Extension::colorFromHexCode("#6f7a86"));
}
