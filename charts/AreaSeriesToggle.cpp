/*
 * Recovers each series' own values from the stacked totals once, at construction, and rebuilds
 * totals from them after every flip. Stacking runs upward from name index 0, so a flip leaves
 * lower indexes as they are and redoes its own index and those after it. start_ supplies labels
 * and point counts, shown_ decides which series may serve as a base, and current_ receives the
 * result.
 */
#include "charts/AreaSeriesToggle.h"

#include <unordered_map>

#include "charts/QuvarelToolCharts.h"
#include "charts/ChartBuildSupport.h"
#include "platform/kits/charts/ChartDataSet.h"

namespace {

// A data set's values by x index, read in single precision, indexed once so that
// a toggle does not search the set for every point; a missing entry counts as 0
// and of repeated x indexes the first entry counts.
class ValuesByX {
public:
    // A null set leaves the map empty, so at() yields 0 and the lowest series keeps its full
    // value.
    explicit ValuesByX(const ChartDataSet* set) {
        if (!set) return;
        values_.reserve(set->entryCount());
        for (const auto& entry : set->entries()) values_.try_emplace(entry->xIndex, static_cast<float>(entry->value));
    }
    float at(int64_t xIndex) const {
        auto it = values_.find(xIndex);
        return it == values_.end() ? 0.0f : it->second;
    }

private:
    std::unordered_map<int64_t, float> values_;
};

}  // namespace

AreaSeriesToggle::AreaSeriesToggle(DataSets dataSets)
    : start_(std::move(dataSets)), shown_(start_.size(), true), own_(start_.size()) {
    for (auto& set : start_) {
        // Null slots become empty sets because the methods below dereference them unchecked;
        // current_ is copied after this for the same reason.
        if (!set) set = LineChartDataSet::initWithEntries({}, "");
    }
    current_ = start_;
    // Own values: each series less the series it was stacked on.
    for (size_t i = 0; i < count(); ++i) {
        if (!hasPoints(i)) continue;
        auto base = ChartBuild::stackingBase(i, [this](size_t j) { return hasPoints(j); });
        const ValuesByX under(base ? start_[position(*base)].get() : nullptr);
        for (const auto& entry : start_[position(i)]->entries()) {
            // With totals 3 below and 5 here, the own value is 2; hiding the lower series later
            // redraws this one at 2.
            own_[i].push_back({entry->xIndex, static_cast<float>(entry->value) - under.at(entry->xIndex)});
        }
    }
}

bool AreaSeriesToggle::hasPoints(size_t nameIndex) const {
    return start_[position(nameIndex)]->entryCount() > 0;
}

bool AreaSeriesToggle::toggle(size_t nameIndex) {
    if (nameIndex >= count()) return false;
    shown_[nameIndex] = !shown_[nameIndex];
    restackFrom(nameIndex);
    return true;
}

void AreaSeriesToggle::restackFrom(size_t from) {
    // Ascending order matters: a base has a lower index, so its current_ set is already rebuilt
    // when it is read here.
    for (size_t i = from; i < count(); ++i) {
        const auto& first = start_[position(i)];
        if (!shown_[i]) {
            current_[position(i)] = LineChartDataSet::initWithEntries({}, first->label());
            continue;
        }
        if (!hasPoints(i)) {
            current_[position(i)] = first;
            continue;
        }
        auto base = ChartBuild::stackingBase(i, [this](size_t j) { return shown_[j] && hasPoints(j); });
        const ValuesByX under(base ? current_[position(*base)].get() : nullptr);
        std::vector<std::shared_ptr<ChartDataEntry>> entries;
        entries.reserve(own_[i].size());
        for (const auto& point : own_[i]) {
            float total = point.own + under.at(point.xIndex);
            entries.push_back(ChartDataEntry::initWithValue(total, point.xIndex));
        }
        auto set = LineChartDataSet::initWithEntries(std::move(entries), first->label());
        QuvarelTool_Charts::setDataStyleWithLineDataSet(set, int64_t(i), set->entryCount());
        current_[position(i)] = set;
    }
}
