// The copy runs in the platform's image-added callback on ordinary threads; only the
// readers at the end are for signal handlers.
#include "RVSAppAgent/core/RVSLoadedImageSnapshot.h"

#include <elf.h>
#include <link.h>

#if defined(__x86_64__)
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"
#include "platform/image/SafeMemory.h"

namespace rvs::crash_signal {
namespace {

#if defined(__x86_64__)
// Where a slot's unwind table stands. A table is handed to the unwinder empty when the
// image appears, and filled in by the first lookup of an address in the image.
enum TableState : uint8_t {
    kNoTable,   // none handed over: the unwinder asks the loader
    kPending,   // handed over empty: the unwinder passes it by and asks the loader
    kInForce,   // filled in from the image's .eh_frame_hdr
    kRefused,   // that header is in another layout: stays empty
};
#endif

struct Slot {
    SnapshotImage image;
#if defined(__x86_64__)
    unw_dyn_info_t unwind{};
    uint64_t frameHeader = 0;  // the mapped .eh_frame_hdr
    uint64_t frameHeaderSize = 0;
    std::atomic<uint8_t> table{kNoTable};
#endif
};

Slot gSlots[kMaxSnapshotImages];
std::atomic<size_t> gCount{0};
// The slots' paths, one after another: room for every slot's longest, of which only what
// the paths fill is ever touched (a path in each slot would spread the hundred or so
// images of a process over four times the pages).
char gPaths[kMaxSnapshotImages * kSnapshotPathMax];
size_t gPathsUsed = 0;

#if defined(__x86_64__)
constexpr size_t kFrameHeaderHead = 12;  // version, three encodings, frame pointer, count
constexpr size_t kFrameTableEntry = 2 * sizeof(int32_t);
constexpr uint8_t kEhPeUdata4 = 0x03;
constexpr uint8_t kEhPeSdata4 = 0x0b;
constexpr uint8_t kEhPeDatarelSdata4 = 0x3b;

// The image's .eh_frame_hdr, handed to the unwinder as a table of its own: it then looks the
// image's frames up there, not through the loader, whose lock a crashed thread may hold.
// Nothing of the header is read here: a read of it faults in the pages around it (64 KB of
// every library's frames and constants, most of the idle agent's memory) and a read of its
// file costs four system calls an image, while only an unwind through the image needs it.
// The table stays empty until fillTable.
void registerUnwindTable(Slot& slot, const platform::LoadedImage& image) {
    const ElfW(Phdr)* frameHeader = nullptr;
    for (uint16_t i = 0; i < image.phnum; ++i) {
        if (image.phdrs[i].p_type == PT_GNU_EH_FRAME) frameHeader = &image.phdrs[i];
    }
    if (!frameHeader || frameHeader->p_memsz < kFrameHeaderHead + kFrameTableEntry ||
        slot.image.textEnd <= slot.image.textStart) {
        return;
    }
    const uint64_t header = image.slide + frameHeader->p_vaddr;
    slot.frameHeader = header;
    slot.frameHeaderSize = frameHeader->p_memsz;
    unw_dyn_info_t& info = slot.unwind;
    info.start_ip = image.slide + slot.image.textStart;
    info.end_ip = image.slide + slot.image.textEnd;
    info.format = UNW_INFO_FORMAT_REMOTE_TABLE;
    info.u.rti.name_ptr = reinterpret_cast<unw_word_t>(slot.image.path);
    info.u.rti.segbase = header;
    info.u.rti.table_data = header + kFrameHeaderHead;
    info.u.rti.table_len = 0;
    _U_dyn_register(&info);  // newest first: an image loaded where an unloaded one was wins
    slot.table.store(kPending, std::memory_order_release);
}

// Fills in the table from the header, in the one layout that the toolchains write (4-byte
// pointer and count, data-relative 4-byte entries) and with its entries inside the
// header's segment. The read is fault-safe: the image may be gone. Two threads that fill
// the same table store the same length.
bool fillTable(Slot& slot) {
    uint8_t head[kFrameHeaderHead];
    if (!platform::readMemorySafely(reinterpret_cast<const void*>(slot.frameHeader), head, sizeof head)) return false;
    const uint8_t version = head[0], pointerEncoding = head[1], countEncoding = head[2], tableEncoding = head[3];
    const bool fourBytePointer = (pointerEncoding & 0x0f) == kEhPeUdata4 || (pointerEncoding & 0x0f) == kEhPeSdata4;
    const bool fourByteCount = countEncoding == kEhPeUdata4 || countEncoding == kEhPeSdata4;
    if (version != 1 || !fourBytePointer || !fourByteCount || tableEncoding != kEhPeDatarelSdata4) return false;
    uint32_t entries = 0;
    std::memcpy(&entries, head + 8, sizeof entries);
    if (entries == 0 || entries > (slot.frameHeaderSize - kFrameHeaderHead) / kFrameTableEntry) return false;
    __atomic_store_n(&slot.unwind.u.rti.table_len, entries * kFrameTableEntry / sizeof(unw_word_t), __ATOMIC_RELEASE);
    return true;
}

bool tableInForce(Slot& slot) {
    uint8_t state = slot.table.load(std::memory_order_acquire);
    if (state == kPending) {
        state = fillTable(slot) ? kInForce : kRefused;
        slot.table.store(state, std::memory_order_release);
    }
    return state == kInForce;
}
#endif

void copyMappedImage(const platform::LoadedImage& image) {
    const size_t index = gCount.load(std::memory_order_relaxed);
    if (index >= kMaxSnapshotImages) return;
    Slot& slot = gSlots[index];
    SnapshotImage& copy = slot.image;
    copy.slide = image.slide;
    const auto range = platform::imageTextRange(image);
    copy.textStart = range.start;
    copy.textEnd = range.end;
    const auto id = platform::imageBuildId(image);
    copy.buildIdLength = id.size() < kSnapshotBuildIdMax ? id.size() : kSnapshotBuildIdMax;
    std::memcpy(copy.buildId, id.data(), copy.buildIdLength);
    const size_t n = image.path.size() < kSnapshotPathMax - 1 ? image.path.size() : kSnapshotPathMax - 1;
    char* path = gPaths + gPathsUsed;
    std::memcpy(path, image.path.data(), n);
    path[n] = '\0';
    gPathsUsed += n + 1;
    copy.path = path;
#if defined(__x86_64__)
    registerUnwindTable(slot, image);
#endif
    gCount.store(index + 1, std::memory_order_release);
}

// An image is reported after the loader's walk that found it: its mapping is read in a
// walk of its own, where another thread's dlclose cannot unmap it. One unloaded since it
// was reported is left out.
void copyImage(const platform::LoadedImage& reported) {
    if (reported.path.empty() || !reported.header) return;
    platform::forEachLoadedImageWithHeader(reported.header, [&](const platform::LoadedImage& image) {
        if (image.path != reported.path) return false;
        copyMappedImage(image);
        return true;
    });
}

}  // namespace

void startImageSnapshot() {
    static std::once_flag once;
    // The platform calls back one image at a time, under its own lock.
    std::call_once(once, [] { platform::registerImageAddedCallback(copyImage); });
}

size_t snapshotImageCount() { return gCount.load(std::memory_order_acquire); }

const SnapshotImage& snapshotImage(size_t index) { return gSlots[index].image; }

bool snapshotUnwindCovers(uint64_t address) {
#if defined(__x86_64__)
    // Newest first, as the unwinder looks through its tables.
    for (size_t i = snapshotImageCount(); i-- > 0;) {
        Slot& slot = gSlots[i];
        const uint64_t start = slot.image.slide + slot.image.textStart;
        const uint64_t end = slot.image.slide + slot.image.textEnd;
        if (slot.table.load(std::memory_order_acquire) != kNoTable && start <= address && address < end) {
            return tableInForce(slot);
        }
    }
#else
    (void)address;
#endif
    return false;
}

}  // namespace rvs::crash_signal
