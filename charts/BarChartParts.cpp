// Number reading, unit labels and tagged-view replacement for the bar charts.
#include "charts/BarChartParts.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "app/UIColorExtension.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"

namespace BarChartParts {

double readNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars would also take "inf" and "nan": only a digit or a point starts a number.
    if (i == text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0;
    double value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

void removeTaggedSubviews(UIView& view, int64_t tag) {
    for (const auto& sub : std::vector(view.subviews()))
        if (sub->tag() == tag) sub->removeFromSuperview();
}

namespace {

// Corner of the chart the label is pinned to.
enum class Corner { TopLeft, BottomRight };

void placeUnitLabel(const std::shared_ptr<UIView>& chartView, const std::string& unit, Corner corner) {
    if (!chartView) return;
    removeTaggedSubviews(*chartView, kUnitLabelTag);
    auto label = UIView::make<UILabel>();
    label->setTag(kUnitLabelTag);
    label->setText(unit);
    label->setFont(UIFont::systemFontOfSize(8));
    label->setTextColor(UIColor_Extension::colorFromHexCode("#eef2f6"));
    if (corner == Corner::BottomRight) label->setTextAlignment(NSTextAlignmentCenter);
    chartView->addSubview(label);
    const bool large = UIScreen::mainScreen()->bounds().size.height == 736;
    const CGSize size = large ? CGSizeMake(37.5, 12) : CGSizeMake(25, 8);
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.size().equalTo(size);
        if (corner == Corner::TopLeft) {
            make.left().equalTo(chartView).offset(15);
            make.bottom().equalTo(chartView, platform::LayoutAttribute::Top);
        } else {
            make.left().equalTo(chartView, platform::LayoutAttribute::Right).offset(-5);
            make.bottom().equalTo(chartView);
        }
    });
}

}  // namespace

void unitLabel(const std::shared_ptr<UIView>& chartView, const std::string& unit) {
    placeUnitLabel(chartView, unit, Corner::TopLeft);
}

void barUnitLabel(const std::shared_ptr<UIView>& chartView, const std::string& unit) {
    placeUnitLabel(chartView, unit, Corner::BottomRight);
}

}  // namespace BarChartParts
