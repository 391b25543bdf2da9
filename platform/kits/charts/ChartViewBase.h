// The common part of the chart views: data, texts, axes, interaction switches,
// the zoomable plot area and the drawing frame (no-data text, legend, description).
// Highlighting is not drawn: its switches are kept for the callers that set them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/charts/ChartAxis.h"
#include "platform/kits/charts/ChartData.h"
#include "platform/kits/charts/ChartViewPortHandler.h"
#include "platform/ui/UIView.h"

class UIFont;

class ChartViewBase : public UIView {
    QV_OBJECT(ChartViewBase)
public:
    ChartViewBase();

    // --- data ---
    std::shared_ptr<ChartData> data() const { return data_; }
    // nullptr shows the no-data text.
    void setData(const std::shared_ptr<ChartData>& data);
    // Recomputes the data's ranges, the axes and the plot area, and redraws.
    void notifyDataSetChanged();
    // True when there is data with x labels or entries to draw.
    bool hasDrawableData() const;

    // --- texts ---
    std::string noDataText = "No chart data available.";
    std::shared_ptr<UIFont> noDataFont;
    std::shared_ptr<UIColor> noDataTextColor;
    // The no-data text while the chart draws it, else "": the message "shownText", through
    // which the test driver reads texts that views draw themselves.
    std::string shownText() const;
    std::string descriptionText;
    std::shared_ptr<UIFont> descriptionFont;
    std::shared_ptr<UIColor> descriptionTextColor;
    std::weak_ptr<NSObject> delegate;

    // --- switches ---
    bool dragEnabled = true;
    bool scaleXEnabled = true;
    bool scaleYEnabled = true;
    bool doubleTapToZoomEnabled = true;
    bool pinchZoomEnabled = false;
    bool highlightPerTapEnabled = true;
    bool highlightPerDragEnabled = true;
    bool drawGridBackgroundEnabled = true;
    std::shared_ptr<UIColor> gridBackgroundColor;
    // A row of swatches with the data-set labels under the plot.
    bool legendEnabled = true;
    std::shared_ptr<UIFont> legendFont;
    std::shared_ptr<UIColor> legendTextColor;
    // Least room around the plot.
    double minOffset = 10;

    // --- axes ---
    const std::shared_ptr<ChartXAxis>& xAxis() const { return xAxis_; }
    const std::shared_ptr<ChartYAxis>& leftAxis() const { return leftAxis_; }
    const std::shared_ptr<ChartYAxis>& rightAxis() const { return rightAxis_; }
    const std::shared_ptr<ChartYAxis>& axis(AxisDependency dependency) const {
        return dependency == AxisDependencyRight ? rightAxis_ : leftAxis_;
    }

    // --- zoom and pan ---
    // Back to the whole chart.
    void fitScreen();
    // Multiplies the zoom by the factors about the view point (x, y); a factor of 0 gives the least zoom.
    void zoom(double scaleX, double scaleY, double x, double y);
    // The gestures, each honouring its switches; false when nothing changed.
    bool dragBy(double dx, double dy);
    bool doubleTapAt(CGPoint point);
    // Pinch zoom on scales both axes alike (by the mean factor), off each by its own.
    bool pinchBy(double factorX, double factorY, CGPoint center);
    const ChartViewPortHandler& viewPortHandler() const { return viewPort_; }
    double scaleX() const { return viewPort_.scaleX(); }
    double scaleY() const { return viewPort_.scaleY(); }
    CGRect contentRect() const { return viewPort_.contentRect(); }

    // The view point of an x index (a row for bars) and a value on a value axis, at the current zoom.
    virtual CGPoint pixelForValue(double xIndex, double value, AxisDependency axis) const = 0;

    void setFrame(CGRect frame) override;
    std::string dumpDetails() override;

protected:
    void drawRect(CGRect rect) override;
    // Category span and axis ranges from the data, then the plot area.
    void prepareChart();
    // Sets the category span from the data (after the axes' ranges are known).
    virtual void computeCategorySpan() = 0;
    // The room the axis labels need on each side, before minOffset and the legend.
    virtual UIEdgeInsets axisInsets() = 0;
    // Everything inside and around the plot (called only with data).
    virtual void drawChart(CGContextRef c) = 0;

    struct Segment {
        CGPoint from, to;
    };
    struct TextAnchor {
        CGPoint point;
        double alignX, alignY;  // as in platform::charts::drawText
    };
    // The line across the plot at a value of the axis; nullopt when it lies outside the visible plot.
    virtual std::optional<Segment> valueLine(const ChartYAxis& axis, double value) const = 0;
    // Where the tick label of a value line and the label of a limit line sit.
    virtual TextAnchor valueLabelAnchor(const ChartYAxis& axis, const Segment& line) const = 0;
    virtual TextAnchor limitLabelAnchor(const ChartLimitLine& limit, const Segment& line) const = 0;
    // True for a grid line so close to a drawn axis line that it would double it.
    virtual bool doublesAxisLine(const Segment&) const { return false; }
    // Value-axis grid lines, limit lines and tick labels of the enabled value axes.
    void drawValueGrid(CGContextRef c) const;
    void drawLimitLines(CGContextRef c) const;
    void drawValueLabels() const;

    // Stroke of one axis line or grid line in the axis's look.
    static void strokeAxisLine(CGContextRef c, const ChartAxisBase& axis, CGPoint from, CGPoint to);
    static void strokeGridLine(CGContextRef c, const ChartAxisBase& axis, CGPoint from, CGPoint to);
    // Clips to the plot for the scope of `draw`.
    void withPlotClip(CGContextRef c, const std::function<void()>& draw) const;
    // The value axes that draw: enabled ones.
    std::vector<std::shared_ptr<ChartYAxis>> enabledValueAxes() const;

    ChartViewPortHandler viewPort_;

private:
    double legendHeight() const;
    void drawLegend(CGContextRef c) const;
    void drawNoData() const;
    void drawDescription() const;

    std::shared_ptr<ChartData> data_;
    std::shared_ptr<ChartXAxis> xAxis_;
    std::shared_ptr<ChartYAxis> leftAxis_;
    std::shared_ptr<ChartYAxis> rightAxis_;
};
