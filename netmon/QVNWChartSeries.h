// The values the chart builders take from one kept network chart reply: per
// series its points as texts, the labels last series first, the distinct x and
// y texts in numeric order and the axis texts. Derived once when the reply is
// kept; the two network chart view models read them from here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseModel.h"
#include "netmon/QVNWChartsModels.h"

// What a reply holds for the view models: its status (0 for none), its chart
// and the error types (empty for a reply that has none). Either reply class.
struct QVNWChartReply {
    int64_t status = 0;
    std::shared_ptr<QVNWChartsDataChartModel> chart;
    std::vector<std::shared_ptr<QVNWErrorsChartsDataSummaryModel>> errorTypes;

    static QVNWChartReply of(const BaseModel* reply);
    // 200 and 300 (no permission, no data) are kept; the rest only tell the status.
    bool kept() const { return status == 200 || status == 300; }
};

class QVNWChartSeries {
public:
    // A point whose y is the text "null" is always left out; one without y is
    // left out (Skip) or kept with the text "" (KeepEmpty).
    enum class AbsentY { Skip, KeepEmpty };
    QVNWChartSeries() = default;
    QVNWChartSeries(std::shared_ptr<QVNWChartsDataChartModel> chart, AbsentY absentY);

    const std::vector<std::shared_ptr<QVNWChartsDataChartSeriesModel>>& series() const { return series_; }
    int64_t lineCount() const { return int64_t(series_.size()); }
    // Labels, last series first; a series without one gives "".
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& baseNames() const { return baseNames_; }
    const std::vector<std::vector<std::string>>& xPoints() const { return x_; }
    const std::vector<std::vector<std::string>>& yPoints() const { return y_; }
    // One series' lists; empty outside the series.
    const std::vector<std::string>& xPointsOf(int64_t line) const;
    const std::vector<std::string>& yPointsOf(int64_t line) const;
    // Every x (y) text once, first occurrence kept, stably ordered by its leading
    // decimal number (0 without one).
    const std::vector<std::string>& xAxis() const { return xAxis_; }
    const std::vector<std::string>& yAxis() const { return yAxis_; }

    // Lookups; nullptr outside the lists.
    std::shared_ptr<QVNWChartsDataChartSeriesModel> seriesAt(int64_t line) const;
    std::shared_ptr<QVNWChartsDataChartSeriesDataModel> pointAt(int64_t point, int64_t line) const;
    std::shared_ptr<QVNWChartsDataChartXaxisModel> firstXAxis() const;
    std::shared_ptr<QVNWChartsDataChartYaxisModel> firstYAxis() const;
    // "(unit)" of the first y axis; "" without a unit.
    std::string tickUnit() const;

private:
    std::shared_ptr<QVNWChartsDataChartModel> chart_;
    std::vector<std::shared_ptr<QVNWChartsDataChartSeriesModel>> series_;
    std::vector<std::string> names_, baseNames_;
    std::vector<std::vector<std::string>> x_, y_;
    std::vector<std::string> xAxis_, yAxis_;
};
