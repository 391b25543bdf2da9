/*
 * Checks that a manual clock replaces the current one for a scope, moves only when told to and
 * wakes its listeners, and that the system clock returns when the scope ends.
 */
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>

using platform::Clock;
using platform::ScopedManualClock;

TEST(Clock, ManualClockMovesWallAndMonotonicTogetherAndWakesListeners) {
    ScopedManualClock clock(1'000'000, "Asia/Shanghai");
    std::atomic<int> woken{0};
    uint64_t token = Clock::addAdvanceListener([&] { ++woken; });

    // Monotonic time is compared as a difference from this reading, as its starting value is not
    // fixed.
    int64_t mono = Clock::current().monotonicNs();
    clock->advanceSeconds(90);
    // Starting at 1,000,000 ms, 90 s add 90,000 ms of wall time and 90,000,000,000 ns of monotonic
    // time.
    EXPECT_EQ(Clock::current().nowMs(), 1'090'000);
    EXPECT_EQ(Clock::current().monotonicNs() - mono, 90'000'000'000);
    EXPECT_EQ(woken.load(), 1);

    // A user setting the device date moves wall time only.
    clock->setNowMs(5);
    EXPECT_EQ(Clock::current().nowMs(), 5);
    EXPECT_EQ(Clock::current().monotonicNs() - mono, 90'000'000'000);

    Clock::removeAdvanceListener(token);
    clock->advanceMs(1);
    EXPECT_EQ(woken.load(), 2);  // setNowMs woke it; the removed listener stays quiet
    EXPECT_EQ(Clock::current().timeZoneName(), "Asia/Shanghai");
}

TEST(Clock, ScopedClockRestoresTheSystemClock) {
    int64_t before = Clock::current().nowMs();
    {
        ScopedManualClock clock(42);
        EXPECT_TRUE(Clock::current().isManual());
        EXPECT_EQ(Clock::current().nowMs(), 42);
    }
    EXPECT_FALSE(Clock::current().isManual());
    EXPECT_GE(Clock::current().nowMs(), before);
}
