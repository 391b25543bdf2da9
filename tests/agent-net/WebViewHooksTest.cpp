// The web-view instrumentation on pages from the fake service over HTTP and HTTPS: what a
// page's load, unload and script errors leave with the web-view data manager, and the
// delegate proxy between a web view and the app's delegate.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol_Session.h"
#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/CrashChild.h"
#include "tests/support/HeldTime.h"
#include "tests/support/PageTasks.h"
#include "tests/support/PageThreads.h"
#include "tests/support/ProcessStatus.h"
#include "tools/fake-service/CollectorPayloads.h"

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// The app's view controller as a web view's delegate: notes the callbacks, can refuse a
// navigation, and can act on the new page's context when it starts.
class WebHooksTestController : public UIViewController {
    QV_OBJECT(WebHooksTestController)
public:
    std::vector<std::string> log;
    bool allow = true;
    std::function<void(UIWebView&)> onStart;

protected:
    bool shouldStart(std::shared_ptr<UIWebView>, std::shared_ptr<NSURLRequest>, int64_t) {
        log.push_back("should");
        return allow;
    }
    void didStart(std::shared_ptr<UIWebView> view) {
        log.push_back("start");
        if (onStart) onStart(*view);
    }
    void didFinish(std::shared_ptr<UIWebView>) { log.push_back("finish"); }
    void didFail(std::shared_ptr<UIWebView>, const NSError*) { log.push_back("fail"); }
};

// A delegate that is no view controller.
class WebHooksTestPlainDelegate : public NSObject {
    QV_OBJECT(WebHooksTestPlainDelegate)
public:
    std::vector<std::string> log;

protected:
    void didStart(std::shared_ptr<UIWebView>) { log.push_back("start"); }
    void didFinish(std::shared_ptr<UIWebView>) { log.push_back("finish"); }
};

// A web view class of the app, as an interface description names it.
class WebHooksTestDescribedView : public UIWebView {
    QV_OBJECT(WebHooksTestDescribedView)
public:
    int awakened = 0;

protected:
    void awakeFromNibImpl() override { ++awakened; }
};

QV_REGISTER_CLASS(WebHooksTestController, UIViewController,
                  QV_METHOD("webView:shouldStartLoadWithRequest:navigationType:", shouldStart),
                  QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish),
                  QV_METHOD("webView:didFailLoadWithError:", didFail))
QV_REGISTER_CLASS(WebHooksTestPlainDelegate, NSObject,
                  QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish))
QV_REGISTER_CLASS(WebHooksTestDescribedView, UIWebView)

namespace webviewhookstest {
namespace {

using Json = nlohmann::ordered_json;
using rvs::_priv_RVSVexa_hookWebview;
using rvs::_priv_RVSVexaWebViewDelegate;

// Page row positions.
enum PageField : size_t {
    kPageURL = 0, kResponseTime = 3, kDuration = 4, kSSL = 7, kFirstPacket = 9, kLoadDOM = 10, kJSErrors = 16,
};
// Script-error row positions.
enum ErrorField : size_t { kErrorURL = 0, kMessage = 3, kLine = 4, kCol = 5, kFile = 7 };

class WebViewHooksTest : public agentnettest::SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        msgSend(_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install"));
        page("/web/page.html", "<script>var inline = 1;</script><script src=\"a.js\"></script>");
        page("/web/a.js", "var external = 1;");
    }
    void TearDown() override {
        if (protocolRegistered) NSURLProtocol::unregisterClass(rvs::_priv_RVSURLProtocol_Session::staticClass());
        platform::setExtraCAFile("");
        SessionHookTest::TearDown();
    }

    void page(const std::string& path, const std::string& body, std::chrono::milliseconds delay = {}) {
        const bool script = path.ends_with(".js");
        service().setReply(Host::Netmon, "GET", path,
                           Reply::text(body, script ? "text/javascript" : "text/html").withDelay(delay));
    }
    void registerProtocol() {
        rvs::RVSSetReachabilityProvider({[](const sockaddr_in&) -> std::optional<uint32_t> {
                                             return rvs::kRVSReachabilityReachable;
                                         },
                                         [] { return std::optional<std::string>(); }});
        ASSERT_TRUE(NSURLProtocol::registerClass(rvs::_priv_RVSURLProtocol_Session::staticClass()));
        protocolRegistered = true;
    }
    static std::shared_ptr<UIWebView> makeView() { return UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480)); }
    // Loads the page and runs until the view has finished with it and the agent has reported
    // it: the report comes from the answer of a page task the load handler posts.
    void load(const std::shared_ptr<UIWebView>& view, const std::string& path, Scheme scheme = Scheme::Http) {
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url(path, scheme))));
        ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
        ASSERT_TRUE(qvtest::pageTasksAnswered(*view->javaScriptContext()));
    }
    // Runs a script in the page shown, as a late script of the page's, until the agent has
    // logged what it threw.
    static void runLate(const std::shared_ptr<UIWebView>& view, const std::string& script, const std::string& file) {
        view->javaScriptContext()->runPageScript(script, file);
        ASSERT_TRUE(qvtest::pageTasksAnswered(*view->javaScriptContext()));
    }
    // What the next web-view upload would carry; empty lists when nothing is stored.
    static Json payload() {
        auto data = rvs::_priv_RVSVexa_webViewDataManager::singletonObject().getPostData();
        if (!data) return Json{{"webviews", Json::array()}, {"jserrs", Json::array()}};
        for (const auto& problem : qvfake::checkCollectorPayload(Json::array({*data}))) ADD_FAILURE() << problem;
        return *data;
    }
    static std::shared_ptr<NSObject> proxyClass() {
        return platform::rt::classObjectPointer(_priv_RVSVexaWebViewDelegate::staticClass());
    }

    bool protocolRegistered = false;
};

TEST_F(WebViewHooksTest, ANormalPageIsReportedOnceByItsLoadAndReissuedByTheURLProtocol) {
    registerProtocol();
    auto view = makeView();
    EXPECT_EQ(view->delegate(), proxyClass());  // a view without delegate gets the class
    load(view, "/web/page.html");
    ASSERT_TRUE(view->javaScriptContext()->isDefined("external"));
    view.reset();  // its unload comes after the load and reports nothing

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    const Json& row = data["webviews"][0];
    ASSERT_EQ(row.size(), 22u);
    EXPECT_EQ(row[kPageURL], url("/web/page.html"));
    EXPECT_EQ(row[kJSErrors], 0);
    EXPECT_GE(row[kDuration].get<int>(), 0);
    EXPECT_LE(row[kDuration].get<int>(), 119999);
    EXPECT_GE(row[kResponseTime].get<int>(), 0);
    EXPECT_EQ(row[kFirstPacket], row[kResponseTime]);
    EXPECT_GE(row[kLoadDOM].get<int>(), 0);
    EXPECT_EQ(row[kSSL], 0);
    EXPECT_TRUE(data["jserrs"].empty());

    bool reissued = false;
    for (const auto& action : rows()) {
        reissued = reissued || (action[agentnettest::kURL] == url("/web/page.html") && action[agentnettest::kLibrary] == 4);
    }
    EXPECT_TRUE(reissued) << rows().dump();
}

// The standard timing has no secureConnectionEnd: read literally, every HTTPS page would
// get a handshake time as large as the epoch and be dropped with its errors.
TEST_F(WebViewHooksTest, AnHTTPSPageIsReportedWithItsHandshakeTimeAndErrors) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/secure.html", "<script>missing();</script><script>var after = 1;</script>");
    auto view = makeView();
    load(view, "/web/secure.html", Scheme::Https);
    ASSERT_TRUE(view->javaScriptContext()->isDefined("after"));

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kPageURL], url("/web/secure.html", Scheme::Https));
    EXPECT_GE(data["webviews"][0][kSSL].get<int>(), 0);
    EXPECT_EQ(data["webviews"][0][kJSErrors], 1);
    ASSERT_EQ(data["jserrs"].size(), 1u);
    EXPECT_EQ(data["jserrs"][0][kErrorURL], url("/web/secure.html", Scheme::Https));
}

TEST_F(WebViewHooksTest, ErrorsBeforeLoadAreCountedAndFollowThePageAndALaterErrorGoesAtOnce) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/errors.html", "<script>first();</script><script src=\"bad.js\"></script>");
    page("/web/bad.js", "var x = 1;\n\nsecond();");
    auto view = makeView();
    load(view, "/web/errors.html");
    runLate(view, "late();", url("/web/late.js"));

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kJSErrors], 2);
    const Json& errors = data["jserrs"];
    ASSERT_EQ(errors.size(), 3u) << errors.dump();
    for (const auto& error : errors) EXPECT_EQ(error[kErrorURL], url("/web/errors.html")) << error.dump();
    EXPECT_NE(errors[0][kMessage].get<std::string>().find("first"), std::string::npos) << errors[0].dump();
    EXPECT_EQ(errors[0][kFile], "#");  // the page's own script
    EXPECT_EQ(errors[1][kFile], url("/web/bad.js"));
    EXPECT_EQ(errors[1][kLine], 3);
    EXPECT_EQ(errors[1][kCol], 0);
    EXPECT_NE(errors[2][kMessage].get<std::string>().find("late"), std::string::npos) << errors[2].dump();
    EXPECT_EQ(errors[2][kFile], url("/web/late.js"));
}

// A page's replacements of the built-ins run only inside its own calls: the agent's
// handlers still take the page's error and its load, and the app goes on.
TEST_F(WebViewHooksTest, APageThatReplacesArrayMethodsIsStillReportedAndTheAppGoesOn) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/replacing.html",
         "<script>Array.prototype.slice = function () { return { get length() { throw new Error('x'); } }; };"
         "Array.prototype.indexOf = Array.prototype.push = Array.prototype.slice;</script>"
         "<script>first();</script>");
    auto view = makeView();
    load(view, "/web/replacing.html");

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kJSErrors], 1);
    ASSERT_EQ(data["jserrs"].size(), 1u) << data.dump();
    EXPECT_NE(data["jserrs"][0][kMessage].get<std::string>().find("first"), std::string::npos);
}

// A page that throws in a loop before its load holds only its newest 1000 errors, but
// counts every one.
TEST_F(WebViewHooksTest, APageHoldsItsNewest1000ErrorsUntilItsLoadAndCountsThemAll) {
    page("/web/throwing.html",
         "<script>for (var i = 0; i < 1005; i++) dispatchEvent({type: 'error', message: 'e' + i, lineno: i});"
         "</script>");
    auto view = makeView();
    load(view, "/web/throwing.html");

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kJSErrors], 1005);
    const Json& errors = data["jserrs"];
    ASSERT_EQ(errors.size(), 1000u);
    EXPECT_EQ(errors.front()[kMessage], "e5");
    EXPECT_EQ(errors.back()[kMessage], "e1004");
}

// A script error's message can name an address with its secrets, as the page's own can.
TEST_F(WebViewHooksTest, SecretsInAScriptErrorsTextsAreMasked) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/leaky.html",
         "<script>throw new Error('GET https://api.example/v1?access_token=S3CR3T99 failed');</script>"
         "<script>var loaded = 1;</script>");
    auto view = makeView();
    load(view, "/web/leaky.html?session=S1D");
    runLate(view, "throw new Error('apikey=K3Y; keyword=kept')", url("/web/late.js?sig=Z9"));

    const Json data = payload();
    const std::string text = data.dump();
    for (const char* secret : {"S3CR3T99", "S1D", "K3Y", "Z9"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    const Json& errors = data["jserrs"];
    ASSERT_EQ(errors.size(), 2u) << text;
    EXPECT_EQ(errors[0][kMessage], "Error: GET https://api.example/v1?access_token=*** failed");
    EXPECT_EQ(errors[1][kMessage], "Error: apikey=***; keyword=kept");
    EXPECT_EQ(errors[1][kFile], url("/web/late.js?sig=***"));
}

// Left before its load, the page has no document phase yet: read literally, that phase
// would be as negative as the epoch and drop the page with its errors.
TEST_F(WebViewHooksTest, APageLeftBeforeItsLoadIsReportedByItsUnload) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/slow.html", "<script>early();</script><script>var ran = 1;</script><script src=\"slow.js\"></script>");
    page("/web/slow.js", "var late = 1;", std::chrono::milliseconds(3000));
    auto view = makeView();
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url("/web/slow.html"))));
    ASSERT_TRUE(pumpUntil([&] { return view->javaScriptContext() && view->javaScriptContext()->isDefined("ran"); }));
    load(view, "/web/page.html");

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 2u) << data.dump();
    const Json& left = data["webviews"][0];
    EXPECT_EQ(left[kPageURL], url("/web/slow.html"));
    EXPECT_EQ(left[kDuration], -1);
    EXPECT_EQ(left[kLoadDOM], -1);
    EXPECT_GE(left[kResponseTime].get<int>(), 0);
    EXPECT_EQ(left[kJSErrors], 1);
    EXPECT_EQ(data["webviews"][1][kPageURL], url("/web/page.html"));
    ASSERT_EQ(data["jserrs"].size(), 1u);
    EXPECT_EQ(data["jserrs"][0][kErrorURL], url("/web/slow.html"));
}

TEST_F(WebViewHooksTest, AboutBlankIsNeverReported) {
    auto view = makeView();
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(view->javaScriptContext()->isDefined("rvs_JSErrorHandler"));
    view.reset();
    const Json data = payload();
    EXPECT_TRUE(data["webviews"].empty());
    EXPECT_TRUE(data["jserrs"].empty());
}

class WebViewHooksClockTest : public WebViewHooksTest {
protected:
    // Loads the page with a view controller as delegate that gives the page "takeTime()",
    // which moves the clock by `ms`: a page calls it after its reply, so that the network
    // phases (real offsets from the clock's time at the request) come before it.
    void loadTaking(const std::string& path, int64_t ms) {
        auto controller = std::make_shared<WebHooksTestController>();
        controller->onStart = [this, ms](UIWebView& started) {
            started.javaScriptContext()->setFunction(
                "takeTime", [this, ms](platform::ScriptContext&, const auto&) { clock->advanceMs(ms); });
        };
        auto view = makeView();
        view->setDelegate(controller);
        load(view, path);
        ASSERT_EQ(controller->log.back(), "finish");
    }
    platform::ScopedManualClock clock;
};

TEST_F(WebViewHooksClockTest, APageWithoutTimingReportsTheTimeSinceInjection) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/notiming.html", "<script>window.performance = undefined; takeTime();</script>");
    loadTaking("/web/notiming.html", 2500);
    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kDuration], 2500);
    EXPECT_EQ(data["webviews"][0][kResponseTime], -1);
}

TEST_F(WebViewHooksClockTest, APageOf120000MillisecondsIsNotReportedButItsErrorsAre) {
    page("/web/long.html", "<script>takeTime(); oops();</script>");
    loadTaking("/web/long.html", 120000);
    const Json data = payload();
    EXPECT_TRUE(data["webviews"].empty()) << data.dump();
    ASSERT_EQ(data["jserrs"].size(), 1u);
    EXPECT_EQ(data["jserrs"][0][kErrorURL], url("/web/long.html"));
}

// Page script can call the handlers with objects of its own: a throwing getter, a text
// that is no string, the load handler kept and called twice.
TEST_F(WebViewHooksTest, AHandlerCalledByThePageWithACraftedEventNeitherThrowsNorReportsTwice) {
    QVMO_RUN_ALONE_IN_PROCESS();
    page("/web/crafted.html",
         "<script>rvs_JSErrorHandler({get lineno() { throw new Error('getter'); }, colno: '7', message: 'crafted',"
         " filename: {toString: function () { throw new Error('toString'); }}});\n"
         "var keep = rvs_onload; keep(); keep(); var after = 1;</script>");
    auto view = makeView();
    load(view, "/web/crafted.html");
    ASSERT_TRUE(view->javaScriptContext()->isDefined("after"));

    const Json data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kJSErrors], 1);
    ASSERT_EQ(data["jserrs"].size(), 1u) << data.dump();
    const Json& error = data["jserrs"][0];
    EXPECT_EQ(error[kMessage], "crafted");
    EXPECT_EQ(error[kLine], 0);
    EXPECT_EQ(error[kCol], 0);
    EXPECT_EQ(error[kFile], "");
}

TEST_F(WebViewHooksTest, AViewControllerDelegateGetsTheProxyWhoseAnswerWins) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto controller = std::make_shared<WebHooksTestController>();
    auto view = makeView();
    view->setDelegate(controller);
    auto proxy = std::dynamic_pointer_cast<_priv_RVSVexaWebViewDelegate>(view->delegate());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->oldDelegate(), controller);
    EXPECT_EQ(objc_getAssociatedObject(view.get(), rvs::kRVSWebViewProxyKey).object(), proxy);

    controller->allow = false;
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url("/web/page.html"))));
    EXPECT_EQ(view->javaScriptContext(), nullptr);
    EXPECT_EQ(controller->log, std::vector<std::string>{"should"});

    controller->allow = true;
    load(view, "/web/page.html");
    EXPECT_EQ(controller->log, (std::vector<std::string>{"should", "should", "start", "finish"}));
    EXPECT_EQ(payload()["webviews"].size(), 1u);
}

TEST_F(WebViewHooksTest, ADelegateThatIsNoViewControllerGetsNoProxyAndNoInjection) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto delegate = std::make_shared<WebHooksTestPlainDelegate>();
    auto view = makeView();
    view->setDelegate(delegate);
    EXPECT_EQ(view->delegate(), delegate);
    load(view, "/web/page.html");
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"start", "finish"}));
    EXPECT_FALSE(view->javaScriptContext()->isDefined("rvs_JSErrorHandler"));
    view.reset();
    const Json data = payload();
    EXPECT_TRUE(data["webviews"].empty());
    EXPECT_TRUE(data["jserrs"].empty());
}

TEST_F(WebViewHooksTest, WithTheAgentDisabledTheProxyOnlyForwards) {
    QVMO_RUN_ALONE_IN_PROCESS();
    rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    auto controller = std::make_shared<WebHooksTestController>();
    auto view = makeView();
    view->setDelegate(controller);
    load(view, "/web/page.html");
    rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    EXPECT_EQ(controller->log, (std::vector<std::string>{"should", "start", "finish"}));
    EXPECT_FALSE(view->javaScriptContext()->isDefined("rvs_JSErrorHandler"));
}

TEST_F(WebViewHooksTest, AViewBuiltFromADescriptionIsAwakenedAndHooked) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto view = std::dynamic_pointer_cast<WebHooksTestDescribedView>(
        UIView::viewFromDescription("WebHooksTestDescribedView", CGRectMake(0, 0, 320, 480)));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->awakened, 1);
    EXPECT_EQ(view->delegate(), proxyClass());
    load(view, "/web/page.html");
    EXPECT_EQ(payload()["webviews"].size(), 1u);
}

// What a page does with the run the agent's handlers then share: the engine
// stops the page at the run's limit wherever it is, and the app's own steps
// after it (the handlers' reads, our own pushes) are never cut. In a child
// process each, as a failure here may end it: the child's context answers
// afterwards, from its thread and another's, and its heap goes once the context
// does. The pads leave the engine's count of made string bytes at every residue
// near its next check when the app's steps begin.
struct PageRunRow {
    const char* name;
    bool swept;  // run once for each pad; else once
    // Runs the page's part on a context holding the agent's handlers; `pad` is
    // its string pad.
    std::function<void(platform::ScriptContext&, int pad, const std::function<void(bool, const char*)>& check)> act;
};

struct PageRunCase {
    const PageRunRow* row;
    int pad;
};

std::string padded(const char* script, int pad) {
    std::string text = script;
    text.replace(text.find("PAD"), 3, std::to_string(pad));
    return text;
}

const PageRunRow kPageRunRows[] = {
    {"ErrorListenerBeforeTheAgents", true,
     [](platform::ScriptContext& context, int pad, const auto& check) {
         check(!context.runPageScript(padded("var agent = window.rvs_JSErrorHandler; "
                                             "removeEventListener('error', agent);"
                                             "addEventListener('error', function () {"
                                             "  var r = 'k'.repeat(70000); var s = 'q'.repeat(PAD); "
                                             "for (;;) {}"
                                             "});"
                                             "addEventListener('error', agent); throw new "
                                             "Error('first');",
                                             pad),
                                      "http://127.0.0.1/first.js"),
               "the first script threw");
         check(context.runPageScript("var big = '" + std::string(20000, 'b') + "';", "http://127.0.0.1/big.js"),
               "the 20 KB script ran");
         check(context.global("big").toString().value_or("").size() == 20000, "its text is whole");
     }},
    {"TimingGetterThatPadsAndLoops", true,
     [](platform::ScriptContext& context, int pad, const auto& check) {
         // The handler reads a score of members after the first, whose getter used up the run.
         check(context.runPageScript(padded("performance.timing = { get navigationStart() {"
                                            "  var r = 'k'.repeat(70000); var s = 'q'.repeat(PAD); for (;;) {}"
                                            "} };",
                                            pad),
                                     "http://127.0.0.1/timing.js"),
               "the page's script ran");
         context.dispatchEvent("load");
         check(!context.isDefined("rvs_onload"), "the agent's load handler ran to its end");
     }},
    {"NativeLoadListenerReadingAfterThePageUsedTheRun", false,
     [](platform::ScriptContext& context, int, const auto& check) {
         check(context.runPageScript("addEventListener('load', function () { for (;;) {} });",
                                     "http://127.0.0.1/loop.js"),
               "the page's script ran");
         int reads = 0;
         context.setFunction("app_load", [&reads](platform::ScriptContext& c, const auto& args) {
             for (int i = 0; i < 2000; ++i) {
                 c.global("location").property("href").toString();
                 if (!args.empty()) args.front().property("type" + std::to_string(i));
                 ++reads;
             }
         });
         context.addEventListener("load", "app_load");
         context.dispatchEvent("load");
         check(reads == 2000, "the native made all its reads");
     }},
    // What the agent's handlers read of the page is held to the page's run: a built-in the
    // page binds to a sparse array of length 1e8 and hands them as a getter is cut with it.
    {"LoadHandlerReadingABoundJoinAsItsTiming", false,
     [](platform::ScriptContext& context, int, const auto& check) {
         check(context.runPageScript("var a = []; a.length = 1e8; var t = {};"
                                     "Object.defineProperty(t, 'navigationStart', { get: Array.prototype.join.bind(a) });"
                                     "performance.timing = t;",
                                     "http://127.0.0.1/timing.js"),
               "the page's script ran");
         const qvtest::HeldTime started;
         context.dispatchEvent("load");
         const std::chrono::duration<double> took{started.seconds()};
         check(took.count() < 6 * platform::realWaitScale() + 10, "the load handler came back");
         check(!context.isDefined("rvs_onload"), "the agent's load handler ran to its end");
     }},
    {"ErrorHandlerReadingABoundJoinAsItsMessage", false,
     [](platform::ScriptContext& context, int, const auto& check) {
         const qvtest::HeldTime started;
         context.runPageScript("var a = []; a.length = 1e8; var e = {};"
                               "Object.defineProperty(e, 'message', { get: Array.prototype.join.bind(a) });"
                               "rvs_JSErrorHandler(e);",
                               "http://127.0.0.1/error.js");
         const std::chrono::duration<double> took{started.seconds()};
         check(took.count() < 6 * platform::realWaitScale() + 10, "the error handler came back");
     }},
    {"LoadListenerDispatchingAnEventThatDispatchesItTwice", false,
     [](platform::ScriptContext& context, int, const auto& check) {
         int timeouts = 0;
         context.setFunction("count_timeouts", [&timeouts](platform::ScriptContext&, const auto& args) {
             const auto message = args.empty() ? std::nullopt : args.front().property("message").toString();
             if (message == "RangeError: execution timeout") ++timeouts;
         });
         context.addEventListener("error", "count_timeouts");
         check(context.runPageScript("addEventListener('load', function () { "
                                     "dispatchEvent({type: 'again'}); });"
                                     "addEventListener('again', function () {"
                                     "  dispatchEvent({type: 'again'}); "
                                     "dispatchEvent({type: 'again'}); });",
                                     "http://127.0.0.1/nested.js"),
               "the page's script ran");
         context.dispatchEvent("load");
         if (timeouts != 1) std::fprintf(stderr, "child: %d time-outs reported\n", timeouts);
         check(timeouts == 1, "the dispatch reported its time-out once");
     }},
};

class PageRunTest : public ::testing::TestWithParam<PageRunCase> {};

TEST_P(PageRunTest, TheAppGoesOnAndTheContextAnswersFromAnyThreadAndIsFreed) {
    const PageRunCase& param = GetParam();
    const qvtest::ChildEnd end = qvtest::runForkedChild([&param] {
        int failures = 0;
        auto check = [&failures](bool holds, const char* what) {
            if (holds) return;
            std::fprintf(stderr, "child: not so: %s\n", what);
            ++failures;
        };
        const int heapsBefore = platform::ScriptContext::heapsAlive();
        auto context = platform::ScriptContext::make("http://127.0.0.1/page.html");
        rvs::RVSInjectWebScriptHandlers(context);
        param.row->act(*context, param.pad, check);

        check(context->evaluate("1 + 2").toInt32() == 3, "the context answers");
        auto answer = std::async(std::launch::async, [context] { return context->evaluate("1 + 2").toInt32(); });
        if (answer.wait_for(std::chrono::duration<double>(5 * platform::realWaitScale())) !=
            std::future_status::ready) {
            std::fprintf(stderr, "child: another thread's evaluation did not answer\n");
            _exit(2);
        }
        check(answer.get() == 3, "another thread's evaluation answers");
        context.reset();
        check(qvtest::heapsBackTo(heapsBefore), "the heap was destroyed");
        std::fflush(stderr);
        if (failures) _exit(1);
    });
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

std::vector<PageRunCase> pageRunCases() {
    std::vector<PageRunCase> cases;
    for (const PageRunRow& row : kPageRunRows) {
        if (!row.swept) {
            cases.push_back({&row, 0});
            continue;
        }
        for (int pad : {16000, 16031, 16062, 16093, 16124, 16155, 16186, 16217, 16248, 16288, 16319, 16383}) {
            cases.push_back({&row, pad});
        }
    }
    return cases;
}

void PrintTo(const PageRunCase& param, std::ostream* out) { *out << param.row->name << " pad " << param.pad; }

INSTANTIATE_TEST_SUITE_P(Rows, PageRunTest, ::testing::ValuesIn(pageRunCases()),
                         [](const ::testing::TestParamInfo<PageRunCase>& info) {
                             const std::string name = info.param.row->name;
                             return info.param.row->swept ? name + "_" + std::to_string(info.param.pad) : name;
                         });


// What a page replaces of the engine's own error hooks before a listener that runs out of
// time, with the agent's handlers listening: the report of that time-out is the app's
// step, and no hook of the page may then run unbounded or past the heap's budget. The page
// tries the engine's object and a look-alike of its own. In a child process each, for its
// peak and as a held thread may never come back: the dispatch returns within the run
// limit and a little, the peak stays near the budget, and the context answers afterwards.
struct ErrorHookRow {
    const char* name;
    const char* hook;   // the page's error hook, a function expression
    const char* event;  // dispatched from outside
    const char* listeners;
};

constexpr const char* kLoopingHook = "function (e) { for (;;) {} }";
constexpr const char* kAllocatingHook =
    "function (e) { var a = []; for (var i = 0; i < 300; i++) a.push('x'.repeat(1 << 20) + i);"
    " window.kept = a; return e; }";
constexpr const char* kLoopingLoad = "addEventListener('load', function () { for (;;) {} });";
constexpr const char* kLoopingContentLoaded = "addEventListener('DOMContentLoaded', function () { for (;;) {} });";
constexpr const char* kLoopingOneDispatchDown =
    "addEventListener('load', function () { dispatchEvent({type: 'down'}); });"
    "addEventListener('down', function () { for (;;) {} });";

const ErrorHookRow kErrorHookRows[] = {
    {"LoopingHookThenLoopingLoad", kLoopingHook, "load", kLoopingLoad},
    {"LoopingHookThenLoopingDOMContentLoaded", kLoopingHook, "DOMContentLoaded", kLoopingContentLoaded},
    {"LoopingHookThenLoopingOneDispatchDown", kLoopingHook, "load", kLoopingOneDispatchDown},
    {"AllocatingHookThenLoopingLoad", kAllocatingHook, "load", kLoopingLoad},
    {"AllocatingHookThenLoopingDOMContentLoaded", kAllocatingHook, "DOMContentLoaded", kLoopingContentLoaded},
    {"AllocatingHookThenLoopingOneDispatchDown", kAllocatingHook, "load", kLoopingOneDispatchDown},
};

class PageReplacementOfErrorHooksTest : public ::testing::TestWithParam<const ErrorHookRow*> {};

TEST_P(PageReplacementOfErrorHooksTest, TheDispatchComesBackWithinTheLimitAndTheBudget) {
    const ErrorHookRow& row = *GetParam();
    const qvtest::ChildEnd end = qvtest::runForkedChild([&row] {
        // A thread held for good ends the child here, not at the harness's minute.
        alarm(static_cast<unsigned>(40 * platform::realWaitScale()));
        int failures = 0;
        auto check = [&failures](bool holds, const char* what) {
            if (holds) return;
            std::fprintf(stderr, "child: not so: %s\n", what);
            ++failures;
        };
        auto context = platform::ScriptContext::make("http://127.0.0.1/page.html");
        rvs::RVSInjectWebScriptHandlers(context);
        const std::string script = std::string("var hook = ") + row.hook + ";" +
                                   "try { Duktape.errCreate = hook; Duktape.errThrow = hook; } catch (e) {}"
                                   "this.Duktape = { errCreate: hook, errThrow: hook };" +
                                   row.listeners;
        check(context->runPageScript(script, "http://127.0.0.1/hooks.js"), "the page's script ran");

        const long peakBeforeKb = qvtest::processStatusKb("VmHWM");
        const double cpuBefore = qvtest::processCpuSeconds();
        const qvtest::HeldTime started;
        context->dispatchEvent(row.event);
        const std::chrono::duration<double> took{started.seconds()};
        const double cpu = qvtest::processCpuSeconds() - cpuBefore;
        const long peakGrewKb = qvtest::processStatusKb("VmHWM") - peakBeforeKb;
        std::fprintf(stderr, "child: the dispatch took %.2f s, %.2f s of the process's time; the peak grew by %ld kB\n",
                     took.count(), cpu, peakGrewKb);
        // Five seconds of run limit; the page's time past it is the report's, a small part.
        check(took.count() < 10 * platform::realWaitScale(), "the dispatch came back within the bound");
        check(cpu < 6.5, "the page spent little past the run limit");
        check(peakGrewKb < 100 * 1024, "the peak stayed near the heap's budget");
        check(context->evaluate("1 + 2").toInt32() == 3, "the context answers");
        std::fflush(stderr);
        if (failures) _exit(1);
    });
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageReplacementOfErrorHooksTest,
                         ::testing::ValuesIn([] {
                             std::vector<const ErrorHookRow*> rows;
                             for (const ErrorHookRow& row : kErrorHookRows) rows.push_back(&row);
                             return rows;
                         }()),
                         [](const ::testing::TestParamInfo<const ErrorHookRow*>& info) {
                             return std::string(info.param->name);
                         });

}  // namespace
}  // namespace webviewhookstest
