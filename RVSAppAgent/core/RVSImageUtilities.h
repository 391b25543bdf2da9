// Reading the loaded images and thread stacks for crash and hang records: a thread's
// registers, the frame-pointer walk, image build ids and text ranges, symbol names,
// the main thread's return addresses and kernel parameters as text.
#pragma once

#include <link.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"

namespace rvs {

// A thread's registers as the walks need them; lr is 0 on x86-64, which keeps return
// addresses on the stack. faultAddress, exceptionCode and trapNumber come from a fault.
struct RVSMachineContext {
    uint64_t faultAddress = 0;
    uint32_t exceptionCode = 0;
    uint32_t trapNumber = 0;
    uint64_t pc = 0;
    uint64_t lr = 0;
    uint64_t fp = 0;
    uint64_t sp = 0;
};

// The registers of a signal's context (crash capture passes what its handler received).
// Async-signal-safe.
RVSMachineContext RVSMachineContextFromSignal(const ucontext_t* context, const siginfo_t* info);

// Samples a running thread: a dedicated real-time signal interrupts it for a moment and
// its handler copies the registers. False when the thread is gone, blocks the signal or
// does not answer within a fifth of a second. Serialised: one sample at a time. Not for
// signal handlers. The signalled thread sees the interruption only where a system call
// is not restarted after a handler: a wait in nanosleep, poll, epoll_wait, select or a
// timed futex under way at that moment returns early with EINTR.
bool RVSThreadMachineContext(RVSThreadPort thread, RVSMachineContext* context);

// Calls visit(address, cookie) for pc, lr, then the return address of each frame record
// along the frame-pointer chain (at most 100), reading the stack with fault-safe reads.
// A frame pointer of 0 or an unreadable first record visits nothing. Async-signal-safe.
using RVSFrameVisitor = void (*)(uint64_t address, void* cookie);
inline constexpr int kRVSMaxFrameRecords = 100;
void RVSWalkFrameChain(const RVSMachineContext& context, RVSFrameVisitor visit, void* cookie);
template <class F>
void RVSWalkFrameChain(const RVSMachineContext& context, F&& visit) {
    RVSWalkFrameChain(context, [](uint64_t address, void* f) { (*static_cast<F*>(f))(address); }, &visit);
}

// The image's build id as upper-case UUID text; nothing for an unknown header or an image
// without a build id.
std::optional<std::string> RVSImageUUID(const ElfW(Ehdr)* header);
std::optional<std::string> RVSMainImageUUID();
// The unslid range of the image's executable segment; both 0 when there is none.
void RVSImageTextRange(const ElfW(Ehdr)* header, uint64_t* start, uint64_t* end);

// The symbol containing an unslid address in the image of that file name, among the
// images loaded when the first lookup ran (later ones are never found). Full symbol
// table of the file, else the exported symbols. Not async-signal-safe.
std::optional<std::string> RVSSymbolNameInImage(uint64_t unslidAddress, const char* imageFileName);

// The main thread's code addresses, innermost first, as "0x%lx" texts (no zeros, at most
// 50), of the thread of the main-thread port recorded at start; empty when it cannot be
// read. One sample per call. A main thread blocked in a system call is read where it
// waits, without a signal (its wait goes on undisturbed). A running one is interrupted by
// the crash handler's sampling signal, in whose handler the unwinder walks its stack: a
// thread that enters a system call between the check and the signal (or one whose state
// cannot be read) may see that call end early with EINTR, nanosleep, poll and epoll_wait
// included, since SA_RESTART does not restart them. Not async-signal-safe (allocates).
inline constexpr size_t kRVSMaxBacktraceTexts = 50;
std::vector<std::string> RVSMainThreadBacktrace();

// A kernel parameter as text: the platform's names ("kern.osversion", "kern.osrelease",
// "kern.ostype", "kern.hostname", "hw.machine") and Linux's own ("kernel.osrelease").
// The empty text when the value is not UTF-8; nothing (errno set) when unknown.
std::optional<std::string> RVSSysctlString(const char* name);

}  // namespace rvs
