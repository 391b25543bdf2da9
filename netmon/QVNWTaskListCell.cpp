// The card builds itself lazily along its constraints: the tag line and the frame
// hang on `colorLabel`, the body on the frame, the name and the rule on the body,
// the value columns on the rule and each caption on its value. The first value
// label answers the value row's height as the tallest wrapped value of its row,
// so that the row keeps one height and the cell sizes itself from its content.
#include "netmon/QVNWTaskListCell.h"

#include <algorithm>

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

namespace {

// The lead value label: as tall as the tallest value of its row, which align
// their tops and bottoms with it.
class QVNWValueRowLeadLabel : public UILabel {
public:
    std::array<std::weak_ptr<UILabel>, 3> others;
    CGSize layoutSizeForWidth(double width) override {
        CGSize size = UILabel::layoutSizeForWidth(width);
        for (const auto& weak : others) {
            if (auto other = weak.lock()) size.height = std::max(size.height, other->layoutSizeForWidth(width).height);
        }
        return size;
    }
};

}  // namespace

QV_REGISTER_CLASS(QVNWTaskListCell, UITableViewCell)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace task_list_cell {

const char* const kTextColor = "#eef2f6";
const char* const kCaptionColor = "#7c8fa7";
constexpr double kTagWidth = 5, kTagHeight = 15, kTagGap = 10, kCardGap = 5;
constexpr double kTitleTop = 20, kRuleTop = 20, kRuleHeight = 0.5, kValueTop = 15, kCaptionTop = 10, kBottom = 20;

std::shared_ptr<UILabel> styled(std::shared_ptr<UILabel> label, const char* color, double compact, double regular,
                                int lines, bool shrinks) {
    if (color) label->setTextColor(UIColor_Extension::colorFromHexCode(color));
    label->setFont(UIFont::systemFontOfSize(smallOrLarge(compact, regular)));
    label->setNumberOfLines(lines);
    label->adjustsFontSizeToFitWidth = shrinks;
    return label;
}

}  // namespace task_list_cell

double QVNWTaskListCell::columnWidth() {
    return UIScreen::mainScreen()->bounds().size.width * smallOrLarge(0.228125, 0.23);
}

std::shared_ptr<NSObject> QVNWTaskListCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    selectionStyle = UITableViewCellSelectionStyleNone;
    // An unfilled cell still shows its card and rule when it is first drawn.
    setNeedsDisplay();
    return me;
}

std::shared_ptr<UILabel> QVNWTaskListCell::colorLabel() {
    if (color_) return color_;
    color_ = std::make_shared<UILabel>();
    auto content = contentView();
    content->addSubview(color_);
    platform::makeConstraints(color_, [&](ConstraintMaker& make) {
        make.left().equalTo(content);
        make.top().equalTo(content).offset(smallOrLarge(7, 12));
        make.width().equalTo(task_list_cell::kTagWidth);
        make.height().equalTo(task_list_cell::kTagHeight);
    });
    return color_;
}

std::shared_ptr<UILabel> QVNWTaskListCell::taskMonitorNameLabel() {
    if (kind_) return kind_;
    auto tag = colorLabel();
    kind_ = task_list_cell::styled(std::make_shared<UILabel>(), nullptr, 13, 14, 1, false);
    auto content = contentView();
    content->addSubview(kind_);
    platform::makeConstraints(kind_, [&](ConstraintMaker& make) {
        make.left().equalTo(tag, LayoutAttribute::Right).offset(task_list_cell::kTagGap);
        make.right().equalTo(content).offset(-task_list_cell::kTagGap);
        make.top().equalTo(content).offset(smallOrLarge(7, 12));
        make.height().equalTo(task_list_cell::kTagHeight);
    });
    return kind_;
}

std::shared_ptr<UIView> QVNWTaskListCell::cellEdgeView() {
    if (edge_) return edge_;
    auto tag = colorLabel();
    edge_ = std::make_shared<UIView>();
    auto content = contentView();
    content->addSubview(edge_);
    platform::makeConstraints(edge_, [&](ConstraintMaker& make) {
        make.left().right().bottom().equalTo(content);
        make.top().equalTo(tag, LayoutAttribute::Bottom).offset(task_list_cell::kCardGap);
    });
    return edge_;
}

std::shared_ptr<UIView> QVNWTaskListCell::cellView() {
    if (body_) return body_;
    auto edge = cellEdgeView();
    body_ = std::make_shared<UIView>();
    edge->addSubview(body_);
    platform::makeConstraints(body_, [&](ConstraintMaker& make) {
        make.edges().equalTo(edge).insets(UIEdgeInsetsMake(1, 0, 1, 0));
    });
    return body_;
}

std::shared_ptr<UILabel> QVNWTaskListCell::titleLabel() {
    if (title_) return title_;
    auto body = cellView();
    title_ = task_list_cell::styled(std::make_shared<UILabel>(), task_list_cell::kTextColor, 15, 16, 1, false);
    body->addSubview(title_);
    const double side = smallOrLarge(14, 15);
    platform::makeConstraints(title_, [&](ConstraintMaker& make) {
        make.left().equalTo(body).offset(side);
        make.right().equalTo(body).offset(-side);
        make.top().equalTo(body).offset(task_list_cell::kTitleTop);
    });
    return title_;
}

std::shared_ptr<UIView> QVNWTaskListCell::dashLineView() {
    if (rule_) return rule_;
    auto body = cellView();
    auto title = titleLabel();
    rule_ = std::make_shared<UIView>();
    body->addSubview(rule_);
    const double side = smallOrLarge(14, 15);
    platform::makeConstraints(rule_, [&](ConstraintMaker& make) {
        make.left().equalTo(body).offset(side);
        make.right().equalTo(body).offset(-side);
        make.top().equalTo(title, LayoutAttribute::Bottom).offset(task_list_cell::kRuleTop);
        make.height().equalTo(task_list_cell::kRuleHeight);
    });
    return rule_;
}

std::shared_ptr<UILabel> QVNWTaskListCell::value(size_t column) {
    auto& slot = values_[column];
    if (slot) return slot;
    if (column == 0) {
        auto rule = dashLineView();
        auto lead = std::make_shared<QVNWValueRowLeadLabel>();
        for (size_t k = 1; k < values_.size(); ++k) lead->others[k - 1] = values_[k];
        slot = task_list_cell::styled(lead, task_list_cell::kTextColor, 13, 14, 0, false);
        cellView()->addSubview(slot);
        platform::makeConstraints(slot, [&](ConstraintMaker& make) {
            make.left().equalTo(rule);
            make.top().equalTo(rule, LayoutAttribute::Bottom).offset(task_list_cell::kValueTop);
            make.width().equalTo(columnWidth());
        });
        return slot;
    }
    auto lead = value(0);
    auto left = value(column - 1);
    slot = task_list_cell::styled(std::make_shared<UILabel>(), task_list_cell::kTextColor, 13, 14, 0, true);
    cellView()->addSubview(slot);
    static_cast<QVNWValueRowLeadLabel&>(*lead).others[column - 1] = slot;
    platform::makeConstraints(slot, [&](ConstraintMaker& make) {
        make.left().equalTo(left, LayoutAttribute::Right);
        make.top().equalTo(lead);
        make.bottom().equalTo(lead);
        make.width().equalTo(lead);
    });
    return slot;
}

std::shared_ptr<UILabel> QVNWTaskListCell::caption(size_t column) {
    auto& slot = captions_[column];
    if (slot) return slot;
    auto above = value(column);
    slot = task_list_cell::styled(std::make_shared<UILabel>(), task_list_cell::kCaptionColor, 11, 12, 0, true);
    auto body = cellView();
    body->addSubview(slot);
    platform::makeConstraints(slot, [&](ConstraintMaker& make) {
        make.left().right().equalTo(above);
        make.top().equalTo(above, LayoutAttribute::Bottom).offset(task_list_cell::kCaptionTop);
        make.bottom().equalTo(body).offset(-task_list_cell::kBottom);
    });
    return slot;
}

std::shared_ptr<UILabel> QVNWTaskListCell::valueLb1() { return value(0); }
std::shared_ptr<UILabel> QVNWTaskListCell::valueLb2() { return value(1); }
std::shared_ptr<UILabel> QVNWTaskListCell::valueLb3() { return value(2); }
std::shared_ptr<UILabel> QVNWTaskListCell::valueLb4() { return value(3); }
std::shared_ptr<UILabel> QVNWTaskListCell::subtitleLb1() { return caption(0); }
std::shared_ptr<UILabel> QVNWTaskListCell::subtitleLb2() { return caption(1); }
std::shared_ptr<UILabel> QVNWTaskListCell::subtitleLb3() { return caption(2); }
std::shared_ptr<UILabel> QVNWTaskListCell::subtitleLb4() { return caption(3); }

void QVNWTaskListCell::fitDecoration() {
    if (!edgeGradient_) {
        edgeGradient_ = CAGradientLayer::layer();
        edgeGradient_->colors = {UIColor_Extension::colorFromHexCode("#838c97"),
                                 UIColor_Extension::colorFromHexCode("#4a5868")};
        cellEdgeView()->layer()->insertSublayer(edgeGradient_, 0);
        bodyGradient_ = CAGradientLayer::layer();
        bodyGradient_->colors = {UIColor_Extension::colorFromHexCode("465464"),
                                 UIColor_Extension::colorFromHexCode("344355")};
        cellView()->layer()->insertSublayer(bodyGradient_, 0);
        QuvarelTool::drawDashLine(dashLineView(), 2, 1, UIColor_Extension::colorFromHexCode("#6f7a86"));
    }
    edgeGradient_->setFrame(cellEdgeView()->bounds());
    bodyGradient_->setFrame(cellView()->bounds());
    QuvarelTool::layoutDashLine(dashLineView());
}

void QVNWTaskListCell::layoutSubviewsImpl() {
    UITableViewCell::layoutSubviewsImpl();
    // Only a card that has been drawn has layers to fit.
    if (edgeGradient_) fitDecoration();
}

void QVNWTaskListCell::drawRect(CGRect rect) {
    UITableViewCell::drawRect(rect);
    // The card may have been made by this draw: lay it out before sizing its layers.
    for (const auto& view : {contentView(), cellEdgeView(), cellView(), dashLineView()}) {
        view->setNeedsLayout();
        view->layoutIfNeeded();
    }
    fitDecoration();
}
