// A process may end while the loader's detached threads are inside a TLS
// transfer: nothing torn down at exit may pull the library's state from under them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/NSURLSession.h"
#include "platform/net/TLSSettings.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

using qvfake::Host;
using qvfake::Reply;

// Runs only as the child of the test below: a process of its own (fork and exec), not
// a fork of the test's process, whose service threads a forked child would carry
// half-copied.
TEST(ExitWhileLoadingChild, DISABLED_Run) {
    const char* url = std::getenv("QVMO_EXIT_URL");
    const char* ca = std::getenv("QVMO_EXIT_CA");
    const char* delay = std::getenv("QVMO_EXIT_DELAY_MS");
    ASSERT_TRUE(url && ca && delay);
    platform::setExtraCAFile(ca);
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                          nullptr, nullptr);
    for (int i = 0; i < 6; ++i) {
        session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                     [](const std::string&, const auto&, const auto&) {})
            ->resume();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    std::exit(0);
}

namespace {

class ExitWhileLoading : public qvtest::NetTest {};

TEST_F(ExitWhileLoading, AProcessEndingDuringTlsTransfersEndsCleanly) {
    // Large bodies keep the loader in TLS reads when the child calls exit().
    service().setReply(Host::Portal, "GET", "/large", Reply::text(std::string(4 << 20, 'x')));
    const std::string url = service().url(Host::Portal, "/large", qvfake::Scheme::Https);
    qvtest::TempDir folder;
    int crashed = 0;
    std::string logs;
    for (int child = 0; child < 12; ++child) {
        const auto end = qvtest::runChildTest(
            "ExitWhileLoadingChild.DISABLED_Run",
            {{"QVMO_EXIT_URL", url}, {"QVMO_EXIT_CA", service().caFile()}, {"QVMO_EXIT_DELAY_MS", std::to_string(20 + 15 * child)}},
            folder.file("child.log"));
        if (end.signaled || end.exitCode != 0) {
            ++crashed;
            logs += qvtest::readFile(folder.file("child.log"));
        }
    }
    EXPECT_EQ(crashed, 0) << "children that did not end with exit status 0\n" << logs;
}

}  // namespace
