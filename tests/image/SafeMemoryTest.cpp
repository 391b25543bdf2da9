/*
 * Checks against real page protections that readMemorySafely copies readable bytes, returns false
 * for unreadable ones instead of faulting, and leaves errno alone.
 */
#include "platform/image/SafeMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using platform::readMemorySafely;

TEST(SafeMemory, CopiesMappedBytesAndRefusesUnmappedOnesWithoutFaulting) {
    const long page = sysconf(_SC_PAGESIZE);
    // Two pages: the first readable, the second made unreadable.
    auto* base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    std::memset(base, 0x5a, page);
    // The boundary now lies at base + page, so a 16-byte read ending there must succeed, while one
    // crossing it by 4 bytes must fail.
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);

    char copy[16] = {};
    EXPECT_TRUE(readMemorySafely(base + page - 16, copy, sizeof copy));
    EXPECT_EQ(copy[0], 0x5a);
    EXPECT_EQ(copy[15], 0x5a);
    EXPECT_TRUE(readMemorySafely(base, copy, 0));

    // A marker no refused read may overwrite.
    errno = 1234;
    EXPECT_FALSE(readMemorySafely(base + page, copy, 8));      // unreadable page
    EXPECT_FALSE(readMemorySafely(base + page - 4, copy, 8));  // straddles into it
    EXPECT_FALSE(readMemorySafely(nullptr, copy, 8));
    EXPECT_EQ(errno, 1234);

    munmap(base, 2 * page);
    EXPECT_FALSE(readMemorySafely(base, copy, 8));  // unmapped altogether
}
