// One network chart of a task for the trend, region, operator and intelligence
// screens: it fetches the chart and offers what the line and bar builders take
// (series labels, per-series x and y texts, the common axes, the y range, the
// unit label and the date pattern of the time labels).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "charts/ChartBuildSupport.h"
#include "netmon/QVNWChartSeries.h"
#include "netmon/QVNWChartsNetManager.h"

class QVNWChartsIndicatorViewModel : public BaseViewModel {
    QV_OBJECT(QVNWChartsIndicatorViewModel)
public:
    using Arg = QVNWChartsNetManager::Arg;
    static constexpr uint64_t kNoChartsType = std::numeric_limits<uint64_t>::max();

    // The fetches pass their values to the QVNWChartsNetManager operation of the
    // same shape and keep its task. Every reply without a transport error sets
    // `status`; 200 and 300 replace the kept reply and everything derived from
    // it, other statuses keep them. Only the newest fetch's reply is applied; a
    // superseded one completes as cancelled. The completion runs once, with the
    // transport error or none.
    void getDataFromNetWithChartsType(uint64_t type, const Arg& taskId, const Arg& basedOn, const Arg& timeFrom,
                                      CompletionHandler handler);
    void getDataFromNetWithPingChartsType(uint64_t type, const Arg& taskId, const Arg& timeFrom,
                                          CompletionHandler handler);
    // Sets inteChartsType first.
    void getInteDataFromNetWithChartsType(uint64_t type, const Arg& taskId, const Arg& timeFrom,
                                          CompletionHandler handler);
    // Sets affairInteChartsType first.
    void getAffairInteDataFromNetWithAffairChartsType(uint64_t type, const Arg& taskId, const Arg& pageSeq,
                                                      const Arg& timeFrom, CompletionHandler handler);
    void getAffairDataFromNetWithAffairChartsType(uint64_t type, const Arg& taskId, const Arg& pageSeq,
                                                  const Arg& basedOn, const Arg& timeFrom, CompletionHandler handler);

    // What the fetches do with a reply: sets `status` and keeps a 200 or 300 reply.
    void applyReply(const std::shared_ptr<BaseModel>& reply);

    // The kept reply (QVNWChartsModel; QVNWErrorChartsModel after intelligence type 3);
    // nullptr before the first.
    std::shared_ptr<BaseModel> model;
    uint64_t inteChartsType = kNoChartsType;
    uint64_t affairInteChartsType = kNoChartsType;
    int64_t status = 0;

    int64_t lineCount() const { return series_.lineCount(); }
    // Last series first: each series' baseName after an intelligence chart over
    // time (inteChartsType 0, 1, 2, 4, 5 or affairInteChartsType 0, 1, 2), else its name.
    const std::vector<std::string>& nameArray() const;
    // Per series the x and y texts of its points; a point whose y is absent or
    // "null" is in neither.
    const std::vector<std::vector<std::string>>& xPointArray() const { return series_.xPoints(); }
    const std::vector<std::vector<std::string>>& yPointArray() const { return series_.yPoints(); }
    const std::vector<std::string>& xAxisArray() const { return series_.xAxis(); }
    const std::vector<std::string>& yAxisArray() const { return series_.yAxis(); }
    // The first and last of yAxisArray; nullopt without points.
    std::optional<std::string> yMinPoint() const;
    std::optional<std::string> yMaxPoint() const;
    // The first x axis's tickInterval through ChartBuild::checkedDatePattern;
    // "MM-dd HH:mm" without one.
    const std::string& dateTimeFormat() const { return dateTimeFormat_; }
    // "(unit)" of the first y axis; "" without one.
    std::string tickUnit() const { return series_.tickUnit(); }

    // Lookups of the kept reply; nullptr outside its lists.
    std::shared_ptr<QVNWChartsDataChartSeriesModel> modelForRowInSeriesModel(int64_t line) const;
    std::shared_ptr<QVNWChartsDataChartSeriesDataModel> modelForRowInSeriesDataModel(int64_t point,
                                                                                     int64_t line) const;
    std::shared_ptr<QVNWChartsDataChartXaxisModel> modelForRowInXaxisModel() const;
    std::shared_ptr<QVNWChartsDataChartYaxisModel> modelForRowInYaxisModel() const;
    // One series' texts; empty outside the series.
    const std::vector<std::string>& xPointArrayWithForLine(int64_t line) const { return series_.xPointsOf(line); }
    const std::vector<std::string>& yPointArrayWithForLine(int64_t line) const { return series_.yPointsOf(line); }

private:
    template <class M, class Start>
    void fetch(Start&& start, CompletionHandler handler);
    bool showsBaseNames() const;
    void logSortedValues() const;

    QVNWChartSeries series_;
    std::string dateTimeFormat_ = ChartBuild::kDefaultDatePattern;
};
