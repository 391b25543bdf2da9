// Index paths of tables and collections: a section and a row (or item).
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/NSObject.h"

class NSIndexPath : public NSObject {
    QV_OBJECT(NSIndexPath)
public:
    NSIndexPath() = default;
    NSIndexPath(int64_t section, int64_t row) : section_(section), row_(row) {}
    static std::shared_ptr<NSIndexPath> indexPathForRow(int64_t row, int64_t section) {
        return std::make_shared<NSIndexPath>(section, row);
    }
    static std::shared_ptr<NSIndexPath> indexPathForItem(int64_t item, int64_t section) {
        return std::make_shared<NSIndexPath>(section, item);
    }
    int64_t section() const { return section_; }
    int64_t row() const { return row_; }
    int64_t item() const { return row_; }
    bool operator==(const NSIndexPath& o) const { return section_ == o.section_ && row_ == o.row_; }
    bool operator<(const NSIndexPath& o) const {
        return section_ != o.section_ ? section_ < o.section_ : row_ < o.row_;
    }

protected:
    bool isEqualImpl(const std::shared_ptr<NSObject>& other);
    uint64_t hashImpl() { return static_cast<uint64_t>(section_) * 1000003u + static_cast<uint64_t>(row_); }
    std::string descriptionImpl();
    int64_t sectionImpl() { return section_; }
    int64_t rowImpl() { return row_; }

private:
    int64_t section_ = 0;
    int64_t row_ = 0;
};

namespace platform::ui {
// An index path as a plain value, for keys and lists.
struct IndexKey {
    int64_t section = 0;
    int64_t row = 0;
    auto operator<=>(const IndexKey&) const = default;
};
inline IndexKey keyOf(const NSIndexPath& p) { return {p.section(), p.row()}; }
inline std::shared_ptr<NSIndexPath> pathOf(IndexKey k) { return NSIndexPath::indexPathForRow(k.row, k.section); }
// Same section and row, or both absent.
bool samePath(const std::shared_ptr<NSIndexPath>& a, const std::shared_ptr<NSIndexPath>& b);
}  // namespace platform::ui
