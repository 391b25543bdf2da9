// A process may end while the loader's detached threads are inside a TLS
// transfer: nothing torn down at exit may pull the library's state from under them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/NSURLSession.h"
#include "platform/net/TLSSettings.h"
#include "tests/net/NetTestSupport.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

class ExitWhileLoading : public qvtest::NetTest {};

TEST_F(ExitWhileLoading, AProcessEndingDuringTlsTransfersEndsCleanly) {
    // Large bodies keep the loader in TLS reads when the child calls exit().
    service().setReply(Host::Portal, "GET", "/large", Reply::text(std::string(4 << 20, 'x')));
    const std::string url = service().url(Host::Portal, "/large", qvfake::Scheme::Https);
    const std::string ca = service().caFile();
    int crashed = 0;
    for (int child = 0; child < 12; ++child) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::setExtraCAFile(ca);
            auto session = NSURLSession::sessionWithConfiguration(
                NSURLSessionConfiguration::ephemeralSessionConfiguration(), nullptr, nullptr);
            for (int i = 0; i < 6; ++i) {
                session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                             [](const std::string&, const auto&, const auto&) {})
                    ->resume();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * child));
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++crashed;
    }
    EXPECT_EQ(crashed, 0) << "children that did not end with exit status 0";
}

}  // namespace
