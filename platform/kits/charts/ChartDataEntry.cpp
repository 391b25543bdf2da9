#include "platform/kits/charts/ChartDataEntry.h"

#include <cmath>

QV_REGISTER_CLASS(ChartDataEntry, NSObject)
QV_REGISTER_CLASS(BarChartDataEntry, ChartDataEntry)

std::shared_ptr<ChartDataEntry> ChartDataEntry::initWithValue(double value, int64_t xIndex) {
    return std::make_shared<ChartDataEntry>(value, xIndex);
}

std::shared_ptr<BarChartDataEntry> BarChartDataEntry::initWithValue(double value, int64_t xIndex) {
    auto entry = std::make_shared<BarChartDataEntry>();
    entry->value = value;
    entry->xIndex = xIndex;
    return entry;
}

std::shared_ptr<BarChartDataEntry> BarChartDataEntry::initWithValues(std::vector<double> values, int64_t xIndex) {
    auto entry = std::make_shared<BarChartDataEntry>();
    double sum = 0;
    for (double v : values) sum += v;
    entry->value = sum;
    entry->xIndex = xIndex;
    entry->values_ = std::move(values);
    return entry;
}

namespace {
double sumWhere(const BarChartDataEntry& e, bool positive) {
    if (!e.isStacked()) return (e.value >= 0) == positive ? e.value : 0;
    double sum = 0;
    for (double v : e.values()) {
        if (std::isfinite(v) && (v >= 0) == positive) sum += v;
    }
    return sum;
}
}  // namespace

double BarChartDataEntry::positiveSum() const { return sumWhere(*this, true); }
double BarChartDataEntry::negativeSum() const { return sumWhere(*this, false); }
