#include "charts/ChartsSeriesViewModel.h"

#include "charts/ChartBuildSupport.h"
#include "platform/net/NSURLError.h"

QV_REGISTER_CLASS(ChartsSeriesViewModel, BaseViewModel)

namespace {

template <class T, class Make>
const T& once(std::optional<T>& slot, Make&& make) {
    if (!slot) slot.emplace(make());
    return *slot;
}

const std::vector<std::string> kNoPoints;

}  // namespace

// Each array is derived on its first read after a reply is kept.
struct ChartsSeriesViewModel::Derived {
    const BaseViewModel::Rows* rows = nullptr;
    size_t rowCount = 0;
    SeriesPreparation::SeriesList series;
    std::optional<std::vector<std::string>> names, xAxis, yAxis;
    std::optional<std::vector<std::vector<std::string>>> xPoints, yPoints;
    std::optional<std::vector<SeriesPreparation::StackedSeries>> stacked;
    std::optional<StackedLines> stackedLines;
};

ChartsSeriesViewModel::Derived& ChartsSeriesViewModel::derived() {
    const auto& rows = dataArr();
    if (derived_ && derived_->rows == rows.get() && derived_->rowCount == rows->size()) return *derived_;
    derived_ = std::make_shared<Derived>();
    derived_->rows = rows.get();
    derived_->rowCount = rows->size();
    derived_->series.reserve(rows->size());
    for (const auto& row : *rows)
        if (auto s = std::dynamic_pointer_cast<ChartsDataChartSeriesModel>(row)) derived_->series.push_back(std::move(s));
    return *derived_;
}

const SeriesPreparation::SeriesList& ChartsSeriesViewModel::series() { return derived().series; }

int64_t ChartsSeriesViewModel::lineCount() { return int64_t(series().size()); }

const std::vector<std::string>& ChartsSeriesViewModel::nameArray() {
    auto& d = derived();
    return once(d.names, [&] { return SeriesPreparation::names(d.series); });
}

std::vector<std::string> ChartsSeriesViewModel::colorArray() { return SeriesPreparation::colors(series()); }

const std::vector<std::string>& ChartsSeriesViewModel::xPointArrayWithForLine(size_t line) {
    const auto& all = xPointArray();
    return line < all.size() ? all[line] : kNoPoints;
}

const std::vector<std::string>& ChartsSeriesViewModel::yPointArrayWithForLine(size_t line) {
    const auto& all = yPointArray();
    return line < all.size() ? all[line] : kNoPoints;
}

const std::vector<std::vector<std::string>>& ChartsSeriesViewModel::xPointArray() {
    auto& d = derived();
    return once(d.xPoints, [&] {
        std::vector<std::vector<std::string>> out;
        out.reserve(d.series.size());
        for (const auto& s : d.series) out.push_back(SeriesPreparation::xPoints(*s));
        return out;
    });
}

const std::vector<std::vector<std::string>>& ChartsSeriesViewModel::yPointArray() {
    auto& d = derived();
    return once(d.yPoints, [&] {
        std::vector<std::vector<std::string>> out;
        out.reserve(d.series.size());
        for (const auto& s : d.series) out.push_back(SeriesPreparation::yPoints(*s));
        return out;
    });
}

const std::vector<std::string>& ChartsSeriesViewModel::xAxisArray() {
    auto& d = derived();
    return once(d.xAxis, [&] { return SeriesPreparation::xAxis(d.series); });
}

const std::vector<std::string>& ChartsSeriesViewModel::yAxisArray() {
    auto& d = derived();
    return once(d.yAxis, [&] { return SeriesPreparation::yAxis(d.series); });
}

std::optional<std::string> ChartsSeriesViewModel::yMinPoint() {
    const auto& values = yAxisArray();
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::optional<std::string> ChartsSeriesViewModel::yMaxPoint() {
    const auto& values = yAxisArray();
    if (values.empty()) return std::nullopt;
    return values.back();
}

std::string ChartsSeriesViewModel::dateTimeFormat() {
    auto axis = modelForRowInXaxisModel();
    return axis ? ChartBuild::checkedDatePattern(axis->tickInterval) : std::string();
}

std::string ChartsSeriesViewModel::tickUnit() {
    auto axis = modelForRowInYaxisModel();
    return axis ? axis->tickUnit : std::string();
}

const std::vector<SeriesPreparation::StackedSeries>& ChartsSeriesViewModel::lineArray() {
    auto& d = derived();
    return once(d.stacked, [&] { return SeriesPreparation::stack(d.series, stackFill); });
}

const ChartsSeriesViewModel::StackedLines& ChartsSeriesViewModel::stackedLines() {
    const auto& stacked = lineArray();
    auto& d = derived();
    return once(d.stackedLines, [&] { return SeriesPreparation::stackedLines(stacked); });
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
    derived_.reset();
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
