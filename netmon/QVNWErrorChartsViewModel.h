// The error-type chart of a task or of one transaction page for the
// intelligence tab: the top error types with their shares for the section
// header, and the series that the stacked-bar builder draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "netmon/QVNWChartSeries.h"
#include "netmon/QVNWChartsNetManager.h"

class QVNWErrorChartsViewModel : public BaseViewModel {
    QV_OBJECT(QVNWErrorChartsViewModel)
public:
    using Arg = QVNWChartsNetManager::Arg;

    // Callers pass chart type 3, the error types. Reply handling as in
    // QVNWChartsIndicatorViewModel: every reply without a transport error sets
    // `status`; 200 and 300 replace the error types and the series together;
    // only the newest fetch's reply is applied.
    void getInteDataFromNetWithChartsType(uint64_t type, const Arg& taskId, const Arg& timeFrom,
                                          CompletionHandler handler);
    void getAffairInteDataFromNetWithAffairChartsType(uint64_t type, const Arg& taskId, const Arg& pageSeq,
                                                      const Arg& timeFrom, CompletionHandler handler);
    // What the fetches do with a reply. A chart reply without error types is
    // kept with none.
    void applyReply(const std::shared_ptr<BaseModel>& reply);

    // The kept reply; nullptr before the first.
    std::shared_ptr<BaseModel> model;
    int64_t status = 0;
    // The kept reply's error types in the service's order.
    const std::vector<std::shared_ptr<QVNWErrorsChartsDataSummaryModel>>& errorArr() const { return errorArr_; }
    int64_t errorTypeNumber() const { return int64_t(errorArr_.size()); }
    // "" outside the error types; else the entry's name (nullopt when it has none).
    std::optional<std::string> summaryErrorNameWithNumber(int64_t number) const;
    // "" outside the error types; "N/A" for an entry without a share; else the share and "%" ("35.71%").
    std::string summaryErrorOccupyWithNumber(int64_t number) const;

    int64_t lineCount() const { return series_.lineCount(); }
    // Each series' name (never its baseName), last series first.
    const std::vector<std::string>& nameArray() const { return series_.names(); }
    // Per series the x and y texts; a point whose y is "null" is in neither, one
    // without y is in both with the y text "" (which the bar builders read as 0).
    const std::vector<std::vector<std::string>>& xPointArray() const { return series_.xPoints(); }
    const std::vector<std::vector<std::string>>& yPointArray() const { return series_.yPoints(); }
    std::string tickUnit() const { return series_.tickUnit(); }

    std::shared_ptr<QVNWChartsDataChartSeriesModel> modelForRowInSeriesModel(int64_t line) const {
        return series_.seriesAt(line);
    }
    std::shared_ptr<QVNWChartsDataChartSeriesDataModel> modelForRowInSeriesDataModel(int64_t point,
                                                                                     int64_t line) const {
        return series_.pointAt(point, line);
    }
    std::shared_ptr<QVNWChartsDataChartYaxisModel> modelForRowInYaxisModel() const { return series_.firstYAxis(); }
    const std::vector<std::string>& xPointArrayWithForLine(int64_t line) const { return series_.xPointsOf(line); }
    const std::vector<std::string>& yPointArrayWithForLine(int64_t line) const { return series_.yPointsOf(line); }

private:
    std::shared_ptr<QVNWErrorsChartsDataSummaryModel> errorAt(int64_t number) const;

    std::vector<std::shared_ptr<QVNWErrorsChartsDataSummaryModel>> errorArr_;
    QVNWChartSeries series_;
};
