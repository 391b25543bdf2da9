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
// The JSON texts copied verbatim into the next record (one line each; a text that is
// too long or holds a line break is dropped). Not async-signal-safe (locks).
void setContext(std::string_view json);
void setTrail(std::string_view json);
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
