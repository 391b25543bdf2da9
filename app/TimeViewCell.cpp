#include "app/TimeViewCell.h"

#include <algorithm>

#include "platform/ui/UIScreen.h"
#include "app/UIColorExtension.h"
#include "platform/ui/CALayer.h"

QV_REGISTER_CLASS(MarkedRowCell, UITableViewCell)
QV_REGISTER_CLASS(TimeViewCell, MarkedRowCell)

namespace {
std::shared_ptr<UIColor> cellHex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }
const char* const kMarkColor = "#0085c9";
constexpr double kMarkSide = 6;
}  // namespace

std::shared_ptr<NSObject> MarkedRowCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    selectedBackgroundView = UIView::initWithFrame(CGRectZero);
    selectedBackgroundView->setBackgroundColor(cellHex("#172535"));
    return me;
}

std::shared_ptr<UILabel> MarkedRowCell::markLabel() {
    if (!mark_) {
        mark_ = std::make_shared<UILabel>();
        mark_->layer()->cornerRadius = 3;
        mark_->setClipsToBounds(true);
        mark_->setBackgroundColor(cellHex(kMarkColor));
        contentView()->addSubview(mark_);
    }
    return mark_;
}

std::shared_ptr<UILabel> MarkedRowCell::titleLabel() {
    if (!title_) {
        title_ = std::make_shared<UILabel>();
        title_->setFont(UIFont::systemFontOfSize(14));
        title_->setTextColor(cellHex("#eef2f6"));
        contentView()->addSubview(title_);
    }
    return title_;
}

void MarkedRowCell::setSelectedImpl(bool selected, bool animated) {
    UITableViewCell::setSelectedImpl(selected, animated);
    markLabel()->setHidden(!selected);
    markLabel()->setBackgroundColor(cellHex(kMarkColor));
}

void MarkedRowCell::setHighlightedImpl(bool highlighted, bool animated) {
    UITableViewCell::setHighlightedImpl(highlighted, animated);
    markLabel()->setBackgroundColor(cellHex(kMarkColor));
}

void MarkedRowCell::layoutSubviewsImpl() {
    UITableViewCell::layoutSubviewsImpl();
    CGRect box = contentView()->bounds();
    CGRect mark = CGRectMake(markInset(), (box.size.height - kMarkSide) / 2, kMarkSide, kMarkSide);
    markLabel()->setFrame(mark);
    layoutTitle(box, mark);
}

double MarkedRowCell::markInset() const { return platform::ui::isSmallScreen() ? 14 : 15; }

void MarkedRowCell::addHairlineBorder() {
    layer()->borderWidth = 0.5;
    layer()->borderColor = cellHex("#29394c");
}

void MarkedRowCell::layoutTitle(CGRect content, CGRect) {
    titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    titleLabel()->setFrame(content);
}

std::shared_ptr<NSObject> TimeViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = MarkedRowCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    addHairlineBorder();
    return me;
}

void TimeViewCell::layoutTitle(CGRect content, CGRect mark) {
    double x = CGRectGetMaxX(mark) + 10;
    double height = titleLabel()->font()->lineHeight();
    titleLabel()->setFrame(
        CGRectMake(x, CGRectGetMidY(mark) - height / 2, std::max(0.0, content.size.width - x), height));
}
