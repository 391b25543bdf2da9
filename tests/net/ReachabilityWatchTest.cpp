// Monitors hear a change of links, addresses or routes when the kernel announces it,
// not at the next poll: shown in a child process with a network of its own, whose
// loopback link the test brings up.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/net/Reachability.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kNoNetworkOfItsOwn = 3;

bool bringLoopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// Runs in the child: the flags come from a provider that the test changes without
// telling anyone; only the kernel's announcement of the link can make monitors re-read.
TEST(Reachability, DISABLED_LinkComesUpInANetworkOfItsOwn) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) std::_Exit(kNoNetworkOfItsOwn);
    std::atomic<uint32_t> flags = 0;
    platform::setReachabilityProvider([&flags] { return flags.load(); });
    std::vector<uint32_t> heard;
    auto monitor = SCNetworkReachability::createWithName();
    monitor->setCallback([&](uint32_t f) { heard.push_back(f); });
    monitor->startMonitoring();
    NSRunLoop::mainRunLoop()->runUntil([&] { return !heard.empty(); }, 5);
    ASSERT_EQ(heard, std::vector<uint32_t>{0u});

    flags = kSCNetworkReachabilityFlagsReachable;
    ASSERT_TRUE(bringLoopbackUp()) << std::strerror(errno);
    // A poll every two seconds would come later than this.
    NSRunLoop::mainRunLoop()->runUntil([&] { return heard.size() >= 2; }, 1.5);
    EXPECT_EQ(heard, (std::vector<uint32_t>{0u, kSCNetworkReachabilityFlagsReachable}));
    monitor->stopMonitoring();
}

TEST(Reachability, MonitorsHearALinkComeUpWithoutWaitingForAPoll) {
    qvtest::TempDir folder;
    auto end =
        qvtest::runChildTest("Reachability.DISABLED_LinkComesUpInANetworkOfItsOwn", {}, folder.file("child.log"));
    if (end.exitCode == kNoNetworkOfItsOwn) GTEST_SKIP() << "no user and network namespaces here";
    ASSERT_FALSE(end.signaled) << "signal " << end.signal << "\n" << qvtest::readFile(folder.file("child.log"));
    EXPECT_EQ(end.exitCode, 0) << qvtest::readFile(folder.file("child.log"));
}

}  // namespace
