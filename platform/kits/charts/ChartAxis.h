// Chart axes: the category (x) axis whose labels come from the chart data, and the
// value axes with their range rule, ticks, number formatter and limit lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/charts/ChartDataSet.h"
#include "platform/runtime/NSObject.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"

class NSNumberFormatter;

// How a line is dashed: lengths drawn and blank in turn (empty: solid), from phase on.
struct ChartLineDash {
    std::vector<double> lengths;
    double phase = 0;
};

// The line and label look every axis shares.
class ChartAxisBase : public NSObject {
    QV_OBJECT(ChartAxisBase)
public:
    ChartAxisBase();

    bool enabled = true;
    bool drawLabelsEnabled = true;
    std::shared_ptr<UIFont> labelFont;
    std::shared_ptr<UIColor> labelTextColor;
    // Gap between the labels and the plot, across and along the axis.
    double xOffset = 5;
    double yOffset = 5;

    bool drawAxisLineEnabled = true;
    double axisLineWidth = 0.5;
    std::shared_ptr<UIColor> axisLineColor;
    ChartLineDash axisLineDash;

    bool drawGridLinesEnabled = true;
    double gridLineWidth = 0.5;
    std::shared_ptr<UIColor> gridColor;
    ChartLineDash gridLineDash;
};

enum XAxisLabelPosition {
    XAxisLabelPositionTop = 0,
    XAxisLabelPositionBottom = 1,
    XAxisLabelPositionBothSided = 2,
};

class ChartXAxis : public ChartAxisBase {
    QV_OBJECT(ChartXAxis)
public:
    XAxisLabelPosition labelPosition = XAxisLabelPositionTop;
    // Keeps the first and last labels inside the plot instead of centring them on their points.
    bool avoidFirstLastClippingEnabled = false;
    // Least room between two labels, in points; labels that would crowd closer are skipped.
    double spaceBetweenLabels = 8;

    // Set by the chart: the labels (the chart data's x labels) and how many are skipped between two drawn.
    std::vector<std::string> values;
    size_t labelsToSkip = 0;
};

enum ChartLimitLabelPosition {
    ChartLimitLabelPositionLeftTop = 0,
    ChartLimitLabelPositionLeftBottom = 1,
    ChartLimitLabelPositionRightTop = 2,
    ChartLimitLabelPositionRightBottom = 3,
};

// A line across the plot at a value of a value axis (a threshold).
class ChartLimitLine : public NSObject {
    QV_OBJECT(ChartLimitLine)
public:
    ChartLimitLine();
    static std::shared_ptr<ChartLimitLine> initWithLimit(double limit, std::string label = "");

    double limit = 0;
    double lineWidth = 2;
    std::shared_ptr<UIColor> lineColor;
    ChartLineDash lineDash;
    std::string label;
    ChartLimitLabelPosition labelPosition = ChartLimitLabelPositionRightTop;
    std::shared_ptr<UIFont> valueFont;
    std::shared_ptr<UIColor> valueTextColor;
};

class ChartYAxis : public ChartAxisBase {
    QV_OBJECT(ChartYAxis)
public:
    ChartYAxis();
    explicit ChartYAxis(AxisDependency dependency);

    AxisDependency axisDependency() const { return dependency_; }

    // --- range ---
    // A custom end replaces the automatic one until reset; non-finite values reset it.
    void setCustomAxisMin(double value);
    void setCustomAxisMax(double value);
    void resetCustomAxisMin() { customMin_.reset(); }
    void resetCustomAxisMax() { customMax_.reset(); }
    std::optional<double> customAxisMin() const { return customMin_; }
    std::optional<double> customAxisMax() const { return customMax_; }
    // The automatic range reaches zero when the data lie on one side of it.
    bool startAtZeroEnabled = true;
    // Extra room beyond the data, as shares of the data's span.
    double spaceTop = 0.1;
    double spaceBottom = 0.1;
    // Wanted number of labels, and the least step between two (0: any).
    int labelCount = 6;
    double granularity = 0;
    // Label texts; a formatter with as many decimals as the step needs when none is set.
    std::shared_ptr<NSNumberFormatter> valueFormatter;

    // --- limit lines ---
    void addLimitLine(const std::shared_ptr<ChartLimitLine>& line);
    void removeLimitLine(const std::shared_ptr<ChartLimitLine>& line);
    void removeAllLimitLines() { limitLines_.clear(); }
    const std::vector<std::shared_ptr<ChartLimitLine>>& limitLines() const { return limitLines_; }

    // --- computed by the chart ---
    // Sets the range from the data range (hasData false: no data on this axis) and the
    // custom ends, then the ticks. The range never collapses to a point.
    void computeAxis(bool hasData, double dataMin, double dataMax);
    double axisMinimum() const { return min_; }
    double axisMaximum() const { return max_; }
    double axisRange() const { return max_ - min_; }
    // Tick values inside the range, at a round step, ascending.
    const std::vector<double>& entries() const { return entries_; }
    std::vector<std::string> labelTexts() const;
    std::string formattedValue(double value) const;

private:
    void computeTicks();

    AxisDependency dependency_ = AxisDependencyLeft;
    std::optional<double> customMin_, customMax_;
    std::vector<std::shared_ptr<ChartLimitLine>> limitLines_;
    double min_ = 0, max_ = 1;
    std::vector<double> entries_;
    int decimals_ = 0;
};
