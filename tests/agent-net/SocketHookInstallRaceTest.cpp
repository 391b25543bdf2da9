// The socket hooks installed while another thread opens and closes sockets, as the agent
// installs them off the app's thread: a call that reaches a hook the moment its slot
// changes finds the platform's function. scripts/sanitize tsan-races runs this file under
// ThreadSanitizer, which sees whether the hook's read of that function is ordered after
// the install's store.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RVSAppAgent/net/RVSRebindSymbols.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketAgent.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"
#include "tests/support/RealWait.h"

using namespace rvs;

namespace sockethookinstallrace {
namespace {

class SocketHookInstallRace : public ::testing::Test {
protected:
    void TearDown() override { RVSUndoRebindings(); }
};

TEST_F(SocketHookInstallRace, SocketsOpenedAndClosedDuringTheInstallWorkAndTheHookTakesOver) {
    std::atomic<bool> calling{false}, hooked{false};
    std::atomic<int> failures{0};
    std::thread app([&] {
        const auto deadline = qvtest::realDeadline(30);
        while (!hooked && std::chrono::steady_clock::now() < deadline) {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
            calling.store(true, std::memory_order_relaxed);
            if (descriptor < 0) {
                ++failures;
                continue;
            }
            // A record for the socket: the call went through the hook.
            if (_priv_RVSVexaSocketConnections::sharedObject().findSocketItem(descriptor)) hooked = true;
            if (::close(descriptor) != 0) ++failures;
        }
    });
    // Relaxed on purpose: nothing the install does may be ordered before the app's calls.
    while (!calling.load(std::memory_order_relaxed)) std::this_thread::yield();
    _priv_RVSVexaSocketAgent::install();
    app.join();
    EXPECT_TRUE(hooked) << "no socket opened after the install reached the hook";
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace sockethookinstallrace
