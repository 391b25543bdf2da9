// A page that loops over a built-in whose every call is long inside one instruction (the
// keys of an object of 300,000 members, an apply of 500,000 arguments), from an inline
// script or from its load listener: the engine's count of instructions asks the clock
// almost never there, and such a page held the main thread for hours. The watchdog stops
// each run at its limit: the main queue turns (a heartbeat every 50 ms) with gaps no longer
// than about a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/MeasuredRunLimit.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"

namespace webviewwatchdogtest {
namespace {

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// The materials, in inline scripts of 50,000 steps each (each a run of its own), so that a
// loaded machine makes them within their runs.
const std::string kObject = [] {
    std::string html = "<script>var o = {};</script>";
    for (int from = 0; from < 300000; from += 50000) {
        html += "<script>for (var i = " + std::to_string(from) + "; i < " + std::to_string(from + 50000) +
                "; i++) o['k' + i] = i;</script>";
    }
    return html;
}();
const std::string kArray = [] {
    std::string html = "<script>var a = []; function f() {}</script>";
    for (int from = 0; from < 500000; from += 50000) html += "<script>for (var i = 0; i < 50000; i++) a.push(i);</script>";
    return html;
}();

struct LoopingPage {
    const char* name;
    const std::string* materials;
    const char* scripts;
};

void PrintTo(const LoopingPage& page, std::ostream* out) { *out << page.name; }

class WebViewWatchdogTest : public qvtest::FakeServiceTest, public ::testing::WithParamInterface<LoopingPage> {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        // An earlier test's view unloads its page in a turn still queued: its heap goes
        // before the heaps are counted.
        NSRunLoop::mainRunLoop()->runUntil([] { return platform::ScriptContext::heapsAlive() == 0; },
                                           qvtest::kPageThreadCapSeconds);
        service().setReply(Host::Portal, "GET", "/web/looping.html",
                           Reply::text(*GetParam().materials + GetParam().scripts, "text/html"));
    }

    std::shared_ptr<UIWebView> view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
};

// The page's load holds the main thread for one run at a time: its materials' script, then
// the looping run, each ended by its limit.
TEST_P(WebViewWatchdogTest, TheMainQueueTurnsWithinARunOfTheLoop) {
    const double runLimit = qvtest::measuredRunLimit();
    const double bound = 60 * platform::realWaitScale();
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    qvtest::MainQueueHeartbeat heartbeat;
    view->loadRequest(NSURLRequest::requestWithURL(
        NSURL::URLWithString(service().url(Host::Portal, "/web/looping.html", Scheme::Http))));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, bound));
    // One run and the step under way at its end; never two runs, nor a loop left running. A
    // slower build's step is longer.
    const double gapBound = std::max(1.8 * runLimit, qvtest::kUnderTwoRunLimits * platform::realWaitScale());
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), gapBound) << "one run takes " << runLimit << " s";
    auto context = view->javaScriptContext();
    ASSERT_TRUE(context);
    // What the page still runs (a task cut at its limit) may cut a call asked meanwhile: the
    // context answers once it is over.
    EXPECT_TRUE(qvtest::answersAgain(*context));

    context.reset();
    view.reset();
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() <= heapsBefore; }, bound))
        << platform::ScriptContext::heapsAlive() - heapsBefore << " heaps left";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebViewWatchdogTest,
    ::testing::Values(LoopingPage{"ObjectKeysLoop", &kObject, "<script>for (;;) Object.keys(o);</script>"},
                      LoopingPage{"ApplyLoop", &kArray, "<script>for (;;) f.apply(null, a);</script>"},
                      LoopingPage{"ObjectKeysLoopInALoadListener", &kObject,
                                  "<script>addEventListener('load', function () { for (;;) Object.keys(o); });"
                                  "</script>"}),
    [](const ::testing::TestParamInfo<LoopingPage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webviewwatchdogtest
