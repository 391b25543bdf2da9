#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "RVSAppAgent/core/RVSCrashSignalHandler.h"
#include "RVSAppAgent/core/RVSLoadedImageSnapshot.h"
#include "platform/image/Images.h"

namespace {

// Whether the page holding `address` is mapped into this process now, as
// /proc/self/pagemap tells (bit 63: present).
bool pageMapped(uintptr_t address) {
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t entry = 0;
    const ssize_t n = ::pread(fd, &entry, sizeof entry, static_cast<off_t>(address / pageSize * sizeof entry));
    ::close(fd);
    return n != sizeof entry || (entry >> 63) != 0;
}

std::vector<uint64_t> gUnwound;  // the frames above the first comparison of a sort

int unwindingComparison(const void* a, const void* b) {
    if (gUnwound.empty()) {
        unw_context_t context;
        unw_cursor_t cursor;
        if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
            while (gUnwound.size() < 64 && unw_step(&cursor) > 0) {
                unw_word_t ip = 0;
                if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0) break;
                gUnwound.push_back(ip);
            }
        }
    }
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

// Whether the unwinder, started in a comparison that the C library's sort calls, gets back
// through the library's frames to this function.
[[gnu::noinline]] bool unwindsThroughTheCLibrary() {
    gUnwound.clear();
    int numbers[] = {3, 1, 2};
    std::qsort(numbers, 3, sizeof numbers[0], unwindingComparison);
    const auto here = reinterpret_cast<uint64_t>(&unwindsThroughTheCLibrary);
    for (uint64_t ip : gUnwound) {
        if (ip > here && ip - here < 512) return true;
    }
    return false;
}

}  // namespace

// A table is handed to the unwinder empty and filled in by the first question about its
// image: until then the unwinder must find the frames the way it does without the table.
TEST(ImageSnapshot, TheUnwinderStepsThroughALibraryBeforeAndAfterItsTableIsFilledIn) {
    EXPECT_EXIT(
        {
            rvs::crash_signal::startImageSnapshot();
            if (!unwindsThroughTheCLibrary()) std::exit(1);
            if (!rvs::crash_signal::snapshotUnwindCovers(reinterpret_cast<uintptr_t>(&std::qsort))) std::exit(2);
            if (!unwindsThroughTheCLibrary()) std::exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Reading each image's frame table header through its mapping paged in 64 KB of frames and
// constants of every library, which only an unwind through the library needs. The
// brotli encoder comes with the URL library and nothing here unwinds through it.
TEST(ImageSnapshot, ALibrarysFrameTableIsHandedOverWithoutItsFramesPagedIn) {
    void* handle = dlopen("libbrotlienc.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << dlerror();
    void* function = dlsym(handle, "BrotliEncoderCompress");
    ASSERT_NE(function, nullptr);
    const auto image = platform::imageContaining(function);
    ASSERT_TRUE(image);
    uintptr_t frameHeader = 0;
    for (uint16_t i = 0; i < image->phnum; ++i) {
        if (image->phdrs[i].p_type == PT_GNU_EH_FRAME) frameHeader = image->slide + image->phdrs[i].p_vaddr;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    ASSERT_NE(frameHeader, 0u);
    ASSERT_NE(frameHeader / pageSize, reinterpret_cast<uintptr_t>(image->header) / pageSize) << "beside the headers";

    // In a fresh process: an earlier snapshot or unwind in this one may have paged the table in.
    EXPECT_EXIT(
        {
            rvs::crash_signal::startImageSnapshot();
            if (pageMapped(frameHeader)) std::exit(1);
            std::exit(rvs::crash_signal::snapshotUnwindCovers(reinterpret_cast<uintptr_t>(function)) ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    dlclose(handle);
}

// Preparing the sampler walked the preparing thread's stack once, which paged in the frame
// tables of every image on it (half a megabyte of the app's and the C library's), memory
// that only a sample or a crash needs. In a fresh process, with the page of this program's
// table where every lookup starts (its middle entry) dropped first.
TEST(ImageSnapshot, PreparingTheSamplerLooksNothingUpInTheFrameTables) {
    EXPECT_EXIT(
        {
            const auto image = platform::imageContaining(reinterpret_cast<const void*>(&pageMapped));
            if (!image) std::exit(3);
            uintptr_t frameHeader = 0;
            for (uint16_t i = 0; i < image->phnum; ++i) {
                if (image->phdrs[i].p_type == PT_GNU_EH_FRAME) frameHeader = image->slide + image->phdrs[i].p_vaddr;
            }
            if (frameHeader == 0) std::exit(3);
            uint32_t entries = 0;
            std::memcpy(&entries, reinterpret_cast<const void*>(frameHeader + 8), sizeof entries);
            const uintptr_t middle = frameHeader + 12 + entries / 2 * 2 * sizeof(int32_t);
            const long pageSize = ::sysconf(_SC_PAGESIZE);
            ::madvise(reinterpret_cast<void*>(middle / pageSize * pageSize), pageSize, MADV_DONTNEED);
            if (pageMapped(middle)) std::exit(2);
            rvs::crash_signal::prepareSampler();
            std::exit(pageMapped(middle) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
