#include <gtest/gtest.h>

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSStoredTLSSessions.h"
#include "RVSAppAgent/core/RVSThreadMemory.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "platform/foundation/Clock.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/RealWait.h"

using namespace rvs;
using namespace std::chrono_literals;

namespace collectortest {
namespace {

// Pages never touched before fault in one by one; memory already resident does not.
TEST(PassFaults, OnlyAPassThatFaultedInAMegabyteOrMoreIsWorthGivingBack) {
    bool smallWorth = true, largeWorth = false;
    long smallPages = -1, largePages = -1;
    std::thread([&] {
        constexpr size_t kLarge = 2u << 20;
        void* fresh = ::mmap(nullptr, kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(fresh, MAP_FAILED);
        char resident[16 * 1024];
        std::memset(resident, 1, sizeof resident);

        RVSPassFaults small;
        std::memset(resident, 2, sizeof resident);
        std::memset(fresh, 1, 64 * 1024);
        smallPages = small.pages();
        smallWorth = small.worthGivingBack();

        RVSPassFaults large;
        std::memset(fresh, 3, kLarge);
        largePages = large.pages();
        largeWorth = large.worthGivingBack();
        ::munmap(fresh, kLarge);
    }).join();
    EXPECT_FALSE(smallWorth) << smallPages << " pages";
    // 16 pages touched; a sanitizer's shadow memory faults in beside them.
    EXPECT_LT(smallPages, 256);
    // The first 64 KB were already in.
    EXPECT_TRUE(largeWorth) << largePages << " pages";
    EXPECT_GE(largePages, 400);
}

class UploadLoopPassTest : public CollectorTest {
protected:
    void TearDown() override {
        if (list) {
            list->loop_stop();
            const auto cap = qvtest::realDeadline(30);
            while (!list->waitForThreadEnd(1ms) && std::chrono::steady_clock::now() < cap) clock->advanceMs(500);
            list.reset();
        }
        CollectorTest::TearDown();
    }
    // Real time with the clock held, at most 30 s stretched: the passes woken here need no clock.
    bool waitUntil(const std::function<bool()>& done) {
        const auto cap = qvtest::realDeadline(30);
        while (!done() && std::chrono::steady_clock::now() < cap) std::this_thread::sleep_for(2ms);
        return done();
    }

    // The loop's start: its handshake, and the end of its first pass.
    void startLoop() {
        scriptCollector(uploadBlock());
        list = _priv_RVSHTTPTransactionList::create();
        list->loop_start();
        for (int i = 0; i < 200 && list->passesEnded() == 0; ++i) {
            clock->advanceMs(100);
            std::this_thread::sleep_for(5ms * platform::realWaitScale());
        }
        ASSERT_TRUE(waitUntil([&] { return list->passesEnded() >= 1; }));
        ASSERT_FALSE(RVSCollectorNotInitialized());
    }

    platform::ScopedManualClock clock;
    std::shared_ptr<_priv_RVSHTTPTransactionList> list;
};

// Passes woken before an upload is due look at their work and sleep again: they made
// nothing resident worth the give-back's system calls.
TEST_F(UploadLoopPassTest, PassesThatUploadNothingGiveNoMemoryBack) {
    ASSERT_NO_FATAL_FAILURE(startLoop());
    const uint64_t giveBacks = RVSArenaGiveBacks();
    for (uint64_t pass = 2; pass <= 4; ++pass) {
        RVSWakeUploadLoops();
        ASSERT_TRUE(waitUntil([&] { return list->passesEnded() >= pass; })) << "pass " << pass;
    }
    EXPECT_EQ(RVSArenaGiveBacks(), giveBacks);
}

// The next launch's lookup and handshake resume what the start's pass stored.
TEST_F(UploadLoopPassTest, TheStartsPassStoresTheCollectorsTLSSessionBeforeItSleeps) {
    ASSERT_NO_FATAL_FAILURE(startLoop());
    const std::string stored = qvtest::readFile(documents(kRVSCollectorSessionCacheFile));
    EXPECT_NE(stored.find(service().hostPort()), std::string::npos) << stored;
}

}  // namespace
}  // namespace collectortest
