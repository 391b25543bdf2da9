// Hiding and showing series of a stacked-area chart: each shown series stays the
// running total of the shown series up to it, in single precision.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class ChartDataSet;

class AreaSeriesToggle {
public:
    using DataSets = std::vector<std::shared_ptr<ChartDataSet>>;
    // `dataSets` in stack order as the area builder makes them: position q holds the
    // series at name index N - 1 - q, stacked on the nearest earlier series with points.
    // Every series starts shown.
    explicit AreaSeriesToggle(DataSets dataSets);

    size_t count() const { return start_.size(); }
    bool isShown(size_t nameIndex) const { return nameIndex < shown_.size() && shown_[nameIndex]; }
    // Flips the series and restacks those stacked on it; false (nothing changed) for no such series.
    bool toggle(size_t nameIndex);
    // The data sets to draw, in stack order; a hidden series has an empty one in its place.
    const DataSets& dataSets() const { return current_; }

private:
    struct Point {
        int64_t xIndex;
        float own;  // the series' own value at the x index
    };
    size_t position(size_t nameIndex) const { return start_.size() - 1 - nameIndex; }
    bool hasPoints(size_t nameIndex) const;
    void restackFrom(size_t nameIndex);

    DataSets start_;    // as built, stack order; never changed
    DataSets current_;  // stack order
    std::vector<bool> shown_;
    std::vector<std::vector<Point>> own_;  // by name index
};
