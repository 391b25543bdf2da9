// The part of crash capture that runs inside signal handlers: async-signal-safe only.
// Everything it needs (paths, the prepared context text, its buffers and the alternate
// stack) is made beforehand on a normal thread and never freed.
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

// Copies the setup into fixed buffers; the first call also warms the unwinder and
// installs the main thread's sampling signal. Not async-signal-safe.
void prepare(const Setup& setup);
// The JSON text copied verbatim into the next record (one line; dropped when too long).
void setContext(std::string_view json);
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
// The main thread's return addresses (at most max), from a short interruption of it;
// 0 on the main thread itself or when it does not answer in time. Async-signal-safe.
size_t sampleMainThread(uint64_t* addresses, size_t max);

}  // namespace rvs::crash_signal
