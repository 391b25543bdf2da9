// Async-signal-safe throughout, except what is marked otherwise (the preparation and the
// publishing of the context, on ordinary threads): no allocation, no locks, no stdio in a
// handler. Text is formatted by hand into a small buffer on the handler's stack and written with
// write(2). The crashing thread never asks the loader, whose lock another thread may
// hold for good: images come from the snapshot, the unwinder finds their tables there
// too, and frames outside them are followed along frame pointers. The one remaining call
// into the loader is the unwinder's lookup inside a sampled thread (the main thread) for
// code outside the snapshot; it is acceptable because the crashing thread waits for that
// sample for a bounded time only and keeps what was found by then.
#include "RVSAppAgent/core/RVSCrashSignalHandler.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSLoadedImageSnapshot.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/NSThread.h"

namespace rvs::crash_signal {
namespace {

namespace key = signal_record;

constexpr size_t kPathMax = 1024;
constexpr size_t kContextMax = 64 * 1024;
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr long kPollNs = 1'000'000;
constexpr int kSamplePolls = 200;       // a sampled thread answers within 200 ms or not at all
constexpr int kSampleWalkPolls = 300;   // and has walked its stack 300 ms later, or gives what it has
constexpr int kOtherCrashPolls = 3000;  // a second crashing thread waits at most 3 s
constexpr const char* kCrashFolders[] = {"/Documents", "/Documents/RVSCrash", "/Documents/RVSCrash/crash"};

// Prepared outside any handler.
char gHome[kPathMax];
char gLoadGuard[kPathMax];
char gMainExecutable[kPathMax];
std::atomic<pid_t> gMainTid{0};
std::atomic<bool> gEnabled{true};

// A text that ordinary threads replace and a handler copies: two buffers, each with a
// sequence number that is odd while it is written. Writers fill the buffer not
// published; a reader that finds its copy changed under it tries again, a few times.
struct PublishedText {
    char text[2][kContextMax];
    size_t length[2];
    std::atomic<uint32_t> sequence[2];
    std::atomic<int> current{-1};
    std::mutex writers;  // one writer at a time; never taken by a handler

    // Not async-signal-safe (locks).
    void publish(std::string_view value) {
        if (value.size() > kContextMax || value.find('\n') != std::string_view::npos) return;
        std::lock_guard guard(writers);
        const int next = current.load() == 0 ? 1 : 0;
        sequence[next].fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        std::memcpy(text[next], value.data(), value.size());
        length[next] = value.size();
        sequence[next].fetch_add(1, std::memory_order_release);
        current.store(next, std::memory_order_release);
    }

    // Async-signal-safe. The length copied into out (kContextMax bytes), 0 when none.
    size_t copy(char* out) const {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int index = current.load(std::memory_order_acquire);
            if (index < 0) return 0;
            const uint32_t before = sequence[index].load(std::memory_order_acquire);
            if (before & 1) continue;
            const size_t n = length[index];
            std::memcpy(out, text[index], n);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence[index].load(std::memory_order_relaxed) == before) return n;
        }
        return 0;
    }
};

PublishedText gContext;
char gCopied[kContextMax];  // the handler's copy of it

// The trail's copy: rings of fixed records, each under a sequence number that is odd while
// the record is written. The counts only grow; record i lives in slot i % slots.
struct TrailField {
    uint16_t length;
    char bytes[kTrailFieldBytes];
};
struct TrailEventRecord {
    std::atomic<uint32_t> sequence;
    int64_t seconds;
    TrailField fields[4];  // screen, event, description, other
};
struct TrailBreadcrumbRecord {
    std::atomic<uint32_t> sequence;
    int64_t seconds;
    uint16_t length;
    char bytes[kTrailBreadcrumbBytes];
};
TrailEventRecord gTrailEvents[kTrailEventSlots];
TrailBreadcrumbRecord gTrailBreadcrumbs[kTrailBreadcrumbSlots];
std::atomic<uint64_t> gTrailEventCount{0};
std::atomic<uint64_t> gTrailBreadcrumbCount{0};
std::atomic<uint64_t> gTrailEventsCleared{0};  // events before this count were cleared
std::atomic<int64_t> gTrailCount{20};

// The handler's picks: which records it writes, with the sequence each had when picked.
struct TrailPick {
    uint32_t sequence;
    int64_t seconds;
    uint32_t slot;
};
TrailPick gPickedEvents[kTrailEventSlots];
TrailPick gPickedBreadcrumbs[kTrailBreadcrumbSlots];
TrailEventRecord gEventCopy;  // the handler's copy of one record
TrailBreadcrumbRecord gBreadcrumbCopy;

alignas(16) char gAlternateStack[kAlternateStackSize];  // never freed: a handler may run on it
std::atomic<pid_t> gAlternateStackOwner{0};

struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gSaved[kSignalCount];

std::atomic<pid_t> gHandlingTid{0};
std::atomic<bool> gHandled{false};
uint64_t gFrames[kMaxFrames];
uint64_t gMainFrames[kMaxFrames];

enum SampleState : int { kIdle, kPending, kWriting, kDone };
std::atomic<int> gSampleState{kIdle};
std::atomic<pid_t> gSampleTarget{0};
uint64_t gSampleFrames[kMaxFrames];
std::atomic<size_t> gSampleCount{0};  // frames written so far, published one by one

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
int sampleSignal() { return SIGRTMIN + 5; }

void pause1ms() {
    timespec t{0, kPollNs};
    nanosleep(&t, nullptr);
}

void copyText(char* target, const std::string& text) {
    const size_t n = text.size() < kPathMax - 1 ? text.size() : kPathMax - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// Buffered writes to one file descriptor.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() { flush(); }
    Writer& text(const char* s) { return bytes(s, std::strlen(s)); }
    Writer& bytes(const char* s, size_t n) {
        while (n > 0) {
            if (length_ == sizeof buffer_) flush();
            size_t chunk = sizeof buffer_ - length_;
            if (chunk > n) chunk = n;
            std::memcpy(buffer_ + length_, s, chunk);
            length_ += chunk;
            s += chunk;
            n -= chunk;
        }
        return *this;
    }
    Writer& ch(char c) { return bytes(&c, 1); }
    Writer& dec(uint64_t v) {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) ch(digits[--n]);
        return *this;
    }
    Writer& sdec(int64_t v) {
        if (v < 0) return ch('-').dec(static_cast<uint64_t>(-(v + 1)) + 1);
        return dec(static_cast<uint64_t>(v));
    }
    Writer& hex(uint64_t v) {
        char digits[16];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        text("0x");
        while (n > 0) ch(digits[--n]);
        return *this;
    }
    Writer& key(const char* name) { return text(name).ch(' '); }
    void flush() {
        size_t done = 0;
        while (done < length_) {
            const ssize_t n = ::write(fd_, buffer_ + done, length_ - done);
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) done += static_cast<size_t>(n);
        }
        length_ = 0;
    }

private:
    int fd_;
    char buffer_[2048];
    size_t length_ = 0;
};

// Addresses of one walk, each published to progress (when given) as soon as it is written.
struct Walk {
    uint64_t* out;
    size_t max;
    std::atomic<size_t>* progress;
    size_t n = 0;

    void add(uint64_t address) {
        if (address == 0 || n >= max) return;
        out[n++] = address;
        if (progress) progress->store(n, std::memory_order_release);
    }
    // The frame-pointer chain from a frame whose pc is listed already.
    void addCallersAlongFramePointers(uint64_t pc, uint64_t fp) {
        RVSMachineContext frame;
        frame.pc = pc;
        frame.fp = fp;
        bool first = true;
        RVSWalkFrameChain(frame, [this, &first](uint64_t address) {
            if (!first) add(address);
            first = false;
        });
    }
};

// Frames of a signal's context: the unwinder's tables where it has them, else the
// frame-pointer chain read with fault-safe reads. Without the loader, the unwinder is
// used only while the code lies in a table handed to it (the image snapshot); the walk
// goes on along the frame pointers from the first frame outside.
size_t walkContext(void* context, uint64_t* out, size_t max, bool withoutLoader,
                   std::atomic<size_t>* progress = nullptr) {
    Walk walk{out, max, progress};
#if defined(__x86_64__)
    // The interrupted address first: it is known before the unwinder looks anything up.
    const auto& registers = static_cast<const ucontext_t*>(context)->uc_mcontext;
    const auto pc = static_cast<uint64_t>(registers.gregs[REG_RIP]);
    walk.add(pc);
    unw_cursor_t cursor;
    if (walk.n > 0 && withoutLoader && !snapshotUnwindCovers(pc)) {
        walk.addCallersAlongFramePointers(pc, static_cast<uint64_t>(registers.gregs[REG_RBP]));
    } else if (walk.n > 0 &&
               unw_init_local2(&cursor, static_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) == 0) {
        while (walk.n < max && unw_step(&cursor) > 0) {
            unw_word_t ip = 0, fp = 0;
            if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
            walk.add(ip);
            // A return address: the unwinder would look up the call before it.
            if (withoutLoader && !snapshotUnwindCovers(ip - 1)) {
                if (unw_get_reg(&cursor, UNW_X86_64_RBP, &fp) == 0) walk.addCallersAlongFramePointers(ip, fp);
                break;
            }
        }
    }
#else
    (void)withoutLoader;
#endif
    if (walk.n >= 2) return walk.n;
    walk.n = 0;
    RVSWalkFrameChain(RVSMachineContextFromSignal(static_cast<const ucontext_t*>(context), nullptr),
                      [&walk](uint64_t address) { walk.add(address); });
    if (progress) progress->store(walk.n, std::memory_order_release);
    return walk.n;
}

void warmUnwinder() {
#if defined(__x86_64__)
    // The unwinder's caches take a lock that an interrupted thread may hold.
    unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_NONE);
    // Its one-time set-up (locks, signal masks, the memory check) runs in the first
    // init; a step needs none of it. No step here: each one reads the frame tables of
    // its image, and a read maps the pages around it (half a megabyte of the app's and
    // the C library's tables, which only a sample or a crash needs).
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0) (void)unw_init_local(&cursor, &context);
#endif
}

void sampleHandler(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    int expected = kPending;
    if (currentTid() == gSampleTarget.load() && gSampleState.compare_exchange_strong(expected, kWriting)) {
        // The sampler gives up on a walk that does not end: it may ask the loader.
        walkContext(context, gSampleFrames, kMaxFrames, false, &gSampleCount);
        gSampleState.store(kDone);
    }
    errno = savedErrno;
}

void appendPath(char* target, const char* suffix) {
    const size_t used = std::strlen(target);
    const size_t n = std::strlen(suffix);
    if (used + n < kPathMax) std::memcpy(target + used, suffix, n + 1);
}

void writeLoadGuardIfAbsent() {
    if (!RVSCollectorNotInitialized() || gLoadGuard[0] == '\0') return;
    const int fd = ::open(gLoadGuard, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    Writer(fd).text(kRVSConfigLoadGuardText);
    ::close(fd);
}

int64_t availableMemoryMB() {
    static char meminfo[8192];
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, meminfo, sizeof meminfo - 1);
    ::close(fd);
    if (n <= 0) return -1;
    meminfo[n] = '\0';
    auto field = [](const char* name) -> int64_t {
        const char* at = std::strstr(meminfo, name);
        if (!at) return -1;
        at += std::strlen(name);
        while (*at == ' ') ++at;
        int64_t kb = 0;
        while (*at >= '0' && *at <= '9') kb = kb * 10 + (*at++ - '0');
        return kb;
    };
    const int64_t free = field("\nMemFree:");
    const int64_t inactive = field("\nInactive:");
    return free < 0 || inactive < 0 ? -1 : (free + inactive) / 1024;
}

int64_t freeDiskMB() {
    char documents[kPathMax];
    documents[0] = '\0';
    appendPath(documents, gHome);
    appendPath(documents, "/Documents");
    struct statfs volume {};
    if (::statfs(documents, &volume) != 0) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(volume.f_bsize) * volume.f_bavail / 1048576);
}

void writeImages(Writer& out) {
    const size_t count = snapshotImageCount();
    for (size_t i = 0; i < count; ++i) {
        const SnapshotImage& image = snapshotImage(i);
        out.key(key::kImage).hex(image.slide).ch(' ').hex(image.textStart).ch(' ').hex(image.textEnd).ch(' ');
        if (image.buildIdLength == 0) out.ch('-');
        for (size_t b = 0; b < image.buildIdLength; ++b) {
            out.ch("0123456789abcdef"[image.buildId[b] >> 4]).ch("0123456789abcdef"[image.buildId[b] & 15]);
        }
        out.ch(' ').text(i == 0 && image.path[0] == '\0' ? gMainExecutable : image.path).ch('\n');
    }
}

void writeCopied(Writer& out, const char* key, const PublishedText& text) {
    const size_t n = text.copy(gCopied);
    if (n > 0) out.key(key).bytes(gCopied, n).ch('\n');
}

// Cut at a character boundary: never inside a UTF-8 sequence.
size_t cutLength(std::string_view text, size_t max) {
    if (text.size() <= max) return text.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

void copyField(char* target, uint16_t& length, size_t max, std::string_view text) {
    const size_t n = cutLength(text, max);
    std::memcpy(target, text.data(), n);
    length = static_cast<uint16_t>(n);
}

void beginWrite(std::atomic<uint32_t>& sequence) {
    sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void endWrite(std::atomic<uint32_t>& sequence) { sequence.fetch_add(1, std::memory_order_release); }

// The newest `wanted` records of a ring whose records before `from` do not count, each
// picked with its sequence number; records being written are left out.
template <class Record>
size_t pickTrail(Record* ring, size_t slots, uint64_t count, uint64_t from, uint64_t wanted, TrailPick* picks) {
    uint64_t first = count > slots ? count - slots : 0;
    if (first < from) first = from;
    if (count - first > wanted) first = count - wanted;
    size_t n = 0;
    for (uint64_t i = first; i < count; ++i) {
        Record& record = ring[i % slots];
        const uint32_t sequence = record.sequence.load(std::memory_order_acquire);
        if (sequence & 1) continue;
        picks[n++] = {sequence, record.seconds, static_cast<uint32_t>(i % slots)};
    }
    return n;
}

// Copies the picked record; false when it changed since it was picked.
template <class Record>
bool copyPicked(const Record& record, const TrailPick& pick, Record& copy) {
    std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(&record), sizeof record);
    std::atomic_thread_fence(std::memory_order_acquire);
    return record.sequence.load(std::memory_order_relaxed) == pick.sequence;
}

void writeJSONString(Writer& out, const char* bytes, size_t length) {
    out.ch('"');
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out.ch('\\').ch(static_cast<char>(c));
        } else if (c < 0x20) {
            out.text("\\u00").ch("0123456789abcdef"[c >> 4]).ch("0123456789abcdef"[c & 15]);
        } else {
            out.ch(static_cast<char>(c));
        }
    }
    out.ch('"');
}

bool writeTrailEvent(Writer& out, const TrailPick& pick, bool first) {
    if (!copyPicked(gTrailEvents[pick.slot], pick, gEventCopy)) return false;
    out.text(first ? "[" : ",[");
    writeJSONString(out, gEventCopy.fields[0].bytes, gEventCopy.fields[0].length);
    out.ch(',').sdec(gEventCopy.seconds);
    for (int f = 1; f < 4; ++f) {
        out.ch(',');
        writeJSONString(out, gEventCopy.fields[f].bytes, gEventCopy.fields[f].length);
    }
    out.ch(']');
    return true;
}

bool writeTrailBreadcrumb(Writer& out, const TrailPick& pick, bool first) {
    if (!copyPicked(gTrailBreadcrumbs[pick.slot], pick, gBreadcrumbCopy)) return false;
    out.text(first ? "[" : ",[");
    writeJSONString(out, gBreadcrumbCopy.bytes, gBreadcrumbCopy.length);
    out.ch(',').sdec(gBreadcrumbCopy.seconds).ch(']');
    return true;
}

// The trail as render: gives it: the last events and every breadcrumb, merged by seconds
// (an event before a breadcrumb of the same second).
void writeTrail(Writer& out) {
    const int64_t count = gTrailCount.load();
    const uint64_t wanted = count < 0 ? kTrailEventSlots : static_cast<uint64_t>(count);
    const size_t events = pickTrail(gTrailEvents, kTrailEventSlots, gTrailEventCount.load(std::memory_order_acquire),
                                    gTrailEventsCleared.load(), wanted, gPickedEvents);
    const size_t crumbs =
        pickTrail(gTrailBreadcrumbs, kTrailBreadcrumbSlots, gTrailBreadcrumbCount.load(std::memory_order_acquire), 0,
                  kTrailBreadcrumbSlots, gPickedBreadcrumbs);
    if (events + crumbs == 0) return;
    out.key(key::kTrail).ch('[');
    bool first = true;
    size_t e = 0, b = 0;
    while (e < events || b < crumbs) {
        const bool event = b == crumbs || (e < events && gPickedEvents[e].seconds <= gPickedBreadcrumbs[b].seconds);
        const bool written = event ? writeTrailEvent(out, gPickedEvents[e++], first)
                                   : writeTrailBreadcrumb(out, gPickedBreadcrumbs[b++], first);
        if (written) first = false;
    }
    out.text("]\n");
}

void writeRecord(int signal, const siginfo_t* info, size_t frameCount, size_t mainFrameCount, bool onMain) {
    timespec now{};
    // The system's real time: the app's clock cannot be read inside a signal handler.
    clock_gettime(CLOCK_REALTIME, &now);
    char path[kPathMax];
    path[0] = '\0';
    for (const char* folder : kCrashFolders) {
        path[0] = '\0';
        appendPath(path, gHome);
        appendPath(path, folder);
        ::mkdir(path, 0700);  // the folder may have been wiped since the start
    }
    char name[32];
    {
        char digits[16];
        size_t n = 0;
        uint32_t seconds = static_cast<uint32_t>(now.tv_sec);
        do {
            digits[n++] = static_cast<char>('0' + seconds % 10);
            seconds /= 10;
        } while (seconds != 0);
        size_t at = 0;
        name[at++] = '/';
        while (n > 0) name[at++] = digits[--n];
        std::memcpy(name + at, ".crash", 7);
    }
    appendPath(path, name);
    // Written under another name and renamed when whole: a record cut short is never
    // taken for a complete one.
    char partial[kPathMax];
    partial[0] = '\0';
    appendPath(partial, path);
    appendPath(partial, kPartialSuffix);
    const int fd = ::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    {
        Writer out(fd);
        out.text(key::kMagic).ch('\n');
        out.key(key::kSignal).sdec(signal).ch('\n');
        out.key(key::kCode).sdec(info ? info->si_code : 0).ch('\n');
        out.key(key::kFault).hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).ch('\n');
        out.key(key::kTime).dec(static_cast<uint64_t>(now.tv_sec)).ch(' ').dec(static_cast<uint64_t>(now.tv_nsec / 1000)).ch('\n');
        char threadName[17] = {};
        prctl(PR_GET_NAME, threadName, 0, 0, 0);
        const uint64_t number = onMain ? 1 : NSThread::currentThreadNumber();
        out.key(key::kThread).dec(number).ch(' ').dec(onMain ? 1 : 0).ch(' ').text(threadName).ch('\n');
        for (size_t i = 0; i < frameCount; ++i) out.key(key::kFrame).hex(gFrames[i]).ch('\n');
        for (size_t i = 0; i < mainFrameCount; ++i) out.key(key::kMainFrame).hex(gMainFrames[i]).ch('\n');
        out.key(key::kHandshakes).sdec(RVSHandshakeCount()).ch('\n');
        writeImages(out);
        out.key(key::kMemory).sdec(availableMemoryMB()).ch('\n');
        out.key(key::kDisk).sdec(freeDiskMB()).ch('\n');
        writeCopied(out, key::kContext, gContext);
        writeTrail(out);
        out.text(key::kEnd).ch('\n');
    }
    ::close(fd);
    ::rename(partial, path);
}

// Whether the signal comes back by itself when the handler returns: a fault re-runs the
// faulting instruction. Everything else is sent again.
bool recursOnReturn(int signal, const siginfo_t* info) {
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    return fault && info && info->si_code > 0;
}

// Hands the signal to the action in force now (the restored previous one): it arrives
// when the handler returns, with its original information.
void chain(int signal, siginfo_t* info) {
    if (recursOnReturn(signal, info)) return;
    if (!info || syscall(SYS_rt_tgsigqueueinfo, getpid(), currentTid(), signal, info) != 0) raise(signal);
}

void dieByDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

}  // namespace

void prepare(const Setup& setup) {
    copyText(gHome, setup.homeFolder);
    copyText(gLoadGuard, setup.loadGuardPath);
    copyText(gMainExecutable, setup.mainExecutable);
    gMainTid.store(setup.mainThreadTid);
    prepareSampler();
}

void prepareSampler() {
    static std::once_flag once;
    std::call_once(once, [] {
        startImageSnapshot();
        warmUnwinder();
        struct sigaction action {};
        action.sa_sigaction = sampleHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sampleSignal(), &action, nullptr);
    });
}

void setContext(std::string_view json) { gContext.publish(json); }

void recordTrailEvent(int64_t seconds, std::string_view screen, std::string_view event, std::string_view description,
                      std::string_view other) {
    const uint64_t index = gTrailEventCount.load(std::memory_order_relaxed);
    TrailEventRecord& record = gTrailEvents[index % kTrailEventSlots];
    beginWrite(record.sequence);
    record.seconds = seconds;
    const std::string_view texts[4] = {screen, event, description, other};
    for (int f = 0; f < 4; ++f) copyField(record.fields[f].bytes, record.fields[f].length, kTrailFieldBytes, texts[f]);
    endWrite(record.sequence);
    gTrailEventCount.store(index + 1, std::memory_order_release);
}

void recordTrailBreadcrumb(int64_t seconds, std::string_view text) {
    const uint64_t index = gTrailBreadcrumbCount.load(std::memory_order_relaxed);
    TrailBreadcrumbRecord& record = gTrailBreadcrumbs[index % kTrailBreadcrumbSlots];
    beginWrite(record.sequence);
    record.seconds = seconds;
    copyField(record.bytes, record.length, kTrailBreadcrumbBytes, text);
    endWrite(record.sequence);
    gTrailBreadcrumbCount.store(index + 1, std::memory_order_release);
}

void clearTrailEvents() { gTrailEventsCleared.store(gTrailEventCount.load()); }

void setTrailCount(int64_t count) { gTrailCount.store(count); }

void setEnabled(bool enabled) { gEnabled.store(enabled); }

bool registerAlternateStack() {
    const pid_t self = currentTid();
    pid_t owner = 0;
    if (!gAlternateStackOwner.compare_exchange_strong(owner, self) && owner != self) return false;
    if (alternateStackIsCurrent()) return true;
    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    return sigaltstack(&stack, nullptr) == 0;
}

bool alternateStackIsCurrent() {
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && current.ss_sp == gAlternateStack && !(current.ss_flags & SS_DISABLE);
}

bool installActions() {
    struct sigaction ours {};
    ours.sa_sigaction = RVSVexa_signalHandler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kFatalSignals[i], nullptr, &current) != 0) return false;
        // Never save the agent's own action as the one to chain to.
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == RVSVexa_signalHandler) continue;
        if (sigaction(kFatalSignals[i], &ours, &gPrevious[i]) != 0) return false;
        gSaved[i].store(true);
    }
    return true;
}

void restorePreviousActions() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (gSaved[i].load()) sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
    }
}

size_t sampleThread(pid_t tid, uint64_t* addresses, size_t max) {
    if (tid <= 0 || tid == currentTid()) return 0;
    // A walk given up earlier may have ended since (kDone): its slot is free again.
    int expected = kIdle;
    if (!gSampleState.compare_exchange_strong(expected, kPending)) {
        if (expected != kDone || !gSampleState.compare_exchange_strong(expected, kPending)) return 0;
    }
    gSampleCount.store(0, std::memory_order_relaxed);
    gSampleTarget.store(tid);
    if (syscall(SYS_tgkill, getpid(), tid, sampleSignal()) != 0) {
        gSampleState.store(kIdle);
        return 0;
    }
    for (int i = 0; i < kSamplePolls && gSampleState.load() == kPending; ++i) pause1ms();
    expected = kPending;
    if (gSampleState.compare_exchange_strong(expected, kIdle)) return 0;  // no answer: give up
    for (int i = 0; i < kSampleWalkPolls && gSampleState.load() != kDone; ++i) pause1ms();
    // A walk that is stuck keeps its slot until it ends; what it published stays valid.
    const bool whole = gSampleState.load() == kDone;
    const size_t found = gSampleCount.load(std::memory_order_acquire);
    const size_t n = found < max ? found : max;
    std::memcpy(addresses, gSampleFrames, n * sizeof *addresses);
    if (whole) gSampleState.store(kIdle);
    return n;
}

size_t sampleMainThread(uint64_t* addresses, size_t max) { return sampleThread(gMainTid.load(), addresses, max); }

}  // namespace rvs::crash_signal

using namespace rvs::crash_signal;

extern "C" void RVSVexa_signalHandler(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t self = currentTid();
    pid_t handling = 0;
    if (!gHandlingTid.compare_exchange_strong(handling, self)) {
        if (handling == self) {
            // The handler itself failed: end the process by this signal without a record.
            dieByDefaultAction(signal);
        } else {
            for (int i = 0; i < kOtherCrashPolls && !gHandled.load(); ++i) pause1ms();
            restorePreviousActions();
            chain(signal, info);
        }
        errno = savedErrno;
        return;
    }
    writeLoadGuardIfAbsent();
    if (gEnabled.load()) {
        const size_t frames = walkContext(context, gFrames, kMaxFrames, true);
        const bool onMain = self == gMainTid.load();
        const size_t mainFrames = onMain ? 0 : sampleMainThread(gMainFrames, kMaxFrames);
        if (frames > 0) writeRecord(signal, info, frames, mainFrames, onMain);
    }
    // Only now: a crash on another thread meanwhile must wait here, not end the process
    // through the earlier action before the record is written.
    restorePreviousActions();
    gHandled.store(true);
    chain(signal, info);
    errno = savedErrno;
}
