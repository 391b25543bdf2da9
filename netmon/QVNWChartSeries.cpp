#include "netmon/QVNWChartSeries.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "charts/ChartBuildSupport.h"

namespace {

const std::vector<std::string> kNoTexts;

// The texts of all lists once each, first occurrence kept, stably by leading number.
std::vector<std::string> distinctByValue(const std::vector<std::vector<std::string>>& lists) {
    std::unordered_set<std::string_view> seen;
    std::vector<std::pair<double, const std::string*>> keyed;
    for (const auto& list : lists) {
        for (const auto& text : list) {
            if (seen.insert(text).second) keyed.emplace_back(ChartBuild::doubleValue(text), &text);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (const auto& entry : keyed) out.push_back(*entry.second);
    return out;
}

template <class T>
std::shared_ptr<T> at(const std::vector<std::shared_ptr<T>>& list, int64_t index) {
    if (index < 0 || size_t(index) >= list.size()) return nullptr;
    return list[size_t(index)];
}

}  // namespace

QVNWChartReply QVNWChartReply::of(const BaseModel* reply) {
    QVNWChartReply out;
    if (const auto* chart = dynamic_cast<const QVNWChartsModel*>(reply)) {
        out.status = chart->status;
        if (chart->data) out.chart = chart->data->chart;
    } else if (const auto* errors = dynamic_cast<const QVNWErrorChartsModel*>(reply)) {
        out.status = errors->status;
        if (errors->data) {
            out.chart = errors->data->chart;
            out.errorTypes = errors->data->index;
        }
    }
    return out;
}

QVNWChartSeries::QVNWChartSeries(std::shared_ptr<QVNWChartsDataChartModel> chart, AbsentY absentY)
    : chart_(std::move(chart)) {
    if (!chart_) return;
    for (const auto& s : chart_->series) {
        if (s) series_.push_back(s);
    }
    x_.reserve(series_.size());
    y_.reserve(series_.size());
    for (auto it = series_.rbegin(); it != series_.rend(); ++it) {
        names_.push_back((*it)->name.value_or(""));
        baseNames_.push_back((*it)->baseName.value_or(""));
    }
    for (const auto& s : series_) {
        auto& xs = x_.emplace_back();
        auto& ys = y_.emplace_back();
        xs.reserve(s->data.size());
        ys.reserve(s->data.size());
        for (const auto& point : s->data) {
            if (!point || point->y == "null") continue;
            if (!point->y && absentY == AbsentY::Skip) continue;
            xs.push_back(point->x.value_or(""));
            ys.push_back(point->y.value_or(""));
        }
    }
    xAxis_ = distinctByValue(x_);
    yAxis_ = distinctByValue(y_);
}

const std::vector<std::string>& QVNWChartSeries::xPointsOf(int64_t line) const {
    return line >= 0 && size_t(line) < x_.size() ? x_[size_t(line)] : kNoTexts;
}

const std::vector<std::string>& QVNWChartSeries::yPointsOf(int64_t line) const {
    return line >= 0 && size_t(line) < y_.size() ? y_[size_t(line)] : kNoTexts;
}

std::shared_ptr<QVNWChartsDataChartSeriesModel> QVNWChartSeries::seriesAt(int64_t line) const {
    return at(series_, line);
}

std::shared_ptr<QVNWChartsDataChartSeriesDataModel> QVNWChartSeries::pointAt(int64_t point, int64_t line) const {
    auto s = seriesAt(line);
    return s ? at(s->data, point) : nullptr;
}

std::shared_ptr<QVNWChartsDataChartXaxisModel> QVNWChartSeries::firstXAxis() const {
    return chart_ ? at(chart_->xAxis, 0) : nullptr;
}

std::shared_ptr<QVNWChartsDataChartYaxisModel> QVNWChartSeries::firstYAxis() const {
    return chart_ ? at(chart_->yAxis, 0) : nullptr;
}

std::string QVNWChartSeries::tickUnit() const {
    auto axis = firstYAxis();
    if (!axis || !axis->tickUnit) return "";
    return "(" + *axis->tickUnit + ")";
}
