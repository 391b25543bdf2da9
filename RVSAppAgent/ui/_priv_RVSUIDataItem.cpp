/*
 * Folds timing samples into running counts, sums, extremes and sums of squares, so that a scope
 * can be reported without keeping its samples. A list starts with its nine fixed rows in place;
 * logging then feeds a sample to a per-method row found by key and to the fixed rows that its
 * category and thread select. Lists can be merged afterwards, and a row renders itself as JSON.
 * Nothing here takes a lock, so callers must serialise access to a list's rows and components.
 */
#include "RVSAppAgent/ui/_priv_RVSUIDataItem.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

namespace rvs {
namespace {

struct RowName {
    const char* key;
    const char* word;  // the category word of component keys
};
// Indexed by category. Entry 0 is blank because row 0 takes the scope as its key.
constexpr std::array<RowName, kRVSUIDataRowCount> kUIDataRows{{
    {"", ""},
    {"MobileViewSummary/NULL/ViewLoading", "ViewLoading"},
    {"MobileViewSummary/NULL/ViewLayout", "ViewLayout"},
    {"MobileViewSummary/NULL/Storage", "Storage"},
    {"MobileViewSummary/NULL/Image", "Image"},
    {"MobileViewSummary/NULL/Json", "Json"},
    {"MobileViewSummary/NULL/Network", "Network"},
    {"MobileViewSummary/NULL/Background", "Background"},
    {"MobileViewSummary/NULL/Other", ""},
}};

// The key of fixed row `i` (1 to 8), made once and shared without a count.
RVSSharedText fixedRowKey(int32_t i) {
    // Never destroyed: the texts returned below have an empty owner, so they rely on these strings
    // outliving them.
    static const auto& keys = *new std::array<std::string, kRVSUIDataRowCount>([] {
        std::array<std::string, kRVSUIDataRowCount> made;
        for (size_t row = 0; row < made.size(); ++row) made[row] = kUIDataRows[row].key;
        return made;
    }());
    return RVSSharedText(std::shared_ptr<void>(), keys[static_cast<size_t>(i)]);
}

}  // namespace

std::shared_ptr<_priv_RVSUIDataItem> _priv_RVSUIDataItem::UIDataWithKey(const std::string& key) {
    auto row = std::make_shared<_priv_RVSUIDataItem>();
    row->key_name = key;
    return row;
}

void _priv_RVSUIDataItem::addWithData(const RVSUISample& sample) {
    // The first sample seeds the minimum; the initial 0 would otherwise beat every positive time.
    if (count == 0) time_exc_min = sample.exclusive;
    ++count;
    sum_time += sample.total;
    sum_time_exc += sample.exclusive;
    time_exc_min = std::min(time_exc_min, sample.exclusive);
    time_exc_max = std::max(time_exc_max, sample.exclusive);
    // With count and sum this gives the spread: 10 and 20 make 30 and 500, so the mean is 15 and
    // the variance 500/2 - 15*15 = 25.
    sum_time_exc_square += sample.exclusive * sample.exclusive;
}

void _priv_RVSUIDataItem::add(const _priv_RVSUIDataItem& other) {
    if (other.key_name != key_name) return;
    if (count == 0) time_exc_min = other.time_exc_min;
    count += other.count;
    sum_time += other.sum_time;
    sum_time_exc += other.sum_time_exc;
    sum_time_exc_square += other.sum_time_exc_square;
    // The count check keeps the 0 of an empty row from replacing a real minimum.
    if (other.count >= 1 && other.time_exc_min < time_exc_min) time_exc_min = other.time_exc_min;
    if (other.time_exc_max > time_exc_max) time_exc_max = other.time_exc_max;
}

void _priv_RVSUIDataItem::clear() {
    time_exc_min = time_exc_max = sum_time = sum_time_exc = sum_time_exc_square = count = 0;
}

void _priv_RVSUIDataItem::mergeWithData(const RVSUISample& sample) {
    // The count doesn't grow with further merges: {100, 40} then {50, 10} leave count 1, sum 150,
    // and 50 as exclusive sum, min and max, with 2500 as the square.
    if (count == 0) count = 1;
    sum_time += sample.total;
    sum_time_exc += sample.exclusive;
    time_exc_min = time_exc_max = sum_time_exc;
    sum_time_exc_square = sum_time_exc * sum_time_exc;
}

nlohmann::ordered_json _priv_RVSUIDataItem::renderWithScope(const std::optional<std::string>& scope) const {
    platform::Json name = platform::Json::object();
    if (scope) name["parent"] = *scope;
    name["name"] = key_name.str();
    // The numbers are told apart by position alone, max before min: a single sample {100, 40}
    // gives [1, 100, 40, 40, 40, 1600].
    return platform::Json::array({name, platform::Json::array({RVSLow32(count), static_cast<uint64_t>(sum_time),
                                                               static_cast<uint64_t>(sum_time_exc), RVSLow32(time_exc_max),
                                                               RVSLow32(time_exc_min),
                                                               static_cast<uint64_t>(sum_time_exc_square)})});
}

std::shared_ptr<_priv_RVSUIDataListOfScope> _priv_RVSUIDataListOfScope::DataListWithScope(const RVSSharedText& scope) {
    // Every traced screen phase makes a list: its nine rows share one allocation, which
    // lives while any of them is held.
    struct Rows {
        std::array<_priv_RVSUIDataItem, kRVSUIDataRowCount> items;
    };
    auto list = std::make_shared<_priv_RVSUIDataListOfScope>();
    list->time_start = platform::Clock::current().nowMs();
    auto rows = std::make_shared<Rows>();
    for (int32_t i = 0; i < kRVSUIDataRowCount; ++i) {
        _priv_RVSUIDataItem& row = rows->items[static_cast<size_t>(i)];
        row.key_name = i == 0 ? scope : fixedRowKey(i);
        // Points at one row but shares ownership of the whole block, so one held row keeps all
        // nine alive.
        list->rows_[i] = Row(rows, &row);
    }
    return list;
}

void _priv_RVSUIDataListOfScope::logData(const RVSUISample& sample, const std::string& className,
                                         const std::string& methodName, int32_t category, bool isBackGround) {
    // The range check also protects the array indexing below.
    if (isClosed || category < 0 || category >= kRVSUIDataRowCount) return;
    const std::string prefix = isBackGround ? "BgMethod" : "Method";
    // For class Foo and method bar, category 5 off the main thread gives "BgMethod Json/Foo/bar",
    // and category 8 on it gives "Method/Foo/bar".
    const std::string key = category == kRVSUIDataDispatchCategory
                                ? prefix + "/" + className + "/" + methodName
                                : prefix + " " + kUIDataRows[category].word + "/" + className + "/" + methodName;
    auto& component = components_[key];
    if (!component) component = _priv_RVSUIDataItem::UIDataWithKey(key);
    component->addWithData(sample);
    // A background sample of category 5 lands in rows 7 and 5, so adding up the fixed rows would
    // count it twice.
    if (isBackGround) rows_[kRVSUIDataBackgroundRow]->addWithData(sample);
    rows_[category]->addWithData(sample);
}

void _priv_RVSUIDataListOfScope::add(const _priv_RVSUIDataListOfScope& other) {
    // Merging a list into itself would double its figures.
    if (&other == this) return;
    for (int32_t i = 0; i < kRVSUIDataRowCount; ++i) rows_[i]->add(*other.rows_[i]);
    for (const auto& [key, row] : other.components_) {
        // Once a row is shared, a sample logged under its key in either list shows in both.
        auto& mine = components_[key];
        if (mine) mine->add(*row);
        else mine = row;
    }
}

void _priv_RVSUIDataListOfScope::clear() {
    // Fresh rows rather than an empty table: later samples still find the row of their category.
    for (auto& row : rows_) {
        // Replaced, not zeroed, so anyone still holding an old row keeps its figures.
        auto fresh = std::make_shared<_priv_RVSUIDataItem>();
        fresh->key_name = row->key_name;
        row = std::move(fresh);
    }
    components_.clear();
}

void _priv_RVSUIDataListOfScope::close() {
    isClosed = true;
    // logData doesn't update lastModiTime, so the finish time is 0 unless a caller has set it
    // before closing.
    time_finish = lastModiTime.load();
}

}  // namespace rvs
