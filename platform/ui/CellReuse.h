// What tables and collections share about cells: registered classes by reuse
// identifier, the pool of cells that scrolled off, and the cells shown by index path.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NSIndexPath.h"

namespace platform::ui {

template <class Cell>
class CellReuse {
public:
    void registerClass(Class cls, const std::string& identifier) { classes_[identifier] = cls; }
    // A pooled cell (prepared for reuse), else a new cell of the registered class
    // (nullptr when none is registered), else nullptr.
    std::shared_ptr<Cell> dequeue(const std::string& identifier) {
        auto& pool = pool_[identifier];
        if (!pool.empty()) {
            auto cell = pool.back();
            pool.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto it = classes_.find(identifier);
        return it == classes_.end() ? nullptr : std::dynamic_pointer_cast<Cell>(NSObject::newInstance(it->second));
    }
    // Takes a cell off screen into its pool. A pool keeps no more spares than
    // the cells shown (at least kMinSpares): the rest are let go, so that
    // measuring rows or scrolling a long list leaves only a few cells alive.
    void recycle(const std::shared_ptr<Cell>& cell) {
        cell->removeFromSuperview();
        if (cell->reuseIdentifier().empty()) return;
        auto& pool = pool_[cell->reuseIdentifier()];
        if (pool.size() < std::max(kMinSpares, shown.size())) pool.push_back(cell);
    }
    size_t pooledCount() const {
        size_t n = 0;
        for (const auto& [identifier, pool] : pool_) n += pool.size();
        return n;
    }
    bool isShown(const std::shared_ptr<Cell>& cell) const {
        for (const auto& [key, c] : shown) {
            if (c == cell) return true;
        }
        return false;
    }
    static constexpr size_t kMinSpares = 4;

    std::map<IndexKey, std::shared_ptr<Cell>> shown;
    std::shared_ptr<Cell> shownAt(const std::shared_ptr<NSIndexPath>& path) const {
        if (!path) return nullptr;
        auto it = shown.find(keyOf(*path));
        return it == shown.end() ? nullptr : it->second;
    }
    std::vector<std::shared_ptr<Cell>> shownCells() const {
        std::vector<std::shared_ptr<Cell>> out;
        for (const auto& [key, cell] : shown) out.push_back(cell);
        return out;
    }
    std::vector<std::shared_ptr<NSIndexPath>> shownPaths() const {
        std::vector<std::shared_ptr<NSIndexPath>> out;
        for (const auto& [key, cell] : shown) out.push_back(pathOf(key));
        return out;
    }
    std::shared_ptr<NSIndexPath> pathOfShown(const std::shared_ptr<Cell>& cell) const {
        for (const auto& [key, c] : shown) {
            if (c == cell) return pathOf(key);
        }
        return nullptr;
    }

private:
    std::map<std::string, Class> classes_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> pool_;
};

}  // namespace platform::ui
