// Reading the stack of a thread that waits in a system call without interrupting it: Linux
// gives the stack and instruction pointers of a blocked thread in its task entry, and the
// unwinder walks from there through this process's memory with fault-safe reads. A signal
// would cut the wait short: nanosleep, poll and epoll_wait return EINTR, whatever
// SA_RESTART says.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rvs {

// Where a thread is, from /proc/self/task/<tid>/syscall: running (not inside a system
// call), or blocked with its stack and instruction pointers (inside one, or stopped in
// the kernel for another reason), and its context switches so far (0 when unknown), which
// tell a thread that slept throughout from one that woke and slept again at the same
// place. Nothing when the entry cannot be read (no such thread, no /proc). Not
// async-signal-safe.
struct RVSThreadWaitState {
    bool running = false;
    uint64_t sp = 0, pc = 0;  // when not running
    uint64_t switches = 0;
};
std::optional<RVSThreadWaitState> RVSReadThreadWaitState(pid_t tid);

// The code addresses of a blocked thread from its stack and instruction pointers,
// innermost first (pc first), at most `max`; 0 for a pc of 0. Frames whose unwinding
// needs the frame pointer, which the kernel does not give, continue from the frame record
// found above the last frame's stack pointer. Reads that fail end the walk. Not
// async-signal-safe (allocates).
size_t RVSWalkBlockedThread(uint64_t sp, uint64_t pc, uint64_t* addresses, size_t max);

// A sample of a thread that waits in the kernel, without a signal: the top of its stack
// is copied while it sleeps on and walked as above. Nothing when the thread runs or its
// state cannot be read (the caller may signal it then). A thread that wakes during every
// copy is walked from the last one, which may end early. Not async-signal-safe.
std::optional<size_t> RVSSampleBlockedThread(pid_t tid, uint64_t* addresses, size_t max);

}  // namespace rvs
