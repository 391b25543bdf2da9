#include "platform/ui/UIWebView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/TLSSettings.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

namespace {

class PageDelegate : public NSObject {
    QV_OBJECT(PageDelegate)
public:
    std::vector<std::string> log;
    bool allow = true;
    // What the app does on the page's start (the new page's context is there) and its finish.
    std::function<void(UIWebView&)> onStart, onFinish;
    bool shouldStart(std::shared_ptr<UIWebView>, std::shared_ptr<NSURLRequest> request, int64_t type) {
        log.push_back("should " + request->URL()->path() + " " + std::to_string(type));
        return allow;
    }
    void didStart(std::shared_ptr<UIWebView> view) {
        log.push_back("start");
        if (onStart) onStart(*view);
    }
    void didFinish(std::shared_ptr<UIWebView> view) {
        log.push_back("finish");
        if (onFinish) onFinish(*view);
    }
    void didFail(std::shared_ptr<UIWebView>, const NSError* error) { log.push_back("fail " + std::to_string(error->code())); }
    bool ended() const { return !log.empty() && (log.back() == "finish" || log.back().rfind("fail", 0) == 0); }
};

// Answers two page callbacks with class methods: the class object itself is the delegate.
class ClassLevelPageDelegate : public NSObject {
    QV_OBJECT(ClassLevelPageDelegate)
public:
    static inline std::vector<std::string> log;

protected:
    static void didStart(Class, std::shared_ptr<UIWebView>) { log.push_back("start"); }
    static void didFinish(Class, std::shared_ptr<UIWebView>) { log.push_back("finish"); }
};

// Counts awakeFromNib, as a view class of an interface description would.
class AwakeCountingWebView : public UIWebView {
    QV_OBJECT(AwakeCountingWebView)
public:
    int awakened = 0;

protected:
    void awakeFromNibImpl() override { ++awakened; }
};

// Serves the pages of host "pages.invalid" from memory: a page and its script.
class MemoryPages : public NSURLProtocol {
    QV_OBJECT(MemoryPages)
public:
    static inline std::vector<std::string> served;

protected:
    static bool canInit(Class, const std::shared_ptr<NSURLRequest>& request) {
        return request->URL() && request->URL()->host() == "pages.invalid";
    }
    void startLoadingImpl() {
        auto url = request()->URL();
        served.push_back(url->path());
        std::string body = url->path() == "/app.js" ? "var fromScript = location.href;"
                                                    : "<script src=\"app.js\"></script>";
        auto reply = NSHTTPURLResponse::initWithURL(url, 200, "HTTP/1.1", {{"Content-Type", "text/html"}});
        client()->didReceiveResponse(this, reply, NSURLCacheStorageNotAllowed);
        client()->didLoadData(this, body);
        client()->didFinishLoading(this);
    }
    void stopLoadingImpl() {}
};

}  // namespace

QV_REGISTER_CLASS(MemoryPages, NSURLProtocol,
                  QV_CLASS_METHOD("canInitWithRequest:", canInit),
                  QV_METHOD("startLoading", startLoadingImpl),
                  QV_METHOD("stopLoading", stopLoadingImpl))
QV_REGISTER_CLASS(PageDelegate, NSObject,
                  QV_METHOD("webView:shouldStartLoadWithRequest:navigationType:", shouldStart),
                  QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish),
                  QV_METHOD("webView:didFailLoadWithError:", didFail))
QV_REGISTER_CLASS(AwakeCountingWebView, UIWebView)
QV_REGISTER_CLASS(ClassLevelPageDelegate, NSObject,
                  QV_CLASS_METHOD("webViewDidStartLoad:", didStart),
                  QV_CLASS_METHOD("webViewDidFinishLoad:", didFinish))

namespace {

// Each script of the pages notes its name in `order`; the page's listeners note the events.
const char* const kOrderedPage =
    "<html><head><script>var order = ['inline1'];\n"
    "addEventListener('DOMContentLoaded', function () { order.push('dom'); });\n"
    "addEventListener('load', function () { order.push('load'); });\n"
    "addEventListener('unload', function () { order.push('unload'); });</script>\n"
    "<script src=\"one.js\"></script><SCRIPT type='text/javascript'>order.push('inline2');</SCRIPT>\n"
    "<script src='/portal/web/two.js'></script></head><body>text</body></html>";

class WebViewTest : public qvtest::FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        service().setReply(Host::Portal, "GET", "/web/page.html", Reply::text(kOrderedPage, "text/html"));
        service().setReply(Host::Portal, "GET", "/web/one.js", Reply::text("order.push('one');", "text/javascript"));
        service().setReply(Host::Portal, "GET", "/web/two.js", Reply::text("order.push('two');", "text/javascript"));
        service().setReply(Host::Portal, "GET", "/web/other.html",
                           Reply::text("<script>var other = true;</script>", "text/html"));
        view->setDelegate(delegate);
    }

    std::shared_ptr<NSURLRequest> pageRequest(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(service().url(Host::Portal, path, Scheme::Http)));
    }

    bool runUntilEnded() {
        return NSRunLoop::mainRunLoop()->runUntil([this] { return delegate->ended(); });
    }

    std::shared_ptr<UIWebView> view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<PageDelegate> delegate = std::make_shared<PageDelegate>();
};

}  // namespace

TEST_F(WebViewTest, APageRunsItsScriptsInOrderThenLoadsAndTellsTheDelegate) {
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 480));
    view->loadRequest(pageRequest("/web/page.html"));
    EXPECT_TRUE(view->isLoading());
    ASSERT_TRUE(runUntilEnded());

    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should /portal/web/page.html 5", "start", "finish"}));
    EXPECT_FALSE(view->isLoading());
    auto context = view->javaScriptContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->evaluate("order.join(',')").toString(), "inline1,one,inline2,two,dom,load");
    EXPECT_EQ(context->global("location").property("href").toString(),
              service().url(Host::Portal, "/web/page.html", Scheme::Http));

    auto timing = context->global("performance").property("timing");
    double navigationStart = timing.property("navigationStart").toDouble().value_or(0);
    EXPECT_GT(navigationStart, 0);
    for (const char* member : {"fetchStart", "domainLookupStart", "connectStart", "connectEnd", "responseStart",
                               "responseEnd", "domContentLoadedEventEnd", "loadEventStart", "loadEventEnd"}) {
        SCOPED_TRACE(member);
        EXPECT_GE(timing.property(member).toDouble().value_or(0), navigationStart);
    }
    EXPECT_GE(timing.property("loadEventEnd").toDouble(), timing.property("responseEnd").toDouble());
    EXPECT_TRUE(timing.property("secureConnectionEnd").isUndefined());
}

TEST_F(WebViewTest, TheContextKeyPathAnswersTheCurrentPagesContext) {
    EXPECT_EQ(view->valueForKeyPath("documentView.webView.mainFrame.javaScriptContext"), nullptr);
    view->loadRequest(pageRequest("/web/page.html"));
    ASSERT_TRUE(runUntilEnded());
    auto first = view->valueForKeyPath("documentView.webView.mainFrame.javaScriptContext");
    EXPECT_EQ(first, view->javaScriptContext());
    EXPECT_EQ(view->valueForKeyPath("documentView.webView"), nullptr);

    // Each navigation brings a new context; the page left gets its unload event.
    delegate->log.clear();
    view->loadRequest(pageRequest("/web/other.html"));
    ASSERT_TRUE(runUntilEnded());
    auto second = view->valueForKeyPath("documentView.webView.mainFrame.javaScriptContext");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->evaluate("order.join(',')").toString(), "inline1,one,inline2,two,dom,load,unload");
    EXPECT_FALSE(second->isDefined("order"));
    EXPECT_TRUE(second->isDefined("other"));
}

TEST_F(WebViewTest, APageLeftBeforeItsScriptsArriveUnloadsWithoutLoading) {
    Reply slow = Reply::text("order.push('one');", "text/javascript");
    slow.delay = std::chrono::milliseconds(3000);
    service().setReply(Host::Portal, "GET", "/web/one.js", slow);
    view->loadRequest(pageRequest("/web/page.html"));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([this] {
        auto context = view->javaScriptContext();
        return context && context->isDefined("order");
    }));
    auto left = view->javaScriptContext();

    view->loadRequest(pageRequest("/web/other.html"));
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(left->evaluate("order.join(',')").toString(), "inline1,unload");
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should /portal/web/page.html 5", "start",
                                                       "should /portal/web/other.html 5", "start", "finish"}));
}

TEST_F(WebViewTest, ADelegateCanRefuseANavigationAndFailuresReachIt) {
    delegate->allow = false;
    view->loadRequest(pageRequest("/web/page.html"));
    EXPECT_EQ(view->javaScriptContext(), nullptr);
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(delegate->log, std::vector<std::string>{"should /portal/web/page.html 5"});

    delegate->allow = true;
    delegate->log.clear();
    service().setReply(Host::Portal, "GET", "/web/broken.html", Reply::dropped());
    view->loadRequest(pageRequest("/web/broken.html"));
    ASSERT_TRUE(runUntilEnded());
    ASSERT_EQ(delegate->log.size(), 3u);
    EXPECT_EQ(delegate->log[2].rfind("fail -", 0), 0u) << delegate->log[2];
}

TEST_F(WebViewTest, AClassSetAsDelegateIsKeptAndAnsweredWithItsClassMethods) {
    ClassLevelPageDelegate::log.clear();  // the class's, kept from any earlier test
    view->setDelegate(platform::rt::classObjectPointer(ClassLevelPageDelegate::staticClass()));
    EXPECT_EQ(view->delegate().get(), platform::rt::classAsObject(ClassLevelPageDelegate::staticClass()));
    view->loadRequest(pageRequest("/web/other.html"));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([this] { return !view->isLoading(); }));
    EXPECT_EQ(ClassLevelPageDelegate::log, (std::vector<std::string>{"start", "finish"}));
}

TEST_F(WebViewTest, AboutBlankLoadsAnEmptyPage) {
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    ASSERT_TRUE(runUntilEnded());
    ASSERT_NE(view->javaScriptContext(), nullptr);
    EXPECT_EQ(view->javaScriptContext()->global("location").property("href").toString(), "about:blank");
}

TEST_F(WebViewTest, RegisteredURLProtocolsServeThePageAndItsScripts) {
    MemoryPages::served.clear();  // the class's, kept from any earlier test
    ASSERT_TRUE(NSURLProtocol::registerClass(MemoryPages::staticClass()));
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://pages.invalid/index.html")));
    ASSERT_TRUE(runUntilEnded());
    NSURLProtocol::unregisterClass(MemoryPages::staticClass());

    EXPECT_EQ(MemoryPages::served, (std::vector<std::string>{"/index.html", "/app.js"}));
    EXPECT_EQ(view->javaScriptContext()->global("fromScript").toString(), "http://pages.invalid/index.html");
    // No network phases happened: they equal fetchStart, as for a reused connection.
    auto timing = view->javaScriptContext()->global("performance").property("timing");
    auto fetchStart = timing.property("fetchStart").toDouble();
    EXPECT_EQ(timing.property("domainLookupStart").toDouble(), fetchStart);
    EXPECT_EQ(timing.property("connectEnd").toDouble(), fetchStart);
}

TEST_F(WebViewTest, AnHTTPSPageHasItsHandshakeStartButNoHandshakeEndMember) {
    platform::setExtraCAFile(service().caFile());
    view->loadRequest(NSURLRequest::requestWithURL(
        NSURL::URLWithString(service().url(Host::Portal, "/web/page.html", Scheme::Https))));
    ASSERT_TRUE(runUntilEnded());
    platform::setExtraCAFile("");
    ASSERT_EQ(delegate->log.back(), "finish");
    auto timing = view->javaScriptContext()->global("performance").property("timing");
    EXPECT_GT(timing.property("secureConnectionStart").toDouble().value_or(0), 0);
    EXPECT_GE(timing.property("connectEnd").toDouble(), timing.property("secureConnectionStart").toDouble());
    EXPECT_TRUE(timing.property("secureConnectionEnd").isUndefined());
    EXPECT_EQ(view->javaScriptContext()->evaluate("order.join(',')").toString(), "inline1,one,inline2,two,dom,load");
}

// The page's scripts run on the main thread: a runaway one is stopped with a script error,
// and the page's later scripts, its load and the app go on.
TEST_F(WebViewTest, APageScriptThatLoopsForeverIsStoppedAndThePageLoads) {
    service().setReply(Host::Portal, "GET", "/web/loop.html",
                       Reply::text("<script>var errors = []; addEventListener('error', function (e) {"
                                   " errors.push(e.message); });</script><script>while (true) {}</script>"
                                   "<script>var after = 1;</script>",
                                   "text/html"));
    const auto started = std::chrono::steady_clock::now();
    view->loadRequest(pageRequest("/web/loop.html"));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([this] { return delegate->ended(); }, 60));
    // One run limit for the looping script, not one more for each later step.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              qvtest::kUnderTwoRunLimits);
    EXPECT_EQ(delegate->log.back(), "finish");
    auto context = view->javaScriptContext();
    EXPECT_EQ(context->evaluate("errors.join('|')").toString(), "RangeError: execution timeout");
    EXPECT_TRUE(context->isDefined("after"));
}

namespace {

// Pages whose code runs to the run limit; each first calls queueProbe(), which queues a
// main-queue block due 0.1 s later, while page code holds the main thread.
const char* const kProbeSetup =
    "<script>var seen = [];"
    " addEventListener('error', function (e) { seen.push(e.message); });"
    " addEventListener('unload', function () { seen.push('unload'); });"
    " queueProbe();</script>";
const char* const kLoopingScript = "<script>while (true) {}</script>";

enum class Between { Nothing, AnotherPageLoads, LoadingStops, TheViewIsReleased };

struct LoopingPage {
    const char* name;
    std::string html;
    Between between;  // what the probe block does, between two of the page's turns
    // What the page's error and unload listeners saw by the end; nullptr: not asked.
    const char* seen;
    bool laterScriptsRun;
};

void PrintTo(const LoopingPage& page, std::ostream* out) { *out << page.name; }

class WebViewTurnTest : public WebViewTest, public ::testing::WithParamInterface<LoopingPage> {};

std::string threeLoopingScripts() {
    return std::string(kProbeSetup) + kLoopingScript + kLoopingScript + kLoopingScript +
           "<script>var after = 1;</script>";
}

}  // namespace

// Each script and each load-time event is a main-queue turn of its own: work queued
// meanwhile waits for one run of page code (5 s at most), not for the whole page.
TEST_P(WebViewTurnTest, WorkQueuedOnTheMainThreadWaitsForOneRunOfPageCodeAtMost) {
    const LoopingPage& row = GetParam();
    service().setReply(Host::Portal, "GET", "/web/looping.html", Reply::text(row.html, "text/html"));
    using Steady = std::chrono::steady_clock;
    struct Probe {
        std::optional<Steady::time_point> due, ran;
        std::shared_ptr<platform::ScriptContext> page;  // the context the block saw
    };
    auto probe = std::make_shared<Probe>();
    // The page's native holds the probe weakly: the probe holds the page.
    delegate->onStart = [this, held = std::weak_ptr<Probe>(probe), &row](UIWebView& started) {
        started.javaScriptContext()->setFunction("queueProbe", [this, held, &row](platform::ScriptContext&,
                                                                                  const auto&) {
            const std::shared_ptr<Probe> probe = held.lock();
            if (!probe) return;
            probe->due = Steady::now() + std::chrono::milliseconds(100);
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 100'000'000), dispatch_get_main_queue(),
                           [this, probe, &row] {
                               probe->ran = Steady::now();
                               probe->page = view->javaScriptContext();
                               if (row.between == Between::AnotherPageLoads) {
                                   view->loadRequest(pageRequest("/web/other.html"));
                               }
                               if (row.between == Between::LoadingStops) view->stopLoading();
                               if (row.between == Between::TheViewIsReleased) view.reset();
                           });
        });
    };
    view->loadRequest(pageRequest("/web/looping.html"));
    ASSERT_TRUE(
        NSRunLoop::mainRunLoop()->runUntil([&] { return probe->ran && (!view || !view->isLoading()); }, 60));
    // Turns still queued for a stopped load or a view that is gone find nothing to do.
    NSRunLoop::mainRunLoop()->runUntilIdle();

    EXPECT_LT(std::chrono::duration<double>(*probe->ran - *probe->due).count(), qvtest::kUnderTwoRunLimits);
    std::vector<std::string> log = {"should /portal/web/looping.html 5", "start"};
    // The pages' state once their queued work is done: a loaded machine's page thread may
    // still be ending the cut run when a call would be asked, and answer after its bound.
    auto defined = [](const char* name) {
        return [name](platform::ScriptContext& page) { return page.isDefined(name); };
    };
    if (row.between == Between::AnotherPageLoads) {
        log.insert(log.end(), {"should /portal/web/other.html 5", "start"});
        EXPECT_TRUE(qvtest::readOnThePageThread(*view->javaScriptContext(), defined("other")));
    }
    if (row.between == Between::Nothing || row.between == Between::AnotherPageLoads) log.push_back("finish");
    EXPECT_EQ(delegate->log, log);
    if (row.seen) {
        EXPECT_EQ(qvtest::readOnThePageThread(
                      *probe->page, [](platform::ScriptContext& page) { return page.evaluate("seen.join('|')").toString(); }),
                  std::string(row.seen));
    }
    EXPECT_EQ(qvtest::readOnThePageThread(*probe->page, defined("after")), row.laterScriptsRun);
}

INSTANTIATE_TEST_SUITE_P(
    LoopingPages, WebViewTurnTest,
    ::testing::Values(
        LoopingPage{"ThreeLoopingScripts", threeLoopingScripts(), Between::Nothing,
                    "RangeError: execution timeout|RangeError: execution timeout|RangeError: execution timeout", true},
        LoopingPage{"LoopingLoadTimeListeners",
                    std::string(kProbeSetup) +
                        "<script>addEventListener('DOMContentLoaded', function () { while (true) {} });"
                        " addEventListener('load', function () { while (true) {} });</script>",
                    Between::Nothing, nullptr, false},
        // The page left runs none of its later scripts and never loads; the new one does.
        LoopingPage{"AnotherPageLoadsBetweenTurns", threeLoopingScripts(), Between::AnotherPageLoads,
                    "RangeError: execution timeout|unload", false},
        LoopingPage{"LoadingStopsBetweenTurns", threeLoopingScripts(), Between::LoadingStops,
                    "RangeError: execution timeout", false},
        LoopingPage{"TheViewIsReleasedBetweenTurns", threeLoopingScripts(), Between::TheViewIsReleased,
                    "RangeError: execution timeout|unload", false}),
    [](const ::testing::TestParamInfo<LoopingPage>& info) { return std::string(info.param.name); });

namespace {

// Every kind of <script> a page may carry; each that runs notes its name in `ran`. Only
// classic scripts run (no type, an empty one, a JavaScript MIME type, or a JavaScript
// language), none in a comment or in markup whose text is no element, and a src that
// fails or is answered with an error status runs nothing and tells the window nothing.
const char* const kScriptKindsPage =
    "<script>var ran = [], errors = [];"
    " addEventListener('error', function (e) { errors.push(e.message); });</script>\n"
    "<script src=\"missing.js\"></script>\n"
    "<script src=\"http://127.0.0.1:1/refused.js\"></script>\n"
    "<script src=\"\">ran.push('empty src');</script>\n"
    "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"Thing\"}</script>\n"
    "<script type=\"text/template\"><div class=\"row\">{{ name }}</div></script>\n"
    "<script type=\"text/x-unknown\">ran.push('unknown');</script>\n"
    "<script type=\"module\">ran.push('module');</script>\n"
    "<script type=\"text/javascript; charset=utf-8\">ran.push('parameters');</script>\n"
    "<script type=\" \">ran.push('blank type');</script>\n"
    "<script language=\"vbscript\">ran.push('vbscript');</script>\n"
    "<!-- <script>ran.push('commented');</script> -->\n"
    "<!--> <script>ran.push('after an empty comment');</script>\n"
    "<noscript><script>ran.push('noscript');</script></noscript>\n"
    "<template><script>ran.push('template');</script></template>\n"
    "<textarea><script>ran.push('textarea');</script></textarea>\n"
    "<scripted>ran.push('scripted');</scripted>\n"
    "<script type=\"\">ran.push('empty type');</script>\n"
    "<script type=\" TEXT/JavaScript \">ran.push('spaced type');</script>\n"
    "<script type=\"application/x-ecmascript\">ran.push('legacy type');</script>\n"
    "<script language=\"JavaScript1.2\">ran.push('language');</script>\n"
    "<script data-note=\"a > b\">ran.push('quoted >');</script>\n"
    "<script src=\"found.js\" type=\"text/javascript\"></script>\n"
    "<SCRIPT>ran.push('last');</SCRIPT>";

}  // namespace

TEST_F(WebViewTest, OnlyClassicScriptsOutsideCommentsRunAndAFailedSrcRunsNothing) {
    service().setReply(Host::Portal, "GET", "/web/kinds.html", Reply::text(kScriptKindsPage, "text/html"));
    service().setReply(Host::Portal, "GET", "/web/missing.js",
                       Reply::text("<html><body><h1>Not Found</h1></body></html>", "text/html", 404));
    service().setReply(Host::Portal, "GET", "/web/found.js", Reply::text("ran.push('src');", "text/javascript"));
    view->loadRequest(pageRequest("/web/kinds.html"));
    ASSERT_TRUE(runUntilEnded());
    ASSERT_EQ(delegate->log.back(), "finish");
    auto context = view->javaScriptContext();
    EXPECT_EQ(context->evaluate("ran.join('|')").toString(),
              "after an empty comment|empty type|spaced type|legacy type|language|quoted >|src|last");
    EXPECT_EQ(context->evaluate("errors.join('|')").toString(), "");
}

// An app that loads the next page when one has loaded: the page's load and its unload,
// both running to the run limit, hold the main thread one at a time.
TEST_F(WebViewTest, ADelegateLoadingAnotherPageOnFinishHoldsTheMainThreadForOneRunAtATime) {
    service().setReply(Host::Portal, "GET", "/web/holding.html",
                       Reply::text("<script>addEventListener('load', function () { for (;;) {} });"
                                   " addEventListener('unload', function () { for (;;) {} });</script>",
                                   "text/html"));
    delegate->onFinish = [this](UIWebView& finished) {
        if (finished.request()->URL()->path() == "/portal/web/holding.html") {
            finished.loadRequest(pageRequest("/web/other.html"));
        }
    };
    qvtest::MainQueueHeartbeat heartbeat;
    view->loadRequest(pageRequest("/web/holding.html"));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([this] { return delegate->log.size() == 6; }, 60));
    // One run limit of five seconds, never two back to back.
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), qvtest::kUnderTwoRunLimits);
    EXPECT_EQ(delegate->log,
              (std::vector<std::string>{"should /portal/web/holding.html 5", "start", "finish",
                                        "should /portal/web/other.html 5", "start", "finish"}));
    EXPECT_TRUE(view->javaScriptContext()->isDefined("other"));
}

namespace {

// What happens in the turn that starts leaving page.html for other.html, before the
// page's unload has run.
enum class WhileLeaving { AnotherNavigation, LoadingStops, TheViewIsReleased, TheUnloadNavigates };

struct LeavingRow {
    const char* name;
    WhileLeaving what;
    std::vector<std::string> log;  // the delegate's, from the navigation on
    int unloads;                   // of the page left
    const char* shown;             // a global of the page shown at the end; nullptr: the view is gone
};

void PrintTo(const LeavingRow& row, std::ostream* out) { *out << row.name; }

class WebViewLeavingTest : public WebViewTest, public ::testing::WithParamInterface<LeavingRow> {};

}  // namespace

// The page left gets its unload once, in a turn of its own; a later navigation, a stop or
// the view's going in between finds the leaving in any state and goes on from there.
TEST_P(WebViewLeavingTest, ThePageLeftUnloadsOnceAndOnlyTheLastNavigationStarts) {
    const LeavingRow& row = GetParam();
    service().setReply(Host::Portal, "GET", "/web/third.html",
                       Reply::text("<script>var third = true;</script>", "text/html"));
    view->loadRequest(pageRequest("/web/page.html"));
    ASSERT_TRUE(runUntilEnded());
    auto left = view->javaScriptContext();
    left->setFunction("goOn", [this](platform::ScriptContext&, const auto&) {
        view->loadRequest(pageRequest("/web/third.html"));
    });
    if (row.what == WhileLeaving::TheUnloadNavigates) left->evaluate("addEventListener('unload', goOn);");
    delegate->log.clear();

    view->loadRequest(pageRequest("/web/other.html"));
    if (row.what == WhileLeaving::AnotherNavigation) view->loadRequest(pageRequest("/web/third.html"));
    if (row.what == WhileLeaving::LoadingStops) view->stopLoading();
    if (row.what == WhileLeaving::TheViewIsReleased) view.reset();
    NSRunLoop::mainRunLoop()->runUntil([this] { return !view || !view->isLoading(); });
    NSRunLoop::mainRunLoop()->runUntilIdle();

    EXPECT_EQ(delegate->log, row.log);
    EXPECT_EQ(left->evaluate("order.filter(function (e) { return e === 'unload'; }).length").toInt32(),
              row.unloads);
    if (row.shown) {
        EXPECT_TRUE(view->javaScriptContext()->isDefined(row.shown));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leaving, WebViewLeavingTest,
    ::testing::Values(
        LeavingRow{"AnotherNavigation", WhileLeaving::AnotherNavigation,
                   {"should /portal/web/other.html 5", "should /portal/web/third.html 5", "start", "finish"}, 1,
                   "third"},
        // A stopped navigation leaves the page as it was.
        LeavingRow{"LoadingStops", WhileLeaving::LoadingStops, {"should /portal/web/other.html 5"}, 0, "order"},
        LeavingRow{"TheViewIsReleased", WhileLeaving::TheViewIsReleased, {"should /portal/web/other.html 5"}, 1,
                   nullptr},
        LeavingRow{"TheUnloadNavigates", WhileLeaving::TheUnloadNavigates,
                   {"should /portal/web/other.html 5", "should /portal/web/third.html 5", "start", "finish"}, 1,
                   "third"}),
    [](const ::testing::TestParamInfo<LeavingRow>& info) { return std::string(info.param.name); });

TEST(WebViewDescriptionTest, AViewBuiltFromADescriptionIsAwakenedOnce) {
    auto view = UIView::viewFromDescription("AwakeCountingWebView", CGRectMake(0, 0, 100, 50));
    auto webView = std::dynamic_pointer_cast<AwakeCountingWebView>(view);
    ASSERT_NE(webView, nullptr);
    EXPECT_EQ(webView->awakened, 1);
    EXPECT_EQ(webView->frame(), CGRectMake(0, 0, 100, 50));
    EXPECT_NE(std::dynamic_pointer_cast<UIWebView>(UIView::viewFromDescription("UIWebView", CGRectZero)), nullptr);
    EXPECT_EQ(UIView::viewFromDescription("NSObject", CGRectZero), nullptr);
    EXPECT_EQ(UIView::viewFromDescription("NoSuchViewClass", CGRectZero), nullptr);
}
