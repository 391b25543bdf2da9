// One set of fork handlers for every lock registered: the prepare handler takes them in the
// order of their ranks (ForkLocks.h); the parent's handler lets them go; the child's runs each
// lock's reset, then lets them go. Threads may fork at once, and the C library runs their
// handlers side by side: each fork keeps the locks it took to itself, in a list of the
// forking thread's own, so that one fork's parent handler lets go only what its own prepare
// took. Two such forks meet only on the locks, which both take in rank order: the second
// waits in its prepare handler until the first is over. The list is read before the locks
// are taken and looked at again after, with the list's own mutex free in between (a lock's
// owner may be made or let go meanwhile, and that takes the list's mutex): when it changed,
// the locks are let go and taken anew. The list's mutex is not held across the fork: a
// static's first use that registers a lock (a pool, the log) would then wait through the
// fork, and the child would find that static's guard taken for good. So the child makes its
// list anew from the locks the fork held, as a registration under way on another thread may
// have left the copy half changed.
#include "platform/foundation/ForkLocks.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Tries at a consistent set of locks before a fork goes ahead with the last one taken: the
// list changes only when an owner is made or let go, which a fork never waits for.
constexpr int kPrepareTries = 8;

struct ForkLockEntry {
    uint64_t token;
    ForkLockRank rank;
    std::mutex* mutex;
    bool owned;
    std::weak_ptr<const void> owner;
    std::shared_ptr<const std::function<void()>> inChild;
};

// A lock as a fork holds it: its owner kept until the fork is over.
struct HeldForFork {
    ForkLockEntry entry;
    std::shared_ptr<const void> owner;
};

struct ForkLockList {
    std::mutex mutex;  // guards the fields below but held; nothing is taken under it
    std::vector<ForkLockEntry> entries;  // by rank, then in the order registered
    uint64_t nextToken = 1;
    uint64_t version = 0;  // moves on with every change of entries
};

// The locks the fork this thread has under way holds, from its prepare handler to its parent's
// or child's: null between forks. A plain pointer, so that a fork during exit, after the
// thread's destructors ran, still finds it.
thread_local std::vector<HeldForFork>* tlsHeldForFork = nullptr;

void prepareFork();
void afterForkInParent();
void afterForkInChild();

ForkLockList& forkLockList() {
    // Never destroyed: a fork may come during exit, after static destructors ran.
    static ForkLockList* list = [] {
        auto* made = new ForkLockList;
        if (const int failed = pthread_atfork(&prepareFork, &afterForkInParent, &afterForkInChild); failed != 0)
            std::fprintf(stderr, "fork locks: cannot install the fork handlers (%d)\n", failed);
        return made;
    }();
    return *list;
}

// The registered locks whose owners are still there, in order.
std::vector<HeldForFork> listedForFork(uint64_t& version) {
    ForkLockList& list = forkLockList();
    std::vector<HeldForFork> held;
    std::lock_guard lock(list.mutex);
    version = list.version;
    held.reserve(list.entries.size());
    for (const ForkLockEntry& entry : list.entries) {
        std::shared_ptr<const void> owner = entry.owner.lock();
        if (entry.owned && !owner) continue;  // going: its destructor forgets it
        held.push_back({entry, std::move(owner)});
    }
    return held;
}

void letGoAfterFork(const std::vector<HeldForFork>& held) {
    for (auto it = held.rbegin(); it != held.rend(); ++it) it->entry.mutex->unlock();
}

void prepareFork() {
    ForkLockList& list = forkLockList();
    for (int attempt = 1;; ++attempt) {
        uint64_t version = 0;
        std::vector<HeldForFork> held = listedForFork(version);
        for (const HeldForFork& h : held) h.entry.mutex->lock();
        bool changed;
        {
            std::lock_guard lock(list.mutex);
            changed = list.version != version;
        }
        if (!changed || attempt == kPrepareTries) {
            tlsHeldForFork = new std::vector<HeldForFork>(std::move(held));
            return;  // the locks stay held until the fork is over
        }
        letGoAfterFork(held);
    }
}

// The locks this thread's fork took, handed over: none when the fork ran no prepare handler of
// ours (the handlers were installed while it was under way).
std::unique_ptr<std::vector<HeldForFork>> takeHeldForFork() {
    std::unique_ptr<std::vector<HeldForFork>> held(std::exchange(tlsHeldForFork, nullptr));
    if (!held) held = std::make_unique<std::vector<HeldForFork>>();
    return held;
}

void afterForkInParent() {
    // The owners kept go as this returns, with nothing locked: a destructor forgets its lock.
    const std::unique_ptr<std::vector<HeldForFork>> held = takeHeldForFork();
    letGoAfterFork(*held);
}

void afterForkInChild() {
    ForkLockList& list = forkLockList();
    const std::unique_ptr<std::vector<HeldForFork>> held = takeHeldForFork();
    for (const HeldForFork& h : *held)
        if (h.entry.inChild && *h.entry.inChild) (*h.entry.inChild)();
    letGoAfterFork(*held);
    // The copies of the list and its mutex are left as the fork made them, never used or
    // destroyed: another thread may have held or been changing them.
    new (&list.mutex) std::mutex();
    new (&list.entries) std::vector<ForkLockEntry>();
    for (const HeldForFork& h : *held) list.entries.push_back(h.entry);
    ++list.version;
}

}  // namespace

uint64_t holdAcrossFork(ForkLockRank rank, std::mutex& mutex, std::weak_ptr<const void> owner,
                        std::function<void()> inChild) {
    ForkLockList& list = forkLockList();
    ForkLockEntry entry{0, rank, &mutex, !owner.expired(), std::move(owner),
                        inChild ? std::make_shared<const std::function<void()>>(std::move(inChild)) : nullptr};
    std::lock_guard lock(list.mutex);
    entry.token = list.nextToken++;
    const uint64_t token = entry.token;
    auto at = std::upper_bound(list.entries.begin(), list.entries.end(), rank,
                               [](ForkLockRank wanted, const ForkLockEntry& e) { return wanted < e.rank; });
    list.entries.insert(at, std::move(entry));
    ++list.version;
    return token;
}

void forgetAcrossFork(uint64_t token) {
    if (token == 0) return;
    ForkLockList& list = forkLockList();
    ForkLockEntry gone{};  // let go after the mutex: its reset may hold what the lock's owner held
    std::lock_guard lock(list.mutex);
    auto it = std::find_if(list.entries.begin(), list.entries.end(),
                           [token](const ForkLockEntry& e) { return e.token == token; });
    if (it == list.entries.end()) return;
    gone = std::move(*it);
    list.entries.erase(it);
    ++list.version;
}

}  // namespace platform
