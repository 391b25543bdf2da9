#include "charts/ChartsSeriesViewModel.h"

#include "platform/net/NSURLError.h"

QV_REGISTER_CLASS(ChartsSeriesViewModel, BaseViewModel)

SeriesPreparation::SeriesList ChartsSeriesViewModel::series() {
    SeriesPreparation::SeriesList out;
    out.reserve(dataArr()->size());
    for (const auto& row : *dataArr())
        if (auto s = std::dynamic_pointer_cast<ChartsDataChartSeriesModel>(row)) out.push_back(std::move(s));
    return out;
}

int64_t ChartsSeriesViewModel::lineCount() { return int64_t(series().size()); }
std::vector<std::string> ChartsSeriesViewModel::nameArray() { return SeriesPreparation::names(series()); }
std::vector<std::string> ChartsSeriesViewModel::colorArray() { return SeriesPreparation::colors(series()); }

std::vector<std::string> ChartsSeriesViewModel::xPointArrayWithForLine(size_t line) {
    auto s = modelForRowInSeriesModel(line);
    return s ? SeriesPreparation::xPoints(*s) : std::vector<std::string>{};
}

std::vector<std::string> ChartsSeriesViewModel::yPointArrayWithForLine(size_t line) {
    auto s = modelForRowInSeriesModel(line);
    return s ? SeriesPreparation::yPoints(*s) : std::vector<std::string>{};
}

std::vector<std::vector<std::string>> ChartsSeriesViewModel::xPointArray() {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : series()) out.push_back(SeriesPreparation::xPoints(*s));
    return out;
}

std::vector<std::vector<std::string>> ChartsSeriesViewModel::yPointArray() {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : series()) out.push_back(SeriesPreparation::yPoints(*s));
    return out;
}

std::vector<std::string> ChartsSeriesViewModel::xAxisArray() { return SeriesPreparation::xAxis(series()); }
std::vector<std::string> ChartsSeriesViewModel::yAxisArray() { return SeriesPreparation::yAxis(series()); }

std::optional<std::string> ChartsSeriesViewModel::yMinPoint() {
    auto values = yAxisArray();
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::optional<std::string> ChartsSeriesViewModel::yMaxPoint() {
    auto values = yAxisArray();
    if (values.empty()) return std::nullopt;
    return values.back();
}

std::string ChartsSeriesViewModel::dateTimeFormat() {
    auto axis = modelForRowInXaxisModel();
    return axis ? axis->tickInterval : std::string();
}

std::string ChartsSeriesViewModel::tickUnit() {
    auto axis = modelForRowInYaxisModel();
    return axis ? axis->tickUnit : std::string();
}

std::vector<SeriesPreparation::StackedSeries> ChartsSeriesViewModel::lineArray() {
    return SeriesPreparation::stack(series());
}

std::shared_ptr<ChartsDataChartSeriesModel> ChartsSeriesViewModel::modelForRowInSeriesModel(size_t line) {
    if (line >= dataArr()->size()) return nullptr;
    return std::dynamic_pointer_cast<ChartsDataChartSeriesModel>((*dataArr())[line]);
}

std::shared_ptr<ChartsDataChartSeriesDataModel> ChartsSeriesViewModel::modelForRowInSeriesDataModel(size_t point,
                                                                                                    size_t line) {
    auto s = modelForRowInSeriesModel(line);
    if (!s || point >= s->data.size()) return nullptr;
    return s->data[point];
}

std::shared_ptr<ChartsDataChartModel> ChartsSeriesViewModel::chart() const {
    return model && model->data ? model->data->chart : nullptr;
}

std::shared_ptr<ChartsDataChartXaxisModel> ChartsSeriesViewModel::modelForRowInXaxisModel() {
    auto c = chart();
    return c && !c->xAxis.empty() ? c->xAxis.front() : nullptr;
}

std::shared_ptr<ChartsDataChartYaxisModel> ChartsSeriesViewModel::modelForRowInYaxisModel() {
    auto c = chart();
    return c && !c->yAxis.empty() ? c->yAxis.front() : nullptr;
}

void ChartsSeriesViewModel::storeReply(const std::shared_ptr<ChartsModel>& reply) {
    model = reply;
    status = reply->status;
    dataArr()->clear();
    if (auto c = chart()) dataArr()->assign(c->series.begin(), c->series.end());
}

void ChartsSeriesViewModel::fetchChart(const Send& send, CompletionHandler done) {
    const auto tag = requestGeneration.next();
    std::weak_ptr<ChartsSeriesViewModel> weak = std::static_pointer_cast<ChartsSeriesViewModel>(self());
    setDataTask(send([weak, tag, done = std::move(done)](const std::shared_ptr<ChartsModel>& reply,
                                                         const std::optional<NSError>& error) {
        auto vm = weak.lock();
        if (!vm) return;
        std::optional<NSError> outcome = error;
        if (!outcome && !reply) outcome = platform::urlError(NSURLErrorCannotParseResponse);
        if (!outcome && vm->requestGeneration.isCurrent(tag)) {
            vm->storeReply(reply);
            auto c = vm->chart();
            vm->averageValue = SeriesPreparation::averageText(c ? c->aggregateValue : 0, !vm->dataArr()->empty());
        }
        if (done) done(outcome);
    }));
}
