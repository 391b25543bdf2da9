// The agent's upload threads keep using the collector link while the process exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "tests/support/CrashChild.h"

// Runs only as the child of the test below: a thread reads and changes the link, as an
// upload does, while the process exits.
TEST(CollectorExitChild, DISABLED_Run) {
    qvtest::exitWhileRunning([i = 0]() mutable {
        rvs::RVSSetCollectorHost("collector-" + std::to_string(i % 16) + ".example.com");
        if (!rvs::RVSStoredCollectorHost() || rvs::RVSCollectorCommonHeaders().empty()) std::_Exit(3);
        if (++i % 8 == 0) rvs::RVSResetCollectorLink();
    });
}

TEST(CollectorExit, TheLinkStaysUsableWhileTheProcessExits) {
    qvtest::expectEachChildExitsCleanly("CollectorExitChild.DISABLED_Run");
}
