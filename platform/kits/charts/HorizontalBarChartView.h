// A bar chart lying on its side: categories (the x labels) are rows down the
// vertical axis, row 0 at the top, and values run along the horizontal axis from
// zero. Several data sets stand side by side within a row, apart by the data's
// group space; a stacked entry draws its segments end to end.
#pragma once

#include "platform/kits/charts/ChartViewBase.h"

class BarChartDataSet;

class HorizontalBarChartView : public ChartViewBase {
    QV_OBJECT(HorizontalBarChartView)
public:
    HorizontalBarChartView();

    bool drawBarShadowEnabled = false;
    // Kept for the callers that set them: value labels and highlights are not drawn.
    bool drawValueAboveBarEnabled = true;
    bool highlightFullBarEnabled = true;

    // Row r's centre lies at xIndex r.
    CGPoint pixelForValue(double xIndex, double value, AxisDependency axis) const override;
    size_t rowCount() const { return rows_; }
    // The band (top, bottom) that data set k's bar takes in row r, in view coordinates.
    std::pair<double, double> barBand(size_t row, size_t dataSetIndex, double barSpace) const;

protected:
    void computeCategorySpan() override;
    UIEdgeInsets axisInsets() override;
    void drawChart(CGContextRef c) override;
    std::optional<Segment> valueLine(const ChartYAxis& axis, double value) const override;
    TextAnchor valueLabelAnchor(const ChartYAxis& axis, const Segment& line) const override;
    TextAnchor limitLabelAnchor(const ChartLimitLine& limit, const Segment& line) const override;

private:
    void drawDataSet(CGContextRef c, const BarChartDataSet& set, size_t index) const;
    void drawCategoryAxis(CGContextRef c, bool labels) const;
    double valueX(double value, AxisDependency axis) const;
    double groupSpace() const;

    size_t rows_ = 1;
};
