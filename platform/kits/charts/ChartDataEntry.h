// Points of a chart: a value at an integer x index (a category row for bars).
// A bar entry may hold a stack of values drawn end to end; its value is their sum.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/NSObject.h"

class ChartDataEntry : public NSObject {
    QV_OBJECT(ChartDataEntry)
public:
    ChartDataEntry() = default;
    ChartDataEntry(double value, int64_t xIndex) : value(value), xIndex(xIndex) {}
    static std::shared_ptr<ChartDataEntry> initWithValue(double value, int64_t xIndex);

    double value = 0;
    int64_t xIndex = 0;
};

class BarChartDataEntry : public ChartDataEntry {
    QV_OBJECT(BarChartDataEntry)
public:
    BarChartDataEntry() = default;
    static std::shared_ptr<BarChartDataEntry> initWithValue(double value, int64_t xIndex);
    // A stacked bar: segment k is values[k]; the entry's value is the sum.
    static std::shared_ptr<BarChartDataEntry> initWithValues(std::vector<double> values, int64_t xIndex);

    bool isStacked() const { return !values_.empty(); }
    const std::vector<double>& values() const { return values_; }
    // Sums of the positive and of the negative segments (a plain bar counts as one segment).
    double positiveSum() const;
    double negativeSum() const;

private:
    std::vector<double> values_;
};
