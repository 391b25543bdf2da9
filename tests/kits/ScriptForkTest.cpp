// fork() from a process whose pages are busy: every child has a main queue that runs and makes
// contexts of its own that answer, whatever the parent's page threads held or were doing at
// the fork (answering tasks on the main queue, unwinding after they were given up).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "tests/support/CrashChild.h"
#include "tests/support/ForkedChildren.h"
#include "tests/support/HeldPageThreads.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"
#include "tests/support/Sanitizers.h"

namespace scriptforktest {
namespace {

using platform::ScriptContext;

// How long a child waits for its main-queue block, stretched for a slower build: far past what
// a loaded machine takes, and short of the parent's cap on the child.
constexpr double kChildWaitSeconds = 20;

// The exit codes of a child: what did not hold.
enum ChildEnd { kAllHeld = 0, kMainQueue = 2, kNoContext = 3, kNoAnswer = 4 };

[[noreturn]] void checkChildMainQueueAndContext() {
    bool mainRan = false;
    dispatch_async(dispatch_get_main_queue(), [&mainRan] { mainRan = true; });
    if (!NSRunLoop::mainRunLoop()->runUntil([&mainRan] { return mainRan; }, kChildWaitSeconds)) _exit(kMainQueue);
    const auto context = ScriptContext::make("http://127.0.0.1/child.html");
    if (!context) _exit(kNoContext);
    if (context->evaluate("1 + 2").toInt32() != 3) _exit(kNoAnswer);
    _exit(kAllHeld);
}

// Pages that answer posted tasks for as long as it runs: each answer is a main-queue block
// queued by the page's thread, and posts the page's next task.
class BusyPages {
public:
    BusyPages(int pages, int tasksEach) {
        for (int i = 0; i < pages; ++i) {
            auto page = ScriptContext::make("http://127.0.0.1/busy" + std::to_string(i) + ".html");
            if (!page) continue;
            pages_.push_back(page);
            for (int t = 0; t < tasksEach; ++t) postTo(state_, page);
        }
    }
    // Lets the tasks under way be answered: none is posted after.
    ~BusyPages() {
        state_->stop = true;
        NSRunLoop::mainRunLoop()->runUntil([this] { return state_->outstanding == 0; }, 60);
    }
    size_t made() const { return pages_.size(); }
    long answered() const { return state_->answered; }

private:
    struct State {  // read and changed on the main thread
        bool stop = false;
        int outstanding = 0;
        long answered = 0;
    };

    static void postTo(const std::shared_ptr<State>& state, const std::shared_ptr<ScriptContext>& page) {
        ++state->outstanding;
        std::weak_ptr<ScriptContext> weak = page;
        page->post([](ScriptContext& context) { context.evaluate("var n = (n | 0) + 1;"); },
                   [state, weak](bool) {
                       --state->outstanding;
                       ++state->answered;
                       if (state->stop) return;
                       if (auto again = weak.lock()) postTo(state, again);
                   });
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::shared_ptr<ScriptContext>> pages_;
};

TEST(ScriptForkTest, EveryChildOfAProcessWhosePagesAnswerTasksRunsItsMainQueueAndMakesContexts) {
    // Their runtimes keep locks of their own that a fork from busy threads copies held: a
    // child hangs in AddressSanitizer's allocator, or in ThreadSanitizer's as it starts a thread.
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's runtime does not bear a fork from busy threads";
    constexpr int children = 200;
    qvtest::ForkedChildrenEnds ends;
    long answered = 0;
    {
        BusyPages pages(6, 16);
        ASSERT_EQ(pages.made(), 6u);
        ends = qvtest::forkChildren(children, &checkChildMainQueueAndContext,
                                    [] { NSRunLoop::mainRunLoop()->runFor(0.001); });
        answered = pages.answered();
    }
    std::string failed;
    for (const auto& [code, count] : ends.failed) failed += " code " + std::to_string(code) + ": " + std::to_string(count);
    std::fprintf(stderr, "%d children: %d held, %d stuck;%s; %ld tasks answered meanwhile\n", ends.forked, ends.passed,
                 ends.stuck, failed.c_str(), answered);
    EXPECT_EQ(ends.stuck, 0) << "children stuck past the cap";
    EXPECT_TRUE(ends.failed.empty()) << "children that failed (2 main queue, 3 no context, 4 no answer):" << failed;
    EXPECT_EQ(ends.passed, children);  // and so every child was forked
}

// Holds, with ptrace, `count` running page threads of `process`, sending each into a loop that
// burns its processor time as an engine step that never ends would; the ids of those held.
std::vector<pid_t> burnRunningPages(pid_t process, size_t count) {
    std::vector<pid_t> held;
    const auto until = qvtest::realDeadline(30);
    while (held.size() < count && std::chrono::steady_clock::now() < until) {
        for (const auto& [tid, state] : qvtest::threadsOfProcessNamed(process, "script-page")) {
            if (state != 'R' || std::find(held.begin(), held.end(), tid) != held.end()) continue;
            // The pages' process is a fork of this one: the loop is at the same address there.
            if (!qvtest::stopThread(tid)) continue;
            if (qvtest::burn(tid, reinterpret_cast<unsigned long long>(&qvtestBurnForever)).thread != 0) {
                held.push_back(tid);
            } else {
                ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
            }
        }
        usleep(1000);
    }
    return held;
}

// What the child that holds the pages tells by its exit code.
enum PagesChildEnd { kForkedChildMadeAContext = 0, kNotAllLooping = 2, kNotAllGivenUp = 3, kForkedChildFailed = 4 };

// The process that holds the pages: four tasks loop in page code, each once it has told the
// test (over `toTest`) that it does; once the test has sent their threads into endless steps
// (a line over `fromTest`), the app gives each up, and a child forked then makes a context at
// once.
[[noreturn]] void holdFourUnwindingPagesAndFork(int toTest, int fromTest) {
    constexpr int kPages = 4;
    std::vector<std::shared_ptr<ScriptContext>> pages;
    int looping = 0;
    int givenUp = 0;
    for (int i = 0; i < kPages; ++i) {
        auto page = ScriptContext::make("http://127.0.0.1/held" + std::to_string(i) + ".html");
        if (!page) _exit(kNotAllLooping);
        page->setFunction("looping", [&looping, toTest](ScriptContext&, const std::vector<platform::ScriptValue>&) {
            ++looping;
            if (write(toTest, "l", 1) != 1) _exit(kNotAllLooping);
        });
        page->post([](ScriptContext& context) { context.evaluate("looping(); for (;;) {}"); },
                   [&givenUp](bool ran) { givenUp += ran ? 0 : 1; });
        pages.push_back(page);
    }
    if (!NSRunLoop::mainRunLoop()->runUntil([&] { return looping == kPages; }, 60)) _exit(kNotAllLooping);
    char stopped = 0;
    if (read(fromTest, &stopped, 1) != 1 || stopped != 's') _exit(kNotAllLooping);
    if (!NSRunLoop::mainRunLoop()->runUntil([&] { return givenUp == kPages; }, qvtest::kPageThreadCapSeconds))
        _exit(kNotAllGivenUp);
    const qvtest::ChildEnd end = qvtest::runForkedChild([] {
        const auto context = ScriptContext::make("http://127.0.0.1/child.html");
        if (!context) {
            std::fprintf(stderr, "child: the context was refused\n");
            _exit(1);
        }
        if (context->evaluate("1 + 2").toInt32() != 3) _exit(2);
    });
    std::fprintf(stderr, "pages' process: %d given up; its child %s %d\n", givenUp,
                 end.signaled ? "ended by signal" : "exited", end.signaled ? end.signal : end.exitCode);
    _exit(!end.signaled && end.exitCode == 0 ? kForkedChildMadeAContext : kForkedChildFailed);
}

// Four pages given up in the middle of a step that does not end (their threads sent by the
// test, with ptrace, into a loop that burns their processor time) are unwinding as their
// process forks: the child has none of their threads, and makes a context at once.
TEST(ScriptForkTest, AChildForkedWhileFourPagesUnwindMakesAContextAtOnce) {
    int toTest[2];
    int fromTest[2];
    ASSERT_EQ(pipe(toTest), 0);
    ASSERT_EQ(pipe(fromTest), 0);
    std::fflush(nullptr);
    const pid_t pages = fork();
    ASSERT_GE(pages, 0);
    if (pages == 0) {
        close(toTest[0]);
        close(fromTest[1]);
        holdFourUnwindingPagesAndFork(toTest[1], fromTest[0]);
    }
    close(toTest[1]);
    close(fromTest[0]);
    char told = 0;
    int looping = 0;
    while (looping < 4 && read(toTest[0], &told, 1) == 1) ++looping;
    // Past the native's end each page's thread is back in its loop, which its run's limit
    // ends only seconds later.
    usleep(200 * 1000);
    const std::vector<pid_t> stopped = looping == 4 ? burnRunningPages(pages, 4) : std::vector<pid_t>{};
    if (write(fromTest[1], "s", 1) != 1) ADD_FAILURE() << "the pages' process is gone";
    int status = 0;
    const auto cap = qvtest::realDeadline(2 * qvtest::kPageThreadCapSeconds);
    // The stopped threads' ends are reported to the test, their tracer, before their process's.
    const auto reapStopped = [&stopped] {
        int threadStatus = 0;
        for (const pid_t tid : stopped) waitpid(tid, &threadStatus, __WALL | WNOHANG);
        return true;
    };
    while (reapStopped() && waitpid(pages, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= cap) {
            kill(pages, SIGKILL);
            waitpid(pages, &status, 0);
            break;
        }
        usleep(10 * 1000);
    }
    for (const pid_t tid : stopped) ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    close(toTest[0]);
    close(fromTest[1]);
    EXPECT_EQ(looping, 4) << "pages that told they loop";
    EXPECT_EQ(stopped.size(), 4u) << "page threads held in endless steps";
    ASSERT_TRUE(WIFEXITED(status)) << "the pages' process ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kForkedChildMadeAContext)
        << "2: not all looping, 3: not all given up, 4: the forked child made no context that answers";
}

}  // namespace
}  // namespace scriptforktest
