// A line chart over x indexes: each line data set drawn in list order (later over
// earlier), split where the line lacks an x index, optionally filled down to the axis.
// Values are placed inside the plot by the largest circle radius drawn, so that a point
// on the range's ends shows whole; x labels that would crowd a neighbour are left out.
#pragma once

#include <vector>

#include "platform/kits/charts/ChartViewBase.h"

class LineChartDataSet;

class LineChartView : public ChartViewBase {
    QV_OBJECT(LineChartView)
public:
    CGPoint pixelForValue(double xIndex, double value, AxisDependency axis) const override;

protected:
    void computeCategorySpan() override;
    UIEdgeInsets axisInsets() override;
    void drawChart(CGContextRef c) override;
    std::optional<Segment> valueLine(const ChartYAxis& axis, double value) const override;
    TextAnchor valueLabelAnchor(const ChartYAxis& axis, const Segment& line) const override;
    TextAnchor limitLabelAnchor(const ChartLimitLine& limit, const Segment& line) const override;
    bool doublesAxisLine(const Segment& line) const override;

private:
    // Runs of entries without a missing x index between them, each as drawn segments.
    std::vector<std::vector<std::vector<CGPoint>>> lineRuns(const LineChartDataSet& set) const;
    void drawDataSet(CGContextRef c, const LineChartDataSet& set) const;
    void drawCirclesAndValues(CGContextRef c, const LineChartDataSet& set) const;
    void drawXAxis(CGContextRef c, bool labels) const;
    void drawXLabels(bool bottom) const;
    double fillBaseY(const LineChartDataSet& set) const;
    // The plot less the room a circle on its edge needs.
    CGRect valueArea() const;

    double xMin_ = 0, xMax_ = 1;
    double markerInset_ = 0;
};
