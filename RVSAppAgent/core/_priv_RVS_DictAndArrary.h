// _priv_RVS_DictAndArrary: a dictionary that remembers its keys' insertion
// order. It is itself a mutual-exclusion lock that callers sharing it take.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "RVSAppAgent/core/RVSElement.h"

namespace rvs {

template <class K = std::string, class V = std::string>
class _priv_RVS_DictAndArrary : public NSObject {
public:
    using Map = std::unordered_map<K, V, ElementHash<K>, ElementEqual<K>>;
    using Key = Nullable<K>;
    using Value = Nullable<V>;

    // The object's lock; its operations do not take it themselves.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }

    // Both must be non-nil; a key already present is appended again.
    void addObject(const Value& value, const Key& key) {
        if (isNil<V>(value) || isNil<K>(key)) return;
        array_.push_back(unwrap<K>(key));
        dict_.insert_or_assign(unwrap<K>(key), unwrap<V>(value));
    }
    // A new key joins the order; a nil value removes the entry but keeps the key's place.
    void setString(const Value& value, const K& key) {
        if (dict_.find(key) == dict_.end()) array_.push_back(key);
        if (isNil<V>(value)) dict_.erase(key);
        else dict_.insert_or_assign(key, unwrap<V>(value));
    }
    void removeObjectOfKey(const Key& key) {
        if (isNil<K>(key)) return;
        std::erase_if(array_, [&](const K& k) { return ElementEqual<K>{}(k, unwrap<K>(key)); });
        dict_.erase(unwrap<K>(key));
    }
    Key firstKey() const { return array_.empty() ? Key() : Key(array_.front()); }
    Key lastKey() const { return array_.empty() ? Key() : Key(array_.back()); }
    Value firstObj() const { return getObjectOfKey(firstKey()); }
    Value lastObj() const { return getObjectOfKey(lastKey()); }
    Value getObjectOfKey(const Key& key) const {
        if (isNil<K>(key)) return Value();
        auto it = dict_.find(unwrap<K>(key));
        return it == dict_.end() ? Value() : Value(it->second);
    }
    int32_t count() const { return static_cast<int32_t>(array_.size()); }

    // A range past the end is cut at the end; a location at or past the end removes nothing.
    void removeObjects(uint64_t location, uint64_t length) {
        if (location >= array_.size()) return;
        length = std::min<uint64_t>(length, array_.size() - location);
        if (length == 0) return;
        for (uint64_t i = location; i < location + length; ++i) dict_.erase(array_[i]);
        array_.erase(array_.begin() + static_cast<ptrdiff_t>(location),
                     array_.begin() + static_cast<ptrdiff_t>(location + length));
    }
    void removeFirstObject() { removeObjects(0, 1); }
    void clear() {
        array_.clear();
        dict_.clear();
    }

    // The live inner containers.
    std::vector<K>& array() { return array_; }
    Map& dict() { return dict_; }

private:
    std::mutex mutex_;
    std::vector<K> array_;  // keys in insertion order
    Map dict_;
};

}  // namespace rvs
