// Dispatch: queues (main, global pools by priority, serial and concurrent queues),
// delayed work on the installed clock, once, groups and semaphores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class DispatchQueue;
class DispatchGroup;
class DispatchSemaphore;
}  // namespace platform

using dispatch_queue_t = std::shared_ptr<platform::DispatchQueue>;
using dispatch_group_t = std::shared_ptr<platform::DispatchGroup>;
using dispatch_semaphore_t = std::shared_ptr<platform::DispatchSemaphore>;
using dispatch_block_t = std::function<void()>;
// A point on the installed clock's monotonic time line, in nanoseconds.
using dispatch_time_t = uint64_t;
using dispatch_once_t = std::once_flag;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ULL;
inline constexpr int64_t NSEC_PER_SEC = 1'000'000'000;
inline constexpr int64_t NSEC_PER_MSEC = 1'000'000;
inline constexpr int64_t NSEC_PER_USEC = 1'000;

inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

enum dispatch_queue_attr_t { DISPATCH_QUEUE_SERIAL = 0, DISPATCH_QUEUE_CONCURRENT = 1 };

// Passed to dispatch_queue_get_label: the queue the caller runs on.
inline const dispatch_queue_t DISPATCH_CURRENT_QUEUE_LABEL = nullptr;

// Bound to the main thread's run loop: its blocks run when that loop runs in a common mode.
dispatch_queue_t dispatch_get_main_queue();
// One concurrent pool per priority (high, default, low, background); flags are ignored.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
dispatch_queue_t dispatch_queue_create(const std::string& label, dispatch_queue_attr_t attr = DISPATCH_QUEUE_SERIAL);
// The queue's label; with DISPATCH_CURRENT_QUEUE_LABEL the label of the queue the
// caller runs on ("" on a thread outside every queue).
std::string dispatch_queue_get_label(const dispatch_queue_t& queue);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
// Returns when the block has run. As on the platform, a sync onto the serial queue
// (or the main queue) that the caller is running on deadlocks. Blocks of serial and
// concurrent queues run on the calling thread; main-queue blocks on the main thread.
void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);

// `when` plus `delta` nanoseconds; DISPATCH_TIME_NOW is read from the installed clock.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// Submits the block once the installed clock reaches `when`: a main-loop timer for the main
// queue; for the others an idle worker of the queue's pool keeps the time, and the block goes
// once one is free if all are busy then (no thread is started for the wait in a pool that
// has workers).
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);

void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block);

dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
// A leave without a matching enter is ignored.
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// 0 once the group is empty, non-zero when `timeout` came first.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);

// nullptr for a negative value.
dispatch_semaphore_t dispatch_semaphore_create(long value);
// Non-zero when a waiting thread was woken.
long dispatch_semaphore_signal(const dispatch_semaphore_t& semaphore);
// 0 once the semaphore was taken, non-zero when `timeout` came first.
long dispatch_semaphore_wait(const dispatch_semaphore_t& semaphore, dispatch_time_t timeout);

namespace platform {

// Lends the calling thread to the queues for the scope: an asynchronous block
// submitted directly inside it to a concurrent queue, or to a serial queue
// with nothing running, runs at once on this thread instead of waking a
// worker. Before the first such block, `lend` is asked once: it frees the
// thread of its own duties and answers whether it may be lent.
class ScopedThreadLoan {
public:
    explicit ScopedThreadLoan(std::function<bool()> lend);
    ~ScopedThreadLoan();
    ScopedThreadLoan(const ScopedThreadLoan&) = delete;
    ScopedThreadLoan& operator=(const ScopedThreadLoan&) = delete;

    // Whether the thread was lent, and so used.
    bool lent() const { return lent_; }
    // Runs `work` now if the calling thread is on loan; false otherwise.
    static bool runHere(const std::function<void()>& work);

private:
    std::function<bool()> lend_;
    ScopedThreadLoan* outer_;
    bool lent_ = false;
};

// Marks the calling thread as running blocks of `queue` for the scope.
class ScopedCurrentQueue {
public:
    explicit ScopedCurrentQueue(DispatchQueue* queue);
    ~ScopedCurrentQueue();
    ScopedCurrentQueue(const ScopedCurrentQueue&) = delete;
    ScopedCurrentQueue& operator=(const ScopedCurrentQueue&) = delete;

    // The innermost queue the calling thread runs blocks of; nullptr outside every queue.
    static DispatchQueue* current();
    // True when the calling thread runs inside a block of `queue` (at any depth), or
    // `queue` is the main queue and the caller is the main thread.
    static bool isRunningOn(const dispatch_queue_t& queue);

private:
    DispatchQueue* queue_;
    ScopedCurrentQueue* outer_;
};

}  // namespace platform
