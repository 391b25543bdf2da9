// Page code that navigates its own view away, or stops its load, through an app native
// set on the page's context as a script bridge sets one: from an inline script, a src
// script, each load-time listener and an error listener. The page's code runs on in its
// heap after the call, the process lives, and the heap goes once the view has left it;
// the step it asked for waits behind the work that fell due while it ran.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/MeasuredRunLimit.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageThreads.h"

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// The app's delegate: gives each new page the native "leave()", which does to the view
// what `act` says, as a script bridge's handler would.
class NavigatingPageDelegate : public NSObject {
    QV_OBJECT(NavigatingPageDelegate)
public:
    std::function<void(UIWebView&)> act;
    std::vector<std::string> log;
    int leaves = 0;

protected:
    void didStart(std::shared_ptr<UIWebView> view) {
        log.push_back("start");
        std::weak_ptr<UIWebView> weak = view;
        view->javaScriptContext()->setFunction(
            "leave", [this, weak](platform::ScriptContext&, const std::vector<platform::ScriptValue>&) {
                auto view = weak.lock();
                if (!view || !act) return;
                ++leaves;
                act(*view);
            });
    }
    void didFinish(std::shared_ptr<UIWebView>) { log.push_back("finish"); }
};

QV_REGISTER_CLASS(NavigatingPageDelegate, NSObject, QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish))

namespace webviewnavigationtest {
namespace {

enum class Leave { ToAnotherPage, ByStopping };

struct LeavingPage {
    const char* name;
    const char* html;
    Leave leave;
};

void PrintTo(const LeavingPage& page, std::ostream* out) { *out << page.name; }

// After leave(), the page's code makes a few megabytes of objects and throws.
constexpr const char* kAfterLeaving =
    "var kept = []; for (var i = 0; i < 100000; i++) kept.push({ n: i, text: 'x' + i });"
    " window.kept = kept; throw new Error('after leaving');";

// A view whose delegate gives each page leave(), and the next page, other.html.
class PageBridgeTest : public qvtest::FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        // An earlier test's view unloads its page in a turn still queued: its heap goes
        // before the heaps are counted.
        NSRunLoop::mainRunLoop()->runUntil([] { return platform::ScriptContext::heapsAlive() == 0; },
                                           qvtest::kPageThreadCapSeconds);
        service().setReply(Host::Portal, "GET", "/web/other.html",
                           Reply::text("<script>var other = true;</script>", "text/html"));
        view->setDelegate(delegate);
    }

    std::shared_ptr<NSURLRequest> pageRequest(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(service().url(Host::Portal, path, Scheme::Http)));
    }

    std::shared_ptr<UIWebView> view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<NavigatingPageDelegate> delegate = std::make_shared<NavigatingPageDelegate>();
};

class WebViewNavigationFromPageTest : public PageBridgeTest, public ::testing::WithParamInterface<LeavingPage> {
protected:
    void SetUp() override {
        PageBridgeTest::SetUp();
        service().setReply(Host::Portal, "GET", "/web/leaving.html", Reply::text(GetParam().html, "text/html"));
        service().setReply(Host::Portal, "GET", "/web/leave.js",
                           Reply::text(std::string("leave(); ") + kAfterLeaving, "text/javascript"));
    }
};

TEST_P(WebViewNavigationFromPageTest, ThePageRunsOnAndItsHeapGoesOnceTheViewHasLeftIt) {
    const LeavingPage& row = GetParam();
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    delegate->act = [this, &row](UIWebView& target) {
        if (row.leave == Leave::ToAnotherPage) target.loadRequest(pageRequest("/web/other.html"));
        if (row.leave == Leave::ByStopping) target.stopLoading();
    };
    view->loadRequest(pageRequest("/web/leaving.html"));
    const double bound = 20;  // runUntil stretches it for a slower build

    if (row.leave == Leave::ToAnotherPage) {
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
            [&] {
                auto context = view->javaScriptContext();
                return delegate->leaves > 0 && !view->isLoading() && context && context->isDefined("other");
            },
            bound));
        EXPECT_EQ(delegate->log.back(), "finish");
    } else {
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return delegate->leaves > 0 && !view->isLoading(); },
                                                       bound));
    }
    EXPECT_EQ(delegate->leaves, 1);

    // The page it left holds no heap; the view's current page holds one until the view goes.
    if (row.leave == Leave::ToAnotherPage) {
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
            [&] { return platform::ScriptContext::heapsAlive() <= heapsBefore + 1; }, bound))
            << platform::ScriptContext::heapsAlive() - heapsBefore << " heaps alive, from " << heapsBefore;
    }
    view.reset();
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() <= heapsBefore; }, bound))
        << platform::ScriptContext::heapsAlive() - heapsBefore << " heaps left";
}

std::vector<LeavingPage> leavingPages() {
    const std::string after = kAfterLeaving;
    static const std::vector<std::pair<std::string, std::string>> pages = {
        {"InlineScript", "<script>leave(); " + after + "</script><script>var later = 1;</script>"},
        {"SrcScript", "<script src=\"leave.js\"></script><script>var later = 1;</script>"},
        {"DOMContentLoadedListener",
         "<script>addEventListener('DOMContentLoaded', function () { leave(); " + after + " });</script>"},
        {"LoadListener", "<script>addEventListener('load', function () { leave(); " + after + " });</script>"},
        {"ErrorListener",
         "<script>addEventListener('error', function () { leave(); " + after + " });</script>"
         "<script>missing();</script>"},
    };
    static std::vector<std::string> names;
    if (names.empty()) {
        for (const auto& page : pages) {
            names.push_back(page.first + "NavigatesAway");
            names.push_back(page.first + "StopsTheLoad");
        }
    }
    std::vector<LeavingPage> rows;
    for (size_t i = 0; i < pages.size(); ++i) {
        rows.push_back({names[2 * i].c_str(), pages[i].second.c_str(), Leave::ToAnotherPage});
        rows.push_back({names[2 * i + 1].c_str(), pages[i].second.c_str(), Leave::ByStopping});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Pages, WebViewNavigationFromPageTest, ::testing::ValuesIn(leavingPages()),
                         [](const ::testing::TestParamInfo<LeavingPage>& info) { return std::string(info.param.name); });

// What the native leave() does to the view, in a page whose code runs on to its limit
// after the call and whose unload runs to its limit too.
enum class Ask { Navigation, Stop, Release };

struct HoldingPage {
    const char* name;
    const char* scripts;  // after one that makes the unload loop
    Ask ask;
    // The page calls leave() from its listener of "poke", an event the app dispatches
    // from a main-queue turn once the page has loaded: nothing of the view keeps it.
    bool fromAppEvent;
};

void PrintTo(const HoldingPage& page, std::ostream* out) { *out << page.name; }

class WebViewStepAskedDuringARunTest : public PageBridgeTest, public ::testing::WithParamInterface<HoldingPage> {
protected:
    void SetUp() override {
        PageBridgeTest::SetUp();
        service().setReply(Host::Portal, "GET", "/web/holding.html",
                           Reply::text(std::string("<script>addEventListener('unload', function () { for (;;) {} });"
                                                   "</script>") +
                                           GetParam().scripts,
                                       "text/html"));
    }
};

// The page's run and its unload each hold the main thread once, with the work that fell
// due during the first (a heartbeat every 50 ms) between them: never two runs at once.
TEST_P(WebViewStepAskedDuringARunTest, TheWorkThatFellDueRunsBeforeTheNextPageCode) {
    const HoldingPage& row = GetParam();
    const double runLimit = qvtest::measuredRunLimit();
    const double bound = 60;  // runUntil stretches it for a slower build
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    delegate->act = [this, &row](UIWebView& target) {
        if (row.ask == Ask::Navigation) target.loadRequest(pageRequest("/web/other.html"));
        if (row.ask == Ask::Stop) target.stopLoading();
        if (row.ask == Ask::Release) view.reset();
    };
    qvtest::MainQueueHeartbeat heartbeat;
    view->loadRequest(pageRequest("/web/holding.html"));
    if (row.fromAppEvent) {
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, bound));
        ASSERT_EQ(delegate->log.back(), "finish");
        dispatch_async(dispatch_get_main_queue(),
                       [context = view->javaScriptContext()] { context->dispatchEvent("poke"); });
    }

    // Until all is done: the next page shown, the stopped page as it was, the released
    // view's page unloaded and freed.
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] {
            if (delegate->leaves == 0) return false;
            if (row.ask == Ask::Release) return platform::ScriptContext::heapsAlive() <= heapsBefore;
            auto context = view->javaScriptContext();
            return !view->isLoading() && (row.ask == Ask::Stop || (context && context->isDefined("other")));
        },
        bound));
    // Below two runs on any machine: the page's and its unload's, back to back.
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), 1.8 * runLimit) << "one run takes " << runLimit << " s";
    if (row.ask == Ask::Navigation) {
        EXPECT_EQ(delegate->log.back(), "finish");
    }

    // The page left holds no heap; the one shown holds one until the view goes.
    view.reset();
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() <= heapsBefore; }, bound))
        << platform::ScriptContext::heapsAlive() - heapsBefore << " heaps left";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebViewStepAskedDuringARunTest,
    ::testing::Values(
        HoldingPage{"NavigatesAway", "<script>leave(); for (;;) {}</script>", Ask::Navigation, false},
        HoldingPage{"NavigatesAwayTwice", "<script>leave(); leave(); for (;;) {}</script>", Ask::Navigation, false},
        HoldingPage{"NavigatesAwayFromALoopingErrorListener",
                    "<script>addEventListener('error', function () { leave(); for (;;) {} });</script>"
                    "<script>missing();</script>",
                    Ask::Navigation, false},
        HoldingPage{"NavigatesAwayFromAnAppEvent",
                    "<script>addEventListener('poke', function () { leave(); for (;;) {} });</script>",
                    Ask::Navigation, true},
        HoldingPage{"StopsTheLoad", "<script>leave(); for (;;) {}</script>", Ask::Stop, false},
        HoldingPage{"ReleasesTheView", "<script>leave(); for (;;) {}</script>", Ask::Release, false},
        HoldingPage{"ReleasesTheViewFromAnAppEvent",
                    "<script>addEventListener('poke', function () { leave(); for (;;) {} });</script>",
                    Ask::Release, true}),
    [](const ::testing::TestParamInfo<HoldingPage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webviewnavigationtest
