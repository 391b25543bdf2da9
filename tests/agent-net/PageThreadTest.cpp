// Pages on threads of their own, with the agent's web-view hooks: a page whose one step of
// the engine costs minutes (an array-like read through a long prototype chain, a compile of
// many labels, a forward chain for the collector, case conversion, case-insensitive classes)
// never holds the main thread past a run limit and a grace, through the web view or in an
// app's own call; a page given up mid-step leaves the app its next pages, its threads and
// its memory; several looping pages at once leave the main queue its turns; a fork leaves
// the child nothing it could wait for; a page's thread takes no signal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/ui/UIWebView.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/kits/ChildChecks.h"
#include "tests/support/HeldPageThreads.h"
#include "tests/support/HeldTime.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageThreads.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/RealWait.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ThreadStates.h"

// The app's delegate of a web view: notes how each load ended, and gives each new page what
// `started` says, as a script bridge gives a page its natives.
class PageThreadDelegate : public NSObject {
    QV_OBJECT(PageThreadDelegate)
public:
    int finished = 0;
    std::vector<long> failures;  // error codes
    std::function<void(platform::ScriptContext&)> started;

protected:
    void didStart(std::shared_ptr<UIWebView> view) {
        if (started && view->javaScriptContext()) started(*view->javaScriptContext());
    }
    void didFinish(std::shared_ptr<UIWebView>) { ++finished; }
    void didFail(std::shared_ptr<UIWebView>, const NSError* error) { failures.push_back(error->code()); }
};

QV_REGISTER_CLASS(PageThreadDelegate, NSObject, QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish),
                  QV_METHOD("webView:didFailLoadWithError:", didFail))

namespace pagethreadtest {
namespace {

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// What the app waits for a page at most: the run's limit and the grace past it, which a
// slower build (a sanitizer's) stretches as it does every real-time wait.
const double kLimitAndGraceSeconds = qvtest::kScriptRunLimitSeconds + 1.5 * platform::realWaitScale();

// One step of the engine that a page sizes, each minutes long where the engine does not
// ask the clock inside it. The chain's and the labels' materials are made in a few
// milliseconds.
struct HostileStep {
    const char* name;
    const char* script;
};

void PrintTo(const HostileStep& step, std::ostream* out) { *out << step.name; }

#define QV_CHAIN "var p = {}; for (var i = 0; i < 9990; i++) p = Object.create(p); var a = Object.create(p);"

const HostileStep kHostileSteps[] = {
    {"ApplyOverAChain", QV_CHAIN "a.length = 600000; function f() {} f.apply(null, a);"},
    {"TypedArrayOverAChain", QV_CHAIN "a.length = 1e6; new Uint8Array(a);"},
    {"TypedArraySetOverAChain", QV_CHAIN "a.length = 1e6; new Uint8Array(1e6).set(a);"},
    {"ForwardChain", "var head = {}, cur = head; for (;;) { var n = {}; cur.n = n; cur = n; }"},
    {"Labels", "var parts = []; for (var i = 0; i < 200000; i++) parts.push('l' + i + ':');"
               "new Function(parts.join('') + ';');"},
    {"CaseConversion", "'\\u00df'.repeat(1.2e7).toUpperCase();"},
    {"CaseInsensitiveClasses", "new RegExp('[\\\\u0000-\\\\uffff]'.repeat(20000), 'i');"},
};

#undef QV_CHAIN

std::string pageOf(const std::string& script) { return "<script>" + script + "</script>"; }

class WebViewPageThreadTest : public agentnettest::SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        msgSend(rvs::_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install"));
        page("/web/plain.html", "<script>var plain = 1;</script>");
    }
    void page(const std::string& path, const std::string& body) {
        service().setReply(Host::Netmon, "GET", path, Reply::text(body, "text/html"));
    }
    std::shared_ptr<NSURLRequest> pageRequest(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(url(path)));
    }
    // A hooked view (the agent's delegate class) with the app's delegate.
    std::shared_ptr<UIWebView> hookedView() {
        auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
        view->setDelegate(delegate);
        return view;
    }

    std::shared_ptr<PageThreadDelegate> delegate = std::make_shared<PageThreadDelegate>();
};

class HostileStepThroughTheWebViewTest : public WebViewPageThreadTest,
                                         public ::testing::WithParamInterface<HostileStep> {};

// The page's load ends (loaded, or failed once given up) while the main queue turns, and the
// next page is shown after it.
TEST_P(HostileStepThroughTheWebViewTest, TheMainQueueTurnsAndTheNextPageIsShown) {
    page("/web/hostile.html", pageOf(GetParam().script));
    auto view = hookedView();
    qvtest::MainQueueHeartbeat heartbeat;
    view->loadRequest(pageRequest("/web/hostile.html"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }, qvtest::kPageThreadCapSeconds));
    const auto left = view->javaScriptContext();
    view->loadRequest(pageRequest("/web/plain.html"));
    ASSERT_TRUE(pumpUntil([&] { return view->javaScriptContext() != left && !view->isLoading(); },
                          qvtest::kPageThreadCapSeconds));
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), kLimitAndGraceSeconds);
    EXPECT_EQ(view->javaScriptContext()->global("plain").toInt32(), 1);
    EXPECT_GE(delegate->finished, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, HostileStepThroughTheWebViewTest, ::testing::ValuesIn(kHostileSteps),
                         [](const ::testing::TestParamInfo<HostileStep>& info) { return std::string(info.param.name); });

class HostileStepInAnAppsCallTest : public ::testing::TestWithParam<HostileStep> {};

// The app's own call that runs the step comes back within the limit and the grace, with the
// agent's handlers in the page.
TEST_P(HostileStepInAnAppsCallTest, TheCallComesBackWithinTheLimitAndTheGrace) {
    const HostileStep& step = GetParam();
    qvtest::expectChildChecksHold([&step](const qvtest::ChildCheck& check) {
        auto context = platform::ScriptContext::make("http://127.0.0.1/page.html");
        rvs::RVSInjectWebScriptHandlers(context);
        const qvtest::HeldTime call;
        context->runPageScript(step.script, "http://127.0.0.1/hostile.js");
        const double held = call.seconds();
        std::fprintf(stderr, "child: %s held the app %.2f s\n", step.name, held);
        // Half a second for this thread's own wake and answer.
        check(held < kLimitAndGraceSeconds + 0.5, "the call came back within the limit and the grace");
    });
}

INSTANTIATE_TEST_SUITE_P(Steps, HostileStepInAnAppsCallTest, ::testing::ValuesIn(kHostileSteps),
                         [](const ::testing::TestParamInfo<HostileStep>& info) { return std::string(info.param.name); });

// Five pages in a row whose script compiles a regular expression of 20,000 alternatives after
// long ones, each of which once moved all that was compiled before it (minutes of a core a
// page): the pages after them load, and at once, while those end.
TEST_F(WebViewPageThreadTest, FivePagesOfAHostileCompileLeaveTheNextPageLoading) {
    page("/web/compile.html", pageOf("new RegExp('(?:(?:a|b){1000}){1000}'.repeat(5) + '|'.repeat(20000));"));
    auto view = hookedView();
    for (int i = 0; i < 5; ++i) {
        view->loadRequest(pageRequest("/web/compile.html"));
        ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }, qvtest::kPageThreadCapSeconds));
    }
    const auto failuresBefore = delegate->failures;
    const qvtest::HeldTime load;
    view->loadRequest(pageRequest("/web/plain.html"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }, qvtest::kPageThreadCapSeconds));
    EXPECT_EQ(delegate->failures, failuresBefore) << "the plain page failed";
    ASSERT_TRUE(view->javaScriptContext());
    EXPECT_EQ(view->javaScriptContext()->global("plain").toInt32(), 1);
    EXPECT_LT(load.seconds(), kLimitAndGraceSeconds);
}

// Four views whose pages loop in every script and listener load at once: each page's runs
// take their limit on its own thread, and the main queue keeps its turns.
TEST_F(WebViewPageThreadTest, FourLoopingPagesAtOnceLeaveTheMainQueueItsTurns) {
    page("/web/looping.html",
         "<script>addEventListener('load', function () { for (;;) {} });</script><script>for (;;) {}</script>");
    std::vector<std::shared_ptr<UIWebView>> views;
    for (int i = 0; i < 4; ++i) views.push_back(hookedView());
    qvtest::MainQueueHeartbeat heartbeat;
    for (const auto& view : views) view->loadRequest(pageRequest("/web/looping.html"));
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const auto& view : views) {
                if (view->isLoading()) return false;
            }
            return true;
        },
        qvtest::kPageThreadCapSeconds));
    // What the main thread does between two beats, a slower build's several times slower; a
    // wait for a page's run would be a whole run limit.
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(),
              std::min(1.0 * platform::realWaitScale(), qvtest::kScriptRunLimitSeconds / 2));
    EXPECT_EQ(delegate->finished, 4);
}

// --- A page given up mid-step ------------------------------------------------------------

// The names of this process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::getline(comm, names.emplace_back());
    }
    if (dir) closedir(dir);
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string line;
    for (const auto& name : names) line += " " + name;
    return line;
}

// The threads a page's end must give back: the pages' own. The process's other threads come
// and go with its load (a dispatch pool's workers, the overseer, a thread a sanitizer starts
// around the first load, named or not yet named when counted), and a page's thread still
// ending an earlier heap may be counted before: after, there are at most as many.
int pageThreadsCount() {
    const auto names = threadNames();
    return static_cast<int>(std::count(names.begin(), names.end(), std::string("script-page")));
}

long residentKb() { return qvtest::processStatusKb("VmRSS"); }

// One line over a pipe, and waiting for one.
void say(int fd, const char* line) {
    const ssize_t written = write(fd, line, std::strlen(line));
    (void)written;
}
std::string hear(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}
// The same with the main queue turning meanwhile: the wait is the test's, no gap of the app's.
std::string hearWhileTurning(int fd) {
    std::string line;
    bool ended = false;
    NSRunLoop::mainRunLoop()->runUntil(
        [&] {
            pollfd ready{fd, POLLIN, 0};
            char c = 0;
            while (!ended && poll(&ready, 1, 0) == 1) {
                ended = read(fd, &c, 1) != 1 || c == '\n';
                if (!ended) line += c;
            }
            return ended;
        },
        qvtest::kPageThreadCapSeconds);
    return line;
}

// The environment variable that makes a run of this program the child half of the test it
// runs: "toParent,toChild", the pipe ends it keeps.
constexpr const char* kChildPipes = "QVMO_PAGE_THREAD_CHILD";

// In the child half, the ends of its two pipes.
bool childPipes(int& toParent, int& toChild) {
    const char* pipes = std::getenv(kChildPipes);
    return pipes && std::sscanf(pipes, "%d,%d", &toParent, &toChild) == 2;
}

// Starts the child half of the running test: this program again, running only that test,
// with the ends of `toParent` and `toChild` it keeps. A fresh program, not a fork alone: a
// child forked while the parent's threads run may find a lock of the sanitizers' allocator
// taken for good, or a thread's stack reused, as its own threads start.
pid_t startChildHalf(const int toParent[2], const int toChild[2]) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string pipes = std::string(kChildPipes) + "=" + std::to_string(toParent[1]) + "," + std::to_string(toChild[0]);
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(pipes.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(toParent[0]);
        close(toChild[1]);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(toParent[1]);
    close(toChild[0]);
    return child;
}

// The id of `context`'s page thread, noted there by a task of its own: known once the calls
// and tasks asked before it have run, 0 until then.
std::shared_ptr<std::atomic<pid_t>> notePageThread(platform::ScriptContext& context) {
    auto thread = std::make_shared<std::atomic<pid_t>>(0);
    context.post([thread](platform::ScriptContext&) { *thread = qvtest::currentTid(); });
    return thread;
}

// Stops, with ptrace, the child's page thread `page` once it has had some processor time in
// the loop it went on to after telling its id (the native's return takes microseconds), as
// an engine step that never ends would hold it: its id, or 0 when it could not be stopped.
// What is waited for is the thread's own time, so a loaded machine only makes it come later.
pid_t stopTheRunningPage(pid_t child, pid_t page) {
    constexpr double kIntoTheLoopSeconds = 0.001;
    const bool looping =
        page > 0 && qvtest::waitUntilItHasRun(child, page, kIntoTheLoopSeconds, 30 * platform::realWaitScale());
    return looping && qvtest::stopThread(page) ? page : 0;
}

// In the child half: a context whose native `name` tells the parent "`word` <its page thread>";
// the child ends with 2 when none can be made.
std::shared_ptr<platform::ScriptContext> contextThatTells(const char* name, int toParent, const char* word) {
    auto context = platform::ScriptContext::make("http://127.0.0.1/page.html");
    if (!context) _exit(2);
    const auto thread = notePageThread(*context);
    context->setFunction(name, [toParent, word, thread](platform::ScriptContext&,
                                                        const std::vector<platform::ScriptValue>&) {
        say(toParent, (std::string(word) + " " + std::to_string(thread->load()) + "\n").c_str());
    });
    return context;
}

// In the parent: the page thread a line "`word` <id>" tells, 0 when the line is another.
pid_t toldPageThread(const std::string& line, const std::string& word) {
    if (line.rfind(word + " ", 0) != 0) return 0;
    return static_cast<pid_t>(std::atoi(line.c_str() + word.size() + 1));
}

// In the parent: the child half's end, with the page's thread it stopped let go.
void expectTheChildHalfHeld(pid_t child, pid_t stoppedPage) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_NE(stoppedPage, 0) << "the page's thread could not be stopped: " << std::strerror(errno);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// The page's thread is held from outside (by the parent, with ptrace) in the middle of its
// step, burning its processor time as an engine step that never ends would: the app gives
// the page up, loads ten pages meanwhile with its main queue turning, and once the thread is
// let go on and has unwound, the process holds the threads, heaps and memory it held before.
// The agent's hang detector, watching the main thread with the real clock, reports no hang.
TEST_F(WebViewPageThreadTest, APageGivenUpMidStepLeavesTheNextPagesTheThreadsAndTheMemory) {
    // A page that holds 20 MB while it runs, so that its end shows in the process's memory.
    // Made in a run of its own: a loaded machine's run may end before the 20 MB are made, and
    // the run that loops still tells it started.
    page("/web/held.html", "<script>var held = 'x'.repeat(2e7);</script><script>started(); for (;;) {}</script>");
    const std::string held = url("/web/held.html");
    const std::string plain = url("/web/plain.html");
    int toParent[2];
    int toChild[2];
    if (childPipes(toParent[1], toChild[0])) {
        alarm(static_cast<unsigned>(300 * qvtest::waitScale()));  // a thread held for good ends the child here
        int failures = 0;
        auto check = [&failures](bool holds, const char* what) {
            if (!holds) std::fprintf(stderr, "child: not so: %s\n", what);
            failures += holds ? 0 : 1;
        };
        rvs::RVSAgentState::setMainThreadPort(rvs::RVSCurrentThreadPort());
        rvs::RVSAgentState::setInBackground(false);
        rvs::RVSStartANRMonitoring();
        auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
        auto appDelegate = std::make_shared<PageThreadDelegate>();
        view->setDelegate(appDelegate);
        auto loadAndWait = [&](const std::string& address) {
            view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(address)));
            return NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, 60);
        };
        check(loadAndWait(plain), "the first page loaded");
        const int threadsBefore = pageThreadsCount();
        const std::string namesBefore = joined(threadNames());
        const int heapsBefore = platform::ScriptContext::heapsAlive();
        const long residentBefore = residentKb();

        // Once the page's `started()` has run, the page loops, and the parent stops its thread.
        bool started = false;
        appDelegate->started = [&](platform::ScriptContext& context) {
            const auto pageThread = notePageThread(context);
            context.setFunction("started", [&, pageThread](platform::ScriptContext&,
                                                           const std::vector<platform::ScriptValue>&) {
                char line[64];
                std::snprintf(line, sizeof line, "started %p %d\n", reinterpret_cast<void*>(&qvtestBurnForever),
                              static_cast<int>(pageThread->load()));
                say(toParent[1], line);
                started = true;
            });
        };
        qvtest::MainQueueHeartbeat heartbeat;
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(held)));
        check(NSRunLoop::mainRunLoop()->runUntil([&] { return started || !view->isLoading(); }, 60) && started,
              "the page's script started");
        if (!started) {
            std::fprintf(stderr, "child: the page ended first: %d loads, %zu failures\n", appDelegate->finished,
                         appDelegate->failures.size());
            _exit(1);
        }
        check(hearWhileTurning(toChild[0]) == "burning", "the page's thread was held mid-step, burning");
        // Given up once its thread has spent the grace of its own processor time past its
        // deadline, which a loaded machine's share of a core stretches to a minute or more.
        check(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, qvtest::kPageThreadCapSeconds),
              "the page was given up");
        check(appDelegate->failures == std::vector<long>{NSURLErrorTimedOut}, "its load failed as timed out");
        int loaded = 0;
        for (int i = 0; i < 10; ++i) {
            if (loadAndWait(plain) && view->javaScriptContext() &&
                view->javaScriptContext()->global("plain").toInt32() == 1) {
                ++loaded;
            }
        }
        check(loaded == 10, "ten pages loaded after it");
        const double gap = heartbeat.longestGapAfterNextBeat();
        std::fprintf(stderr, "child: the main queue's longest gap %.3f s\n", gap);
        // What the main thread does between two beats, a slower build's several times slower; a
        // wait for the page would be the limit and the grace.
        check(gap < std::min(1.0 * platform::realWaitScale(), qvtest::kScriptRunLimitSeconds / 2),
              "the main queue kept its turns");

        say(toParent[1], "loaded\n");
        check(hear(toChild[0]) == "released", "the page's thread was let go");
        // A sanitizer's allocator keeps what is freed in quarantine: the resident figure
        // tells nothing there.
        const long residentBound = QVMO_SANITIZED_ALLOCATOR ? LONG_MAX : residentBefore + 8 * 1024;
        const auto until = qvtest::realDeadline(60);
        while (std::chrono::steady_clock::now() < until &&
               (pageThreadsCount() > threadsBefore || platform::ScriptContext::heapsAlive() != heapsBefore ||
                residentKb() > residentBound)) {
            NSRunLoop::mainRunLoop()->runUntil([] { return false; }, 0.05);
        }
        std::fprintf(stderr, "child: threads %d -> %d, heaps %d -> %d, resident %ld -> %ld kB\n", threadsBefore,
                     pageThreadsCount(), heapsBefore, platform::ScriptContext::heapsAlive(), residentBefore, residentKb());
        if (pageThreadsCount() > threadsBefore) {
            std::fprintf(stderr, "child: threads before:%s\nchild: threads now:%s\n", namesBefore.c_str(),
                         joined(threadNames()).c_str());
        }
        check(pageThreadsCount() <= threadsBefore, "the pages' threads are at most those before");
        check(platform::ScriptContext::heapsAlive() == heapsBefore, "the heaps are those before");
        check(residentKb() <= residentBound, "the resident memory is back near what it was");
        check(rvs::RVSVexa_iOSANRManager::cachedRows().empty(), "no hang was reported");
        std::fflush(stderr);
        _exit(failures == 0 ? 0 : 1);
    }
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = startChildHalf(toParent, toChild);
    ASSERT_GE(child, 0);
    const std::string started = hear(toParent[0]);
    unsigned long long burnAt = 0;
    int pageThread = 0;
    ASSERT_EQ(std::sscanf(started.c_str(), "started %llx %d", &burnAt, &pageThread), 2) << started;
    // Stopped once into the loop, which its run's limit ends only seconds later.
    const pid_t stopped = stopTheRunningPage(child, pageThread);
    const qvtest::BurningThread page = stopped != 0 ? qvtest::burn(stopped, burnAt) : qvtest::BurningThread{};
    const bool burning = page.thread != 0;
    say(toChild[1], burning ? "burning\n" : "not burning\n");
    const std::string loaded = hear(toParent[0]);
    const bool wentOn = burning && qvtest::letGoOn(page);
    say(toChild[1], "released\n");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(burning) << "the page's thread could not be held: " << std::strerror(errno);
    EXPECT_TRUE(wentOn) << "the page's thread could not be let go on: " << std::strerror(errno);
    EXPECT_EQ(loaded, "loaded");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// The room a script cut by its limit leaves its error listeners is the page's within the
// app's grace, not on top of it: with the page's thread stopped from outside in such a
// listener, the app's call still comes back at the limit and the grace.
TEST(PageThreadErrorReportTest, AListenerStoppedInTheCutScriptsReportHoldsTheAppNoLonger) {
    int toParent[2];
    int toChild[2];
    if (childPipes(toParent[1], toChild[0])) {
        alarm(static_cast<unsigned>(120 * qvtest::waitScale()));
        auto context = contextThatTells("reporting", toParent[1], "reporting");
        const auto started = std::chrono::steady_clock::now();
        context->runPageScript("addEventListener('error', function () { reporting(); for (;;) {} }); for (;;) {}",
                               "http://127.0.0.1/looping.js");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        say(toParent[1], "back\n");
        hear(toChild[0]);  // the page's thread let go
        std::fprintf(stderr, "child: the call came back after %.2f s\n", took.count());
        // Under a second of room for this thread's own wake-up on a loaded machine: the
        // listener's room on top of the grace would be a whole second more.
        _exit(took.count() < kLimitAndGraceSeconds + 0.9 ? 0 : 1);
    }
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = startChildHalf(toParent, toChild);
    ASSERT_GE(child, 0);
    const pid_t reporting = toldPageThread(hear(toParent[0]), "reporting");
    ASSERT_NE(reporting, 0);
    // Past the native's end the page's thread is back in the listener's loop: stopped there.
    const pid_t page = stopTheRunningPage(child, reporting);
    const std::string back = hear(toParent[0]);
    if (page != 0) ptrace(PTRACE_DETACH, page, nullptr, nullptr);
    say(toChild[1], "released\n");
    expectTheChildHalfHeld(child, page);
    EXPECT_EQ(back, "back");
}

// A page's thread held still from outside past its run's deadline and the grace spends none
// of its own time there, as a page on a machine too busy to run it would: the page is not
// given up. Its task runs to its end once the thread goes on, and the context answers the
// next call at once. The page loops until its run's limit, so that it is caught looping
// however slowly a loaded machine runs either side; held past its deadline, it is cut as soon
// as it goes on.
TEST(PageThreadSlownessTest, APageHeldStillPastItsGraceIsNotGivenUp) {
    int toParent[2];
    int toChild[2];
    if (childPipes(toParent[1], toChild[0])) {
        alarm(static_cast<unsigned>(240 * qvtest::waitScale()));
        auto context = contextThatTells("started", toParent[1], "started");
        bool answered = false;
        bool ran = false;
        context->post(
            [](platform::ScriptContext& page) {
                page.runPageScript("started(); for (;;) {}",
                                   "http://127.0.0.1/held.js");
            },
            [&](bool taskRan) {
                ran = taskRan;
                answered = true;
            });
        NSRunLoop::mainRunLoop()->runUntil([&] { return answered; }, 200);
        say(toParent[1], "back\n");
        hear(toChild[0]);
        const bool answers = context->evaluate("1 + 2").toInt32() == 3;
        std::fprintf(stderr, "child: the task %s, the next call %s\n", answered && ran ? "ran" : "did not run",
                     answers ? "answered" : "was refused");
        std::fflush(stderr);
        _exit(answered && ran && answers ? 0 : 1);
    }
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = startChildHalf(toParent, toChild);
    ASSERT_GE(child, 0);
    const pid_t started = toldPageThread(hear(toParent[0]), "started");
    ASSERT_NE(started, 0);
    const pid_t page = stopTheRunningPage(child, started);
    // Twice the overdue point and the page's excess past it, by the wall.
    std::this_thread::sleep_for(std::chrono::duration<double>(2 * (kLimitAndGraceSeconds + 1.5)));
    if (page != 0) ptrace(PTRACE_DETACH, page, nullptr, nullptr);
    const std::string back = hear(toParent[0]);
    say(toChild[1], "checked\n");
    expectTheChildHalfHeld(child, page);
    EXPECT_EQ(back, "back");
}

// --- fork and signals --------------------------------------------------------------------

// A child forked while a page's thread runs has no such thread: the parent's context refuses
// its calls at once, and the child's own contexts answer.
TEST(PageThreadForkTest, AChildRefusesItsParentsContextsAtOnceAndMakesItsOwn) {
    auto parents = platform::ScriptContext::make("http://127.0.0.1/parent.html");
    ASSERT_TRUE(parents);
    ASSERT_EQ(parents->evaluate("1 + 2").toInt32(), 3);
    qvtest::expectChildChecksHold([&parents](const qvtest::ChildCheck& check) {
        const auto started = std::chrono::steady_clock::now();
        check(!parents->evaluate("1 + 2").toInt32(), "the parent's context refused the call");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        check(took.count() < 1, "at once");
        parents.reset();  // its heap stays as the fork left it
        auto own = platform::ScriptContext::make("http://127.0.0.1/child.html");
        check(own && qvtest::answersAgain(*own), "the child's own context answers");
    });
    EXPECT_EQ(parents->evaluate("1 + 2").toInt32(), 3);
}

// A page's thread blocks every signal: the app's handlers and the agent's samples reach the
// app's threads only.
TEST(PageThreadSignalsTest, APagesThreadBlocksEverySignal) {
    auto context = platform::ScriptContext::make("http://127.0.0.1/page.html");
    ASSERT_TRUE(context);
    const auto pages = qvtest::threadsOfProcessNamed(getpid(), "script-page");
    ASSERT_FALSE(pages.empty());
    for (const auto& [tid, state] : pages) {
        std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
        std::string line;
        std::string blocked;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(7);
        }
        // Every signal but the two no thread can block (SIGKILL, SIGSTOP) and the C library's own
        // two (32 and 33), which it blocks and unblocks itself at times.
        constexpr unsigned long long kEverySignal = 0xfffffffe7ffbfeffULL;
        const unsigned long long mask = std::strtoull(blocked.c_str(), nullptr, 16);
        EXPECT_EQ(mask & kEverySignal, kEverySignal) << "thread " << tid << " blocks" << blocked;
    }
}

}  // namespace
}  // namespace pagethreadtest
