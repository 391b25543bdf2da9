// NSThread: identity of the threads of the process (main thread, sequential numbers,
// names, a per-thread dictionary) and threads started with a block.
#pragma once

#include <sys/types.h>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NSRunLoop;

namespace platform {
// Makes the calling thread the main thread (number 1), e.g. a test's or the app's
// main when that is not the process's initial thread.
void adoptMainThread();
// Names the calling thread for the kernel only (ps, top, /proc/self/task/TID/comm): the
// first 15 bytes, cut at a whole UTF-8 character. One system call; NSThread's name stays.
void setKernelThreadName(const std::string& name);
}  // namespace platform

class NSThread : public std::enable_shared_from_this<NSThread> {
public:
    // The object of the calling thread; a thread not started here gets one (and
    // its number) on first use.
    static std::shared_ptr<NSThread> currentThread();
    // currentThread() without a count: the calling thread keeps the object while it runs.
    static const std::shared_ptr<NSThread>& currentThreadRef();
    // Moves whenever a thread is made the main thread: while it stands, currentThreadRef()
    // gives each thread that asked before the object it gave then.
    static uint64_t mainAdoptions() { return mainAdoptions_.load(std::memory_order_acquire); }
    static std::shared_ptr<NSThread> mainThread();
    // True on the main thread: the process's initial thread unless another one
    // was adopted with platform::adoptMainThread().
    static bool isMainThread();
    // The calling thread's number(), taking one now when the thread has none yet,
    // without allocating or locking. Async-signal-safe once mainThread() has run.
    static uint64_t currentThreadNumber();

    // The calling thread's stack, one line per frame, the caller first:
    // "<n> <image base name> 0x<address> <symbol> + <offset>" (the image's name and the
    // offset from its start when no symbol covers the address). Not async-signal-safe.
    static std::vector<std::string> callStackSymbols();

    // A thread that runs `block` once started (not started yet).
    static std::shared_ptr<NSThread> initWithBlock(std::function<void()> block);
    static void detachNewThreadWithBlock(std::function<void()> block);
    // Sleeps on the installed clock: under a manual clock, until it is advanced far enough.
    static void sleepForTimeInterval(double seconds);

    void start();
    // Only marks the thread; its body decides when to end.
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const { return finished_.load(); }
    bool isMain() const { return number_ == 1; }

    std::string name() const;
    // On the calling thread's own object, or before start(), also names the thread for the
    // kernel (see platform::setKernelThreadName); never the main thread, whose kernel name
    // is the process's.
    void setName(std::string name);
    // Unique to this thread object and its current name: every new thread and every
    // setName takes a fresh one, so that a cache of what the name decides can tell
    // whether it is still good without copying the name.
    uint64_t nameGeneration() const { return nameGeneration_.load(std::memory_order_acquire); }
    // 1 for the main thread; every other thread a number of its own, never reused.
    uint64_t number() const { return number_; }
    // "<NSThread: 0x...>{number = N, name = ...}".
    std::string description() const;
    // Kernel thread id; 0 before the thread runs.
    pid_t tid() const { return tid_.load(); }

    // Values private to this thread: touch it only from the thread itself.
    std::map<std::string, std::any>& threadDictionary() { return dictionary_; }

    // The thread's run loop, made on first use; safe to ask from any thread.
    std::shared_ptr<NSRunLoop> runLoop();

    explicit NSThread(uint64_t number);  // use the factories above

private:
    friend void platform::adoptMainThread();
    static void* run(void* thread) noexcept;
    static inline std::atomic<uint64_t> mainAdoptions_{0};
    const uint64_t number_;
    std::function<void()> block_;
    std::shared_ptr<NSThread> startRef_;  // set by start(), taken over by the new thread
    std::atomic<bool> cancelled_{false}, executing_{false}, finished_{false}, started_{false};
    std::atomic<pid_t> tid_{0};
    std::atomic<uint64_t> nameGeneration_;
    mutable std::mutex mutex_;  // guards name_ and runLoop_
    std::string name_;
    std::shared_ptr<NSRunLoop> runLoop_;
    std::map<std::string, std::any> dictionary_;
};
