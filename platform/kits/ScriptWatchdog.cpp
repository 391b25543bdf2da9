// The watchdog of the runs' deadlines: one thread of the process that sleeps until the
// earliest deadline of the runs under way and, once a run's has passed, pokes its engine
// (qvmo_script_poke: 0 into the interrupt counter of the heap's current thread), so that
// the engine asks whether the run is out of time before its next instruction, whatever
// built-in it is in. It pokes again until the engine has asked (a poke can be lost to the
// executor's own decrement of the counter) or the run has ended: every millisecond at
// first, then less often the longer the run is overdue (a quarter of that, at most every
// 32 ms), since an engine that has not asked is then in one long step or an app native,
// where a poke waits for the step's end anyway. The rule it serves: ScriptHeap.cpp.
//
// The list: a heap is on it from its first watched run (an outermost HeapRun that keeps its
// heap and starts before its deadline) to the start of its destruction, linked through the
// heap under the watchdog's mutex, so the heaps the watchdog reads and pokes are alive. A
// run marks its heap watched (runWatched) from its start to its end, with no lock: the
// watchdog publishes when it wakes next (watchdogWakesAt) before it reads the marks, and a
// run reads that after it has set its mark, so either the watchdog sees the run or the run
// sees the watchdog's wake and wakes it when its deadline comes first (ScriptInternal.h's
// watchRun). A deadline is read again at each wake: the report's grace moves one later
// (and wakes the watchdog when it must), the context's set-up moves one to never. In a busy
// process the thread wakes about once a run limit, in an idle one never. A mark the
// watchdog reads late costs a poke of an engine not in that run (none when no call is
// under way; else one ask more).
//
// The thread starts with the process's first watched run, with every signal blocked (the
// agent's handlers and the hang detector's samples go to the app's threads); when it cannot
// be made (memory or threads short), the next watched run tries again. It is never
// joined: the watchdog is a singleton made on the heap and never destroyed, so no static's
// destructor at exit can pull it from under the thread, and the thread, parked on its
// condition, touches nothing else (a heap is on its list only while a run keeps it). It
// ends with the process. fork(): the child has no watchdog thread. The handlers of
// pthread_atfork hold the mutex across the fork (the watchdog pokes only under it, so no
// heap's lock of its current thread is held in the child), and in the child drop the heaps
// whose run was under way on a thread that is gone, make the condition anew (a waiter of
// the parent's is no waiter there), and start a thread again when the forking thread is
// itself in a run; otherwise the child's next watched run starts one.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "platform/duktape/ScriptRunLimit.h"
#include "platform/kits/ScriptInternal.h"

namespace platform {

namespace script {

std::atomic<RunClock::rep> watchdogWakesAt{std::numeric_limits<RunClock::rep>::max()};

namespace {

using Heap = ScriptContext::Heap;

// How soon the watchdog pokes again an overdue engine that has not asked yet: a quarter of
// the time the run is overdue, within these.
constexpr RunClock::duration kFirstPokeInterval = std::chrono::milliseconds(1);
constexpr RunClock::duration kLastPokeInterval = std::chrono::milliseconds(32);
constexpr RunClock::rep kNever = std::numeric_limits<RunClock::rep>::max();
constexpr RunClock::rep kStarting = std::numeric_limits<RunClock::rep>::min();

struct Watchdog {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake;
    Heap* first = nullptr;      // the listed heaps
    bool running = false;       // the thread is there, in this process
    bool startFailing = false;  // its last start failed (told once until one succeeds)

    Watchdog() {
        makeCondition();
        pthread_atfork(&forkPrepare, &forkParent, &forkChild);
    }

    void makeCondition() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);  // steady_clock's
        pthread_cond_init(&wake, &attr);
        pthread_condattr_destroy(&attr);
    }

    // With the mutex held.
    void start() {
        if (running) return;
        pthread_t thread;
        const int made = startDetachedThread(&thread, &threadMain, this, 0);
        if (made != 0) {
            // Every run takes the slow side of watchRun, and so tries again, until one starts it.
            watchdogWakesAt.store(kNever);
            if (!startFailing) {
                std::fprintf(stderr, "script watchdog: cannot start its thread (%d); the next run tries again\n",
                             made);
            }
            startFailing = true;
            return;
        }
        // Until the thread has looked at the runs, no run needs to wake it.
        watchdogWakesAt.store(kStarting);
        startFailing = false;
        running = true;
    }

    // With the mutex held: when the thread should wake next for the watched runs, poking
    // those overdue whose engine has not asked yet when `poke`.
    RunClock::time_point plan(RunClock::time_point now, bool poke) {
        RunClock::time_point next = RunClock::time_point::max();
        for (Heap* heap = first; heap; heap = heap->watchNext) {
            if (!heap->runWatched.load()) continue;
            const RunClock::time_point deadline = heap->runDeadline.load(std::memory_order_relaxed);
            if (deadline > now) {
                next = std::min(next, deadline);
            } else if (!heap->runOverdueAsked.load(std::memory_order_relaxed)) {
                if (poke) qvmo_script_poke(heap->ctx);
                next = std::min(next, now + std::clamp((now - deadline) / 4, kFirstPokeInterval, kLastPokeInterval));
            }
            // Overdue and asked: the engine asks at every instruction until the run ends or
            // its deadline moves later (which wakes the watchdog when it must).
        }
        return next;
    }

    void loop() {
        pthread_mutex_lock(&mutex);
        for (;;) {
            const RunClock::time_point now = RunClock::now();
            RunClock::time_point next = plan(now, true);
            // Published, then the runs read again: a run marked after the first reading saw
            // this wake, or is seen now.
            for (;;) {
                watchdogWakesAt.store(next == RunClock::time_point::max() ? kNever : next.time_since_epoch().count());
                const RunClock::time_point again = plan(now, false);
                if (again >= next) break;
                next = again;
            }
            if (next == RunClock::time_point::max()) {
                pthread_cond_wait(&wake, &mutex);
            } else {
                const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
                timespec until{};
                until.tv_sec = static_cast<time_t>(since / 1000000000);
                until.tv_nsec = static_cast<long>(since % 1000000000);
                pthread_cond_timedwait(&wake, &mutex, &until);
            }
        }
    }

    static void* threadMain(void* self) {
        pthread_setname_np(pthread_self(), "script-watch");
        static_cast<Watchdog*>(self)->loop();
        return nullptr;
    }

    static void forkPrepare();
    static void forkParent();
    static void forkChild();
};

Watchdog& watchdog() {
    // Made once and never destroyed (see the head comment).
    static Watchdog* const instance = new Watchdog();
    return *instance;
}

void Watchdog::forkPrepare() { pthread_mutex_lock(&watchdog().mutex); }

void Watchdog::forkParent() { pthread_mutex_unlock(&watchdog().mutex); }

void Watchdog::forkChild() {
    Watchdog& dog = watchdog();
    const pthread_t self = pthread_self();
    bool runsHere = false;
    Heap** link = &dog.first;
    Heap* previous = nullptr;
    while (Heap* heap = *link) {
        const bool watched = heap->runWatched.load(std::memory_order_relaxed);
        if (!watched || pthread_equal(heap->runThread.load(std::memory_order_relaxed), self)) {
            runsHere = runsHere || watched;
            heap->watchPrev = previous;
            previous = heap;
            link = &heap->watchNext;
        } else {
            // Its run's thread is not in this process: the heap is never used here.
            *link = heap->watchNext;
            heap->watchListed = false;
            heap->watchPrev = nullptr;
            heap->watchNext = nullptr;
        }
    }
    dog.running = false;
    dog.startFailing = false;
    watchdogWakesAt.store(kNever);  // the next run starts a thread
    dog.makeCondition();
    if (runsHere) dog.start();
    pthread_mutex_unlock(&dog.mutex);
}

}  // namespace

void watchRunSlowly(Heap& heap) {
    Watchdog& dog = watchdog();
    pthread_mutex_lock(&dog.mutex);
    if (!heap.watchListed) {
        heap.watchPrev = nullptr;
        heap.watchNext = dog.first;
        if (dog.first) dog.first->watchPrev = &heap;
        dog.first = &heap;
        heap.watchListed = true;
    }
    const RunClock::rep deadline = heap.runDeadline.load(std::memory_order_relaxed).time_since_epoch().count();
    if (!dog.running) {
        dog.start();
    } else if (deadline < watchdogWakesAt.load()) {
        // The thread plans again as it wakes; until then no other run need wake it.
        watchdogWakesAt.store(kStarting);
        pthread_cond_signal(&dog.wake);
    }
    pthread_mutex_unlock(&dog.mutex);
}

void unlistWatched(Heap& heap) {
    Watchdog& dog = watchdog();
    pthread_mutex_lock(&dog.mutex);
    if (heap.watchListed) {
        if (heap.watchPrev) {
            heap.watchPrev->watchNext = heap.watchNext;
        } else {
            dog.first = heap.watchNext;
        }
        if (heap.watchNext) heap.watchNext->watchPrev = heap.watchPrev;
        heap.watchPrev = nullptr;
        heap.watchNext = nullptr;
        heap.watchListed = false;
    }
    pthread_mutex_unlock(&dog.mutex);
}

}  // namespace script

}  // namespace platform
