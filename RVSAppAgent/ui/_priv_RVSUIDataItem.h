// The UI performance aggregates: per screen scope, one row for the window, eight rows by
// kind of work and one row per traced method, folded from {total, exclusive} samples.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "RVSAppAgent/ui/RVSSharedText.h"

namespace rvs {

// The low 32 bits of a 64-bit value, signed: how 64-bit times and sizes go into 32-bit
// payload fields (a failed memory reading, the largest int64, reads -1).
inline int32_t RVSLow32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// One call's duration and its duration less its traced children, in ms.
struct RVSUISample {
    int64_t total = 0;
    int64_t exclusive = 0;
};

inline constexpr int32_t kRVSUIDataRowCount = 9;
inline constexpr int32_t kRVSUIDataBackgroundRow = 7;
inline constexpr int32_t kRVSUIDataDispatchCategory = 8;

// One aggregate row. Written by one thread at a time (the closing upload thread, or
// under the log centre's lock).
class _priv_RVSUIDataItem {
public:
    static std::shared_ptr<_priv_RVSUIDataItem> UIDataWithKey(const std::string& key);

    void addWithData(const RVSUISample& sample);
    // Folds a row of the same key in; a row of another key changes nothing.
    void add(const _priv_RVSUIDataItem& other);
    // Every number back to 0; the key stays.
    void clear();
    // Adds to the sums of one counted call: min and max become the exclusive sum, the
    // square sum its square.
    void mergeWithData(const RVSUISample& sample);
    // [{"parent": scope, "name": key} or {"name": key}, [count, sum, sum exc, max, min,
    // sum of squares]]: count, max and min as the low 32 bits, signed; the sums as
    // unsigned 64-bit (a negative sum reads as its two's complement).
    nlohmann::ordered_json renderWithScope(const std::optional<std::string>& scope) const;

    // Shared: every screen phase makes nine rows, eight of them under fixed names.
    RVSSharedText key_name;
    int64_t time_exc_min = 0, time_exc_max = 0, sum_time = 0, sum_time_exc = 0, sum_time_exc_square = 0, count = 0;
};

// The aggregates of one scope.
class _priv_RVSUIDataListOfScope {
public:
    using Row = std::shared_ptr<_priv_RVSUIDataItem>;

    // time_start is now; rows 0 (keyed by the scope) to 8.
    static std::shared_ptr<_priv_RVSUIDataListOfScope> DataListWithScope(const RVSSharedText& scope);

    // One traced call: its component row ("Method ..." or "BgMethod ..."), row 7 when off
    // the main thread, and the row of its category. Nothing once closed or for a category
    // outside 0 to 8.
    void logData(const RVSUISample& sample, const std::string& className, const std::string& methodName,
                 int32_t category, bool isBackGround);
    // Merges another list of the same scope in: rows by index, components by key (a
    // component new here is shared, not copied). Times stay.
    void add(const _priv_RVSUIDataListOfScope& other);
    void close();
    // Empties every row (the nine fixed rows stay, with their keys) and drops the components.
    void clear();

    const std::array<Row, kRVSUIDataRowCount>& UIDataList() const { return rows_; }
    const std::map<std::string, Row>& componentDataList() const { return components_; }
    void setComponent(const std::string& key, Row row) { components_[key] = std::move(row); }

    std::atomic<int64_t> time_start{0}, time_finish{0}, lastModiTime{0};
    std::atomic<bool> isClosed{false};

private:
    std::array<Row, kRVSUIDataRowCount> rows_;
    std::map<std::string, Row> components_;
};

}  // namespace rvs
