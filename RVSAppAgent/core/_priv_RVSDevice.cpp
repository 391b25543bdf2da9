#include "RVSAppAgent/core/_priv_RVSDevice.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <limits>
#include <mutex>
#include <cstring>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/TextUtil.h"
#include "platform/ui/UIScreen.h"

namespace rvs {
namespace {

constexpr std::string_view kRadioPrefix = "CTRadioAccessTechnology";
constexpr int64_t kCPUReuseMs = 50;

struct ProcessorTicks {
    uint64_t user = 0, nice = 0, system = 0, idle = 0;
};

struct DeviceSources {
    std::vector<ProcessorTicks> previousTable, table;  // table: the reading under way
    std::string statPath = "/proc/stat";
    int statFd = -1;  // kept open for statFdPath, the kernel's table
    std::string statFdPath;
    std::vector<char> statText;  // the last reading's text, statLength bytes of it
    size_t statLength = 0;
    std::string powerSupplyFolder = "/sys/class/power_supply";
    RVSCellularProvider cellular;
};

// Never destroyed: a request completing on another thread while the process exits
// still traces, and so samples, after the static destructors have run.
DeviceSources& gSources = *new DeviceSources;

// Guards everything below: the sample state and the sources.
std::mutex gDeviceMutex;
std::vector<ProcessorTicks>& gPreviousTable = gSources.previousTable;
bool gHavePrevious = false;
int64_t gPreviousMs = 0;
RVSCPUTicks gPreviousResult;
std::string& gStatPath = gSources.statPath;
// The last result and its time again, for readers that take no lock (every traced call
// samples twice): written under the lock, the sequence odd while a write is under way.
std::atomic<uint64_t> gPublishedSequence{0};  // 0: nothing published
std::atomic<int64_t> gPublishedMs{0};
std::atomic<uint32_t> gPublishedTicks[4];
std::string& gPowerSupplyFolder = gSources.powerSupplyFolder;
RVSCellularProvider& gCellular = gSources.cellular;

// Reads an unsigned decimal after spaces; false when none is there.
bool readNumber(const char*& at, const char* end, uint64_t& value) {
    while (at < end && *at == ' ') ++at;
    if (at == end || *at < '0' || *at > '9') return false;
    value = 0;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<unsigned>(*at - '0');
    return true;
}

// Whether the first `n` bytes hold a whole line after the "cpu" lines: the rest of the
// table (a line per interrupt among them) is not needed.
bool pastProcessorLines(const char* text, size_t n) {
    const char* const end = text + n;
    for (const char* line = text; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!next) return false;
        if (end - line < 3 || std::memcmp(line, "cpu", 3) != 0) return true;
        line = next + 1;
    }
    return false;
}

// Reads the table from its start into gStatText up to the end of its "cpu" lines (or of
// the file); false when nothing can be read.
bool readStatText(int fd) {
    std::vector<char>& text = gSources.statText;
    if (text.empty()) text.resize(4096);
    size_t have = 0;
    for (;;) {
        if (have == text.size()) text.resize(text.size() * 2);
        const ssize_t n = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<size_t>(n);
        if (pastProcessorLines(text.data(), have)) break;
    }
    gSources.statLength = have;
    return have > 0;
}

// The kernel's table is opened once and read again from its start, which makes the
// kernel write it afresh (it is the system's, so a forked child may read the same
// descriptor); another path (a test's file) is opened for every reading. -1 when none.
int statFdLocked() {
    constexpr std::string_view kKernelTable = "/proc/stat";
    if (gSources.statFd >= 0 && gSources.statFdPath == gSources.statPath) return gSources.statFd;
    if (gSources.statFd >= 0) ::close(gSources.statFd);
    gSources.statFd = -1;
    const int fd = ::open(gSources.statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && gSources.statPath == kKernelTable) {
        gSources.statFd = fd;
        gSources.statFdPath = gSources.statPath;
    }
    return fd;
}

// The "cpuN user nice system idle ..." lines into `table`; empty when none can be read.
// Parsed by hand: every traced call may come here once its reading is 50 ms old, and a
// formatted parse of each line cost more than the kernel's formatting. Needs gDeviceMutex.
void readProcessorTableLocked(std::vector<ProcessorTicks>& table) {
    table.clear();
    const int fd = statFdLocked();
    if (fd < 0) return;
    const bool read = readStatText(fd);
    if (fd != gSources.statFd) ::close(fd);
    if (!read) return;
    const char* const end = gSources.statText.data() + gSources.statLength;
    for (const char* line = gSources.statText.data(); line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        next = next ? next + 1 : end;
        if (next - line >= 4 && std::memcmp(line, "cpu", 3) == 0 && std::isdigit(static_cast<unsigned char>(line[3]))) {
            const char* at = line + 3;
            while (at < next && *at != ' ') ++at;
            ProcessorTicks t;
            if (readNumber(at, next, t.user) && readNumber(at, next, t.nice) && readNumber(at, next, t.system) &&
                readNumber(at, next, t.idle)) {
                table.push_back(t);
            }
        }
        line = next;
    }
}

std::optional<RVSCellularInfo> cellular() {
    RVSCellularProvider provider;
    {
        std::lock_guard guard(gDeviceMutex);
        provider = gCellular;
    }
    return provider ? provider() : std::nullopt;
}

void publishCPUResult(const RVSCPUTicks& result, int64_t atMs) {
    const uint64_t sequence = gPublishedSequence.load(std::memory_order_relaxed);
    gPublishedSequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores of the values, not a fence (ThreadSanitizer follows no fence): a reader
    // whose acquire load sees one of them sees the odd sequence stored before it.
    gPublishedMs.store(atMs, std::memory_order_release);
    const uint32_t values[4] = {result.system, result.user, result.nice, result.idle};
    for (size_t i = 0; i < 4; ++i) gPublishedTicks[i].store(values[i], std::memory_order_release);
    gPublishedSequence.store(sequence + 2, std::memory_order_release);
}

// Whether a result taken at `atMs` still serves `now`: within kCPUReuseMs either way (another
// thread may have read the clock a little earlier); a clock set back further (the user
// changed the date) reads afresh rather than keeping the old figure until it catches up.
bool servesNow(int64_t atMs, int64_t now) { return now - atMs < kCPUReuseMs && atMs - now < kCPUReuseMs; }

// The published result's sequence while the result is still good at `now`, else 0.
uint64_t reusableCPUSequence(int64_t now) {
    const uint64_t sequence = gPublishedSequence.load(std::memory_order_acquire);
    if (sequence == 0 || (sequence & 1) != 0) return 0;
    // Acquire, so that the sequence read again below comes after it (see publishCPUResult).
    const int64_t atMs = gPublishedMs.load(std::memory_order_acquire);
    if (gPublishedSequence.load(std::memory_order_relaxed) != sequence || !servesNow(atMs, now)) return 0;
    return sequence;
}

// The published result while it is still good at `now`.
std::optional<RVSCPUTicks> reusableCPUResult(int64_t now, uint64_t* sequenceOut) {
    const uint64_t sequence = gPublishedSequence.load(std::memory_order_acquire);
    if (sequence == 0 || (sequence & 1) != 0) return std::nullopt;
    const int64_t atMs = gPublishedMs.load(std::memory_order_acquire);
    uint32_t values[4];
    for (size_t i = 0; i < 4; ++i) values[i] = gPublishedTicks[i].load(std::memory_order_acquire);
    if (gPublishedSequence.load(std::memory_order_relaxed) != sequence || !servesNow(atMs, now)) {
        return std::nullopt;
    }
    if (sequenceOut) *sequenceOut = sequence;
    return RVSCPUTicks{values[0], values[1], values[2], values[3]};
}

}  // namespace

void _priv_RVSDevice::getCPUInfo(RVSCPUTicks* ticks) { getCPUInfo(ticks, platform::Clock::current().nowMs()); }

void _priv_RVSDevice::getCPUInfo(RVSCPUTicks* ticks, int64_t nowMs) { getCPUInfo(ticks, nowMs, nullptr); }

uint64_t _priv_RVSDevice::cpuInfoSequence(int64_t nowMs) { return reusableCPUSequence(nowMs); }

void _priv_RVSDevice::getCPUInfo(RVSCPUTicks* ticks, int64_t nowMs, uint64_t* sequence) {
    if (sequence) *sequence = 0;
    if (!ticks) return;
    if (auto reused = reusableCPUResult(nowMs, sequence)) {
        *ticks = *reused;
        return;
    }
    std::lock_guard guard(gDeviceMutex);
    const int64_t now = platform::Clock::current().nowMs();
    if (gHavePrevious && servesNow(gPreviousMs, now)) {
        *ticks = gPreviousResult;
        // Published under this lock, so the published sequence is this result's.
        if (sequence) *sequence = gPublishedSequence.load(std::memory_order_relaxed);
        return;
    }
    std::vector<ProcessorTicks>& table = gSources.table;
    readProcessorTableLocked(table);
    if (table.empty()) return;
    RVSCPUTicks result;
    for (size_t i = 0; i < table.size(); ++i) {
        ProcessorTicks base = gHavePrevious && i < gPreviousTable.size() ? gPreviousTable[i] : ProcessorTicks{};
        // Truncated to 32 bits: the counts wrap as the platform's do.
        result.system += static_cast<uint32_t>(table[i].system - base.system);
        result.user += static_cast<uint32_t>(table[i].user - base.user);
        result.nice += static_cast<uint32_t>(table[i].nice - base.nice);
        result.idle += static_cast<uint32_t>(table[i].idle - base.idle);
    }
    *ticks = result;
    gPreviousResult = result;
    gPreviousMs = now;
    gPreviousTable.swap(table);  // both keep their room for the next reading
    gHavePrevious = true;
    publishCPUResult(result, now);
    if (sequence) *sequence = gPublishedSequence.load(std::memory_order_relaxed);
}

void _priv_RVSDevice::setCPUStatPath(const std::string& path) {
    std::lock_guard guard(gDeviceMutex);
    gStatPath = path;
}

std::optional<std::string> _priv_RVSDevice::mobileCountryCode() {
    auto info = cellular();
    return info ? info->mobileCountryCode : std::nullopt;
}

std::optional<std::string> _priv_RVSDevice::mobileNetworkCode() {
    auto info = cellular();
    return info ? info->mobileNetworkCode : std::nullopt;
}

std::string _priv_RVSDevice::mobileNetworkType() {
    auto info = cellular();
    if (!info || !info->radioAccessTechnology) return "";
    std::string name = *info->radioAccessTechnology;
    if (name.compare(0, kRadioPrefix.size(), kRadioPrefix) == 0) name.erase(0, kRadioPrefix.size());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

void _priv_RVSDevice::setCellularProvider(RVSCellularProvider provider) {
    std::lock_guard guard(gDeviceMutex);
    gCellular = std::move(provider);
}

std::string _priv_RVSDevice::machineName() {
    struct utsname u {};
    return uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::string _priv_RVSDevice::systemVersion() { return UIDevice::currentDevice()->systemVersion(); }

int32_t _priv_RVSDevice::batteryLevelPercent() {
    std::string folder;
    {
        std::lock_guard guard(gDeviceMutex);
        folder = gPowerSupplyFolder;
    }
    auto& files = NSFileManager::defaultManager();
    auto entries = files.contentsOfDirectoryAtPath(folder);
    if (!entries.ok()) return 100;
    for (const auto& entry : entries.value()) {
        auto type = platform::readWholeFile(folder + "/" + entry + "/type", 256);
        if (!type.ok() || platform::trimWhitespace(type.value()) != "Battery") continue;
        auto capacity = platform::readWholeFile(folder + "/" + entry + "/capacity", 256);
        if (!capacity.ok()) continue;
        try {
            int level = std::stoi(platform::trimWhitespace(capacity.value()));
            if (level >= 0 && level <= 100) return level;
        } catch (const std::exception&) {
        }
    }
    return 100;
}

void _priv_RVSDevice::setPowerSupplyFolder(const std::string& path) {
    std::lock_guard guard(gDeviceMutex);
    gPowerSupplyFolder = path;
}

namespace {

// /proc/self/statm, opened once and kept: a descriptor per reading would double its
// cost. The open file names the process that opened it, so a forked child (which the
// fork handler marks) and a failed read open it afresh, onto the same descriptor number:
// a thread reading it meanwhile reads the old file or the new one, never another's.
std::atomic<int> gStatmFd{-1};
std::atomic<bool> gStatmInherited{false};

int openStatm() { return ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC); }

bool reopenStatm(int fd) {
    const int fresh = openStatm();
    if (fresh < 0) return false;
    const bool moved = ::dup3(fresh, fd, O_CLOEXEC) == fd;
    ::close(fresh);
    return moved;
}

int statmFd() {
    int fd = gStatmFd.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    static const bool watchingForks =
        ::pthread_atfork(nullptr, nullptr, [] { gStatmInherited.store(true, std::memory_order_relaxed); }) == 0;
    if (!watchingForks) return -1;
    const int opened = openStatm();
    if (opened < 0) return -1;
    if (gStatmFd.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) return opened;
    ::close(opened);  // another thread's was kept
    return fd;
}

int64_t readResidentMemoryMB() {
    constexpr int64_t kUnreadable = std::numeric_limits<int64_t>::max();
    static const int64_t pageSize = sysconf(_SC_PAGESIZE);
    const int fd = statmFd();
    if (fd < 0 || pageSize <= 0) return kUnreadable;
    if (gStatmInherited.load(std::memory_order_relaxed) && gStatmInherited.exchange(false)) reopenStatm(fd);
    char text[128];
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0 && reopenStatm(fd)) n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return kUnreadable;
    // The second of the numbers ("size resident shared ..."), read by hand: a formatted
    // scan cost more than the read itself.
    const char* at = text;
    const char* const end = text + n;
    unsigned long long resident = 0;
    for (int field = 0; field < 2; ++field) {
        while (at < end && *at == ' ') ++at;
        if (at == end || *at < '0' || *at > '9') return kUnreadable;
        resident = 0;
        for (; at < end && *at >= '0' && *at <= '9'; ++at) resident = resident * 10 + static_cast<unsigned>(*at - '0');
    }
    return static_cast<int64_t>((resident * static_cast<unsigned long long>(pageSize)) >> 20);
}

// The last reading, shared by both ways of asking; two threads refreshing at once both
// store a valid figure.
std::atomic<int64_t> gLastMemoryMB{0};

// The kernel formats statm afresh at every read, several microseconds, and every traced
// call asks twice: a reading serves for as long as a CPU figure does (kCPUReuseMs), so
// that nearly every call reads only the atomic above.
constexpr int64_t kMemoryReuseMs = kCPUReuseMs;

}  // namespace

int64_t RVSResidentMemoryMB() {
    constexpr int64_t kRefreshNs = kMemoryReuseMs * 1'000'000;
    static std::atomic<int64_t> readAtNs{0};  // 0: never read
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const int64_t readAt = readAtNs.load(std::memory_order_acquire);
    if (readAt != 0 && now - readAt < kRefreshNs) return gLastMemoryMB.load(std::memory_order_relaxed);
    const int64_t mb = readResidentMemoryMB();
    gLastMemoryMB.store(mb, std::memory_order_relaxed);
    readAtNs.store(now, std::memory_order_release);
    return mb;
}

int64_t RVSResidentMemoryMB(int64_t nowMs) {
    // A manual clock's millisecond is no real time: the steady clock decides then.
    if (platform::Clock::current().isManual()) return RVSResidentMemoryMB();
    static std::atomic<int64_t> readAtMs{std::numeric_limits<int64_t>::min()};
    const int64_t readAt = readAtMs.load(std::memory_order_acquire);
    // A time a little before the reading (another thread read the clock earlier) is
    // served by it too; a clock set back further reads afresh.
    if (readAt != std::numeric_limits<int64_t>::min() && nowMs - readAt < kMemoryReuseMs &&
        readAt - nowMs < kMemoryReuseMs)
        return gLastMemoryMB.load(std::memory_order_relaxed);
    const int64_t mb = readResidentMemoryMB();
    gLastMemoryMB.store(mb, std::memory_order_relaxed);
    readAtMs.store(nowMs, std::memory_order_release);
    return mb;
}

}  // namespace rvs
