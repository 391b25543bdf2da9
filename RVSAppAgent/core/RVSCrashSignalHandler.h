// The part of crash capture that runs inside signal handlers: async-signal-safe only.
// Everything it needs (paths, the prepared context and trail texts, the image list, its
// buffers and the alternate stack) is made beforehand on a normal thread and never freed.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" void RVSVexa_signalHandler(int signal, siginfo_t* info, void* context);

namespace rvs::crash_signal {

inline constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
inline constexpr size_t kAlternateStackSize = 131072;
inline constexpr size_t kMaxFrames = 100;

struct Setup {
    std::string homeFolder;      // the app's home
    std::string loadGuardPath;   // written when a crash comes before a handshake
    std::string mainExecutable;  // path of image 0 (the loader gives it no name)
    pid_t mainThreadTid = 0;
};

// Copies the setup into fixed buffers; the first call also prepares the sampler
// (prepareSampler). Not async-signal-safe.
void prepare(const Setup& setup);
// Once per process: warms the unwinder, starts the image snapshot that it unwinds by and
// installs the sampling signal. Not async-signal-safe.
void prepareSampler();
// The JSON text copied verbatim into the next record (one line; a text that is too long
// or holds a line break is dropped). Not async-signal-safe (locks).
void setContext(std::string_view json);

// The UI trail's copy that the handler writes into the record: the last 100 interface
// events and 16 breadcrumbs in fixed records, each text cut at a character boundary to
// its field's size. The trail records each entry here as it appends it, one writer at a
// time (under the trail's lock). Lock-free and allocation-free; a record being written
// while the handler reads is left out of the crash record.
inline constexpr size_t kTrailEventSlots = 100;
inline constexpr size_t kTrailBreadcrumbSlots = 16;
inline constexpr size_t kTrailFieldBytes = 160;       // screen, event, description, other
inline constexpr size_t kTrailBreadcrumbBytes = 512;  // the marker and 100 characters fit
void recordTrailEvent(int64_t seconds, std::string_view screen, std::string_view event, std::string_view description,
                      std::string_view other);
void recordTrailBreadcrumb(int64_t seconds, std::string_view text);
void clearTrailEvents();
// How many of the last events a record carries (the configured trail length; negative:
// all), taken whenever the crash context is refreshed.
void setTrailCount(int64_t count);
// Whether a crash writes a record (the previous handlers are chained either way).
void setEnabled(bool enabled);

// Registers the alternate stack on the calling thread, when it is the first thread that
// asked or the one that owns it; false for other threads.
bool registerAlternateStack();
bool alternateStackIsCurrent();
// Installs the agent's action for each fatal signal whose action is not the agent's;
// the replaced action becomes that signal's previous one. False at the first failure.
bool installActions();
// Puts each saved previous action back. Async-signal-safe.
void restorePreviousActions();
// A thread's code addresses, innermost first (at most max), walked by the unwinder in
// that thread's handler of a sampling signal: 0 on the thread itself, while another
// sample runs, or when the thread does not answer in time; a walk that does not end in
// time gives what it had found. Needs prepareSampler. Async-signal-safe.
size_t sampleThread(pid_t tid, uint64_t* addresses, size_t max);
// sampleThread of the main thread named by the setup.
size_t sampleMainThread(uint64_t* addresses, size_t max);

}  // namespace rvs::crash_signal
