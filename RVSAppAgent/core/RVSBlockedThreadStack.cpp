// The sample runs on the calling thread (the hang watchdog). It copies the top of the
// sleeping thread's stack between two readings of the thread's state that show it still
// in the same wait, with no context switch between (a thread that woke and slept again
// at the same place would look the same otherwise), then walks the copy: the unwinder's
// remote interface with accessors of our own, whose memory reads come from the copy or go
// through the kernel and fail instead of faulting, and whose registers are the two the
// kernel gives. The frame tables come from the image files, found by the ptrace library's
// lookup (which reads /proc and the files, never the thread). Compiled on its own: its
// unwinder is the remote one, the crash path's the local one.
#include "RVSAppAgent/core/RVSBlockedThreadStack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <libunwind-ptrace.h>
#include <libunwind.h>
#endif

#include "RVSAppAgent/core/RVSLoadedImageSnapshot.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/image/SafeMemory.h"
#include "platform/image/Symbols.h"

namespace rvs {
namespace {

// A frame record sits this close above the stack pointer of its frame at most: the scan
// for it stops there.
constexpr uint64_t kFrameRecordScanBytes = 64 * 1024;
// A caller's frame record lies above its callee's within this distance.
constexpr uint64_t kMaxFrameBytes = 1 << 20;
// The part of a sleeping thread's stack copied at once: fifty frames fit in it.
constexpr size_t kStackCopyBytes = 256 * 1024;
// Copies taken until one shows the thread asleep throughout.
constexpr int kCopyAttempts = 5;

// The top of a stack, copied while its thread slept; frames beyond it are read live.
struct StackCopy {
    uint64_t base = 0;
    std::vector<uint8_t> bytes;
};
// The copy that the walk on this thread reads; set for the walk's time. The unwinder's
// accessors get another argument when the ptrace library's lookup calls them.
thread_local const StackCopy* tWalkedCopy = nullptr;

bool readWord(uint64_t address, uint64_t* value) {
    if (const StackCopy* copy = tWalkedCopy) {
        if (address >= copy->base && address - copy->base + sizeof *value <= copy->bytes.size()) {
            std::memcpy(value, copy->bytes.data() + (address - copy->base), sizeof *value);
            return true;
        }
    }
    return platform::readMemorySafely(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), value,
                                      sizeof *value);
}

#if defined(__x86_64__)
bool isCodeAddress(uint64_t address) {
    const size_t count = crash_signal::snapshotImageCount();
    for (size_t i = 0; i < count; ++i) {
        const auto& image = crash_signal::snapshotImage(i);
        if (image.slide + image.textStart <= address && address < image.slide + image.textEnd) return true;
    }
    return false;
}

// Where the call that returns to `returnAddress` went, when it is a direct call (E8 and a
// 32-bit displacement): through a procedure-linkage stub (an indirect jump through its
// table slot, after an optional branch-target mark and prefix), to the slot's target.
// 0 when the call is indirect or the bytes cannot be read.
uint64_t directCallTarget(uint64_t returnAddress) {
    uint8_t call[5];
    if (!platform::readMemorySafely(reinterpret_cast<const void*>(returnAddress - 5), call, sizeof call) ||
        call[0] != 0xE8) {
        return 0;
    }
    int32_t displacement = 0;
    std::memcpy(&displacement, call + 1, sizeof displacement);
    const uint64_t target = returnAddress + static_cast<int64_t>(displacement);
    uint8_t stub[11];
    if (!platform::readMemorySafely(reinterpret_cast<const void*>(target), stub, sizeof stub)) return target;
    size_t at = 0;
    if (stub[0] == 0xF3 && stub[1] == 0x0F && stub[2] == 0x1E && stub[3] == 0xFA) at = 4;  // endbr64
    if (stub[at] == 0xF2) ++at;                                                            // bnd
    if (at + 6 > sizeof stub || stub[at] != 0xFF || stub[at + 1] != 0x25) return target;
    std::memcpy(&displacement, stub + at + 2, sizeof displacement);
    uint64_t slot = 0;
    if (!readWord(target + at + 6 + static_cast<int64_t>(displacement), &slot)) return target;
    return slot;
}

// The frame record of the frame at `sp`, which runs the function starting at `function`:
// the first pair at or above `sp` of the caller's frame pointer and a return address into
// code, with the record it points to plausible too, and not after a direct call to
// another function (a stale record that an earlier call left below the frame). 0 when
// none is found.
uint64_t frameRecordAbove(uint64_t sp, uint64_t function) {
    for (uint64_t at = (sp + 7) & ~uint64_t{7}; at < sp + kFrameRecordScanBytes; at += 8) {
        uint64_t previous = 0, returnAddress = 0;
        if (!readWord(at, &previous) || !readWord(at + 8, &returnAddress)) return 0;
        if (!isCodeAddress(returnAddress)) continue;
        if (previous != 0) {
            if (previous <= at || previous - at > kMaxFrameBytes) continue;
            uint64_t next = 0, nextReturn = 0;
            if (!readWord(previous, &next) || !readWord(previous + 8, &nextReturn)) continue;
            if (next != 0 && (next <= previous || !isCodeAddress(nextReturn))) continue;
        }
        const uint64_t called = directCallTarget(returnAddress);
        if (called == 0 || function == 0 || called == function) return at;
    }
    return 0;
}

struct WalkState {
    uint64_t sp, pc;
    uint64_t fp = 0;  // 0: not known
    bool askedForFp = false;
    void* files = nullptr;  // the ptrace library's lookup state, for this process
};

int findProcInfo(unw_addr_space_t space, unw_word_t ip, unw_proc_info_t* info, int needUnwindInfo, void* arg) {
    return _UPT_find_proc_info(space, ip, info, needUnwindInfo, static_cast<WalkState*>(arg)->files);
}

void putUnwindInfo(unw_addr_space_t space, unw_proc_info_t* info, void* arg) {
    _UPT_put_unwind_info(space, info, static_cast<WalkState*>(arg)->files);
}

int noDynamicInfo(unw_addr_space_t, unw_word_t*, void*) { return -UNW_ENOINFO; }

int accessMemory(unw_addr_space_t, unw_word_t address, unw_word_t* value, int write, void*) {
    if (write) return -UNW_EINVAL;
    uint64_t word = 0;
    if (!readWord(address, &word)) return -UNW_EINVAL;
    *value = word;
    return 0;
}

int accessRegister(unw_addr_space_t, unw_regnum_t reg, unw_word_t* value, int write, void* arg) {
    auto& state = *static_cast<WalkState*>(arg);
    if (write) return -UNW_EREADONLYREG;
    if (reg == UNW_REG_IP) *value = state.pc;
    else if (reg == UNW_REG_SP) *value = state.sp;
    else if (reg == UNW_X86_64_RBP && state.fp != 0) *value = state.fp;
    else {
        if (reg == UNW_X86_64_RBP) state.askedForFp = true;
        return -UNW_EBADREG;
    }
    return 0;
}

int noFloatRegister(unw_addr_space_t, unw_regnum_t, unw_fpreg_t*, int, void*) { return -UNW_EBADREG; }
int noResume(unw_addr_space_t, unw_cursor_t*, void*) { return -UNW_EINVAL; }
int noProcName(unw_addr_space_t, unw_word_t, char*, size_t, unw_word_t*, void*) { return -UNW_ENOINFO; }

// The start of the function that the cursor's frame runs; 0 when unknown. The frame
// tables' answer, else (a frame the unwinder passed along its frame pointer, its lookup
// having failed and made up a function starting at the frame's address) the symbol
// that holds the call.
uint64_t functionAt(unw_cursor_t& cursor, uint64_t ip) {
    unw_proc_info_t info{};
    if (unw_get_proc_info(&cursor, &info) == 0 && info.start_ip != ip) return info.start_ip;
    auto symbol = platform::symbolForAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(ip - 1)));
    return symbol && symbol->address != 0 && symbol->address < ip ? symbol->address : 0;
}

// One walk; `last` gets the stack pointer of the last frame reached and the start of its
// function (0 when unknown).
struct LastFrame {
    uint64_t sp = 0, function = 0;
};
size_t unwind(WalkState& state, uint64_t* addresses, size_t max, LastFrame* last) {
    unw_accessors_t accessors{findProcInfo, putUnwindInfo, noDynamicInfo, accessMemory,
                              accessRegister, noFloatRegister, noResume, noProcName};
    unw_addr_space_t space = unw_create_addr_space(&accessors, 0);
    if (!space) return 0;
    unw_set_caching_policy(space, UNW_CACHE_NONE);
    size_t n = 0;
    unw_cursor_t cursor;
    if (unw_init_remote(&cursor, space, &state) == 0) {
        do {
            unw_word_t ip = 0, sp = 0;
            if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0) break;
            if (unw_get_reg(&cursor, UNW_REG_SP, &sp) != 0) break;
            addresses[n++] = ip;
            *last = {sp, functionAt(cursor, ip)};
        } while (n < max && unw_step(&cursor) > 0);
    }
    unw_destroy_addr_space(space);
    return n;
}
#endif

// The stack from the page of `sp` up, at most kStackCopyBytes, a page at a time until
// the end of the mapping.
StackCopy copyStackTop(uint64_t sp) {
    constexpr uint64_t kPage = 4096;
    StackCopy copy;
    copy.base = sp & ~(kPage - 1);
    copy.bytes.resize(kStackCopyBytes);
    size_t copied = 0;
    while (copied < kStackCopyBytes &&
           platform::readMemorySafely(reinterpret_cast<const void*>(copy.base + copied), copy.bytes.data() + copied,
                                      kPage)) {
        copied += kPage;
    }
    copy.bytes.resize(copied);
    return copy;
}

// How many context switches the thread made so far, from its status; 0 when unknown.
uint64_t contextSwitches(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
    auto text = platform::readWholeFile(path, 1 << 16);
    if (!text.ok()) return 0;
    const std::string& status = text.value();
    uint64_t switches = 0;
    for (const std::string key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
        const size_t at = status.find(key);
        if (at != std::string::npos) switches += std::strtoull(status.c_str() + at + key.size(), nullptr, 10);
    }
    return switches;
}

}  // namespace

std::optional<RVSThreadWaitState> RVSReadThreadWaitState(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    RVSThreadWaitState state;
    if (std::strncmp(text, "running", 7) == 0) {
        state.running = true;
        return state;
    }
    // "<number> <six arguments> <sp> <pc>" in a system call, "-1 <sp> <pc>" otherwise:
    // the last two fields either way.
    std::vector<uint64_t> fields;
    char* rest = nullptr;
    for (char* field = strtok_r(text, " \n", &rest); field; field = strtok_r(nullptr, " \n", &rest)) {
        fields.push_back(std::strtoull(field, nullptr, 0));
    }
    if (fields.size() < 3) return std::nullopt;
    state.sp = fields[fields.size() - 2];
    state.pc = fields.back();
    state.switches = contextSwitches(tid);
    return state;
}

size_t RVSWalkBlockedThread(uint64_t sp, uint64_t pc, uint64_t* addresses, size_t max) {
    if (pc == 0 || max == 0) return 0;
    crash_signal::startImageSnapshot();
#if defined(__x86_64__)
    WalkState state{sp, pc};
    state.files = _UPT_create(getpid());
    if (!state.files) {
        addresses[0] = pc;
        return 1;
    }
    LastFrame last{sp, 0};
    size_t n = unwind(state, addresses, max, &last);
    // The kernel gives no frame pointer; the frame that needed one has its record above
    // its stack pointer, and the walk starts again with it.
    if (state.askedForFp && n < max) {
        if (const uint64_t fp = frameRecordAbove(last.sp, last.function)) {
            std::vector<uint64_t> again(max);
            state.fp = fp;
            const size_t m = unwind(state, again.data(), max, &last);
            if (m > n) {
                std::memcpy(addresses, again.data(), m * sizeof *addresses);
                n = m;
            }
        }
    }
    _UPT_destroy(state.files);
    if (n == 0) addresses[n++] = pc;
    return n;
#else
    (void)sp;
    addresses[0] = pc;
    return 1;
#endif
}

std::optional<size_t> RVSSampleBlockedThread(pid_t tid, uint64_t* addresses, size_t max) {
    StackCopy copy;
    std::optional<RVSThreadWaitState> before;
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        before = RVSReadThreadWaitState(tid);
        if (!before || before->running) return std::nullopt;
        copy = copyStackTop(before->sp);
        const auto after = RVSReadThreadWaitState(tid);
        if (!after || after->running) return std::nullopt;
        if (after->sp == before->sp && after->pc == before->pc && after->switches == before->switches) break;
        // It woke meanwhile: a copy from its next wait. The last one is walked if it never
        // keeps still, since it still sleeps most of the time.
    }
    tWalkedCopy = &copy;
    const size_t n = RVSWalkBlockedThread(before->sp, before->pc, addresses, max);
    tWalkedCopy = nullptr;
    return n;
}

}  // namespace rvs
