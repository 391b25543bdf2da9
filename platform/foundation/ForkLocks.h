// ForkLocks: the platform's locks that a thread may hold at a fork() while the child takes
// them after it (the main queue's, the dispatch pools', the clock's listeners'), held across
// every fork so that the child finds each free and what it guards whole. Threads that fork
// at once take them in turn, each fork letting go only what it took.
//
// What no fork lock can mend is the C++ runtime's own guard of a function-local static: a
// child forked while another thread is making one finds its guard taken for good, and hangs
// at its first use. The main queue (dispatch_get_main_queue) and NSThread's registry are such
// statics, and their making registers a fork lock. The app makes them at its start
// (UIApplicationMain); any other process that forks while other threads run (a test that
// forks from several threads, or while pages answer tasks) makes them before its first fork.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// The order in which a fork takes the locks held across it, outermost first: wherever a thread
// takes one of them while it holds another, the one taken inside comes later here (a kind's
// own locks are never nested, and go in the order they were registered). The other handlers
// of the process (the script watchdog's and the page overseer's) take locks that are never
// held with any of these, so their order against these does not matter.
enum class ForkLockRank {
    NotificationCenter,  // the default centre's: an observer's block may be let go under it
    Thread,              // the main NSThread's: its run loop is made under it
    RunLoop,             // a main-queue loop's: a manual clock's lock is taken under it
    SerialQueue,         // each serial dispatch queue's: nothing is taken under it
    WorkerPool,          // each dispatch pool's: a manual clock's lock is taken under it
    Log,                 // the log's destination: sinks are made and let go under it
    ClockListeners,      // taken under the above when a waitable is made (a loop, a semaphore)
};

// Holds `mutex` across every fork() of the process from now on, in its rank. `owner`, when
// set, is what keeps the mutex alive: once it is gone the lock is no longer held (an empty
// one: the mutex lives as long as the process). `inChild` runs in the child with every such
// lock still held, before they are let go: it resets what belonged to the parent's other
// threads, which the child has not. Returns the token forgetAcrossFork takes. Not
// async-signal-safe (allocates); never call it from a fork's handler.
uint64_t holdAcrossFork(ForkLockRank rank, std::mutex& mutex, std::weak_ptr<const void> owner = {},
                        std::function<void()> inChild = nullptr);
// Before the mutex of `token` goes: no fork holds it after this returns. 0 is no token.
void forgetAcrossFork(uint64_t token);

}  // namespace platform
