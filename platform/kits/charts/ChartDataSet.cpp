#include "platform/kits/charts/ChartDataSet.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSNumberFormatter.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

QV_REGISTER_CLASS(ChartDataSet, NSObject)
QV_REGISTER_CLASS(LineChartDataSet, ChartDataSet)
QV_REGISTER_CLASS(BarChartDataSet, ChartDataSet)

namespace {
std::shared_ptr<UIColor> defaultSeriesColor() { return UIColor::colorWithRed(140 / 255.0, 234 / 255.0, 1, 1); }

template <class Set>
std::shared_ptr<Set> makeSet(std::vector<std::shared_ptr<ChartDataEntry>> entries, std::string label) {
    auto set = std::make_shared<Set>();
    set->setLabel(std::move(label));
    set->setEntries(std::move(entries));
    return set;
}

std::shared_ptr<UIColor> cycle(const std::vector<std::shared_ptr<UIColor>>& list, size_t i) {
    return list.empty() ? defaultSeriesColor() : list[i % list.size()];
}
}  // namespace

// --- ChartDataSet ---------------------------------------------------------------------

ChartDataSet::ChartDataSet()
    : colors{defaultSeriesColor()}, valueFont(UIFont::systemFontOfSize(7)), valueTextColor(UIColor::blackColor()) {}

std::shared_ptr<ChartDataSet> ChartDataSet::initWithEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries,
                                                            std::string label) {
    return makeSet<ChartDataSet>(std::move(entries), std::move(label));
}

std::shared_ptr<ChartDataEntry> ChartDataSet::entryForIndex(size_t k) const {
    return k < entries_.size() ? entries_[k] : nullptr;
}

std::vector<std::shared_ptr<ChartDataEntry>> ChartDataSet::entriesForXIndex(int64_t xIndex) const {
    std::vector<std::shared_ptr<ChartDataEntry>> out;
    for (const auto& e : entries_) {
        if (e->xIndex == xIndex) out.push_back(e);
    }
    return out;
}

std::shared_ptr<ChartDataEntry> ChartDataSet::entryForXIndex(int64_t xIndex) const {
    for (const auto& e : entries_) {
        if (e->xIndex == xIndex) return e;
    }
    return nullptr;
}

void ChartDataSet::addEntry(std::shared_ptr<ChartDataEntry> entry) {
    if (!entry) return;
    entries_.push_back(std::move(entry));
    calcMinMax();
}

void ChartDataSet::setEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries) {
    std::erase(entries, nullptr);
    entries_ = std::move(entries);
    calcMinMax();
}

std::shared_ptr<UIColor> ChartDataSet::colorAt(size_t i) const { return cycle(colors, i); }

std::string ChartDataSet::valueText(double value) const {
    if (valueFormatter) return valueFormatter->stringFromNumber(value);
    NSNumberFormatter formatter;
    formatter.setPositiveFormat("#0.#");
    return formatter.stringFromNumber(value);
}

std::pair<double, double> ChartDataSet::entryExtent(const ChartDataEntry& entry) const {
    return {entry.value, entry.value};
}

void ChartDataSet::calcMinMax() {
    hasValues_ = false;
    yMin_ = yMax_ = 0;
    xMin_ = xMax_ = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = *entries_[i];
        xMin_ = i == 0 ? e.xIndex : std::min(xMin_, e.xIndex);
        xMax_ = i == 0 ? e.xIndex : std::max(xMax_, e.xIndex);
        auto [low, high] = entryExtent(e);
        if (!std::isfinite(low) || !std::isfinite(high)) continue;
        yMin_ = hasValues_ ? std::min(yMin_, low) : low;
        yMax_ = hasValues_ ? std::max(yMax_, high) : high;
        hasValues_ = true;
    }
}

// --- LineChartDataSet -----------------------------------------------------------------

LineChartDataSet::LineChartDataSet()
    : circleColors{defaultSeriesColor()}, circleHoleColor(UIColor::whiteColor()), fillColor(defaultSeriesColor()) {}

std::shared_ptr<LineChartDataSet> LineChartDataSet::initWithEntries(
    std::vector<std::shared_ptr<ChartDataEntry>> entries, std::string label) {
    return makeSet<LineChartDataSet>(std::move(entries), std::move(label));
}

std::shared_ptr<UIColor> LineChartDataSet::circleColorAt(size_t i) const { return cycle(circleColors, i); }

// --- BarChartDataSet ------------------------------------------------------------------

BarChartDataSet::BarChartDataSet() : barShadowColor(UIColor::colorWithRed(215 / 255.0, 215 / 255.0, 215 / 255.0, 1)) {}

std::shared_ptr<BarChartDataSet> BarChartDataSet::initWithEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries,
                                                                  std::string label) {
    return makeSet<BarChartDataSet>(std::move(entries), std::move(label));
}

size_t BarChartDataSet::stackSize() const {
    size_t size = 1;
    for (const auto& e : entries()) {
        if (auto bar = std::dynamic_pointer_cast<BarChartDataEntry>(e)) size = std::max(size, bar->values().size());
    }
    return size;
}

std::pair<double, double> BarChartDataSet::entryExtent(const ChartDataEntry& entry) const {
    auto* bar = dynamic_cast<const BarChartDataEntry*>(&entry);
    if (!bar || !bar->isStacked()) return {entry.value, entry.value};
    double neg = bar->negativeSum(), pos = bar->positiveSum();
    // A stack reaches from the end of its negative segments to the end of its positive ones.
    return {neg < 0 ? neg : pos, pos > 0 ? pos : neg};
}
