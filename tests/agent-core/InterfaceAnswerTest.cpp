/*
 * Checks that the interface answer is kept between queries, is read again after an announced
 * change, and is not kept when the read failed. The fixture installs a reader that returns up and
 * counts its calls, so a test sets the network state by assigning up.
 */
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/net/Reachability.h"

using namespace rvs;

namespace {

struct InterfaceAnswer : ::testing::Test {
    std::optional<bool> up = false;
    int reads = 0;

    void SetUp() override {
        RVSSetReachabilityProvider({});
        RVSSetInterfaceReader([this] {
            ++reads;
            return up;
        });
    }
    // The reader captures this fixture, which is destroyed after the test, so it must not stay
    // installed.
    void TearDown() override { RVSSetInterfaceReader(nullptr); }
};

}  // namespace

TEST_F(InterfaceAnswer, ServesUntilTheNetworkMayHaveChanged) {
    auto internet = _priv_RVSReachability::ReachabilityForInternetConnection();
    auto localWiFi = _priv_RVSReachability::ReachabilityForLocalWiFi();
    EXPECT_EQ(internet->currentNetworkType(), RVSNetworkNone);

    up = true;
    // The answer is held only while a change count is available, so the caching checks depend on
    // one.
    if (platform::networkChangeCount()) {
        // Nothing announced a change: the interfaces are not read again.
        EXPECT_EQ(internet->currentNetworkType(), RVSNetworkNone);
        EXPECT_EQ(localWiFi->currentNetworkType(), RVSNetworkNone);
        EXPECT_EQ(reads, 1);
    }
    platform::reachabilityMayHaveChanged();
    EXPECT_EQ(internet->currentNetworkType(), RVSNetworkWiFi);
    EXPECT_EQ(localWiFi->currentNetworkType(), RVSNetworkWiFi);  // the link-local target is direct

    up = false;
    platform::reachabilityMayHaveChanged();
    EXPECT_EQ(RVSCurrentNetworkType(), RVSNetworkNone);
}

TEST_F(InterfaceAnswer, AnUnreadableAnswerIsNotKept) {
    up = std::nullopt;
    platform::reachabilityMayHaveChanged();
    auto internet = _priv_RVSReachability::ReachabilityForInternetConnection();
    EXPECT_EQ(internet->currentNetworkType(), RVSNetworkNone);
    // No change is announced here; the new value shows because the failed read stored nothing.
    up = true;
    EXPECT_EQ(internet->currentNetworkType(), RVSNetworkWiFi);
}
