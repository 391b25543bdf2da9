// The legend strips of the bar charts: one scrolling row of items (swatch and
// name) over the chart; a tap hides or shows a series, or a segment of the
// stacked bar, and redraws the chart.
#include <algorithm>

#include "charts/QuvarelToolCharts.h"
#include "app/UIColorExtension.h"
#include "charts/BarChartParts.h"
#include "platform/kits/charts/HorizontalBarChartView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"

namespace {

using Texts = std::vector<std::string>;
using platform::LayoutAttribute;

constexpr const char* kHiddenSwatch = "#7c8fa7";

// What the items of one strip share; it lives as long as the strip.
struct LegendState {
    enum class Kind { Series, Segments };
    Kind kind = Kind::Series;
    std::shared_ptr<HorizontalBarChartView> chartView;
    std::shared_ptr<BarChartData> chartData;
    QuvarelTool_Charts::BarDataSets dataSets;
    // Series: the data sets as first drawn. Segments: the working numbers and the
    // numbers as the chart was built.
    QuvarelTool_Charts::BarDataSets savedSets;
    std::vector<double> numbers, builtNumbers;
    Texts palette, names;

    std::shared_ptr<UIColor> color(size_t i) const {
        return UIColor_Extension::colorFromHexCode(palette.empty() ? std::string() : palette[i % palette.size()]);
    }
};

// The first index of the name, or nullopt when no entry has it.
std::optional<size_t> indexOfName(const Texts& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return size_t(it - names.begin());
}

// Series k back as first drawn, or an empty set in its place (it keeps its slot).
void toggleSeries(LegendState& s, size_t k, bool show, const std::string& name) {
    if (k >= s.dataSets.size()) return;
    if (show) {
        if (k < s.savedSets.size()) s.dataSets[k] = s.savedSets[k];
    } else {
        s.dataSets[k] = BarChartDataSet::initWithEntries({}, name);
    }
}

// Segment k back to its built number or 0, then the first bar rebuilt from the numbers.
void toggleSegment(LegendState& s, size_t k, bool show, const std::string& name) {
    if (k < s.numbers.size()) s.numbers[k] = show && k < s.builtNumbers.size() ? s.builtNumbers[k] : 0.0;
    if (s.dataSets.empty()) return;
    auto set = BarChartDataSet::initWithEntries({BarChartDataEntry::initWithValues(s.numbers, 0)}, name);
    set->colors.clear();
    for (size_t c = 0; c < s.palette.size(); ++c) set->colors.push_back(s.color(c));
    set->barSpace = 0.8;
    s.dataSets[0] = set;
}

void onTap(LegendState& s, UIControl& item, UIView& swatch, const std::string& name) {
    if (auto k = indexOfName(s.names, name)) {
        const bool show = !item.isSelected();
        swatch.setBackgroundColor(show ? s.color(*k) : UIColor_Extension::colorFromHexCode(kHiddenSwatch));
        item.setSelected(show);
        if (s.kind == LegendState::Kind::Series) toggleSeries(s, *k, show, name);
        else toggleSegment(s, *k, show, name);
    }
    if (!s.chartData) return;
    s.chartData->setDataSets(s.dataSets);
    if (s.kind == LegendState::Kind::Segments) s.chartData->setDrawValues(false);
    s.chartData->notifyDataChanged();
    if (s.chartView) s.chartView->notifyDataSetChanged();
}

std::shared_ptr<UIView> makeItem(const std::shared_ptr<UIScrollView>& strip, const std::shared_ptr<UIView>& previous,
                                 const std::shared_ptr<LegendState>& state, size_t i) {
    const bool large = UIScreen::mainScreen()->bounds().size.height == 736;
    const double swatchWidth = large ? 16.5 : 14;
    const std::string name = state->names[i];

    auto item = UIButton::buttonWithType(UIButtonTypeCustom);
    item->setSelected(true);
    strip->addSubview(item);
    auto swatch = UIButton::buttonWithType(UIButtonTypeCustom);
    swatch->setUserInteractionEnabled(false);
    swatch->setBackgroundColor(state->color(i));
    item->addSubview(swatch);
    auto label = UIView::make<UILabel>();
    label->setText(name);
    label->setFont(UIFont::systemFontOfSize(10));
    label->setTextColor(UIColor_Extension::colorFromHexCode("#7c8fa7"));
    item->addSubview(label);

    // The item is as wide as swatch, gap and text.
    const double width = swatchWidth + 3 + std::max(0.0, label->intrinsicContentSize().width);
    platform::makeConstraints(item, [&](platform::ConstraintMaker& make) {
        make.height().equalTo(strip);
        make.centerY().equalTo(strip);
        make.width().equalTo(width);
        if (previous) make.left().equalTo(previous, LayoutAttribute::Right).offset(15);
        else make.left().equalTo(strip);
    });
    platform::makeConstraints(swatch, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(item);
        make.centerY().equalTo(item);
        make.size().equalTo(CGSizeMake(swatchWidth, 9));
    });
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(swatch, LayoutAttribute::Right).offset(3);
        make.top().bottom().right().equalTo(item);
    });

    std::weak_ptr<UIView> weakSwatch = swatch;
    item->addEventHandler(
        [state, weakSwatch, name](std::shared_ptr<UIControl> sender) {
            auto swatchView = weakSwatch.lock();
            if (sender && swatchView) onTap(*state, *sender, *swatchView, name);
        },
        UIControlEventTouchUpInside);
    return item;
}

void buildStrip(const std::shared_ptr<UIView>& view, const std::shared_ptr<LegendState>& state) {
    if (!view) return;
    ChartBuild::removeTagged(*view, BarChartParts::kLegendStripTag);
    auto strip = UIView::make<UIScrollView>();
    strip->setTag(BarChartParts::kLegendStripTag);
    strip->bounces = false;
    strip->showsHorizontalScrollIndicator = false;
    view->addSubview(strip);
    const auto chartView = state->chartView;
    platform::makeConstraints(strip, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(view).offset(15);
        make.right().equalTo(view).offset(-30);
        make.height().equalTo(30);
        if (chartView) make.bottom().equalTo(chartView, LayoutAttribute::Top).offset(5);
        else make.top().equalTo(view);
    });

    std::shared_ptr<UIView> previous;
    for (size_t i = 0; i < state->names.size(); ++i) previous = makeItem(strip, previous, state, i);
    if (previous) {
        platform::makeConstraints(previous, [&](platform::ConstraintMaker& make) {
            make.right().equalTo(strip).offset(-10);
        });
    }
}

std::shared_ptr<LegendState> seriesState(const QuvarelTool_Charts::BarChartViewRef& chartView, const Texts& colorArray,
                                         const Texts& nameArray, const QuvarelTool_Charts::BarChartDataRef& chartData,
                                         QuvarelTool_Charts::BarDataSets dataSets) {
    auto state = std::make_shared<LegendState>();
    state->chartView = chartView;
    state->chartData = chartData;
    state->savedSets = dataSets;
    state->dataSets = std::move(dataSets);
    state->palette = colorArray;
    state->names = nameArray;
    return state;
}

}  // namespace

void QuvarelTool_Charts::barLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                    const std::vector<std::string>& colorArray,
                                    const std::vector<std::string>& nameArray, const BarChartDataRef& chartData,
                                    BarDataSets dataSets) {
    buildStrip(view, seriesState(chartView, colorArray, nameArray, chartData, std::move(dataSets)));
}

void QuvarelTool_Charts::multipleBarLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                            const std::vector<std::string>& colorArray,
                                            const std::vector<std::string>& nameArray,
                                            const BarChartDataRef& chartData, BarDataSets dataSets) {
    buildStrip(view, seriesState(chartView, colorArray, nameArray, chartData, std::move(dataSets)));
}

void QuvarelTool_Charts::stackedBarLegendWithView(const std::shared_ptr<UIView>& view, const BarChartViewRef& chartView,
                                           const std::vector<std::string>& colorArray,
                                           const std::vector<std::string>& nameArray,
                                           const BarChartDataRef& chartData, BarDataSets dataSets,
                                           const std::vector<double>& yNumberArray) {
    auto state = seriesState(chartView, colorArray, nameArray, chartData, std::move(dataSets));
    state->kind = LegendState::Kind::Segments;
    state->savedSets.clear();
    state->numbers = yNumberArray;
    state->builtNumbers = yNumberArray;
    buildStrip(view, state);
}
