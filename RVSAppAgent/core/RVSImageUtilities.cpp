#include "RVSAppAgent/core/RVSImageUtilities.h"

#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "RVSAppAgent/core/RVSBlockedThreadStack.h"
#include "RVSAppAgent/core/RVSCrashSignalHandler.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/TextUtil.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"
#include "platform/image/SafeMemory.h"
#include "platform/image/Symbols.h"

namespace rvs {
namespace {

struct FrameRecord {
    uint64_t previousFp;
    uint64_t returnAddress;
};

bool readFrameRecord(uint64_t fp, FrameRecord* record) {
    return platform::readMemorySafely(reinterpret_cast<const void*>(static_cast<uintptr_t>(fp)), record, sizeof *record);
}

// The images that had a file name when the first lookup ran, in list order.
struct NamedImage {
    std::string name;
    const ElfW(Ehdr)* header;
};

const std::vector<NamedImage>& imageNameCache() {
    static std::mutex mutex;  // guards the one-time build
    static std::vector<NamedImage>* cache = nullptr;
    std::lock_guard guard(mutex);
    if (!cache) {
        cache = new std::vector<NamedImage>;  // kept for the process: readers hold references
        for (const auto& image : platform::loadedImages()) {
            if (!image.name.empty() && image.header) cache->push_back({image.name, image.header});
        }
    }
    return *cache;
}

std::optional<std::string> readProcSys(const std::string& relative) {
    // Linux names are dotted paths below /proc/sys; refuse anything that could leave it.
    if (relative.empty() || relative.find("..") != std::string::npos || relative.find("//") != std::string::npos ||
        relative.front() == '/' || relative.back() == '/') {
        return std::nullopt;
    }
    for (char c : relative) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '/') return std::nullopt;
    }
    auto text = platform::readWholeFile("/proc/sys/" + relative, 1 << 16);
    if (!text.ok()) return std::nullopt;
    std::string value = text.value();
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// The running kernel's names, which stay as they are until it boots again: read once. The
// crash context asks for them at every change of screen.
struct KernelNames {
    std::optional<std::string> version = readProcSys("kernel/version");
    std::optional<std::string> release = readProcSys("kernel/osrelease");
    std::optional<std::string> type = readProcSys("kernel/ostype");
    std::optional<std::string> machine = [] () -> std::optional<std::string> {
        struct utsname u {};
        return uname(&u) == 0 ? std::optional<std::string>(u.machine) : std::nullopt;
    }();
};

const KernelNames& kernelNames() {
    static const auto* names = new KernelNames;  // never destroyed: asked for while the process exits
    return *names;
}

std::optional<std::string> kernelValue(std::string_view name) {
    if (name == "kern.osversion" || name == "kern.version") return kernelNames().version;
    if (name == "kern.osrelease") return kernelNames().release;
    if (name == "kern.ostype") return kernelNames().type;
    if (name == "kern.hostname") return readProcSys("kernel/hostname");
    if (name == "hw.machine" || name == "hw.model") return kernelNames().machine;
    std::string path(name);
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    return readProcSys(path);
}

// A thread blocked in a system call is read where it waits: a signal would end its wait
// early. Only a running thread (or one whose state cannot be read) is signalled.
size_t sampleWithoutWaking(pid_t tid, uint64_t* addresses, size_t max) {
    if (auto n = RVSSampleBlockedThread(tid, addresses, max)) return *n;
    return crash_signal::sampleThread(tid, addresses, max);
}

}  // namespace

void RVSWalkFrameChain(const RVSMachineContext& context, RVSFrameVisitor visit, void* cookie) {
    if (context.fp == 0) return;
    FrameRecord record{};
    if (!readFrameRecord(context.fp, &record)) return;
    visit(context.pc, cookie);
    visit(context.lr, cookie);
    for (int count = 1;; ++count) {
        visit(record.returnAddress, cookie);
        if (record.returnAddress == 0 || record.previousFp == 0) return;
        if (count >= kRVSMaxFrameRecords || !readFrameRecord(record.previousFp, &record)) return;
    }
}

std::optional<std::string> RVSImageUUID(const ElfW(Ehdr)* header) {
    std::optional<std::string> uuid;
    if (header == nullptr) return uuid;
    platform::forEachLoadedImageWithHeader(header, [&](const platform::LoadedImage& image) {
        uuid = platform::imageUUID(image);
        return true;
    });
    return uuid;
}

std::optional<std::string> RVSMainImageUUID() {
    // The executable stays for the life of the process: its build id is read once, not at
    // each refresh of the crash context. Never destroyed: the upload thread asks for it
    // while the process exits.
    static const auto* uuid = [] {
        auto image = platform::mainImage();
        return new std::optional<std::string>(image ? platform::imageUUID(*image) : std::nullopt);
    }();
    return *uuid;
}

void RVSImageTextRange(const ElfW(Ehdr)* header, uint64_t* start, uint64_t* end) {
    platform::AddressRange range;
    if (header != nullptr) {
        platform::forEachLoadedImageWithHeader(header, [&](const platform::LoadedImage& image) {
            range = platform::imageTextRange(image);
            return true;
        });
    }
    if (start) *start = range.start;
    if (end) *end = range.end;
}

std::optional<std::string> RVSSymbolNameInImage(uint64_t unslidAddress, const char* imageFileName) {
    if (!imageFileName) return std::nullopt;
    for (const auto& cached : imageNameCache()) {
        if (cached.name != imageFileName) continue;
        std::optional<std::string> name;
        platform::forEachLoadedImageWithHeader(cached.header, [&](const platform::LoadedImage& image) {
            if (auto symbol = platform::symbolAt(image, unslidAddress)) name = symbol->name;
            return true;
        });
        return name;
    }
    return std::nullopt;
}

std::vector<std::string> RVSMainThreadBacktrace() {
    std::vector<std::string> texts;
    auto port = RVSAgentState::mainThreadPort();
    if (!port) return texts;
    // The crash handler's sampler: the unwinder walks the main thread's stack from inside
    // it, through frames without a frame pointer (a libc call, a leaf function) too.
    crash_signal::prepareSampler();
    uint64_t addresses[kRVSMaxBacktraceTexts];
    const size_t n = sampleWithoutWaking(port->tid, addresses, kRVSMaxBacktraceTexts);
    for (size_t i = 0; i < n; ++i) {
        if (addresses[i] == 0) continue;
        char text[24];
        std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(addresses[i]));
        texts.emplace_back(text);
    }
    return texts;
}

std::optional<std::string> RVSSysctlString(const char* name) {
    auto value = name ? kernelValue(name) : std::nullopt;
    if (!value) {
        errno = ENOENT;
        return std::nullopt;
    }
    return platform::isValidUtf8(*value) ? *value : std::string();
}

}  // namespace rvs
