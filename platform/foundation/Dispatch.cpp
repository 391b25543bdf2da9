#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <semaphore>
#include <vector>

#include "platform/foundation/ClockWait.h"
#include "platform/foundation/ForkLocks.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimer.h"

namespace platform {
namespace {

thread_local ScopedCurrentQueue* tlsInnermost = nullptr;
thread_local ScopedThreadLoan* tlsLoan = nullptr;
class WorkerPool;
thread_local WorkerPool* tlsWorkerOf = nullptr;  // the pool whose worker this thread is

// Most threads one priority pool may hold: blocks that wait (on a semaphore, a
// sync, a watchdog loop) occupy a worker, so the pool grows instead of starving.
constexpr int kMaxWorkersPerPool = 64;

// Worker threads (NSThreads with numbers), started on demand and kept for reuse. The
// pool also holds the dispatch_after blocks of its queues until they are due: an idle
// worker waits for the earliest, so delayed work needs no thread of its own.
class WorkerPool {
public:
    // What ps, top and /proc call the pool's workers; set once as each starts.
    const char* kernelName = "";

    // A block of a global or concurrent queue, or (without a block) a serial queue's drain.
    void submit(std::shared_ptr<DispatchQueue> queue, dispatch_block_t block = nullptr) {
        bool spawn = false;
        {
            std::lock_guard lock(waitable_->mutex);
            tasks_.push_back({std::move(queue), std::move(block)});
            spawn = tasks_.size() > idle_ && reserveWorkerLocked();
        }
        if (spawn)
            NSThread::detachNewThreadWithBlock([this] { work(); });
        else
            waitable_->cv.notify_one();
    }

    // At `deadline` on the installed clock, `block` goes to `queue` as a dispatch_async would.
    // An idle worker keeps the time; a worker is started for it only when none is idle, so a
    // due block never waits behind busy workers (which may be waiting for it).
    void submitAt(int64_t deadline, dispatch_queue_t queue, dispatch_block_t block) {
        bool spawn = false;
        {
            std::lock_guard lock(waitable_->mutex);
            delayed_.emplace(deadline, Delayed{std::move(queue), std::move(block)});
            ++delayedChanges_;
            spawn = idle_ == 0 && reserveWorkerLocked();
        }
        if (spawn)
            NSThread::detachNewThreadWithBlock([this] { work(); });
        else
            waitable_->cv.notify_all();  // every idle worker waits for the earliest deadline
    }

    // Holds the pool's lock across every fork of the process (see forkedLocked).
    void holdAcrossForks() {
        holdAcrossFork(ForkLockRank::WorkerPool, waitable_->mutex, {}, [this] { forkedLocked(); });
    }

private:
    struct Delayed {
        dispatch_queue_t queue;
        dispatch_block_t block;
    };
    // The block kept as it came, not wrapped in a closure: no allocation of its own per block.
    struct Task {
        std::shared_ptr<DispatchQueue> queue;
        dispatch_block_t block;
    };

    bool reserveWorkerLocked() {
        if (threads_ >= kMaxWorkersPerPool) return false;
        ++threads_;
        return true;
    }

    void work();

    // In a forked child, under the mutex: the parent's workers are not there (but for the
    // forking thread, when it is one), and what was queued for them, due or delayed, is the
    // parent's work, which the parent does. The child starts workers of its own for its own
    // blocks. The parent's are kept, not let go: what they hold may be locked by threads
    // that are gone. The condition's waiters are gone too: a notify would wait for them.
    void forkedLocked() {
        std::move(tasks_.begin(), tasks_.end(), std::back_inserter(parentsTasks_));
        tasks_.clear();
        parentsDelayed_.merge(delayed_);
        ++delayedChanges_;
        idle_ = 0;
        threads_ = tlsWorkerOf == this ? 1 : 0;
        new (&waitable_->cv) std::condition_variable();
    }

    // Every clock advance notifies it, so that delayed blocks follow a manual clock.
    std::shared_ptr<ClockWaitable> waitable_ = ClockWaitable::create();
    // waitable_->mutex guards the fields below.
    std::deque<Task> tasks_;
    std::multimap<int64_t, Delayed> delayed_;
    uint64_t delayedChanges_ = 0;
    size_t idle_ = 0;
    int threads_ = 0;
    // In a forked child, what the parent's workers had to do (see forkedLocked).
    std::deque<Task> parentsTasks_;
    std::multimap<int64_t, Delayed> parentsDelayed_;
};

}  // namespace

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Main, Global, Serial, Concurrent };
    DispatchQueue(Kind kind, std::string label, WorkerPool* pool) : kind(kind), label(std::move(label)), pool(pool) {}
    ~DispatchQueue() { forgetAcrossFork(forkToken_); }

    const Kind kind;
    const std::string label;
    WorkerPool* const pool;  // pools live for the process

    void async(dispatch_block_t block);
    void sync(const dispatch_block_t& block);
    // A pool worker's turn: the block of a global or concurrent queue, or the drain of a
    // serial one.
    void runOnWorker(dispatch_block_t& block);
    // A serial queue's: holds its lock across every fork of the process (see forkedLocked).
    void holdAcrossForks() {
        forkToken_ = holdAcrossFork(ForkLockRank::SerialQueue, mutex_, weak_from_this(), [this] { forkedLocked(); });
    }

private:
    struct Item {
        dispatch_block_t block;
        std::binary_semaphore* handover = nullptr;  // a sync caller waiting for its turn
    };
    void drain();
    void release();
    // In a forked child, under the mutex: unless the forking thread runs on the queue, the
    // thread that held it (a drain, a sync caller) is the parent's, and what was queued is
    // the parent's work: the child's own blocks find the queue free. The parent's are kept,
    // not let go (see WorkerPool::forkedLocked).
    void forkedLocked() {
        if (!owned_ || ScopedCurrentQueue::isRunningOn(shared_from_this())) return;
        owned_ = false;
        std::move(items_.begin(), items_.end(), std::back_inserter(parentsItems_));
        items_.clear();
    }

    std::mutex mutex_;  // guards items_ and owned_ (serial queues)
    std::deque<Item> items_;
    bool owned_ = false;  // a drain or a sync caller holds the serial queue
    std::deque<Item> parentsItems_;  // in a forked child, see forkedLocked
    uint64_t forkToken_ = 0;
};

namespace {

WorkerPool& poolFor(long priority) {
    static auto* pools = [] {  // never destroyed: workers outlive exit
        auto* made = new std::array<WorkerPool, 4>;
        const char* names[] = {"pool.high", "pool.default", "pool.low", "pool.background"};
        for (size_t i = 0; i < made->size(); ++i) {
            (*made)[i].kernelName = names[i];
            (*made)[i].holdAcrossForks();
        }
        return made;
    }();
    if (priority >= DISPATCH_QUEUE_PRIORITY_HIGH) return (*pools)[0];
    if (priority >= DISPATCH_QUEUE_PRIORITY_DEFAULT) return (*pools)[1];
    if (priority >= DISPATCH_QUEUE_PRIORITY_LOW) return (*pools)[2];
    return (*pools)[3];
}

}  // namespace

void DispatchQueue::async(dispatch_block_t block) {
    switch (kind) {
    case Kind::Main:
        NSRunLoop::mainRunLoop()->enqueueMainQueueBlock(std::move(block));
        return;
    case Kind::Global:
    case Kind::Concurrent: {
        if (tlsLoan) {
            const std::function<void()> run = [this, &block] { runOnWorker(block); };
            if (ScopedThreadLoan::runHere(run)) return;
        }
        pool->submit(shared_from_this(), std::move(block));
        return;
    }
    case Kind::Serial: {
        bool start;
        {
            std::lock_guard lock(mutex_);
            items_.push_back({std::move(block)});
            start = !owned_;
            owned_ = true;
        }
        if (!start) return;
        if (tlsLoan) {
            const std::function<void()> run = [this] { drain(); };
            if (ScopedThreadLoan::runHere(run)) return;
        }
        pool->submit(shared_from_this());
        return;
    }
    }
}

void DispatchQueue::runOnWorker(dispatch_block_t& block) {
    if (kind == Kind::Serial) {
        drain();
        return;
    }
    ScopedCurrentQueue scope(this);
    if (block) block();
}

void DispatchQueue::drain() {
    ScopedCurrentQueue scope(this);
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                owned_ = false;
                return;
            }
            item = std::move(items_.front());
            items_.pop_front();
        }
        if (item.handover) {
            item.handover->release();  // the queue now belongs to the waiting sync caller
            return;
        }
        if (item.block) item.block();
    }
}

void DispatchQueue::release() {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            owned_ = false;
            return;
        }
    }
    pool->submit(shared_from_this());
}

void DispatchQueue::sync(const dispatch_block_t& block) {
    switch (kind) {
    case Kind::Main: {
        std::binary_semaphore done{0};
        NSRunLoop::mainRunLoop()->enqueueMainQueueBlock([&] {
            if (block) block();
            done.release();
        });
        done.acquire();
        return;
    }
    case Kind::Global:
    case Kind::Concurrent: {
        ScopedCurrentQueue scope(this);
        if (block) block();
        return;
    }
    case Kind::Serial: {
        std::binary_semaphore turn{0};
        bool wait;
        {
            std::lock_guard lock(mutex_);
            wait = owned_;
            if (wait)
                items_.push_back({nullptr, &turn});
            else
                owned_ = true;
        }
        if (wait) turn.acquire();
        {
            ScopedCurrentQueue scope(this);
            if (block) block();
        }
        release();
        return;
    }
    }
}

namespace {

// Idle workers take tasks in order; while none is queued they wait for the earliest
// delayed block and hand whatever is due to its queue.
void WorkerPool::work() {
    setKernelThreadName(kernelName);
    tlsWorkerOf = this;
    std::unique_lock lock(waitable_->mutex);
    for (;;) {
        ++idle_;
        std::vector<Delayed> due;
        while (tasks_.empty()) {
            if (!delayed_.empty()) {
                const int64_t now = Clock::current().monotonicNs();
                while (!delayed_.empty() && delayed_.begin()->first <= now) {
                    due.push_back(std::move(delayed_.begin()->second));
                    delayed_.erase(delayed_.begin());
                }
                if (!due.empty()) break;
            }
            const int64_t next = delayed_.empty() ? kNoDeadline : delayed_.begin()->first;
            const uint64_t changes = delayedChanges_;
            waitable_->waitUntil(lock, next, [&] { return !tasks_.empty() || delayedChanges_ != changes; });
        }
        if (!due.empty()) {
            // Still counted idle: what this hands to its own pool finds it free to take.
            lock.unlock();
            for (auto& entry : due) entry.queue->async(std::move(entry.block));
            due.clear();
            lock.lock();
            --idle_;
            continue;
        }
        --idle_;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        // The last idle worker keeps the time of the delayed blocks: if it leaves for a task
        // that may block (on one of them, even), another takes over the watch.
        const bool spawn = idle_ == 0 && !delayed_.empty() && reserveWorkerLocked();
        lock.unlock();
        if (spawn) NSThread::detachNewThreadWithBlock([this] { work(); });
        task.queue->runOnWorker(task.block);
        task = {};  // what the block held goes before the worker waits again
        lock.lock();
    }
}

}  // namespace

ScopedThreadLoan::ScopedThreadLoan(std::function<bool()> lend) : lend_(std::move(lend)), outer_(tlsLoan) {
    tlsLoan = this;
}

ScopedThreadLoan::~ScopedThreadLoan() { tlsLoan = outer_; }

bool ScopedThreadLoan::runHere(const std::function<void()>& work) {
    ScopedThreadLoan* loan = tlsLoan;
    if (!loan) return false;
    if (!loan->lent_) {
        if (!loan->lend_()) return false;
        loan->lent_ = true;
    }
    // Blocks submitted from inside the work are queued as usual: their
    // submitter expects to go on before they run.
    tlsLoan = nullptr;
    struct Restore {
        ScopedThreadLoan* loan;
        ~Restore() { tlsLoan = loan; }
    } restore{loan};
    work();
    return true;
}

ScopedCurrentQueue::ScopedCurrentQueue(DispatchQueue* queue) : queue_(queue), outer_(tlsInnermost) {
    tlsInnermost = this;
}

ScopedCurrentQueue::~ScopedCurrentQueue() { tlsInnermost = outer_; }

DispatchQueue* ScopedCurrentQueue::current() { return tlsInnermost ? tlsInnermost->queue_ : nullptr; }

bool ScopedCurrentQueue::isRunningOn(const dispatch_queue_t& queue) {
    if (!queue) return false;
    if (queue->kind == DispatchQueue::Kind::Main && NSThread::isMainThread()) return true;
    for (auto* scope = tlsInnermost; scope; scope = scope->outer_)
        if (scope->queue_ == queue.get()) return true;
    return false;
}

namespace {

int64_t deadlineFor(dispatch_time_t when) {
    if (when == DISPATCH_TIME_FOREVER) return kNoDeadline;
    if (when == DISPATCH_TIME_NOW) return Clock::current().monotonicNs();
    return static_cast<int64_t>(when);
}

}  // namespace

class DispatchGroup {
public:
    std::shared_ptr<ClockWaitable> waitable = ClockWaitable::create();
    // waitable->mutex guards the fields below.
    long count = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifications;
};

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value) : value(value) {}
    std::shared_ptr<ClockWaitable> waitable = ClockWaitable::create();
    // Raised under waitable->mutex; taken by compare-and-swap, so that a wait
    // that finds it raised takes no lock.
    std::atomic<long> value;
    long waiters = 0;  // sleeping in wait; guarded by waitable->mutex

    bool tryTake() {
        long v = value.load(std::memory_order_relaxed);
        while (v > 0)
            if (value.compare_exchange_weak(v, v - 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
};

}  // namespace platform

using platform::DispatchQueue;

dispatch_queue_t dispatch_get_main_queue() {
    static auto* queue = new dispatch_queue_t(
        std::make_shared<DispatchQueue>(DispatchQueue::Kind::Main, "main-thread", nullptr));
    return *queue;
}

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long) {
    static auto* queues = new std::array<dispatch_queue_t, 4>{
        std::make_shared<DispatchQueue>(DispatchQueue::Kind::Global, "global-queue.high",
                                        &platform::poolFor(DISPATCH_QUEUE_PRIORITY_HIGH)),
        std::make_shared<DispatchQueue>(DispatchQueue::Kind::Global, "global-queue.default",
                                        &platform::poolFor(DISPATCH_QUEUE_PRIORITY_DEFAULT)),
        std::make_shared<DispatchQueue>(DispatchQueue::Kind::Global, "global-queue.low",
                                        &platform::poolFor(DISPATCH_QUEUE_PRIORITY_LOW)),
        std::make_shared<DispatchQueue>(DispatchQueue::Kind::Global, "global-queue.background",
                                        &platform::poolFor(DISPATCH_QUEUE_PRIORITY_BACKGROUND)),
    };
    if (priority >= DISPATCH_QUEUE_PRIORITY_HIGH) return (*queues)[0];
    if (priority >= DISPATCH_QUEUE_PRIORITY_DEFAULT) return (*queues)[1];
    if (priority >= DISPATCH_QUEUE_PRIORITY_LOW) return (*queues)[2];
    return (*queues)[3];
}

dispatch_queue_t dispatch_queue_create(const std::string& label, dispatch_queue_attr_t attr) {
    auto kind = attr == DISPATCH_QUEUE_CONCURRENT ? DispatchQueue::Kind::Concurrent : DispatchQueue::Kind::Serial;
    auto queue = std::make_shared<DispatchQueue>(kind, label, &platform::poolFor(DISPATCH_QUEUE_PRIORITY_DEFAULT));
    if (kind == DispatchQueue::Kind::Serial) queue->holdAcrossForks();
    return queue;
}

std::string dispatch_queue_get_label(const dispatch_queue_t& queue) {
    if (queue) return queue->label;
    if (auto* current = platform::ScopedCurrentQueue::current()) return current->label;
    return NSThread::isMainThread() ? dispatch_get_main_queue()->label : std::string();
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    if (queue) queue->async(std::move(block));
}

void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) {
    if (queue) queue->sync(block);
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    int64_t base = platform::deadlineFor(when);
    int64_t t;
    if (__builtin_add_overflow(base, delta, &t)) return delta > 0 ? DISPATCH_TIME_FOREVER : 1;
    return t <= 0 ? 1 : static_cast<dispatch_time_t>(t);  // 0 would read as "now" again
}

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue || when == DISPATCH_TIME_FOREVER) return;
    int64_t deadline = platform::deadlineFor(when);
    if (queue->kind == DispatchQueue::Kind::Main) {
        // A main-loop timer: it fires in the same pass that sees the clock past the deadline.
        auto timer = NSTimer::timerWithMonotonicDeadline(
            deadline, [block = std::move(block)](NSTimer&) { dispatch_async(dispatch_get_main_queue(), block); });
        NSRunLoop::mainRunLoop()->addTimer(timer, NSRunLoopCommonModes);
        return;
    }
    queue->pool->submitAt(deadline, queue, std::move(block));
}

void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block) {
    std::call_once(*predicate, [&] {
        if (block) block();
    });
}

dispatch_group_t dispatch_group_create() { return std::make_shared<platform::DispatchGroup>(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    std::lock_guard lock(group->waitable->mutex);
    ++group->count;
}

void dispatch_group_leave(const dispatch_group_t& caller) {
    // Our own reference: a waiter woken by the count reaching zero may drop the
    // caller's (and with it the group) before the notify below.
    const dispatch_group_t group = caller;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> fire;
    {
        std::lock_guard lock(group->waitable->mutex);
        if (group->count == 0) return;
        if (--group->count > 0) return;
        fire.swap(group->notifications);
    }
    group->waitable->cv.notify_all();
    for (auto& [queue, block] : fire) dispatch_async(queue, std::move(block));
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    dispatch_group_enter(group);
    dispatch_async(queue, [group, block = std::move(block)] {
        if (block) block();
        dispatch_group_leave(group);
    });
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    {
        std::lock_guard lock(group->waitable->mutex);
        if (group->count > 0) {
            group->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    std::unique_lock lock(group->waitable->mutex);
    bool empty = group->waitable->waitUntil(lock, platform::deadlineFor(timeout), [&] { return group->count == 0; });
    return empty ? 0 : 1;
}

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0) return nullptr;
    return std::make_shared<platform::DispatchSemaphore>(value);
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& caller) {
    if (!caller) return 0;
    // Our own reference: the waiter this wakes may return and drop the caller's (and
    // with it the semaphore) before the notify below.
    const dispatch_semaphore_t semaphore = caller;
    bool woke;
    {
        std::lock_guard lock(semaphore->waitable->mutex);
        semaphore->value.fetch_add(1, std::memory_order_release);
        woke = semaphore->waiters > 0;
    }
    if (woke) semaphore->waitable->cv.notify_all();
    return woke ? 1 : 0;
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout) {
    if (!semaphore) return 1;
    if (semaphore->tryTake()) return 0;
    std::unique_lock lock(semaphore->waitable->mutex);
    ++semaphore->waiters;
    bool taken = semaphore->waitable->waitUntil(lock, platform::deadlineFor(timeout),
                                                [&] { return semaphore->tryTake(); });
    --semaphore->waiters;
    return taken ? 0 : 1;
}
