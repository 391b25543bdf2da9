// The copy runs in the platform's image-added callback on ordinary threads; only the
// readers at the end are for signal handlers.
#include "RVSAppAgent/core/RVSLoadedImageSnapshot.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#if defined(__x86_64__)
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"

namespace rvs::crash_signal {
namespace {

struct Slot {
    SnapshotImage image;
#if defined(__x86_64__)
    unw_dyn_info_t unwind{};
#endif
    bool unwindRegistered = false;
};

Slot gSlots[kMaxSnapshotImages];
std::atomic<size_t> gCount{0};

#if defined(__x86_64__)
constexpr uint8_t kEhPeUdata4 = 0x03;
constexpr uint8_t kEhPeSdata4 = 0x0b;
constexpr uint8_t kEhPeDatarelSdata4 = 0x3b;

// The first bytes of the image's .eh_frame_hdr, read from its file when it can be: a read
// of the mapped header faults in the pages around it (64 KB of every library's frames and
// constants, over half of the idle agent's memory), which only an unwind needs.
// The file is taken for the mapped image only when their notes (the build id among them,
// on pages the loader has read anyway) are the same: a library replaced on disk since it
// was loaded is read in memory.
bool sameNotes(int fd, const platform::LoadedImage& image) {
    bool compared = false;
    for (uint16_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& note = image.phdrs[i];
        if (note.p_type != PT_NOTE) continue;
        char fromFile[512];
        if (note.p_filesz == 0 || note.p_filesz > sizeof fromFile) return false;
        if (::pread(fd, fromFile, note.p_filesz, static_cast<off_t>(note.p_offset)) != static_cast<ssize_t>(note.p_filesz) ||
            std::memcmp(fromFile, reinterpret_cast<const void*>(image.slide + note.p_vaddr), note.p_filesz) != 0) {
            return false;
        }
        compared = true;
    }
    return compared;
}

void readHeaderOf(const platform::LoadedImage& image, const ElfW(Phdr)& frameHeader, uint8_t (&head)[12]) {
    const int fd = image.path.empty() ? -1 : ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool read = sameNotes(fd, image) &&
                          ::pread(fd, head, sizeof head, static_cast<off_t>(frameHeader.p_offset)) ==
                              static_cast<ssize_t>(sizeof head);
        ::close(fd);
        if (read) return;
    }
    std::memcpy(head, reinterpret_cast<const void*>(image.slide + frameHeader.p_vaddr), sizeof head);
}

// The binary search table of the image's .eh_frame_hdr, in the one layout that the
// toolchains write (4-byte pointer and count, data-relative 4-byte entries), handed to
// the unwinder as a table of its own: it then looks the image's frames up there, not
// through the loader. Images in another layout keep the unwinder's own lookup.
void registerUnwindTable(Slot& slot, const platform::LoadedImage& image) {
    const ElfW(Phdr)* frameHeader = nullptr;
    for (uint16_t i = 0; i < image.phnum; ++i) {
        if (image.phdrs[i].p_type == PT_GNU_EH_FRAME) frameHeader = &image.phdrs[i];
    }
    if (!frameHeader || slot.image.textEnd <= slot.image.textStart) return;
    const auto* header = reinterpret_cast<const uint8_t*>(image.slide + frameHeader->p_vaddr);
    uint8_t head[12];
    readHeaderOf(image, *frameHeader, head);
    const uint8_t version = head[0], pointerEncoding = head[1], countEncoding = head[2], tableEncoding = head[3];
    const bool fourBytePointer = (pointerEncoding & 0x0f) == kEhPeUdata4 || (pointerEncoding & 0x0f) == kEhPeSdata4;
    const bool fourByteCount = countEncoding == kEhPeUdata4 || countEncoding == kEhPeSdata4;
    if (version != 1 || !fourBytePointer || !fourByteCount || tableEncoding != kEhPeDatarelSdata4) return;
    uint32_t entries = 0;
    std::memcpy(&entries, head + 8, sizeof entries);
    if (entries == 0) return;
    unw_dyn_info_t& info = slot.unwind;
    info.start_ip = image.slide + slot.image.textStart;
    info.end_ip = image.slide + slot.image.textEnd;
    info.format = UNW_INFO_FORMAT_REMOTE_TABLE;
    info.u.rti.name_ptr = reinterpret_cast<unw_word_t>(slot.image.path);
    info.u.rti.segbase = reinterpret_cast<unw_word_t>(header);
    info.u.rti.table_data = reinterpret_cast<unw_word_t>(header + 12);
    info.u.rti.table_len = entries * 2 * sizeof(int32_t) / sizeof(unw_word_t);
    _U_dyn_register(&info);  // newest first: an image loaded where an unloaded one was wins
    slot.unwindRegistered = true;
}
#endif

void copyImage(const platform::LoadedImage& image) {
    if (image.path.empty() || !image.header) return;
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
    std::memcpy(copy.path, image.path.data(), n);
    copy.path[n] = '\0';
#if defined(__x86_64__)
    registerUnwindTable(slot, image);
#endif
    gCount.store(index + 1, std::memory_order_release);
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
    const size_t count = snapshotImageCount();
    for (size_t i = 0; i < count; ++i) {
        const Slot& slot = gSlots[i];
        const uint64_t start = slot.image.slide + slot.image.textStart;
        const uint64_t end = slot.image.slide + slot.image.textEnd;
        if (slot.unwindRegistered && start <= address && address < end) return true;
    }
    return false;
}

}  // namespace rvs::crash_signal
