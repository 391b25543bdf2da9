// Method traces as the UI monitoring keeps them: one item per traced call, one tree per
// thread mirroring the calls' nesting, and the list of one screen's trees with its render.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/ui/RVSSharedText.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

class _priv_RVSUILogCenter_assistant;

// "url" values longer than this (in UTF-16 units, as the platform counts) are cut when an item renders.
inline constexpr size_t kRVSTraceURLLimit = 1024;
// Lists that span more than this (ms) never render.
inline constexpr int32_t kRVSTraceListMaxDuration = 120000;
// Calls the other-work list holds at most. It keeps what windows may still claim until an
// upload sweeps it, and no upload runs without a collector; a call costs about 800 bytes
// there, so this is about 8 MB. Past it the oldest ended calls go: the newest are the
// ones that windows waiting for the next upload may still claim.
inline constexpr size_t kRVSOtherWorkItemLimit = 10000;

// A new T from the items' store of blocks (see item()): a screen window's assistant, list
// and trees come and go with the main thread's calls as its items do. For those three.
template <class T>
std::shared_ptr<T> RVSMakeFromTraceBlocks();

// The "threadId" and "threadName" texts of one thread, made once and shared by the items
// it traces: two dictionary entries per traced call cost more than the rest of the item.
struct RVSTraceThreadTexts {
    std::string threadId, threadName;
};

// One traced call. Names, key and category are fixed before the item is pushed; the
// times and readings are atomics because the upload thread reads trees that their
// threads are still closing.
class _priv_RVSTraceItem : public std::enable_shared_from_this<_priv_RVSTraceItem> {
public:
    // From the items' own store of blocks: one item per traced call.
    static std::shared_ptr<_priv_RVSTraceItem> item();
    // A new item whose "threadId" and "threadName" are the texts', until setOtherData sets them.
    static std::shared_ptr<_priv_RVSTraceItem> itemOfThread(std::shared_ptr<const RVSTraceThreadTexts> texts);

    std::atomic<int64_t> time_start{0}, time_finish{0}, time_exclusive{0};
    std::atomic<int64_t> mem_1{0}, mem_2{0};
    std::atomic<int32_t> cpu_1{0}, cpu_2{0};
    std::atomic<bool> ignore{false}, isClosed{false};
    int32_t category = 0;
    RVSSharedText key, classNm, methodNm;

    // Children in push order; safe from any thread.
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> subList() const;
    // Whether subList() has an entry, without its lock or a copy.
    bool hasSubs() const { return hasSubs_.load(std::memory_order_acquire); }
    void addSub(std::shared_ptr<_priv_RVSTraceItem> child);
    void addSubs(const std::vector<std::shared_ptr<_priv_RVSTraceItem>>& children);
    // Takes back the last child when it is `child`.
    bool removeLastSub(const _priv_RVSTraceItem* child);
    // Takes the first `n` children out (fewer when there are fewer), in order.
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> takeFirstSubs(size_t n);

    // With the thread texts as "threadId" and "threadName" until the first render.
    platform::PlistDictionary otherData() const;
    void setOtherData(const std::string& key, platform::PlistValue value);

    // Duration less the children's durations.
    void calculate_time_excWithSub();
    // [start - base, finish - base, key, [thread id, name], otherData, children]; nothing
    // while the item is open. The first render moves "threadId"/"threadName" out of
    // otherData into the thread element; a "url" is masked and cut to 1024 characters.
    std::optional<platform::PlistArray> renderByAbsoluteTime(int64_t base);
    // The part inside [t1, t2]: the item itself when wholly inside (or a partly inside
    // leaf), nothing when outside, ignored or of no duration, else a new, unclosed item
    // over the children that overlap.
    std::shared_ptr<_priv_RVSTraceItem> taillorWithTM1(int64_t t1, int64_t t2);
    // "threadId" of otherData; 1 once it moved into the thread element.
    int32_t threadId() const;
    // A copy of the item and its whole subtree.
    std::shared_ptr<_priv_RVSTraceItem> copyTree() const;

private:
    friend class _priv_RVSTraceTreeList;  // empties a root it alone reaches (emptyForReuse)
    // The entry of otherData, else the thread texts' own (nil without them); under the lock.
    platform::PlistValue threadEntry(const char* name, const std::string RVSTraceThreadTexts::*text) const;

    mutable std::mutex mutex_;  // guards subList_, otherData_, threadTexts_ and threadInfo_; nothing is called under it
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> subList_;
    platform::PlistDictionary otherData_;
    std::shared_ptr<const RVSTraceThreadTexts> threadTexts_;  // dropped when the first render takes them
    std::optional<platform::PlistArray> threadInfo_;
    std::atomic<bool> hasSubs_{false};  // set under mutex_ once subList_ has an entry
};

// The traced calls of one thread. Only its thread pushes and pops it, under the tree's
// own lock, which is no other thread's: a traced call takes no lock that the threads
// share. Whatever else reads its open calls or takes it out of a table takes the lock
// too (a list takes its own lock first). A tree a window claimed is held by two lists.
class _priv_RVSTraceTree : public std::enable_shared_from_this<_priv_RVSTraceTree> {
public:
    static std::shared_ptr<_priv_RVSTraceTree> traceTreeWithThreadId(const std::string& threadId);
    // Nothing for no root.
    static std::shared_ptr<_priv_RVSTraceTree> traceTreeWithRoot(std::shared_ptr<_priv_RVSTraceItem> root);

    void push(const std::shared_ptr<_priv_RVSTraceItem>& item);
    std::shared_ptr<_priv_RVSTraceItem> pop();
    std::shared_ptr<_priv_RVSTraceItem> peer() const;
    bool isClosed() const;

    platform::PlistArray renderWithStartTime(int64_t base) const;
    int64_t startTime() const { return root->time_start; }
    int64_t finishTime() const { return root->time_finish; }
    // The part of the tree inside [t1, t2]: this tree when wholly inside, nothing when
    // empty or outside.
    std::shared_ptr<_priv_RVSTraceTree> tailoerFrom(int64_t t1, int64_t t2);

    // A tree of the same thread over a copy of the items; nothing is open in it.
    static std::shared_ptr<_priv_RVSTraceTree> traceTreeCopyFrom(const _priv_RVSTraceTree& other);
    // Takes the other tree's top-level items after this tree's own, and widens the span.
    void mergeOtherTree(const _priv_RVSTraceTree& other);
    // Makes every time relative to `base`, times past `limit` cut to it; the tree then
    // refuses pushes and pops.
    void convertToRelTimeFrom(int64_t base, int64_t limit);
    // Marks the items that lie wholly outside [t1, t2] as ignored.
    void setIgnoreFlagByTime1(int64_t t1, int64_t t2);
    bool isAbsTime() const;

    std::string threadId;
    std::shared_ptr<_priv_RVSTraceItem> root;
    bool flag = false;  // under mutex_ once the tree is in a list
    std::optional<int64_t> parentVCS;

private:
    friend class _priv_RVSTraceTreeList;
    // The steps of push, pop, peer and isClosed. Under mutex_.
    void pushLocked(const std::shared_ptr<_priv_RVSTraceItem>& item);
    _priv_RVSTraceItem* popItemLocked();
    bool isClosedLocked() const { return stack_.empty(); }
    // The innermost open item out of the tree, when it is `item`; nothing else changes. Under mutex_.
    bool dropTopLocked(const _priv_RVSTraceItem* item);

    // Guards stack_, flag and isAbsTime_; taken after a list's lock, before an item's.
    mutable std::mutex mutex_;
    // Open items, innermost last; each is held by its parent, which the root holds.
    std::vector<_priv_RVSTraceItem*> stack_;
    bool isAbsTime_ = true;
    // Items pushed into the tree and not dropped since; its list counts them. A claimed tree
    // is shared by two lists, each under its own lock, so the count is atomic.
    std::atomic<size_t> held_{0};
    // Takes up to `count` off held_, never below 0; returns what it took.
    size_t takeHeld(size_t count);
};

// The trees of one screen window (or of the work no screen claims), by thread id.
class _priv_RVSTraceTreeList {
public:
    _priv_RVSTraceTreeList();
    static std::shared_ptr<_priv_RVSTraceTreeList> traceTreeListWithViewName(RVSSharedText viewName,
                                                                              int64_t startTimePoint);
    // Started now, with the assistant that owns it.
    static std::shared_ptr<_priv_RVSTraceTreeList> traceTreeListWithViewName(
        RVSSharedText viewName, const std::shared_ptr<_priv_RVSUILogCenter_assistant>& parent);

    void pushTraceItem(const std::shared_ptr<_priv_RVSTraceItem>& item, const std::string& threadId);
    std::shared_ptr<_priv_RVSTraceItem> pop(const std::string& threadId);
    // Closes the item with its end readings and pops the thread's tree, in one step under
    // the lock, so that a render never sees the item half closed. False when the thread
    // has no tree or nothing open in it.
    bool closeAndPop(const std::string& threadId, const std::shared_ptr<_priv_RVSTraceItem>& item, int64_t finish,
                     int64_t mem, int32_t cpu);
    // Takes the item, the thread's innermost open one, out of its tree without a trace
    // (a call that ends unrecorded), so that the thread's later calls do not nest under
    // an item that never closes. False when it is not the innermost open item.
    bool dropOpen(const std::string& threadId, const _priv_RVSTraceItem* item);

    // [start, duration, viewName, JSON body]; nothing for a span below uiTraceThreshold
    // or above 120000 ms. Reads the trees under the list's lock.
    std::optional<platform::PlistArray> render();
    // Appends [time - time_start, cpu] and [time - time_start, mem] for every start and end
    // of the item's subtree that lies in [time_start, lastModiTime].
    void getCPU_Mem(platform::PlistArray& cpuList, platform::PlistArray& memList,
                    const std::shared_ptr<_priv_RVSTraceItem>& item) const;

    // For a window that ended unkept, to serve as the next: drops every call of its one
    // tree, keeping the table and the tree. The caller holds the list's only count. False,
    // and nothing changes, when the list holds another tree, an open call, or a tree that
    // anything but the table holds.
    bool emptyForReuse();
    // Then, as a list made now: named `viewName`, started and last changed at `now`.
    void restartForReuse(RVSSharedText viewName, int64_t now);

    // Drops worker-thread trees that began after the last pop; the main tree stays.
    void clearIrrelevantTree();
    void removeClosedTree();

    // At most `limit` pushed calls held (0, as made: no limit). A push past it drops the
    // oldest calls that have ended, each with the calls nested in it, until three quarters
    // of the limit are left: the newest stay. Open calls are never dropped (their ends pop
    // them), so only a thread's open nesting can go past the limit.
    void setItemLimit(size_t limit);
    // Drops, in each tree from its oldest on, the calls that ended before `horizon` (ms
    // since 1970) and that no open call holds, and the trees left with nothing.
    void dropEndedBefore(int64_t horizon);
    void close() {}

    // A copy of the table, and one tree, taken under the lock.
    std::map<std::string, std::shared_ptr<_priv_RVSTraceTree>> treeList() const;
    std::shared_ptr<_priv_RVSTraceTree> treeOfThread(const std::string& threadId) const;
    void setTree(const std::string& threadId, std::shared_ptr<_priv_RVSTraceTree> tree);
    void removeTree(const std::string& threadId);
    // Runs `walk` with the table under the list's lock and every tree's; `walk` must not
    // call the list, nor the trees' push, pop, peer, isClosed or isAbsTime.
    void withTrees(const std::function<void(std::map<std::string, std::shared_ptr<_priv_RVSTraceTree>>&)>& walk);

    // lastModiTime - traceTreeStartTime in 32 bits; 0 when negative.
    int32_t rvs_getDuration() const;
    // The innermost open item of the calling thread.
    std::shared_ptr<_priv_RVSTraceItem> getCurrentTreeNode() const;

    RVSSharedText viewName;
    std::weak_ptr<_priv_RVSUILogCenter_assistant> LogDataManager;
    std::atomic<int64_t> time_start{0}, lastModiTime{0}, traceTreeStartTime{0};

private:
    // The thread's tree, made when missing only with `make`; notes it for the calling
    // thread. Under mutex_.
    _priv_RVSTraceTree* treeOfThreadLocked(const std::string& threadId, bool make);
    // Runs `step` on the thread's tree under the tree's lock and answers true; false when
    // there is no tree (none is made without `make`). A thread that finds its tree through
    // its note, with the table unchanged since, takes no lock of the list.
    template <class Step>
    bool onTreeOfThread(const std::string& threadId, bool make, Step step);
    // Drops the oldest ended calls when a push went past the limit.
    void keepToLimit();
    // Marks a change of the table that may take `tree` out of it: under the tree's lock, so
    // that a thread that holds it pushing through its note either ends first or sees the
    // mark. Under mutex_.
    void tableChangedLocked(const _priv_RVSTraceTree& tree);
    // A call that holds ended calls: a tree's root or one of its open calls, with the ended
    // children (all but the open one), oldest first.
    struct EndedCalls {
        _priv_RVSTraceTree* tree;
        _priv_RVSTraceItem* holder;
        std::vector<std::shared_ptr<_priv_RVSTraceItem>> ended;
    };
    // Of every tree. Under mutex_.
    std::vector<EndedCalls> endedCallsLocked() const;
    // Takes the holder's first `n` ended calls into `released` (let go after the lock) and
    // drops the trees left with nothing. Under mutex_.
    void dropFirstLocked(std::vector<std::pair<EndedCalls*, size_t>> drops,
                         std::vector<std::shared_ptr<_priv_RVSTraceItem>>& released);
    // The oldest ended calls, until `target` are held. Under mutex_.
    void dropOldestLocked(size_t target, std::vector<std::shared_ptr<_priv_RVSTraceItem>>& released);
    // Takes the trees that `erase` picks out of the table. Under mutex_.
    using TreePicker = std::function<bool(const std::string& threadId, const _priv_RVSTraceTree& tree)>;
    void eraseTreesLocked(const TreePicker& erase);
    // Forgets the tree's count as it leaves the table. A tree that another list shares
    // (a claimed one) may have grown there since it came: never below 0. Under mutex_.
    void forgetLocked(const _priv_RVSTraceTree& tree) { takeFromHeld(tree.held_.load(std::memory_order_relaxed)); }
    // Takes up to `count` off held_, never below 0.
    void takeFromHeld(size_t count);

    // Guards treeList_; nothing outside the list and its trees is called under it. Order:
    // this lock, then a tree's (several only in the order of their thread ids).
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<_priv_RVSTraceTree>> treeList_;
    const uint64_t listNumber_;   // never reused, so that a thread's note of a gone list never matches
    // Moves with every change to treeList_, under mutex_ (and the lock of a tree taken out).
    std::atomic<uint64_t> tableGeneration_{0};
    std::atomic<size_t> held_{0};       // the trees' held_ summed, while there is a limit
    std::atomic<size_t> itemLimit_{0};  // written under mutex_
};

}  // namespace rvs
