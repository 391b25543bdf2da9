// Side tables: associated objects (a block that the object points to) and
// per-object monitors (keyed by object address). Entries leave with their object.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/runtime/NSException.h"
#include "platform/runtime/RuntimeInternal.h"
#include "platform/runtime/SpinLock.h"

using platform::Value;

namespace platform::rt {

namespace {

// An object's associations: one block per object, which the object points to from its
// first association to its end, so that finding it needs no table. An object holds few
// associations: a short list searched in order, the first few in the block itself.
struct Associations {
    using Entry = std::pair<const void*, Value>;
    static constexpr size_t kInline = 4;  // the few keys a task gets

    Associations() = default;
    Associations(const Associations&) = delete;
    Associations& operator=(const Associations&) = delete;
    ~Associations() {
        for (size_t i = 0; i < inlineCount; ++i) slot(i).~Entry();
    }

    Value* find(const void* key) {
        for (size_t i = 0; i < inlineCount; ++i)
            if (slot(i).first == key) return &slot(i).second;
        for (auto& [k, v] : more)
            if (k == key) return &v;
        return nullptr;
    }
    void add(const void* key, Value&& value) {
        if (inlineCount < kInline) {
            new (storage + inlineCount * sizeof(Entry)) Entry(key, std::move(value));
            ++inlineCount;
        } else {
            more.emplace_back(key, std::move(value));
        }
    }
    Value take(const void* key) {
        for (size_t i = 0; i < inlineCount; ++i) {
            if (slot(i).first != key) continue;
            Value old = std::move(slot(i).second);
            // The last inline entry fills the hole: the order of keys means nothing.
            if (i + 1 != inlineCount) slot(i) = std::move(slot(inlineCount - 1));
            slot(--inlineCount).~Entry();
            return old;
        }
        for (auto it = more.begin(); it != more.end(); ++it) {
            if (it->first != key) continue;
            Value old = std::move(it->second);
            more.erase(it);
            return old;
        }
        return Value();
    }
    // Moves every entry to other, which has none.
    void moveAllTo(Associations& other) {
        for (size_t i = 0; i < inlineCount; ++i) {
            other.add(slot(i).first, std::move(slot(i).second));
            slot(i).~Entry();
        }
        inlineCount = 0;
        other.more = std::move(more);
        more.clear();
    }

    platform::SpinLock lock;  // guards the entries

private:
    // Only the first inlineCount entries are made: an unused one costs nothing.
    Entry& slot(size_t i) { return *std::launder(reinterpret_cast<Entry*>(storage + i * sizeof(Entry))); }
    alignas(Entry) unsigned char storage[kInline * sizeof(Entry)];
    size_t inlineCount = 0;
    std::vector<Entry> more;
};
static_assert(alignof(Associations) > kMonitor, "the low bit of the object's pointer is the monitor's");

Associations* associationsIn(uintptr_t tables) { return reinterpret_cast<Associations*>(tables & ~uintptr_t{kMonitor}); }

// The object's associations, or nullptr before its first.
Associations* associationsOf(NSObject* object) {
    return associationsIn(NSObjectRuntimeAccess::sideTables(object).load(std::memory_order_acquire));
}

// Set once: the object keeps the block until its end, so a reader needs no lock to find it.
Associations& makeAssociations(NSObject* object) {
    auto& tables = NSObjectRuntimeAccess::sideTables(object);
    uintptr_t seen = tables.load(std::memory_order_acquire);
    if (Associations* held = associationsIn(seen)) return *held;
    auto* made = new Associations;
    while (!tables.compare_exchange_weak(seen, seen | reinterpret_cast<uintptr_t>(made), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        if (Associations* held = associationsIn(seen)) {  // another thread's first association won
            delete made;
            return *held;
        }
    }
    return *made;
}

// A recursive monitor that knows its owner, so a wrong exit is refused.
struct Monitor {
    std::mutex lock;  // guards owner and depth
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
};

struct MonitorTable {
    std::mutex lock;  // guards map
    std::unordered_map<const NSObject*, std::shared_ptr<Monitor>> map;
};

MonitorTable& monitors() {
    static auto* table = new MonitorTable;
    return *table;
}

std::shared_ptr<Monitor> monitorOf(NSObject* object, bool create) {
    MonitorTable& t = monitors();
    std::lock_guard guard(t.lock);
    auto it = t.map.find(object);
    if (it != t.map.end()) return it->second;
    if (!create) return nullptr;
    NSObjectRuntimeAccess::sideTables(object).fetch_or(kMonitor, std::memory_order_acq_rel);
    return t.map.emplace(object, std::make_shared<Monitor>()).first->second;
}

}  // namespace

void dropAssociations(NSObject* object) {
    // Released outside any lock, and until none is left: a value's destructor may reach
    // the table again, this object's entries too.
    auto& tables = NSObjectRuntimeAccess::sideTables(object);
    while (Associations* held = associationsIn(tables.fetch_and(kMonitor, std::memory_order_acq_rel))) delete held;
}

void dropMonitor(NSObject* object) {
    MonitorTable& t = monitors();
    std::lock_guard guard(t.lock);
    t.map.erase(object);
}

}  // namespace platform::rt

using namespace platform::rt;

void objc_setAssociatedObject(NSObject* object, const void* key, Value value, objc_AssociationPolicy policy) {
    if (!object || !key) return;
    const bool copies = policy == OBJC_ASSOCIATION_COPY || policy == OBJC_ASSOCIATION_COPY_NONATOMIC;
    if (policy == OBJC_ASSOCIATION_ASSIGN || copies) {  // a retained value is kept as given
        auto held = value.object();
        if (held && !copies) {
            value = Value(std::weak_ptr<NSObject>(held));
        } else if (held) {
            static const SEL copy = sel_registerName("copy");
            if (held->respondsToSelector(copy)) value = msgSend<Value>(held, copy);
        }
    }
    Value old;  // released after the lock: its destructor may reach the table again
    if (value.kind() == Value::Kind::Nil) {
        Associations* held = associationsOf(object);
        if (!held) return;
        std::lock_guard guard(held->lock);
        old = held->take(key);
    } else {
        Associations& held = makeAssociations(object);
        std::lock_guard guard(held.lock);
        if (Value* slot = held.find(key)) {
            old = std::move(*slot);
            *slot = std::move(value);
        } else {
            held.add(key, std::move(value));
        }
    }
}

Value objc_getAssociatedObject(NSObject* object, const void* key) {
    if (!object || !key) return Value();
    Associations* held = associationsOf(object);
    if (!held) return Value();
    std::lock_guard guard(held->lock);
    Value* entry = held->find(key);
    if (!entry) return Value();
    if (auto* weak = entry->weakValue()) {
        auto strong = weak->lock();
        return strong ? Value(strong) : Value();
    }
    return *entry;
}

void objc_removeAssociatedObjects(NSObject* object) {
    if (!object) return;
    // The block stays with the living object (another thread may be reading it); only
    // its entries go, released after the lock.
    Associations* held = associationsOf(object);
    if (!held) return;
    Associations dropped;
    std::lock_guard guard(held->lock);
    held->moveAllTo(dropped);
}

int objc_sync_enter(NSObject* object) {
    if (!object) return OBJC_SYNC_SUCCESS;
    auto monitor = monitorOf(object, true);
    std::unique_lock guard(monitor->lock);
    auto me = std::this_thread::get_id();
    if (monitor->owner != me) {
        monitor->released.wait(guard, [&] { return monitor->depth == 0; });
        monitor->owner = me;
    }
    ++monitor->depth;
    return OBJC_SYNC_SUCCESS;
}

int objc_sync_exit(NSObject* object) {
    if (!object) return OBJC_SYNC_SUCCESS;
    auto monitor = monitorOf(object, false);
    if (!monitor) return OBJC_SYNC_NOT_OWNING_THREAD_ERROR;
    std::lock_guard guard(monitor->lock);
    if (monitor->owner != std::this_thread::get_id() || monitor->depth == 0) return OBJC_SYNC_NOT_OWNING_THREAD_ERROR;
    if (--monitor->depth == 0) {
        monitor->owner = std::thread::id();
        monitor->released.notify_one();
    }
    return OBJC_SYNC_SUCCESS;
}
