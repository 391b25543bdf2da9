#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/_priv_RVSUIDataItem.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/TextUtil.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

int64_t integerOfText(const PlistValue& value) {
    if (auto* text = value.stringValue()) return std::strtoll(text->c_str(), nullptr, 10);
    return value.toInteger();
}

int64_t sampleTime(const PlistValue& sample) { return (*sample.arrayValue())[0].toInteger(); }

// The call and every call nested in it.
size_t callsIn(const _priv_RVSTraceItem& item) {
    if (!item.hasSubs()) return 1;  // most calls: no copy of an empty list
    size_t calls = 1;
    for (const auto& child : item.subList()) calls += callsIn(*child);
    return calls;
}

// Blocks for items, which come and go once per traced call, mostly in screenfuls: a
// thread keeps the blocks it frees for its next items, and hands a surplus in batches to
// a shared store that a thread short of blocks takes from (items are usually made on the
// main thread and freed by the upload). Cheaper than the allocator's general path, which
// keeps only a few freed blocks of a size per thread.
class TraceItemBlocks {
public:
    static constexpr size_t kBlockSize = 512;

    static void* take() {
        Local& local = tLocal;
        if (!local.head && !local.closed) refill(local);
        if (FreeBlock* block = local.head) {
            local.head = block->next;
            --local.count;
            return block;
        }
        return ::operator new(kBlockSize);
    }

    static void give(void* memory) {
        Local& local = tLocal;
        if (local.closed) {
            ::operator delete(memory);
            return;
        }
        if (local.count == 0) keepUntilTheThreadEnds();
        auto* block = static_cast<FreeBlock*>(memory);
        block->next = local.head;
        local.head = block;
        if (++local.count >= 2 * kBatch) handOver(local);
    }

private:
    static constexpr size_t kBatch = 64;
    static constexpr size_t kSharedBatches = 16;  // beyond this a surplus goes back to the allocator

    struct FreeBlock {
        FreeBlock* next;
    };
    // Trivially destructible, so that a block freed while the thread ends still finds it.
    struct Local {
        FreeBlock* head = nullptr;
        size_t count = 0;
        bool closed = false;
    };
    struct Closer {
        ~Closer() {
            Local& local = tLocal;
            local.closed = true;
            while (local.count > 0) handOver(local);
        }
    };
    struct Shared {
        std::mutex mutex;
        std::vector<FreeBlock*> batches;  // chains of up to kBatch blocks
        // batches.size(), written under the lock: a thread short of blocks looks here
        // first, so that an empty store costs no lock per item.
        std::atomic<size_t> count{0};
    };

    static Shared& shared() {
        static Shared& store = *new Shared;  // blocks may come back while the process exits
        return store;
    }

    // Moves up to a batch from the thread's blocks to the shared store.
    static void handOver(Local& local) {
        FreeBlock* chain = local.head;
        FreeBlock* last = chain;
        size_t moved = 1;
        for (; moved < kBatch && last->next; ++moved) last = last->next;
        local.head = last->next;
        local.count -= moved;
        last->next = nullptr;
        {
            Shared& store = shared();
            std::lock_guard guard(store.mutex);
            if (store.batches.size() < kSharedBatches) {
                store.batches.push_back(chain);
                store.count.store(store.batches.size(), std::memory_order_relaxed);
                return;
            }
        }
        while (chain) ::operator delete(std::exchange(chain, chain->next));
    }

    static void refill(Local& local) {
        {
            Shared& store = shared();
            if (store.count.load(std::memory_order_relaxed) == 0) return;
            std::lock_guard guard(store.mutex);
            if (store.batches.empty()) return;
            local.head = store.batches.back();
            store.batches.pop_back();
            store.count.store(store.batches.size(), std::memory_order_relaxed);
            for (FreeBlock* block = local.head; block; block = block->next) ++local.count;
        }
        // A thread that takes a batch and frees fewer blocks than it took never sees an
        // empty list when it frees one: without this its blocks were lost when it ended.
        keepUntilTheThreadEnds();
    }

    // Makes the thread's closer, which hands its blocks on when the thread ends.
    static void keepUntilTheThreadEnds() {
        [[maybe_unused]] Closer& closer = tCloser;
    }

    static thread_local Local tLocal;
    static thread_local Closer tCloser;
};

thread_local TraceItemBlocks::Local TraceItemBlocks::tLocal;
thread_local TraceItemBlocks::Closer TraceItemBlocks::tCloser;

template <class T>
struct TraceItemAllocator {
    using value_type = T;
    static constexpr bool kPooled = sizeof(T) <= TraceItemBlocks::kBlockSize && alignof(T) <= alignof(std::max_align_t);

    TraceItemAllocator() = default;
    template <class U>
    TraceItemAllocator(const TraceItemAllocator<U>&) {}

    T* allocate(size_t n) {
        if (kPooled && n == 1) return static_cast<T*>(TraceItemBlocks::take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* memory, size_t n) {
        if (kPooled && n == 1) TraceItemBlocks::give(memory);
        else std::allocator<T>().deallocate(memory, n);
    }
    friend bool operator==(const TraceItemAllocator&, const TraceItemAllocator&) { return true; }
};

}  // namespace

template <class T>
std::shared_ptr<T> RVSMakeFromTraceBlocks() {
    static_assert(TraceItemAllocator<T>::kPooled, "fits a block");
    return std::allocate_shared<T>(TraceItemAllocator<T>());
}
template std::shared_ptr<_priv_RVSTraceTree> RVSMakeFromTraceBlocks<_priv_RVSTraceTree>();
template std::shared_ptr<_priv_RVSTraceTreeList> RVSMakeFromTraceBlocks<_priv_RVSTraceTreeList>();
template std::shared_ptr<_priv_RVSUILogCenter_assistant> RVSMakeFromTraceBlocks<_priv_RVSUILogCenter_assistant>();

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceItem::item() {
    auto made = std::allocate_shared<_priv_RVSTraceItem>(TraceItemAllocator<_priv_RVSTraceItem>());
    static_assert(sizeof(_priv_RVSTraceItem) + 64 <= TraceItemBlocks::kBlockSize, "an item and its counts fit a block");
    return made;
}

std::vector<std::shared_ptr<_priv_RVSTraceItem>> _priv_RVSTraceItem::subList() const {
    std::lock_guard guard(mutex_);
    return subList_;
}

void _priv_RVSTraceItem::addSub(std::shared_ptr<_priv_RVSTraceItem> child) {
    // Room for a few at the first: growing one by one cost an allocation per doubling.
    constexpr size_t kFirstRoom = 4;
    std::lock_guard guard(mutex_);
    if (subList_.capacity() == 0) subList_.reserve(kFirstRoom);
    subList_.push_back(std::move(child));
    hasSubs_.store(true, std::memory_order_release);
}

void _priv_RVSTraceItem::addSubs(const std::vector<std::shared_ptr<_priv_RVSTraceItem>>& children) {
    std::lock_guard guard(mutex_);
    subList_.insert(subList_.end(), children.begin(), children.end());
    if (!subList_.empty()) hasSubs_.store(true, std::memory_order_release);
}

bool _priv_RVSTraceItem::removeLastSub(const _priv_RVSTraceItem* child) {
    std::lock_guard guard(mutex_);
    if (subList_.empty() || subList_.back().get() != child) return false;
    subList_.pop_back();
    if (subList_.empty()) hasSubs_.store(false, std::memory_order_release);
    return true;
}

std::vector<std::shared_ptr<_priv_RVSTraceItem>> _priv_RVSTraceItem::takeFirstSubs(size_t n) {
    std::lock_guard guard(mutex_);
    n = std::min(n, subList_.size());
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> taken(std::make_move_iterator(subList_.begin()),
                                                          std::make_move_iterator(subList_.begin() + n));
    subList_.erase(subList_.begin(), subList_.begin() + n);
    if (subList_.empty()) hasSubs_.store(false, std::memory_order_release);
    return taken;
}

PlistDictionary _priv_RVSTraceItem::otherData() const {
    std::lock_guard guard(mutex_);
    PlistDictionary data = otherData_;
    if (threadTexts_) {
        data.try_emplace("threadId", threadTexts_->threadId);
        data.try_emplace("threadName", threadTexts_->threadName);
    }
    return data;
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceItem::itemOfThread(std::shared_ptr<const RVSTraceThreadTexts> texts) {
    auto made = item();
    made->threadTexts_ = std::move(texts);  // no other thread has the item yet
    return made;
}

PlistValue _priv_RVSTraceItem::threadEntry(const char* name, const std::string RVSTraceThreadTexts::*text) const {
    if (auto entry = otherData_.find(name); entry != otherData_.end()) return entry->second;
    return threadTexts_ ? PlistValue(threadTexts_.get()->*text) : PlistValue();
}

void _priv_RVSTraceItem::setOtherData(const std::string& name, PlistValue value) {
    std::lock_guard guard(mutex_);
    otherData_[name] = std::move(value);
}

void _priv_RVSTraceItem::calculate_time_excWithSub() {
    int64_t children = 0;
    // Most traced calls close with no children, and then take no lock.
    if (hasSubs_.load(std::memory_order_acquire)) {
        // Summed in place: a copy of the list at every close cost more than the sum.
        std::lock_guard guard(mutex_);
        for (const auto& child : subList_) children += child->time_finish - child->time_start;
    }
    time_exclusive.store(time_finish - time_start - children, std::memory_order_release);
}

std::optional<PlistArray> _priv_RVSTraceItem::renderByAbsoluteTime(int64_t base) {
    if (!isClosed) return std::nullopt;
    PlistArray children;
    for (const auto& child : subList()) {
        if (!child->isClosed || child->ignore) continue;
        if (auto render = child->renderByAbsoluteTime(base)) children.emplace_back(std::move(*render));
    }
    std::lock_guard guard(mutex_);
    if (!threadInfo_) {
        threadInfo_ = PlistArray{integerOfText(threadEntry("threadId", &RVSTraceThreadTexts::threadId)),
                                 threadEntry("threadName", &RVSTraceThreadTexts::threadName)};
        otherData_.erase("threadId");
        otherData_.erase("threadName");
        threadTexts_.reset();
    }
    if (auto url = otherData_.find("url"); url != otherData_.end() && url->second.isString()) {
        // Secrets go before the cut, so that a cut never leaves half a secret behind.
        std::string masked = RVSMaskSecrets(*url->second.stringValue());
        url->second = platform::utf16Length(masked) > kRVSTraceURLLimit
                          ? platform::utf16Substring(masked, 0, kRVSTraceURLLimit)
                          : std::move(masked);
    }
    return PlistArray{RVSLow32(time_start - base), RVSLow32(time_finish - base), key.str(), *threadInfo_, otherData_,
                      std::move(children)};
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceItem::taillorWithTM1(int64_t t1, int64_t t2) {
    const int64_t start = time_start, finish = time_finish;
    if (ignore || finish == start) return nullptr;
    if (t1 <= start && finish <= t2) return shared_from_this();
    if (finish <= t1 || t2 <= start) return nullptr;
    auto children = subList();
    if (children.empty()) return shared_from_this();
    auto part = item();
    part->key = key;
    part->category = category;
    part->classNm = classNm;
    part->methodNm = methodNm;
    {
        auto data = otherData();
        std::lock_guard guard(part->mutex_);
        part->otherData_ = std::move(data);
    }
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> kept;
    for (const auto& child : children) {
        if (auto tailored = child->taillorWithTM1(t1, t2)) kept.push_back(std::move(tailored));
    }
    if (kept.empty()) return nullptr;
    part->time_start = kept.front()->time_start.load();
    part->cpu_1 = kept.front()->cpu_1.load();
    part->mem_1 = kept.front()->mem_1.load();
    part->time_finish = kept.back()->time_finish.load();
    part->cpu_2 = kept.back()->cpu_2.load();
    part->mem_2 = kept.back()->mem_2.load();
    part->addSubs(kept);
    part->calculate_time_excWithSub();
    return part;
}

int32_t _priv_RVSTraceItem::threadId() const {
    std::lock_guard guard(mutex_);
    if (auto id = otherData_.find("threadId"); id != otherData_.end()) {
        return static_cast<int32_t>(integerOfText(id->second));
    }
    return threadTexts_ ? static_cast<int32_t>(std::strtoll(threadTexts_->threadId.c_str(), nullptr, 10)) : 1;
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceItem::copyTree() const {
    auto copy = item();
    copy->time_start = time_start.load();
    copy->time_finish = time_finish.load();
    copy->time_exclusive = time_exclusive.load();
    copy->mem_1 = mem_1.load();
    copy->mem_2 = mem_2.load();
    copy->cpu_1 = cpu_1.load();
    copy->cpu_2 = cpu_2.load();
    copy->ignore = ignore.load();
    copy->isClosed = isClosed.load();
    copy->category = category;
    copy->key = key;
    copy->classNm = classNm;
    copy->methodNm = methodNm;
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> children;
    {
        std::lock_guard guard(mutex_);
        copy->otherData_ = otherData_;
        copy->threadTexts_ = threadTexts_;
        copy->threadInfo_ = threadInfo_;
        children = subList_;
    }
    for (const auto& child : children) copy->subList_.push_back(child->copyTree());
    copy->hasSubs_.store(!children.empty(), std::memory_order_relaxed);  // no other thread has the copy yet
    return copy;
}

std::shared_ptr<_priv_RVSTraceTree> _priv_RVSTraceTree::traceTreeWithThreadId(const std::string& threadId) {
    // The root's "threadId" and "threadName" are both the id: shared texts instead of two
    // dictionary entries, since every screen window makes a tree for each thread it sees.
    // Most trees are the main thread's, whose texts are made once (and never destroyed: a
    // window may open while the process exits).
    static const auto& mainTexts = *new std::shared_ptr<const RVSTraceThreadTexts>(
        std::make_shared<const RVSTraceThreadTexts>(RVSTraceThreadTexts{kRVSMainThreadId, kRVSMainThreadId}));
    auto root = _priv_RVSTraceItem::itemOfThread(
        threadId == kRVSMainThreadId ? mainTexts
                                     : std::make_shared<const RVSTraceThreadTexts>(RVSTraceThreadTexts{threadId, threadId}));
    root->key = threadId;
    auto tree = traceTreeWithRoot(std::move(root));
    tree->threadId = threadId;
    return tree;
}

std::shared_ptr<_priv_RVSTraceTree> _priv_RVSTraceTree::traceTreeWithRoot(std::shared_ptr<_priv_RVSTraceItem> root) {
    if (!root) return nullptr;
    auto tree = RVSMakeFromTraceBlocks<_priv_RVSTraceTree>();
    tree->root = std::move(root);
    return tree;
}

void _priv_RVSTraceTree::push(const std::shared_ptr<_priv_RVSTraceItem>& item) {
    std::lock_guard guard(mutex_);
    pushLocked(item);
}

// The stores of the traced path only publish (release): they order nothing among
// themselves, and a full fence for each was a good part of a short call's cost.
void _priv_RVSTraceTree::pushLocked(const std::shared_ptr<_priv_RVSTraceItem>& item) {
    if (!isAbsTime_) return;
    const int64_t start = item->time_start.load(std::memory_order_relaxed);
    item->time_exclusive.store(0, std::memory_order_release);
    item->time_finish.store(start, std::memory_order_release);
    item->ignore.store(true, std::memory_order_release);
    _priv_RVSTraceItem* parent = stack_.empty() ? nullptr : stack_.back();
    if (!parent) {
        parent = root.get();
        root->time_finish.store(start, std::memory_order_release);
        if (!flag) {
            root->time_start.store(start, std::memory_order_release);
            flag = true;
        }
    }
    parent->addSub(item);
    stack_.push_back(item.get());
}

_priv_RVSTraceItem* _priv_RVSTraceTree::popItemLocked() {
    if (!isAbsTime_ || stack_.empty()) return nullptr;
    _priv_RVSTraceItem* item = stack_.back();
    stack_.pop_back();
    item->ignore.store(false, std::memory_order_release);
    if (stack_.empty()) root->time_finish.store(item->time_finish.load(), std::memory_order_release);
    return item;
}

bool _priv_RVSTraceTree::dropTopLocked(const _priv_RVSTraceItem* item) {
    if (!isAbsTime_ || stack_.empty() || stack_.back() != item) return false;
    stack_.pop_back();
    // Its parent holds it, as its last child.
    (stack_.empty() ? root.get() : stack_.back())->removeLastSub(item);
    return true;
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceTree::pop() {
    std::lock_guard guard(mutex_);
    _priv_RVSTraceItem* item = popItemLocked();
    return item ? item->shared_from_this() : nullptr;
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceTree::peer() const {
    std::lock_guard guard(mutex_);
    return stack_.empty() ? nullptr : stack_.back()->shared_from_this();
}

bool _priv_RVSTraceTree::isClosed() const {
    std::lock_guard guard(mutex_);
    return stack_.empty();
}

bool _priv_RVSTraceTree::isAbsTime() const {
    std::lock_guard guard(mutex_);
    return isAbsTime_;
}

PlistArray _priv_RVSTraceTree::renderWithStartTime(int64_t base) const {
    PlistArray items;
    for (const auto& child : root->subList()) {
        if (auto render = child->renderByAbsoluteTime(base)) items.emplace_back(std::move(*render));
    }
    return items;
}

std::shared_ptr<_priv_RVSTraceTree> _priv_RVSTraceTree::tailoerFrom(int64_t t1, int64_t t2) {
    if (root->subList().empty()) return nullptr;
    if (startTime() >= t1 && finishTime() <= t2) return shared_from_this();
    if (startTime() >= t2 || finishTime() <= t1) return nullptr;
    auto tree = traceTreeWithRoot(root->taillorWithTM1(t1, t2));
    if (!tree) return nullptr;
    tree->threadId = threadId;
    tree->parentVCS = parentVCS;
    return tree;
}

std::shared_ptr<_priv_RVSTraceTree> _priv_RVSTraceTree::traceTreeCopyFrom(const _priv_RVSTraceTree& other) {
    std::lock_guard guard(other.mutex_);
    auto tree = traceTreeWithRoot(other.root->copyTree());
    tree->threadId = other.threadId;
    tree->flag = other.flag;
    tree->parentVCS = other.parentVCS;
    tree->isAbsTime_ = other.isAbsTime_;
    return tree;
}

void _priv_RVSTraceTree::mergeOtherTree(const _priv_RVSTraceTree& other) {
    auto items = other.root->subList();
    if (items.empty()) return;
    std::lock_guard guard(mutex_);
    if (!flag || other.startTime() < startTime()) root->time_start = other.startTime();
    if (other.finishTime() > finishTime()) root->time_finish = other.finishTime();
    flag = true;
    root->addSubs(items);
}

namespace {

void traceShiftTimes(_priv_RVSTraceItem& item, int64_t base, int64_t limit) {
    item.time_start = std::min<int64_t>(item.time_start, limit) - base;
    item.time_finish = std::min<int64_t>(item.time_finish, limit) - base;
    for (const auto& child : item.subList()) traceShiftTimes(*child, base, limit);
}

void traceIgnoreOutside(_priv_RVSTraceItem& item, int64_t t1, int64_t t2) {
    for (const auto& child : item.subList()) {
        if (child->time_finish <= t1 || child->time_start >= t2) child->ignore = true;
        else traceIgnoreOutside(*child, t1, t2);
    }
}

}  // namespace

void _priv_RVSTraceTree::convertToRelTimeFrom(int64_t base, int64_t limit) {
    std::lock_guard guard(mutex_);
    if (!isAbsTime_) return;
    traceShiftTimes(*root, base, limit);
    isAbsTime_ = false;
}

void _priv_RVSTraceTree::setIgnoreFlagByTime1(int64_t t1, int64_t t2) { traceIgnoreOutside(*root, t1, t2); }

std::shared_ptr<_priv_RVSTraceTreeList> _priv_RVSTraceTreeList::traceTreeListWithViewName(
    RVSSharedText viewName, const std::shared_ptr<_priv_RVSUILogCenter_assistant>& parent) {
    auto list = traceTreeListWithViewName(std::move(viewName), platform::Clock::current().nowMs());
    list->LogDataManager = parent;
    return list;
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceTreeList::getCurrentTreeNode() const {
    const std::string threadId = RVSThreadIdString(*NSThread::currentThread());
    std::lock_guard guard(mutex_);
    auto tree = treeList_.find(threadId);
    return tree == treeList_.end() ? nullptr : tree->second->peer();  // takes the tree's lock after the list's
}

std::shared_ptr<_priv_RVSTraceTreeList> _priv_RVSTraceTreeList::traceTreeListWithViewName(RVSSharedText viewName,
                                                                                          int64_t startTimePoint) {
    auto list = RVSMakeFromTraceBlocks<_priv_RVSTraceTreeList>();
    list->viewName = std::move(viewName);
    list->traceTreeStartTime = startTimePoint;
    list->time_start = startTimePoint;
    list->lastModiTime = startTimePoint;
    return list;
}

_priv_RVSTraceTreeList::_priv_RVSTraceTreeList() : listNumber_([] {
    static std::atomic<uint64_t> lists{0};
    return lists.fetch_add(1, std::memory_order_relaxed) + 1;
}()) {}

namespace {

// The calling thread's note of the tree it found last, by list and thread id: its next
// call goes there without the list's lock while the list's table has not changed since.
// Plain data, so that the thread reaches it without a TLS constructor's check; an id too
// long for it is never noted.
struct TreeNote {
    uint64_t list = 0, generation = 0;  // list 0: no note
    size_t idLength = 0;
    char id[24];
};
thread_local TreeNote tNote;
thread_local bool tNotedTreeGone = false;  // plain: still readable once tNotedTree is destroyed
// The noted tree, which may leave its table, and go, while the thread is about to lock it.
// Not held: a thread that stops tracing would keep a tree its list let go, with every
// call in it. Calls traced while the thread ends, after this went, are no longer noted.
struct NotedTree {
    std::weak_ptr<_priv_RVSTraceTree> tree;
    ~NotedTree() {
        tNote = {};
        tNotedTreeGone = true;
    }
};
thread_local NotedTree tNotedTree;

void noteTree(uint64_t list, uint64_t generation, const std::shared_ptr<_priv_RVSTraceTree>& tree,
              const std::string& threadId) {
    if (tNotedTreeGone || threadId.size() > sizeof tNote.id) return;
    TreeNote& note = tNote;
    note.list = list;
    note.generation = generation;
    note.idLength = threadId.size();
    std::memcpy(note.id, threadId.data(), threadId.size());
    tNotedTree.tree = tree;
}

}  // namespace

_priv_RVSTraceTree* _priv_RVSTraceTreeList::treeOfThreadLocked(const std::string& threadId, bool make) {
    std::shared_ptr<_priv_RVSTraceTree> tree;
    if (auto found = treeList_.find(threadId); found != treeList_.end()) {
        tree = found->second;
    } else if (make) {
        tree = treeList_[threadId] = _priv_RVSTraceTree::traceTreeWithThreadId(threadId);
        tableGeneration_.fetch_add(1, std::memory_order_release);
    }
    if (tree) noteTree(listNumber_, tableGeneration_.load(std::memory_order_relaxed), tree, threadId);
    return tree.get();
}

template <class Step>
bool _priv_RVSTraceTreeList::onTreeOfThread(const std::string& threadId, bool make, Step step) {
    const TreeNote& note = tNote;
    if (note.list == listNumber_ && note.idLength == threadId.size() &&
        std::memcmp(note.id, threadId.data(), note.idLength) == 0) {
        if (const auto tree = tNotedTree.tree.lock()) {
            // Whatever takes the tree out of the table moves the generation under this lock.
            std::lock_guard treeLock(tree->mutex_);
            if (tableGeneration_.load(std::memory_order_acquire) == note.generation) {
                step(*tree);
                return true;
            }
        }
    }
    std::lock_guard guard(mutex_);
    const uint64_t generation = tableGeneration_.load(std::memory_order_relaxed);
    _priv_RVSTraceTree* tree = treeOfThreadLocked(threadId, make);
    if (!tree) return false;
    // A tree made just now is reached only through the table, under this lock, yet: the
    // first call of a window takes one lock, as later calls do.
    if (tableGeneration_.load(std::memory_order_relaxed) != generation) {
        step(*tree);
        return true;
    }
    std::lock_guard treeLock(tree->mutex_);
    step(*tree);
    return true;
}

void _priv_RVSTraceTreeList::tableChangedLocked(const _priv_RVSTraceTree& tree) {
    std::lock_guard treeLock(tree.mutex_);
    tableGeneration_.fetch_add(1, std::memory_order_release);
}

size_t _priv_RVSTraceTree::takeHeld(size_t count) {
    size_t held = held_.load(std::memory_order_relaxed);
    size_t taken = std::min(count, held);
    while (!held_.compare_exchange_weak(held, held - taken, std::memory_order_relaxed)) taken = std::min(count, held);
    return taken;
}

void _priv_RVSTraceTreeList::takeFromHeld(size_t count) {
    size_t held = held_.load(std::memory_order_relaxed);
    while (!held_.compare_exchange_weak(held, held - std::min(count, held), std::memory_order_relaxed)) {
    }
}

void _priv_RVSTraceTreeList::pushTraceItem(const std::shared_ptr<_priv_RVSTraceItem>& item,
                                           const std::string& threadId) {
    onTreeOfThread(threadId, true, [&](_priv_RVSTraceTree& tree) {
        if (!tree.isAbsTime_) return;
        tree.pushLocked(item);
        tree.held_.fetch_add(1, std::memory_order_relaxed);
        // Only a list with a limit reads its sum: a window's calls skip the shared count.
        if (itemLimit_.load(std::memory_order_relaxed) != 0) held_.fetch_add(1, std::memory_order_relaxed);
    });
    if (itemLimit_.load(std::memory_order_relaxed) != 0) keepToLimit();
}

void _priv_RVSTraceTreeList::keepToLimit() {
    const size_t limit = itemLimit_.load(std::memory_order_relaxed);
    if (limit == 0 || held_.load(std::memory_order_relaxed) <= limit) return;
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> released;  // let go after the lock
    std::lock_guard guard(mutex_);
    // A quarter at a time, so that the choice runs once for many pushes.
    if (held_.load(std::memory_order_relaxed) > limit) dropOldestLocked(limit - limit / 4, released);
}

std::shared_ptr<_priv_RVSTraceItem> _priv_RVSTraceTreeList::pop(const std::string& threadId) {
    std::shared_ptr<_priv_RVSTraceItem> item;
    onTreeOfThread(threadId, false, [&](_priv_RVSTraceTree& tree) {
        if (_priv_RVSTraceItem* popped = tree.popItemLocked()) {
            item = popped->shared_from_this();
            lastModiTime = item->time_finish.load();
        }
    });
    return item;
}

bool _priv_RVSTraceTreeList::closeAndPop(const std::string& threadId, const std::shared_ptr<_priv_RVSTraceItem>& item,
                                         int64_t finish, int64_t mem, int32_t cpu) {
    auto close = [&] {
        item->isClosed.store(true, std::memory_order_release);
        item->time_finish.store(finish, std::memory_order_release);
        item->mem_2.store(mem, std::memory_order_release);
        item->cpu_2.store(cpu, std::memory_order_release);
        item->calculate_time_excWithSub();
    };
    _priv_RVSTraceItem* popped = nullptr;
    // Under the tree's lock, which a render takes too, so that it never sees the item half closed.
    const bool found = onTreeOfThread(threadId, false, [&](_priv_RVSTraceTree& tree) {
        close();
        popped = tree.popItemLocked();
        // Read first: the threads of a list close their calls mostly in the same
        // millisecond, and a store each would pass the line between their cores.
        if (popped && lastModiTime.load(std::memory_order_relaxed) != popped->time_finish.load()) {
            lastModiTime.store(popped->time_finish.load(), std::memory_order_release);
        }
    });
    if (!found) close();
    return popped != nullptr;
}

bool _priv_RVSTraceTreeList::dropOpen(const std::string& threadId, const _priv_RVSTraceItem* item) {
    std::lock_guard guard(mutex_);
    auto* tree = treeOfThreadLocked(threadId, false);
    if (!tree) return false;
    std::lock_guard treeLock(tree->mutex_);
    if (!tree->dropTopLocked(item)) return false;
    takeFromHeld(tree->takeHeld(callsIn(*item)));
    return true;
}

int32_t _priv_RVSTraceTreeList::rvs_getDuration() const {
    const int32_t duration = RVSLow32(lastModiTime - traceTreeStartTime);
    return duration < 0 ? 0 : duration;
}

void _priv_RVSTraceTreeList::getCPU_Mem(PlistArray& cpuList, PlistArray& memList,
                                        const std::shared_ptr<_priv_RVSTraceItem>& item) const {
    const int64_t from = time_start, to = lastModiTime;
    for (const auto& child : item->subList()) {
        const int64_t start = child->time_start;
        if (start >= from && start <= to) {
            cpuList.emplace_back(PlistArray{RVSLow32(start - from), child->cpu_1.load()});
            memList.emplace_back(PlistArray{RVSLow32(start - from), RVSLow32(child->mem_1)});
        }
        getCPU_Mem(cpuList, memList, child);
        const int64_t finish = child->time_finish;
        if (finish >= from && finish <= to) {
            cpuList.emplace_back(PlistArray{RVSLow32(finish - from), child->cpu_2.load()});
            memList.emplace_back(PlistArray{RVSLow32(finish - from), RVSLow32(child->mem_2)});
        }
    }
}

std::optional<PlistArray> _priv_RVSTraceTreeList::render() {
    const int32_t duration = rvs_getDuration();
    if (duration < _priv_RVSConfig::sharedConfig().uiTraceThreshold() || duration > kRVSTraceListMaxDuration) {
        return std::nullopt;
    }
    PlistArray items, cpu, mem;
    items.reserve(10);
    cpu.reserve(100);
    mem.reserve(100);
    {
        std::lock_guard guard(mutex_);
        // The map orders the thread ids as text: "1", "10", "2".
        for (const auto& [id, tree] : treeList_) {
            std::lock_guard treeLock(tree->mutex_);
            for (auto& item : tree->renderWithStartTime(time_start)) items.emplace_back(std::move(item));
            getCPU_Mem(cpu, mem, tree->root);
        }
    }
    PlistArray summary{0, duration, viewName.str(), PlistArray{1, "main"}, PlistDictionary{}, std::move(items)};
    auto byTime = [](const PlistValue& a, const PlistValue& b) { return sampleTime(a) < sampleTime(b); };
    std::stable_sort(cpu.begin(), cpu.end(), byTime);
    std::stable_sort(mem.begin(), mem.end(), byTime);
    PlistArray keptCPU, keptMem;
    for (size_t i = 0; i < cpu.size(); ++i) {
        if (!keptCPU.empty() && sampleTime(keptCPU.back()) == sampleTime(cpu[i])) continue;
        keptCPU.push_back(cpu[i]);
        keptMem.push_back(mem[i]);
    }
    PlistArray body{time_start.load(), std::move(keptCPU), std::move(keptMem), std::move(summary)};
    return PlistArray{time_start.load(), duration, viewName.str(), platform::dumpJson(platform::jsonFromPlist(body))};
}

bool _priv_RVSTraceTreeList::emptyForReuse() {
    // No lock: the caller holds the list's only count, and the tree is held by the table
    // alone, so no other thread can reach either.
    if (treeList_.size() != 1) return false;
    const auto& tree = treeList_.begin()->second;
    if (tree.use_count() != 1) return false;
    if (!tree->isClosedLocked() || !tree->isAbsTime_ || tree->root.use_count() != 1) return false;
    _priv_RVSTraceItem& root = *tree->root;
    root.subList_.clear();  // keeps its room for the next window's calls
    root.hasSubs_.store(false, std::memory_order_relaxed);
    root.time_start.store(0, std::memory_order_relaxed);
    root.time_finish.store(0, std::memory_order_relaxed);
    root.time_exclusive.store(0, std::memory_order_relaxed);
    tree->flag = false;
    tree->held_.store(0, std::memory_order_relaxed);
    held_.store(0, std::memory_order_relaxed);
    return true;
}

void _priv_RVSTraceTreeList::restartForReuse(RVSSharedText name, int64_t now) {
    viewName = std::move(name);
    traceTreeStartTime = now;
    time_start = now;
    lastModiTime = now;
}

void _priv_RVSTraceTreeList::clearIrrelevantTree() {
    std::lock_guard guard(mutex_);
    eraseTreesLocked([&](const std::string& id, const _priv_RVSTraceTree& tree) {
        return std::strtoll(id.c_str(), nullptr, 10) >= 2 && lastModiTime < tree.startTime();
    });
}

void _priv_RVSTraceTreeList::removeClosedTree() {
    std::lock_guard guard(mutex_);
    eraseTreesLocked([](const std::string&, const _priv_RVSTraceTree& tree) { return tree.isClosedLocked(); });
}

void _priv_RVSTraceTreeList::eraseTreesLocked(const TreePicker& erase) {
    for (auto entry = treeList_.begin(); entry != treeList_.end();) {
        _priv_RVSTraceTree& tree = *entry->second;
        bool erased = false;
        {
            std::lock_guard treeLock(tree.mutex_);
            erased = erase(entry->first, tree);
            if (erased) tableGeneration_.fetch_add(1, std::memory_order_release);
        }
        if (!erased) {
            ++entry;
            continue;
        }
        forgetLocked(tree);
        entry = treeList_.erase(entry);
    }
}

void _priv_RVSTraceTreeList::setItemLimit(size_t limit) {
    std::lock_guard guard(mutex_);
    itemLimit_.store(limit, std::memory_order_relaxed);
    // Pushes counted the sum only while there was a limit.
    size_t held = 0;
    for (const auto& [id, tree] : treeList_) held += tree->held_.load(std::memory_order_relaxed);
    held_.store(held, std::memory_order_relaxed);
}

std::vector<_priv_RVSTraceTreeList::EndedCalls> _priv_RVSTraceTreeList::endedCallsLocked() const {
    std::vector<EndedCalls> holders;
    for (const auto& [id, tree] : treeList_) {
        std::lock_guard treeLock(tree->mutex_);
        // The root holds the outermost open call, which holds the next, as the stack lists them.
        for (size_t level = 0; level <= tree->stack_.size(); ++level) {
            _priv_RVSTraceItem* holder = level == 0 ? tree->root.get() : tree->stack_[level - 1];
            const _priv_RVSTraceItem* open = level < tree->stack_.size() ? tree->stack_[level] : nullptr;
            auto ended = holder->subList();
            if (!ended.empty() && ended.back().get() == open) ended.pop_back();
            holders.push_back({tree.get(), holder, std::move(ended)});
        }
    }
    return holders;
}

void _priv_RVSTraceTreeList::dropFirstLocked(std::vector<std::pair<EndedCalls*, size_t>> drops,
                                             std::vector<std::shared_ptr<_priv_RVSTraceItem>>& released) {
    bool emptied = false;
    for (auto [calls, n] : drops) {
        if (n == 0) continue;
        _priv_RVSTraceTree& tree = *calls->tree;
        std::lock_guard treeLock(tree.mutex_);
        for (auto& item : calls->holder->takeFirstSubs(n)) {
            takeFromHeld(tree.takeHeld(callsIn(*item)));
            released.push_back(std::move(item));
        }
        if (calls->holder != tree.root.get()) continue;
        // The root spans what it still holds.
        auto rest = tree.root->subList();
        if (!rest.empty()) tree.root->time_start.store(rest.front()->time_start.load(), std::memory_order_release);
        emptied = emptied || (rest.empty() && tree.isClosedLocked());
    }
    if (!emptied) return;
    eraseTreesLocked([](const std::string&, const _priv_RVSTraceTree& tree) {
        return tree.isClosedLocked() && tree.root->subList().empty();
    });
}

void _priv_RVSTraceTreeList::dropOldestLocked(size_t target,
                                              std::vector<std::shared_ptr<_priv_RVSTraceItem>>& released) {
    auto holders = endedCallsLocked();
    struct Candidate {
        int64_t start;
        size_t holder;
        const _priv_RVSTraceItem* item;
    };
    std::vector<Candidate> candidates;
    for (size_t h = 0; h < holders.size(); ++h) {
        for (const auto& item : holders[h].ended) candidates.push_back({item->time_start.load(), h, item.get()});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    std::vector<std::pair<EndedCalls*, size_t>> drops;
    for (auto& holder : holders) drops.emplace_back(&holder, 0);
    size_t left = held_.load(std::memory_order_relaxed);
    for (const auto& candidate : candidates) {
        if (left <= target) break;
        left -= std::min(left, callsIn(*candidate.item));
        ++drops[candidate.holder].second;
    }
    dropFirstLocked(std::move(drops), released);
}

void _priv_RVSTraceTreeList::dropEndedBefore(int64_t horizon) {
    std::vector<std::shared_ptr<_priv_RVSTraceItem>> released;  // let go after the lock
    std::lock_guard guard(mutex_);
    auto holders = endedCallsLocked();
    std::vector<std::pair<EndedCalls*, size_t>> drops;
    for (auto& holder : holders) {
        size_t n = 0;
        while (n < holder.ended.size() && holder.ended[n]->time_finish.load() < horizon) ++n;
        drops.emplace_back(&holder, n);
    }
    dropFirstLocked(std::move(drops), released);
}

std::map<std::string, std::shared_ptr<_priv_RVSTraceTree>> _priv_RVSTraceTreeList::treeList() const {
    std::lock_guard guard(mutex_);
    return treeList_;
}

std::shared_ptr<_priv_RVSTraceTree> _priv_RVSTraceTreeList::treeOfThread(const std::string& threadId) const {
    std::lock_guard guard(mutex_);
    auto tree = treeList_.find(threadId);
    return tree == treeList_.end() ? nullptr : tree->second;
}

void _priv_RVSTraceTreeList::setTree(const std::string& threadId, std::shared_ptr<_priv_RVSTraceTree> tree) {
    std::lock_guard guard(mutex_);
    auto& entry = treeList_[threadId];
    if (entry) {
        tableChangedLocked(*entry);
        forgetLocked(*entry);
    }
    if (tree) held_.fetch_add(tree->held_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    entry = std::move(tree);
    tableGeneration_.fetch_add(1, std::memory_order_release);
}

void _priv_RVSTraceTreeList::removeTree(const std::string& threadId) {
    std::lock_guard guard(mutex_);
    auto found = treeList_.find(threadId);
    if (found == treeList_.end()) return;
    tableChangedLocked(*found->second);
    forgetLocked(*found->second);
    treeList_.erase(found);
}

void _priv_RVSTraceTreeList::withTrees(
    const std::function<void(std::map<std::string, std::shared_ptr<_priv_RVSTraceTree>>&)>& walk) {
    std::lock_guard guard(mutex_);
    // Held past the walk, which may take them out of the table, until their locks are let go.
    std::vector<std::shared_ptr<_priv_RVSTraceTree>> trees;
    for (const auto& [id, tree] : treeList_) {
        if (tree && std::find(trees.begin(), trees.end(), tree) == trees.end()) trees.push_back(tree);
    }
    std::vector<std::unique_lock<std::mutex>> treeLocks;  // in the order of the thread ids
    for (const auto& tree : trees) treeLocks.emplace_back(tree->mutex_);
    walk(treeList_);
    tableGeneration_.fetch_add(1, std::memory_order_release);  // the walk may have changed the table
    treeLocks.clear();
}

}  // namespace rvs
