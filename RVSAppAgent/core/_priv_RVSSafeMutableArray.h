// _priv_RVSSafeMutableArray: a mutable array whose every operation holds its
// own _priv_RVS_Lock (shared for reads, exclusive for changes) for that call only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "RVSAppAgent/core/RVSElement.h"
#include "RVSAppAgent/core/_priv_RVS_Lock.h"

namespace rvs {

// The largest signed 64-bit value, held unsigned, lies above any index the array can hold, so it
// cannot be mistaken for a position.
inline constexpr uint64_t RVSNotFound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Elements live in one vector behind a lock made with the object. Since the lock covers a single
// call, a count read earlier may be stale by the next call: an index taken from it can get nil
// from objectAtIndex or raise from the subscript form. Steps that must be seen as one need lock()
// held around work on mutableArray().
template <class T = std::shared_ptr<NSObject>>
class _priv_RVSSafeMutableArray : public NSObject {
public:
    using Element = Nullable<T>;
    // Negative, zero or positive, as the first element sorts before, with or after the second.
    using Comparator = std::function<int(const T&, const T&)>;

    // Capacity only reserves room; the count starts at 0.
    explicit _priv_RVSSafeMutableArray(size_t capacity = 0) { items_.reserve(capacity); }
    static std::shared_ptr<_priv_RVSSafeMutableArray> array() { return arrayWithCapacity(0); }
    static std::shared_ptr<_priv_RVSSafeMutableArray> arrayWithCapacity(size_t capacity) {
        return std::make_shared<_priv_RVSSafeMutableArray>(capacity);
    }

    uint64_t count() {
        RVSReadLocked guard(*lock_);
        return items_.size();
    }
    Element firstObject() {
        RVSReadLocked guard(*lock_);
        return items_.empty() ? Element() : Element(items_.front());
    }
    Element lastObject() {
        RVSReadLocked guard(*lock_);
        return items_.empty() ? Element() : Element(items_.back());
    }
    // nil for an index not below the count.
    Element objectAtIndex(uint64_t index) {
        RVSReadLocked guard(*lock_);
        return index < items_.size() ? Element(items_[index]) : Element();
    }
    // Raises where objectAtIndex gives nil: with 3 elements, index 3 is already out of range. The
    // element is returned by value, copied while the lock is held.
    T objectAtIndexedSubscript(uint64_t index) {
        RVSReadLocked guard(*lock_);
        if (index >= items_.size()) raiseIndex("objectAtIndexedSubscript:", index, items_.size());
        return items_[index];
    }
    // Takes no lock itself, as indexOfObject holds it for the search.
    bool containsObject(const T& object) { return indexOfObject(object) != RVSNotFound; }
    // Finds the first match by ElementEqual, scanning from the front; RVSNotFound when none is
    // equal.
    uint64_t indexOfObject(const T& object) {
        RVSReadLocked guard(*lock_);
        auto it = std::find_if(items_.begin(), items_.end(), [&](const T& e) { return ElementEqual<T>{}(e, object); });
        return it == items_.end() ? RVSNotFound : static_cast<uint64_t>(it - items_.begin());
    }
    // From a, b, c, d, location 1 and length 2 give b, c. A location equal to the count is
    // accepted with length 0 and gives an empty result.
    std::vector<T> subarrayWithRange(uint64_t location, uint64_t length) {
        RVSReadLocked guard(*lock_);
        checkRange("subarrayWithRange:", location, length);
        return std::vector<T>(items_.begin() + static_cast<ptrdiff_t>(location),
                              items_.begin() + static_cast<ptrdiff_t>(location + length));
    }
    std::vector<T> sortedArrayUsingComparator(const Comparator& cmp) {
        std::vector<T> copy;
        {
            // The lock covers only the copy. The sort runs on that copy afterwards, so a slow
            // comparator holds up no writer and may itself use the array.
            RVSReadLocked guard(*lock_);
            copy = items_;
        }
        // Only a negative result means "before", so elements comparing as 0 are equivalent and the
        // stable sort keeps their order.
        std::stable_sort(copy.begin(), copy.end(), [&](const T& a, const T& b) { return cmp(a, b) < 0; });
        return copy;
    }

    void addObject(const Element& object) {
        // Checked before the lock is taken, so a refused element neither waits nor changes
        // anything.
        requireElement<T>(object, "addObject:");
        RVSWriteLocked guard(*lock_);
        items_.push_back(unwrap<T>(object));
    }
    // Appends the whole batch under one lock, so readers see none or all of it. The argument must
    // not be this array's own storage, because a vector cannot insert its own range.
    void addObjectsFromArray(const std::vector<T>& objects) {
        RVSWriteLocked guard(*lock_);
        items_.insert(items_.end(), objects.begin(), objects.end());
    }
    void insertObject(const Element& object, uint64_t index) {
        requireElement<T>(object, "insertObject:atIndex:");
        RVSWriteLocked guard(*lock_);
        // An index equal to the count appends, hence the bound of count + 1: with 2 elements, 2 is
        // accepted and 3 raises.
        if (index > items_.size()) raiseIndex("insertObject:atIndex:", index, items_.size() + 1);
        items_.insert(items_.begin() + static_cast<ptrdiff_t>(index), unwrap<T>(object));
    }
    // Replaces, or appends when the index equals the count.
    void setObject(const Element& object, uint64_t index) {
        requireElement<T>(object, "setObject:atIndexedSubscript:");
        RVSWriteLocked guard(*lock_);
        if (index == items_.size()) items_.push_back(unwrap<T>(object));
        else if (index < items_.size()) items_[index] = unwrap<T>(object);
        else raiseIndex("setObject:atIndexedSubscript:", index, items_.size() + 1);
    }
    void replaceObjectAtIndex(uint64_t index, const Element& object) {
        requireElement<T>(object, "replaceObjectAtIndex:withObject:");
        RVSWriteLocked guard(*lock_);
        // Stricter than setObject: an index equal to the count raises here instead of appending.
        if (index >= items_.size()) raiseIndex("replaceObjectAtIndex:withObject:", index, items_.size());
        items_[index] = unwrap<T>(object);
    }
    void removeLastObject() {
        RVSWriteLocked guard(*lock_);
        // pop_back on an empty vector is undefined, so the empty case has to raise first.
        if (items_.empty()) raiseIndex("removeLastObject", 0, 0);
        items_.pop_back();
    }
    void removeAllObjects() {
        RVSWriteLocked guard(*lock_);
        items_.clear();
    }
    // An index not below the count changes nothing.
    void removeObjectAtIndex(uint64_t index) {
        RVSWriteLocked guard(*lock_);
        if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
    }
    // Removes every equal element.
    void removeObject(const T& object) {
        RVSWriteLocked guard(*lock_);
        std::erase_if(items_, [&](const T& e) { return ElementEqual<T>{}(e, object); });
    }
    void removeObjectsInRange(uint64_t location, uint64_t length) {
        RVSWriteLocked guard(*lock_);
        // Must run under the same lock as the erase, or the count could change between the check
        // and the use. Elements after the range move down by its length.
        checkRange("removeObjectsInRange:", location, length);
        items_.erase(items_.begin() + static_cast<ptrdiff_t>(location),
                     items_.begin() + static_cast<ptrdiff_t>(location + length));
    }
    void removeObjectsInArray(const std::vector<T>& objects) {
        RVSWriteLocked guard(*lock_);
        // Compares each element with the listed objects until one is equal, so the cost grows with
        // the product of both sizes. Duplicates in the array all go.
        std::erase_if(items_, [&](const T& e) {
            return std::any_of(objects.begin(), objects.end(), [&](const T& o) { return ElementEqual<T>{}(e, o); });
        });
    }
    // Sorts in place with the exclusive lock held throughout, so the comparator delays other users
    // of the array; sortedArrayUsingComparator calls it without the lock.
    void sortUsingComparator(const Comparator& cmp) {
        RVSWriteLocked guard(*lock_);
        std::stable_sort(items_.begin(), items_.end(), [&](const T& a, const T& b) { return cmp(a, b) < 0; });
    }

    // The live inner array, without the lock: the caller locks or knows no other thread changes it.
    std::vector<T>& mutableArray() { return items_; }
    // For callers that combine several steps on mutableArray() and need them to be seen as one.
    const std::shared_ptr<_priv_RVS_Lock>& lock() const { return lock_; }

private:
    // The caller holds the lock. Subtracting from the count, once location is known not to exceed
    // it, avoids a sum that could wrap. With 4 elements, location 3 and length 2 raise because 2
    // exceeds the 1 that remains.
    void checkRange(const char* operation, uint64_t location, uint64_t length) const {
        if (location > items_.size() || length > items_.size() - location) {
            raiseIndex(operation, location + length, items_.size() + 1);
        }
    }

    std::vector<T> items_;  // guarded by lock_
    // Const, so the pointer can be read without a lock while other threads use the array.
    const std::shared_ptr<_priv_RVS_Lock> lock_ = std::make_shared<_priv_RVS_Lock>();
};

}  // namespace rvs
