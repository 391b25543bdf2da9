// Data sets: an ordered list of entries with a label and a look. Line sets carry
// the line, circle and fill style; bar sets the gap around each bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kits/charts/ChartDataEntry.h"
#include "platform/runtime/NSObject.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

class NSNumberFormatter;

// The value axis a data set is measured on.
enum AxisDependency { AxisDependencyLeft = 0, AxisDependencyRight = 1 };

class ChartDataSet : public NSObject {
    QV_OBJECT(ChartDataSet)
public:
    ChartDataSet();
    static std::shared_ptr<ChartDataSet> initWithEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries,
                                                         std::string label);

    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // --- entries ---
    const std::vector<std::shared_ptr<ChartDataEntry>>& entries() const { return entries_; }
    size_t entryCount() const { return entries_.size(); }
    // The entry at list position k; nullptr when there is none.
    std::shared_ptr<ChartDataEntry> entryForIndex(size_t k) const;
    // Every entry at the x index, in list order.
    std::vector<std::shared_ptr<ChartDataEntry>> entriesForXIndex(int64_t xIndex) const;
    // The first entry at the x index; nullptr when there is none.
    std::shared_ptr<ChartDataEntry> entryForXIndex(int64_t xIndex) const;
    void addEntry(std::shared_ptr<ChartDataEntry> entry);
    void setEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries);

    // --- range (finite values only; an empty set has none) ---
    bool hasValues() const { return hasValues_; }
    double yMin() const { return yMin_; }
    double yMax() const { return yMax_; }
    int64_t xIndexMin() const { return xMin_; }
    int64_t xIndexMax() const { return xMax_; }
    // Recomputes the range after entries were changed in place.
    void notifyDataSetChanged() { calcMinMax(); }

    // --- look ---
    std::vector<std::shared_ptr<UIColor>> colors;
    void setColor(const std::shared_ptr<UIColor>& color) { colors = {color}; }
    // colors[i mod count] (the default colour when the list is empty).
    std::shared_ptr<UIColor> colorAt(size_t i) const;
    AxisDependency axisDependency = AxisDependencyLeft;
    bool highlightEnabled = true;
    bool drawValuesEnabled = true;
    bool visible = true;
    std::shared_ptr<UIFont> valueFont;
    std::shared_ptr<UIColor> valueTextColor;
    // Value texts; "#0.#" when none is set.
    std::shared_ptr<NSNumberFormatter> valueFormatter;
    std::string valueText(double value) const;

protected:
    // The low and high end an entry occupies on the value axis.
    virtual std::pair<double, double> entryExtent(const ChartDataEntry& entry) const;

private:
    void calcMinMax();

    std::string label_ = "DataSet";
    std::vector<std::shared_ptr<ChartDataEntry>> entries_;
    bool hasValues_ = false;
    double yMin_ = 0, yMax_ = 0;
    int64_t xMin_ = 0, xMax_ = 0;
};

class LineChartDataSet : public ChartDataSet {
    QV_OBJECT(LineChartDataSet)
public:
    LineChartDataSet();
    static std::shared_ptr<LineChartDataSet> initWithEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries,
                                                             std::string label);

    double lineWidth = 1;
    bool drawCirclesEnabled = true;
    double circleRadius = 4;
    std::vector<std::shared_ptr<UIColor>> circleColors;
    void setCircleColor(const std::shared_ptr<UIColor>& color) { circleColors = {color}; }
    std::shared_ptr<UIColor> circleColorAt(size_t i) const;
    bool drawCircleHoleEnabled = true;
    double circleHoleRadius = 2;
    std::shared_ptr<UIColor> circleHoleColor;
    // Smooth curves through the points instead of straight segments.
    bool drawCubicEnabled = false;
    double cubicIntensity = 0.2;
    // Fill from the line down to the axis in fillColor at fillAlpha.
    bool drawFilledEnabled = false;
    std::shared_ptr<UIColor> fillColor;
    double fillAlpha = 0.33;
};

class BarChartDataSet : public ChartDataSet {
    QV_OBJECT(BarChartDataSet)
public:
    BarChartDataSet();
    static std::shared_ptr<BarChartDataSet> initWithEntries(std::vector<std::shared_ptr<ChartDataEntry>> entries,
                                                            std::string label);

    // Share of each bar's slot left empty (half on either side), 0..1.
    double barSpace = 0.15;
    std::shared_ptr<UIColor> barShadowColor;
    // The most segments any entry stacks (1 for plain bars).
    size_t stackSize() const;

protected:
    std::pair<double, double> entryExtent(const ChartDataEntry& entry) const override;
};
