#include "appmon/AppListViewCell.h"

#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "appmon/AppListCardLook.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(AppListViewCell, UITableViewCell)

using platform::ConstraintMaker;
using platform::LayoutAttribute;

namespace appListCard {

const char* const kFigureColor = "#eef2f6";
const char* const kCaptionColor = "#7c8fa7";
constexpr double kCorner = 3;

std::shared_ptr<UIColor> hexColor(const char* code) { return UIColor_Extension::colorFromHexCode(code); }

}  // namespace appListCard

double AppListViewCell::columnWidth() {
    const double width = UIScreen::mainScreen()->bounds().size.width;
    return platform::ui::isSmallScreen() ? (width - 14) * 73 / 306 : (width - 20) * 323 / 1420;
}

std::shared_ptr<NSObject> AppListViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    setBackgroundColor(UIColor::clearColor());
    contentView()->setBackgroundColor(UIColor::clearColor());
    selectionStyle = UITableViewCellSelectionStyleNone;
    // The whole card exists from the start, so that its height can be measured before a fill.
    appNameLabel();
    scoreLabel();
    progressView();
    responseTime();
    crashPercent();
    httpErrorPercent();
    networkErrorPercent();
    AppListCardLook::keepAboveRule(name_, rule_);
    setNeedsDisplay();
    return me;
}

std::shared_ptr<UIView> AppListViewCell::cellEdgeView() {
    if (edge_) return edge_;
    edge_ = AppListCardLook::card(contentView());
    edgeGradient_ = AppListCardLook::gradientBehind(edge_, "#838c97", "#4a5868");
    return edge_;
}

std::shared_ptr<UIView> AppListViewCell::cellView() {
    if (face_) return face_;
    face_ = std::make_shared<UIView>();
    face_->layer()->cornerRadius = appListCard::kCorner;
    cellEdgeView()->addSubview(face_);
    platform::makeConstraints(face_, [&](ConstraintMaker& make) { make.edges().equalTo(edge_).inset(1); });
    faceGradient_ = AppListCardLook::gradientBehind(face_, "465464", "344355");
    return face_;
}

std::shared_ptr<UIView> AppListViewCell::appProgressView() {
    if (holder_) return holder_;
    holder_ = std::make_shared<UIView>();
    holder_->setBackgroundColor(UIColor::clearColor());
    cellView()->addSubview(holder_);
    platform::makeConstraints(holder_, [&](ConstraintMaker& make) {
        make.top().equalTo(face_).offset(15);
        make.right().equalTo(face_).offset(-smallOrLarge(7, 30));
        make.size().equalTo(CGSizeMake(40, 40));
    });
    return holder_;
}

std::shared_ptr<UILabel> AppListViewCell::appNameLabel() {
    if (name_) return name_;
    name_ = AppListCardLook::label(cellView(), appListCard::kFigureColor, 15, 16);
    platform::makeConstraints(name_, [&](ConstraintMaker& make) {
        make.left().equalTo(face_).offset(smallOrLarge(7, 15));
        make.top().equalTo(face_).offset(25);
        make.right().equalTo(appProgressView(), LayoutAttribute::Left).offset(-15);
    });
    return name_;
}

std::shared_ptr<ProgressView> AppListViewCell::progressView() {
    if (ring_) return ring_;
    ring_ = ProgressView::initWithFrame(CGRectMake(0, 0, 40, 40));
    appProgressView()->addSubview(ring_);
    platform::makeConstraints(ring_, [&](ConstraintMaker& make) { make.edges().equalTo(holder_); });
    ring_->setProgressStrokeWidth(1.5);
    ring_->setProgressTrackColor(appListCard::hexColor("#566271"));
    ring_->setProgressColor(appListCard::hexColor("eb694e"));
    ring_->setProgressValue(0.5);
    return ring_;
}

std::shared_ptr<UILabel> AppListViewCell::scoreLabel() {
    if (score_) return score_;
    score_ = AppListCardLook::label(appProgressView(), "#d3d5d8", 19, 20);
    platform::makeConstraints(score_, [&](ConstraintMaker& make) { make.center().equalTo(holder_); });
    return score_;
}

std::shared_ptr<UIView> AppListViewCell::dashLineView() {
    if (!rule_) rule_ = AppListCardLook::ruleView(cellView(), smallOrLarge(63.5, 65), smallOrLarge(7, 15));
    return rule_;
}

std::shared_ptr<UILabel> AppListViewCell::figure(std::shared_ptr<UILabel>& slot,
                                                 const std::shared_ptr<UILabel>& leftNeighbour) {
    if (slot) return slot;
    auto rule = dashLineView();
    slot = AppListCardLook::label(cellView(), appListCard::kFigureColor, 13, 14);
    platform::makeConstraints(slot, [&](ConstraintMaker& make) {
        if (leftNeighbour) {
            make.left().equalTo(leftNeighbour, LayoutAttribute::Right);
            make.top().equalTo(leftNeighbour);
        } else {
            make.left().equalTo(rule);
            make.top().equalTo(rule, LayoutAttribute::Bottom).offset(15);
        }
        make.width().equalTo(columnWidth());
    });
    return slot;
}

std::shared_ptr<UILabel> AppListViewCell::responseTimeLb() { return figure(responseTimeLb_, nullptr); }
std::shared_ptr<UILabel> AppListViewCell::crashPercentLb() { return figure(crashPercentLb_, responseTimeLb()); }
std::shared_ptr<UILabel> AppListViewCell::httpErrorPercentLb() {
    return figure(httpErrorPercentLb_, crashPercentLb());
}
std::shared_ptr<UILabel> AppListViewCell::networkErrorPercentLb() {
    return figure(networkErrorPercentLb_, httpErrorPercentLb());
}

std::shared_ptr<UILabel> AppListViewCell::caption(std::shared_ptr<UILabel>& slot,
                                                  const std::shared_ptr<UILabel>& figureLabel) {
    if (slot) return slot;
    // The first caption sets the row's vertical chain; the others align with it.
    auto first = &slot == &responseTime_ ? nullptr : responseTime();
    slot = AppListCardLook::label(cellView(), appListCard::kCaptionColor, 11, 12);
    platform::makeConstraints(slot, [&](ConstraintMaker& make) {
        make.left().equalTo(figureLabel);
        make.right().equalTo(figureLabel);
        if (first) {
            make.top().equalTo(first);
            make.bottom().equalTo(first);
        } else {
            make.top().equalTo(figureLabel, LayoutAttribute::Bottom).offset(10);
            make.bottom().equalTo(face_).offset(-15);
        }
    });
    return slot;
}

std::shared_ptr<UILabel> AppListViewCell::responseTime() { return caption(responseTime_, responseTimeLb()); }
std::shared_ptr<UILabel> AppListViewCell::crashPercent() { return caption(crashPercent_, crashPercentLb()); }
std::shared_ptr<UILabel> AppListViewCell::httpErrorPercent() {
    return caption(httpErrorPercent_, httpErrorPercentLb());
}
std::shared_ptr<UILabel> AppListViewCell::networkErrorPercent() {
    return caption(networkErrorPercent_, networkErrorPercentLb());
}

void AppListViewCell::fitDecoration() {
    edgeGradient_->setFrame(cellEdgeView()->bounds());
    faceGradient_->setFrame(cellView()->bounds());
    AppListCardLook::drawRule(dashLineView());
}

void AppListViewCell::layoutSubviewsImpl() {
    UITableViewCell::layoutSubviewsImpl();
    fitDecoration();
}

void AppListViewCell::drawRect(CGRect rect) {
    UITableViewCell::drawRect(rect);
    cellEdgeView()->layoutIfNeeded();
    cellView()->layoutIfNeeded();
    fitDecoration();
    progressView()->layoutIfNeeded();
}
