// A reply that arrives while the process exits is not delivered: completion handlers
// (the app's and the agent's wrappers) would run on a queue thread against state that
// the static destructors on the main thread are tearing down. A child process calls
// exit() with a request out and lets the reply arrive during static destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net/CurlLoader.h"
#include "platform/net/NSOperationQueue.h"
#include "platform/net/NSURLSession.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/CrashChild.h"
#include "tests/support/RealWait.h"
#include "tests/support/SandboxHome.h"

using qvfake::Host;
using qvfake::Reply;

namespace exitgatetest {

const char* const kQuickEnv = "QVMO_EXIT_GATE_QUICK_URL";
const char* const kLateEnv = "QVMO_EXIT_GATE_LATE_URL";
constexpr auto kLateDelay = std::chrono::milliseconds(1500);
constexpr double kBoundSeconds = 20;  // stretched for a slower build

// Stands for the state a completion wrapper works on: torn down by its static destructor.
std::atomic<bool> tornDown{false};

// Where the queue thread hands results to the main thread.
struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    void set() {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, qvtest::realWait(kBoundSeconds), [this] { return done; });
    }
};

// The child's session and its serial delegate queue; never destroyed, so that nothing of
// theirs goes away under the exit.
struct Loading {
    std::shared_ptr<NSOperationQueue> queue = [] {
        auto q = std::make_shared<NSOperationQueue>();
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
    std::shared_ptr<NSURLSession> session = NSURLSession::sessionWithConfiguration(
        NSURLSessionConfiguration::ephemeralSessionConfiguration(), nullptr, queue);
    std::shared_ptr<NSURLSessionDataTask> late;
};
Loading& loading() {
    static auto* made = new Loading;
    return *made;
}

// Destroyed during the exit, after the URL layer's own exit handler and before the
// loader's: tears the state down, then waits until the held reply has reached the
// client and the queue has run whatever the reply brought.
struct ReplyDuringExit {
    ~ReplyDuringExit() {
        tornDown = true;
        const auto until = qvtest::realDeadline(kBoundSeconds);
        while (!loading().late->response() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!loading().late->response()) std::_Exit(4);  // the reply never came
        // A completion handler's task gets its reply and its end in one queue block.
        Signal drained;
        loading().queue->addOperationWithBlock([&drained] { drained.set(); });
        if (!drained.wait()) std::_Exit(5);
    }
};

}  // namespace exitgatetest

// Runs only as the child of the test below.
TEST(ExitGateChild, DISABLED_Run) {
    using namespace exitgatetest;
    const char* quick = std::getenv(kQuickEnv);
    const char* late = std::getenv(kLateEnv);
    if (!quick || !late) GTEST_SKIP() << "run by ExitGate.AReplyArrivingDuringExitIsNotDelivered";
    // The loader first, so that its exit handler runs after the destructor below.
    platform::net::CurlLoader::shared();
    Loading& l = loading();
    static ReplyDuringExit replyDuringExit;
    // A first delivery readies the URL layer's exit handler, registered after the
    // destructor above and so run before it.
    Signal first;
    l.session
        ->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(quick)),
                              [&first](const std::string&, const auto&, const auto&) { first.set(); })
        ->resume();
    if (!first.wait()) std::_Exit(3);
    l.late = l.session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(late)),
                                            [](const std::string&, const auto&, const auto&) {
                                                if (tornDown) std::abort();
                                            });
    l.late->resume();
    std::exit(0);
}

namespace exitgatetest {

class ExitGate : public qvtest::NetTest {};

TEST_F(ExitGate, AReplyArrivingDuringExitIsNotDelivered) {
    service().setReply(Host::Portal, "GET", "/quick", Reply::text("quick"));
    service().setReply(Host::Portal, "GET", "/late", Reply::text("late").withDelay(kLateDelay));
    qvtest::SandboxHome home;
    const auto end = qvtest::runChildTest(
        "ExitGateChild.DISABLED_Run",
        {{kQuickEnv, http(Host::Portal, "/quick")}, {kLateEnv, http(Host::Portal, "/late")}, {"QVMO_HOME", home.path()}},
        home.file("child.log"));
    EXPECT_FALSE(end.signaled) << "signal " << end.signal << " (6: the late completion ran during the exit)";
    EXPECT_EQ(end.exitCode, 0) << "3: no first reply, 4: the late reply never came, 5: the queue never drained";
    // The late request reached the service while the child was exiting.
    EXPECT_EQ(recorded(Host::Portal, "/late").size(), 1u);
}

}  // namespace exitgatetest
