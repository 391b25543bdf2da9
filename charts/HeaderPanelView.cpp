/*
 * Builds the panel's nested views on demand and paints its gradients and dashes when the view
 * draws. Each getter stores its view before it asks for the neighbours its constraints name, so
 * views that refer to each other can be requested in any order without endless recursion. The
 * frame hangs on the view, the panel on the frame, the figures on the subclass's separator and the
 * captions on the figures. The first column alone sets the panel's height.
 */
#include "charts/HeaderPanelView.h"

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "charts/ChartBuildSupport.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(HeaderPanelView, UIView)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace header_panel {

constexpr const char* kFigureColor = "#eef2f6";
constexpr const char* kCaptionColor = "#7c8fa7";
constexpr double kFigureTop = 15, kCaptionTop = 10, kCaptionBottom = 15;

}  // namespace header_panel

bool HeaderPanelView::isSmallLayout() {
    return platform::ui::isSmallScreenHeight(UIScreen::mainScreen()->bounds().size.height);
}

// The size given is the one for the small layout: 13 stays 13 there and becomes 14 on other
// screens.
std::shared_ptr<UILabel> HeaderPanelView::makeLabel(const char* color, double smallSize, int lines, bool shrinks) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor_Extension::colorFromHexCode(color));
    label->setFont(UIFont::systemFontOfSize(fontSize(smallSize)));
    label->setNumberOfLines(lines);
    label->adjustsFontSizeToFitWidth = shrinks;
    return label;
}

std::shared_ptr<UIView> HeaderPanelView::titleEdgeView() {
    if (titleEdgeView_) return titleEdgeView_;
    titleEdgeView_ = std::make_shared<UIView>();
    titleEdgeView_->layer()->cornerRadius = 3;
    titleEdgeView_->setClipsToBounds(true);
    addSubview(titleEdgeView_);
    const double inset = panelLayout().frameInset;
    // shared_from_this() needs a view already owned by a shared_ptr, so neither this getter nor
    // one that leads to it can run in a constructor.
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    platform::makeConstraints(titleEdgeView_, [&](ConstraintMaker& make) {
        make.left().equalTo(self).offset(inset);
        make.right().equalTo(self).offset(-inset);
        make.top().bottom().equalTo(self);
    });
    return titleEdgeView_;
}

std::shared_ptr<UIView> HeaderPanelView::titleView() {
    if (titleView_) return titleView_;
    titleView_ = std::make_shared<UIView>();
    titleView_->layer()->cornerRadius = 3;
    titleEdgeView()->addSubview(titleView_);
    platform::makeConstraints(titleView_, [&](ConstraintMaker& make) { make.edges().equalTo(titleEdgeView()).inset(1); });
    return titleView_;
}

// Every column is placed from the separator (where the first one starts), so
// that no two figures wait on each other's layout; each ends 1 point before the
// next, the last at the separator's right end (its width gives way by the point
// or two that the column steps leave over).
std::shared_ptr<UILabel> HeaderPanelView::figure(int column) {
    // Columns count from 1 and the array from 0. The index is not checked, so callers must stay
    // within 1 to kMaxColumns.
    auto& field = figures_[size_t(column - 1)];
    if (field) return field;
    const auto layout = panelLayout();
    field = makeLabel(header_panel::kFigureColor, 13, 0, layout.laterFiguresShrink && column != 1);
    auto label = field;
    // The label joins the panel before its constraints are made, because building a neighbour
    // below can already tie that neighbour to this label.
    titleView()->addSubview(label);
    platform::makeConstraints(label, [&](ConstraintMaker& make) {
        make.leftMargin().equalTo(dashLineView(), LayoutAttribute::LeftMargin).offset(layout.starts[size_t(column - 1)]);
        make.top().equalTo(dashLineView(), LayoutAttribute::Bottom).offset(header_panel::kFigureTop);
        // Asking for the next column builds it if needed. With four columns, figure(3) stores 3,
        // builds 4, which asks for 1, which builds 2; column 2 then finds 3 already stored and the
        // recursion ends.
        if (column < layout.columns) make.right().equalTo(figure(column + 1), LayoutAttribute::Left).offset(-1);
        else make.rightMargin().equalTo(dashLineView(), LayoutAttribute::RightMargin);
    });
    if (column != 1) figure(1);  // reading any figure builds the whole row
    return label;
}

std::shared_ptr<UILabel> HeaderPanelView::caption(int column) {
    auto& field = captions_[size_t(column - 1)];
    if (field) return field;
    const auto layout = panelLayout();
    field = makeLabel(header_panel::kCaptionColor, 11, layout.captionLines, layout.captionsShrink);
    auto label = field;
    titleView()->addSubview(label);
    auto value = figure(column);
    platform::makeConstraints(label, [&](ConstraintMaker& make) {
        make.leftMargin().equalTo(value, LayoutAttribute::LeftMargin);
        make.rightMargin().equalTo(value, LayoutAttribute::RightMargin);
        // Only the first caption is tied to the panel's bottom, closing the chain from separator
        // through figure to caption. The other captions copy its top and bottom, so a longer text
        // in them does not make the panel higher.
        if (column == 1) {
            make.top().equalTo(value, LayoutAttribute::Bottom).offset(header_panel::kCaptionTop);
            make.bottom().equalTo(titleView()).offset(-header_panel::kCaptionBottom);
        } else {
            make.topMargin().equalTo(caption(1), LayoutAttribute::TopMargin);
            make.bottomMargin().equalTo(caption(1), LayoutAttribute::BottomMargin);
        }
    });
    return label;
}

bool HeaderPanelView::hasCaption(int column) const {
    // Reads the stored pointer instead of calling caption(), which would build the label. Columns
    // out of range give false.
    return column >= 1 && column <= kMaxColumns && captions_[size_t(column - 1)] != nullptr;
}

void HeaderPanelView::drawRect(CGRect) {
    ChartBuild::fitHeaderGradient(edgeGradient_, *titleEdgeView(), "#838c97", "#4a5868");
    ChartBuild::fitHeaderGradient(panelGradient_, *titleView(), "465464", "344355");
    // Pending layout is settled first so that the dashes are drawn on a strip that has its current
    // width.
    dashLineView()->layoutIfNeeded();
    QuvarelTool::drawDashLine(dashLineView(), 2, 1, UIColor_Extension::colorFromHexCode("#6f7a86"));
}
