// The shared part of the chart view models: one chart's last reply and the
// arrays the chart builders take, derived from it once per kept reply (the
// pages read them at every cell build). A reference handed out stays valid
// until the next reply is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "charts/ChartsNetManager.h"
#include "charts/SeriesPreparation.h"
#include "charts/StackedLines.h"

class ChartsSeriesViewModel : public BaseViewModel {
    QV_OBJECT(ChartsSeriesViewModel)
public:
    // The last reply (nullptr before the first) and its status (0 before the first);
    // a transport error leaves both, the series and the average as they were.
    std::shared_ptr<ChartsModel> model;
    int64_t status = 0;
    // The aggregate for the section header; nullopt before the first reply.
    std::optional<std::string> averageValue;

    // The series of the last reply, in the reply's order (the rows of dataArr).
    const SeriesPreparation::SeriesList& series();
    int64_t lineCount();
    // The reply's last series first.
    const std::vector<std::string>& nameArray();
    // The reply's order.
    virtual std::vector<std::string> colorArray();
    // One series' times and value texts; empty past the series list.
    const std::vector<std::string>& xPointArrayWithForLine(size_t line);
    const std::vector<std::string>& yPointArrayWithForLine(size_t line);
    // The above for every series, in the reply's order.
    const std::vector<std::vector<std::string>>& xPointArray();
    const std::vector<std::vector<std::string>>& yPointArray();
    const std::vector<std::string>& xAxisArray();
    const std::vector<std::string>& yAxisArray();
    // The smallest and largest value texts as received; nullopt without points.
    std::optional<std::string> yMinPoint();
    std::optional<std::string> yMaxPoint();
    // The first x axis's label pattern (through ChartBuild::checkedDatePattern) and
    // the first y axis's unit ("" when absent).
    std::string dateTimeFormat();
    std::string tickUnit();
    // The stacked-area arrays, by name index (see SeriesPreparation::stack), and
    // the same in the form the area builders take.
    using StackedLines = decltype(SeriesPreparation::stackedLines({}));
    const std::vector<SeriesPreparation::StackedSeries>& lineArray();
    const StackedLines& stackedLines();

    // Lookups; nullptr past a list.
    std::shared_ptr<ChartsDataChartSeriesModel> modelForRowInSeriesModel(size_t line);
    std::shared_ptr<ChartsDataChartSeriesDataModel> modelForRowInSeriesDataModel(size_t point, size_t line);
    std::shared_ptr<ChartsDataChartXaxisModel> modelForRowInXaxisModel();
    std::shared_ptr<ChartsDataChartYaxisModel> modelForRowInYaxisModel();

protected:
    using Send = std::function<BaseNetManager::DataTask(ChartsNetManager::ChartsCompletion)>;
    // Starts the request, keeps its task, and on its reply stores it (only the
    // newest request's reply is kept) and computes the average; the completion
    // always runs with the transport error or none. A reply that maps to no
    // chart model keeps the previous state and completes with an error.
    void fetchChart(const Send& send, CompletionHandler done);
    // Keeps a reply: its model, status and series.
    void storeReply(const std::shared_ptr<ChartsModel>& reply);

    // What a band without a base takes where it has no point.
    SeriesPreparation::FillWithoutBase stackFill = SeriesPreparation::FillWithoutBase::Zero;

private:
    std::shared_ptr<ChartsDataChartModel> chart() const;
    struct Derived;
    // The arrays of the rows they were derived from; derived again when another
    // reply is kept or the rows were replaced.
    Derived& derived();
    std::shared_ptr<Derived> derived_;
};
