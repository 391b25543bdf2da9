// _priv_RVSSafeMutableDictionary: a mutable dictionary whose every operation
// holds its own _priv_RVS_Lock (shared for reads, exclusive for changes).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "RVSAppAgent/core/RVSElement.h"
#include "RVSAppAgent/core/_priv_RVS_Lock.h"

namespace rvs {

// Entries live in an unordered map behind a lock made with the object, so keys and values come
// back in no set order. ElementHash and ElementEqual must agree: keys that compare equal need
// equal hashes, or lookups miss them. Separate calls are not one step, so a key from allKeys may
// be gone when it is looked up.
template <class K = std::string, class V = std::shared_ptr<NSObject>>
class _priv_RVSSafeMutableDictionary : public NSObject {
public:
    using Map = std::unordered_map<K, V, ElementHash<K>, ElementEqual<K>>;
    using Value = Nullable<V>;

    // Reserves room for that many entries; the count starts at 0.
    explicit _priv_RVSSafeMutableDictionary(size_t capacity = 0) { dict_.reserve(capacity); }
    static std::shared_ptr<_priv_RVSSafeMutableDictionary> dictionary() { return dictionaryWithCapacity(0); }
    static std::shared_ptr<_priv_RVSSafeMutableDictionary> dictionaryWithCapacity(size_t capacity) {
        return std::make_shared<_priv_RVSSafeMutableDictionary>(capacity);
    }
    // A copy of the entries.
    static std::shared_ptr<_priv_RVSSafeMutableDictionary> dictionaryWithDictionary(const Map& entries) {
        auto d = std::make_shared<_priv_RVSSafeMutableDictionary>();
        // Written without the lock, as no other thread can hold the new object yet.
        d->dict_ = entries;
        return d;
    }

    // A missing key gives nil. A found value is copied into the result while the lock is held, so
    // a later removal does not affect what the caller has.
    Value objectForKey(const K& key) {
        RVSReadLocked guard(*l_);
        auto it = dict_.find(key);
        return it == dict_.end() ? Value() : Value(it->second);
    }
    Value valueForKey(const K& key) { return objectForKey(key); }
    std::vector<K> allKeys() {
        RVSReadLocked guard(*l_);
        std::vector<K> keys;
        for (auto& entry : dict_) keys.push_back(entry.first);
        return keys;
    }
    std::vector<V> allValues() {
        RVSReadLocked guard(*l_);
        std::vector<V> values;
        for (auto& entry : dict_) values.push_back(entry.second);
        return values;
    }
    // Scans every entry, since only keys are hashed; the result is empty when no value is equal.
    std::vector<K> allKeysForObject(const V& object) {
        RVSReadLocked guard(*l_);
        std::vector<K> keys;
        for (auto& entry : dict_) {
            if (ElementEqual<V>{}(entry.second, object)) keys.push_back(entry.first);
        }
        return keys;
    }
    // The result matches keys in length and order, repeats included: with a = 1 and marker 0, the
    // keys a, x, a give 1, 0, 1. One lock spans all the lookups, so the values belong to the same
    // moment.
    std::vector<V> objectsForKeys(const std::vector<K>& keys, const V& notFoundMarker) {
        RVSReadLocked guard(*l_);
        std::vector<V> values;
        for (const K& key : keys) {
            auto it = dict_.find(key);
            values.push_back(it == dict_.end() ? notFoundMarker : it->second);
        }
        return values;
    }
    uint64_t count() {
        RVSReadLocked guard(*l_);
        return dict_.size();
    }

    // Replaces; a nil value is refused, as by the platform's dictionary.
    void setObject(const Value& object, const K& key) {
        // Checked before locking, so a refused nil leaves an existing entry as it was.
        requireElement<V>(object, "setObject:forKey:");
        RVSWriteLocked guard(*l_);
        dict_.insert_or_assign(key, unwrap<V>(object));
    }
    // The subscript and key-value forms remove the entry for nil.
    void setObjectForKeyedSubscript(const Value& object, const K& key) { setValue(object, key); }
    void setValue(const Value& object, const K& key) {
        RVSWriteLocked guard(*l_);
        // Erasing an absent key does nothing, so nil for an unknown key is harmless.
        if (isNil<V>(object)) dict_.erase(key);
        else dict_.insert_or_assign(key, unwrap<V>(object));
    }
    void removeObjectForKey(const K& key) {
        RVSWriteLocked guard(*l_);
        dict_.erase(key);
    }
    void removeObjectsForKeys(const std::vector<K>& keys) {
        // One lock for the whole list, so readers do not see it half removed. Absent or repeated
        // keys have no effect.
        RVSWriteLocked guard(*l_);
        for (const K& key : keys) dict_.erase(key);
    }
    void removeAllObjects() {
        RVSWriteLocked guard(*l_);
        dict_.clear();
    }
    void addEntriesFromDictionary(const Map& entries) {
        RVSWriteLocked guard(*l_);
        // Merges, with the incoming value winning: a = 1, b = 2 merged with b = 3, c = 4 leaves a
        // = 1, b = 3, c = 4.
        for (auto& [key, value] : entries) dict_.insert_or_assign(key, value);
    }
    // Unlike the merge above, drops entries whose keys are not in the argument.
    void setDictionary(const Map& entries) {
        RVSWriteLocked guard(*l_);
        dict_ = entries;
    }
    // Merges rather than replaces, and leaves the locking to the call.
    void setValuesForKeysWithDictionary(const Map& entries) { addEntriesFromDictionary(entries); }

    // The live inner dictionary, without the lock.
    Map& mutableDic() { return dict_; }
    void setMutableDic(Map dict) { dict_ = std::move(dict); }
    // For callers that work on mutableDic() or need several steps to be seen as one.
    const std::shared_ptr<_priv_RVS_Lock>& l() const { return l_; }

private:
    Map dict_;  // guarded by l_
    // Const, so it can be fetched without a lock while other threads change the entries.
    const std::shared_ptr<_priv_RVS_Lock> l_ = std::make_shared<_priv_RVS_Lock>();
};

}  // namespace rvs
