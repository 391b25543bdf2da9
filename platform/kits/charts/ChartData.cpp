#include "platform/kits/charts/ChartData.h"

#include <algorithm>

QV_REGISTER_CLASS(ChartData, NSObject)
QV_REGISTER_CLASS(LineChartData, ChartData)
QV_REGISTER_CLASS(BarChartData, ChartData)

std::shared_ptr<ChartData> ChartData::initWithXLabels(std::vector<std::string> xLabels, DataSets dataSets) {
    return make<ChartData>(std::move(xLabels), dataSets);
}

void ChartData::setXLabels(std::vector<std::string> labels) { xLabels_ = std::move(labels); }

std::shared_ptr<ChartDataSet> ChartData::dataSetAtIndex(size_t i) const {
    return i < dataSets_.size() ? dataSets_[i] : nullptr;
}

void ChartData::setDataSets(DataSets dataSets) {
    std::erase(dataSets, nullptr);
    dataSets_ = std::move(dataSets);
    notifyDataChanged();
}

void ChartData::notifyDataChanged() {
    entryCount_ = 0;
    range_[0] = range_[1] = Range{};
    bool anyEntry = false;
    for (const auto& set : dataSets_) {
        set->notifyDataSetChanged();
        if (set->entryCount() > 0) {
            xIndexMin_ = anyEntry ? std::min(xIndexMin_, set->xIndexMin()) : set->xIndexMin();
            xIndexMax_ = anyEntry ? std::max(xIndexMax_, set->xIndexMax()) : set->xIndexMax();
            anyEntry = true;
        }
        entryCount_ += set->entryCount();
        // Empty (hidden) sets and sets without finite values leave the range alone.
        if (!set->hasValues()) continue;
        Range& r = range_[set->axisDependency == AxisDependencyRight ? 1 : 0];
        r.min = r.has ? std::min(r.min, set->yMin()) : set->yMin();
        r.max = r.has ? std::max(r.max, set->yMax()) : set->yMax();
        r.has = true;
    }
    if (!anyEntry) xIndexMin_ = xIndexMax_ = 0;
}

void ChartData::setDrawValues(bool enabled) {
    for (const auto& set : dataSets_) set->drawValuesEnabled = enabled;
}

bool ChartData::isDrawValuesEnabled() const {
    return std::any_of(dataSets_.begin(), dataSets_.end(), [](const auto& s) { return s->drawValuesEnabled; });
}
