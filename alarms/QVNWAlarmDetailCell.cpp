#include "alarms/QVNWAlarmDetailCell.h"

#include <limits>

#include "alarms/NetworkAlarmDetailTexts.h"
#include "app/QVNWAlarmModels.h"
#include "app/UIColorExtension.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWAlarmDetailCell, UITableViewCell,
                  QV_METHOD("didClickedShowMoreButton", didClickedShowMoreButton))

namespace {

using UIColor_Extension::colorFromHexCode;

constexpr double kTitleTop = 25;
constexpr double kTextGap = 15;
constexpr double kButtonGap = 10;
constexpr double kButtonInset = 15;
constexpr double kButtonHeight = 20;
constexpr double kButtonBottom = 25;
// Three lines of the explanation and the two line spacings of 7 between them.
constexpr int kCollapsedLines = 3;
constexpr double kCollapsedSpacing = 14;

struct ReasonMetrics {
    double inset, titleFont, textFont, whyWidthInset;
};

ReasonMetrics reasonMetrics() {
    if (platform::ui::isSmallScreen()) return {7, 13, 12, 28};
    return {15, 14, 13, 60};
}

std::shared_ptr<UILabel> wrappingLabel(const char* colour, double fontSize) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(colorFromHexCode(colour));
    label->setNumberOfLines(0);
    label->setFont(UIFont::systemFontOfSize(fontSize));
    return label;
}

}  // namespace

double QVNWAlarmDetailCell::collapsedHeight() {
    return UIFont::systemFontOfSize(reasonMetrics().textFont)->lineHeight() * kCollapsedLines + kCollapsedSpacing;
}

std::shared_ptr<NSObject> QVNWAlarmDetailCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = UITableViewCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    if (!me) return me;
    const auto m = reasonMetrics();
    selectionStyle = UITableViewCellSelectionStyleNone;
    for (const auto& view : {std::static_pointer_cast<UIView>(self()), contentView()}) {
        view->setBackgroundColor(colorFromHexCode("#344355"));
        view->layer()->cornerRadius = 3;
        view->setClipsToBounds(true);
    }
    auto content = contentView();

    titleLabel = wrappingLabel("#7c8fa7", m.titleFont);
    content->addSubview(titleLabel);
    platform::makeConstraints(titleLabel, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(content).offset(kTitleTop);
        make.left().equalTo(content).offset(m.inset);
    });

    detailLabel = wrappingLabel("#eef2f6", m.textFont);
    content->addSubview(detailLabel);
    platform::makeConstraints(detailLabel, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(titleLabel, platform::LayoutAttribute::Bottom).offset(kTextGap);
        make.left().equalTo(titleLabel, platform::LayoutAttribute::Left);
        make.right().equalTo(content).offset(-m.inset);
    });

    whyLabel = wrappingLabel("#eef2f6", m.textFont);
    whyLabel->preferredMaxLayoutWidth = UIScreen::mainScreen()->bounds().size.width - m.whyWidthInset;
    content->addSubview(whyLabel);
    // The limit that every reason model measures against; the same value for
    // every card of a run, since the screen does not change.
    QVNWAlarmDetailDataReasonModel::setCollapsedTextLimit(collapsedHeight());

    moreTextButton = UIButton::buttonWithType(UIButtonTypeCustom);
    moreTextButton->setTitleColor(colorFromHexCode("#7c8fa7"), UIControlStateNormal);
    moreTextButton->titleLabel()->setFont(UIFont::systemFontOfSize(m.titleFont));
    moreTextButton->addTarget(self(), QV_SEL("didClickedShowMoreButton"), UIControlEventTouchUpInside);
    content->addSubview(moreTextButton);

    layoutWhyLabel(std::numeric_limits<double>::max());
    layoutButton(false);
    return me;
}

void QVNWAlarmDetailCell::layoutWhyLabel(double heightLimit) {
    const auto m = reasonMetrics();
    auto content = contentView();
    platform::remakeConstraints(whyLabel, [&](platform::ConstraintMaker& make) {
        make.top().equalTo(detailLabel, platform::LayoutAttribute::Bottom).offset(kTextGap);
        make.left().equalTo(titleLabel, platform::LayoutAttribute::Left);
        make.right().equalTo(content).offset(-m.inset);
        make.height().lessThanOrEqualTo(heightLimit);
    });
    whyLabel->setNeedsLayout();
}

void QVNWAlarmDetailCell::layoutButton(bool shown) {
    auto content = contentView();
    platform::remakeConstraints(moreTextButton, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(content).offset(kButtonInset);
        make.right().equalTo(content).offset(-kButtonInset);
        make.top().equalTo(whyLabel, platform::LayoutAttribute::Bottom).offset(kButtonGap);
        make.height().equalTo(shown ? kButtonHeight : 0);
        make.bottom().equalTo(content).offset(shown ? -kButtonBottom : 0);
    });
    moreTextButton->setHidden(!shown);
    setNeedsLayout();
}

void QVNWAlarmDetailCell::setModel(std::shared_ptr<QVNWAlarmDetailDataReasonModel> model) {
    model_ = std::move(model);
    titleLabel->sizeToFit();
    const bool folds = model_ && model_->shouldShowMoreButton;
    layoutButton(folds);
    if (!folds) {
        layoutWhyLabel(std::numeric_limits<double>::max());
        return;
    }
    const bool unfolded = model_->isShowMoreText();
    layoutWhyLabel(unfolded ? std::numeric_limits<double>::max() : QVNWAlarmDetailDataReasonModel::collapsedTextLimit());
    moreTextButton->setTitle(std::string(unfolded ? NWAlarmText::showLess : NWAlarmText::showMore),
                             UIControlStateNormal);
}

void QVNWAlarmDetailCell::didClickedShowMoreButton() {
    if (showMoreTextBlock) showMoreTextBlock(indexPath);
}
