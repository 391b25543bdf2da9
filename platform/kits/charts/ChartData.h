// Chart data: the x-label strings (a category per row for bars) and the ordered
// data sets, with the value range per axis that the chart views read.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "platform/kits/charts/ChartDataSet.h"
#include "platform/runtime/NSObject.h"

class ChartData : public NSObject {
    QV_OBJECT(ChartData)
public:
    using DataSets = std::vector<std::shared_ptr<ChartDataSet>>;

    ChartData() = default;
    static std::shared_ptr<ChartData> initWithXLabels(std::vector<std::string> xLabels, DataSets dataSets);

    const std::vector<std::string>& xLabels() const { return xLabels_; }
    size_t xLabelCount() const { return xLabels_.size(); }
    void setXLabels(std::vector<std::string> labels);

    const DataSets& dataSets() const { return dataSets_; }
    size_t dataSetCount() const { return dataSets_.size(); }
    std::shared_ptr<ChartDataSet> dataSetAtIndex(size_t i) const;
    // Replaces the whole list (missing sets are dropped) and recomputes.
    void setDataSets(DataSets dataSets);

    // Recomputes the ranges and counts after data sets or their entries changed.
    void notifyDataChanged();
    size_t entryCount() const { return entryCount_; }
    // The x index span the entries reach (with the labels, it sets the category axis).
    int64_t xIndexMin() const { return xIndexMin_; }
    int64_t xIndexMax() const { return xIndexMax_; }
    // Whether any data set on the axis has a finite value, and their joint range.
    bool hasValues(AxisDependency axis) const { return range_[axis == AxisDependencyRight].has; }
    double yMin(AxisDependency axis) const { return range_[axis == AxisDependencyRight].min; }
    double yMax(AxisDependency axis) const { return range_[axis == AxisDependencyRight].max; }

    // Value texts at the points, for every data set.
    void setDrawValues(bool enabled);
    bool isDrawValuesEnabled() const;

protected:
    template <class Data, class Set>
    static std::shared_ptr<Data> make(std::vector<std::string> xLabels, const std::vector<std::shared_ptr<Set>>& sets) {
        auto data = std::make_shared<Data>();
        data->xLabels_ = std::move(xLabels);
        data->setDataSets(DataSets(sets.begin(), sets.end()));
        return data;
    }

private:
    struct Range {
        bool has = false;
        double min = 0, max = 0;
    };
    std::vector<std::string> xLabels_;
    DataSets dataSets_;
    size_t entryCount_ = 0;
    int64_t xIndexMin_ = 0, xIndexMax_ = 0;
    Range range_[2];
};

class LineChartData : public ChartData {
    QV_OBJECT(LineChartData)
public:
    static std::shared_ptr<LineChartData> initWithXLabels(std::vector<std::string> xLabels, DataSets dataSets) {
        return make<LineChartData>(std::move(xLabels), dataSets);
    }
    template <std::derived_from<ChartDataSet> Set>
    static std::shared_ptr<LineChartData> initWithXLabels(std::vector<std::string> xLabels,
                                                          const std::vector<std::shared_ptr<Set>>& dataSets) {
        return make<LineChartData>(std::move(xLabels), dataSets);
    }
};

class BarChartData : public ChartData {
    QV_OBJECT(BarChartData)
public:
    static std::shared_ptr<BarChartData> initWithXLabels(std::vector<std::string> xLabels, DataSets dataSets) {
        return make<BarChartData>(std::move(xLabels), dataSets);
    }
    template <std::derived_from<ChartDataSet> Set>
    static std::shared_ptr<BarChartData> initWithXLabels(std::vector<std::string> xLabels,
                                                         const std::vector<std::shared_ptr<Set>>& dataSets) {
        return make<BarChartData>(std::move(xLabels), dataSets);
    }

    // Empty space between the groups of side-by-side bars, in bar slots (used with two or more data sets).
    double groupSpace = 0.8;
};
