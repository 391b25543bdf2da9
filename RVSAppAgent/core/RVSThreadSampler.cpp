// Register samples of running threads. A sample sends the target a dedicated real-time
// signal; the handler, on the target thread, copies its registers into one static slot
// and posts a semaphore. The handler is async-signal-safe: atomics, memcpy-free copies
// and sem_post only. A handler that runs after its sampler gave up finds the slot no
// longer pending and leaves it alone.
#include "RVSAppAgent/core/RVSImageUtilities.h"

#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace rvs {
namespace {

constexpr long kSampleTimeoutNs = 200'000'000;

enum SlotState : int { kIdle, kPending, kWriting, kDone };

struct SampleSlot {
    std::atomic<int> state{kIdle};
    std::atomic<pid_t> targetTid{0};
    RVSMachineContext context;  // written by the handler between kWriting and kDone
    sem_t done;
};

SampleSlot gSlot;
std::mutex gSampleMutex;  // one sampler at a time owns gSlot
std::once_flag gInstallOnce;
bool gInstalled = false;

int sampleSignal() { return SIGRTMIN + 4; }

void sampleHandler(int, siginfo_t* info, void* rawContext) {
    const int savedErrno = errno;
    if (gSlot.targetTid.load(std::memory_order_acquire) == static_cast<pid_t>(syscall(SYS_gettid))) {
        int expected = kPending;
        if (gSlot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
            gSlot.context = RVSMachineContextFromSignal(static_cast<const ucontext_t*>(rawContext), info);
            gSlot.state.store(kDone, std::memory_order_release);
            sem_post(&gSlot.done);
        }
    }
    errno = savedErrno;
}

void install() {
    sem_init(&gSlot.done, 0, 0);
    struct sigaction action {};
    action.sa_sigaction = sampleHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    gInstalled = sigaction(sampleSignal(), &action, nullptr) == 0;
}

timespec deadlineAfter(long ns) {
    // The wait is for a signal handler, not for app time: real time, never the app clock.
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_nsec += ns;
    t.tv_sec += t.tv_nsec / 1'000'000'000;
    t.tv_nsec %= 1'000'000'000;
    return t;
}

}  // namespace

RVSMachineContext RVSMachineContextFromSignal(const ucontext_t* context, const siginfo_t* info) {
    RVSMachineContext out;
    if (info) out.faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    if (!context) return out;
    const auto& m = context->uc_mcontext;
#if defined(__x86_64__)
    out.pc = static_cast<uint64_t>(m.gregs[REG_RIP]);
    out.fp = static_cast<uint64_t>(m.gregs[REG_RBP]);
    out.sp = static_cast<uint64_t>(m.gregs[REG_RSP]);
    out.exceptionCode = static_cast<uint32_t>(m.gregs[REG_ERR]);
    out.trapNumber = static_cast<uint32_t>(m.gregs[REG_TRAPNO]);
#elif defined(__aarch64__)
    out.pc = m.pc;
    out.fp = m.regs[29];
    out.lr = m.regs[30];
    out.sp = m.sp;
    if (!info) out.faultAddress = m.fault_address;
#else
#error "machine context: unsupported architecture"
#endif
    return out;
}

bool RVSThreadMachineContext(RVSThreadPort thread, RVSMachineContext* context) {
    if (!context || thread.tid <= 0) return false;
    std::call_once(gInstallOnce, install);
    if (!gInstalled) return false;
    std::lock_guard guard(gSampleMutex);
    while (sem_trywait(&gSlot.done) == 0) {
    }
    gSlot.targetTid.store(thread.tid, std::memory_order_release);
    gSlot.state.store(kPending, std::memory_order_release);
    if (syscall(SYS_tgkill, getpid(), thread.tid, sampleSignal()) != 0) {
        gSlot.state.store(kIdle);
        return false;
    }
    const timespec deadline = deadlineAfter(kSampleTimeoutNs);
    while (sem_timedwait(&gSlot.done, &deadline) != 0) {
        if (errno == EINTR) continue;
        // Timed out: withdraw the request unless the handler has already taken it.
        int expected = kPending;
        if (gSlot.state.compare_exchange_strong(expected, kIdle)) return false;
        while (sem_wait(&gSlot.done) != 0) {
        }
        break;
    }
    *context = gSlot.context;
    gSlot.targetTid.store(0, std::memory_order_release);
    gSlot.state.store(kIdle, std::memory_order_release);
    return true;
}

}  // namespace rvs
