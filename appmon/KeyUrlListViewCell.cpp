#include "appmon/KeyUrlListViewCell.h"

#include "app/UIColorExtension.h"
#include "appmon/AppListCardLook.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(KeyUrlListViewCell, UITableViewCell)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace keyUrlCard {

const char* const kFigureColor = "#eef2f6";
const char* const kCaptionColor = "#7c8fa7";

std::shared_ptr<UILabel> label(const std::shared_ptr<UIView>& parent, const char* hexColor, double small,
                               double other) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor_Extension::colorFromHexCode(hexColor));
    label->setFont(UIFont::systemFontOfSize(smallOrLarge(small, other)));
    parent->addSubview(label);
    return label;
}

}  // namespace keyUrlCard

double KeyUrlListViewCell::columnWidth() {
    const double width = UIScreen::mainScreen()->bounds().size.width;
    return platform::ui::isSmallScreen() ? (width - 14) * 65 / 204 : (width - 20) * 217 / 710;
}

std::shared_ptr<NSObject> KeyUrlListViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    selectionStyle = UITableViewCellSelectionStyleNone;
    // The whole card exists from the start, so that its height can be measured before a fill.
    throughput();
    httpErrorRate();
    networkErrorRate();
    setNeedsDisplay();
    return me;
}

std::shared_ptr<UIView> KeyUrlListViewCell::cellEdgeView() {
    if (edge_) return edge_;
    edge_ = AppListCardLook::card(contentView());
    edgeGradient_ = AppListCardLook::gradientBehind(edge_, "#838c97", "#4a5868");
    return edge_;
}

std::shared_ptr<UIView> KeyUrlListViewCell::cellView() {
    if (face_) return face_;
    face_ = std::make_shared<UIView>();
    face_->layer()->cornerRadius = 3;
    cellEdgeView()->addSubview(face_);
    platform::makeConstraints(face_, [&](ConstraintMaker& make) { make.edges().equalTo(edge_).inset(1); });
    faceGradient_ = AppListCardLook::gradientBehind(face_, "465464", "344355");
    return face_;
}

std::shared_ptr<UILabel> KeyUrlListViewCell::appNameLabel() {
    if (appName_) return appName_;
    appName_ = keyUrlCard::label(cellView(), keyUrlCard::kCaptionColor, 11, 13);
    appName_->lineBreakMode = NSLineBreakByTruncatingMiddle;
    const double side = smallOrLarge(7, 15);
    platform::makeConstraints(appName_, [&](ConstraintMaker& make) {
        make.top().equalTo(face_).offset(20);
        make.left().equalTo(face_).offset(side);
        make.right().equalTo(face_).offset(-side);
    });
    return appName_;
}

std::shared_ptr<UILabel> KeyUrlListViewCell::urlNameLabel() {
    if (url_) return url_;
    auto name = appNameLabel();
    url_ = keyUrlCard::label(cellView(), keyUrlCard::kFigureColor, 19, 20);
    platform::makeConstraints(url_, [&](ConstraintMaker& make) {
        make.top().equalTo(name, LayoutAttribute::Bottom).offset(10);
        make.left().equalTo(name);
        make.right().equalTo(name);
    });
    return url_;
}

std::shared_ptr<UIView> KeyUrlListViewCell::dashLineView() {
    if (rule_) return rule_;
    auto url = urlNameLabel();
    rule_ = std::make_shared<UIView>();
    face_->addSubview(rule_);
    const double side = smallOrLarge(7, 15);
    platform::makeConstraints(rule_, [&](ConstraintMaker& make) {
        make.top().equalTo(url, LayoutAttribute::Bottom).offset(20);
        make.left().equalTo(face_).offset(side);
        make.right().equalTo(face_).offset(-side);
        make.height().equalTo(0.5);
    });
    return rule_;
}

std::shared_ptr<UILabel> KeyUrlListViewCell::column(std::shared_ptr<UILabel>& slot, bool caption,
                                                    const std::function<void(ConstraintMaker&)>& place) {
    if (slot) return slot;
    auto made = caption ? keyUrlCard::label(cellView(), keyUrlCard::kCaptionColor, 11, 12)
                        : keyUrlCard::label(cellView(), keyUrlCard::kFigureColor, 13, 14);
    platform::makeConstraints(made, place);
    slot = made;
    return slot;
}

std::shared_ptr<UILabel> KeyUrlListViewCell::responseTimeLb() {
    auto rule = dashLineView();
    return column(responseTimeLb_, false, [&](ConstraintMaker& make) {
        make.top().equalTo(rule, LayoutAttribute::Bottom).offset(15);
        make.left().equalTo(rule);
        make.width().equalTo(columnWidth());
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::throughputLb() {
    auto left = responseTimeLb();
    return column(throughputLb_, false, [&](ConstraintMaker& make) {
        make.top().equalTo(left);
        make.left().equalTo(left, LayoutAttribute::Right);
        make.width().equalTo(columnWidth());
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::httpErrorRateLb() {
    auto left = throughputLb();
    return column(httpErrorRateLb_, false, [&](ConstraintMaker& make) {
        make.top().equalTo(left);
        make.left().equalTo(left, LayoutAttribute::Right);
        make.width().equalTo(columnWidth());
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::responseTime() {
    auto figure = responseTimeLb();
    return column(responseTime_, true, [&](ConstraintMaker& make) {
        make.top().equalTo(figure, LayoutAttribute::Bottom).offset(10);
        make.left().equalTo(figure);
        make.width().equalTo(columnWidth());
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::throughput() {
    auto left = responseTime();
    throughputLb();
    return column(throughput_, true, [&](ConstraintMaker& make) {
        make.top().equalTo(left);
        make.left().equalTo(left, LayoutAttribute::Right);
        make.width().equalTo(columnWidth());
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::httpErrorRate() {
    auto left = throughput();
    httpErrorRateLb();
    return column(httpErrorRate_, true, [&](ConstraintMaker& make) {
        make.top().equalTo(left);
        make.left().equalTo(left, LayoutAttribute::Right);
        make.width().equalTo(smallOrLarge(96, columnWidth()));
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::networkErrorRateLb() {
    auto above = responseTime();
    return column(networkErrorRateLb_, false, [&](ConstraintMaker& make) {
        make.top().equalTo(above, LayoutAttribute::Bottom).offset(25);
        make.left().equalTo(responseTimeLb_);
        make.width().equalTo(columnWidth());
    });
}

std::shared_ptr<UILabel> KeyUrlListViewCell::networkErrorRate() {
    auto figure = networkErrorRateLb();
    return column(networkErrorRate_, true, [&](ConstraintMaker& make) {
        make.top().equalTo(figure, LayoutAttribute::Bottom).offset(10);
        make.left().equalTo(figure);
        make.width().equalTo(columnWidth());
        make.bottom().equalTo(face_).offset(-20);
    });
}

void KeyUrlListViewCell::fitDecoration() {
    edgeGradient_->setFrame(cellEdgeView()->bounds());
    faceGradient_->setFrame(cellView()->bounds());
    AppListCardLook::drawRule(dashLineView());
}

void KeyUrlListViewCell::layoutSubviewsImpl() {
    UITableViewCell::layoutSubviewsImpl();
    fitDecoration();
}

void KeyUrlListViewCell::drawRect(CGRect rect) {
    UITableViewCell::drawRect(rect);
    cellEdgeView()->layoutIfNeeded();
    cellView()->layoutIfNeeded();
    fitDecoration();
}
