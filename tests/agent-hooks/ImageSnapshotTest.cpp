#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

}  // namespace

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

    rvs::crash_signal::startImageSnapshot();
    EXPECT_TRUE(rvs::crash_signal::snapshotUnwindCovers(reinterpret_cast<uintptr_t>(function)));
    EXPECT_FALSE(pageMapped(frameHeader));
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
