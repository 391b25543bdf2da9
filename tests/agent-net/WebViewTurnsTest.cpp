// A web view with the agent's hooks on pages that fight them: how long the main thread is
// held at once while such a page loads or is left, and what the agent records of scripts
// a browser would not run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageTasks.h"
#include "tests/support/RealWait.h"
#include "tools/fake-service/CollectorPayloads.h"

// The app's view controller as a web view's delegate: answers the four page callbacks, so
// that each reaches the agent's proxy, and acts on each new page's context as it starts, as a
// script bridge gives a page its natives.
class TurnsTestController : public UIViewController {
    QV_OBJECT(TurnsTestController)
public:
    std::function<void(UIWebView&)> onStart;

protected:
    bool shouldStart(std::shared_ptr<UIWebView>, std::shared_ptr<NSURLRequest>, int64_t) { return true; }
    void didStart(std::shared_ptr<UIWebView> view) {
        if (onStart) onStart(*view);
    }
    void didFinish(std::shared_ptr<UIWebView>) {}
    void didFail(std::shared_ptr<UIWebView>, const NSError*) {}
};

QV_REGISTER_CLASS(TurnsTestController, UIViewController,
                  QV_METHOD("webView:shouldStartLoadWithRequest:navigationType:", shouldStart),
                  QV_METHOD("webViewDidStartLoad:", didStart), QV_METHOD("webViewDidFinishLoad:", didFinish),
                  QV_METHOD("webView:didFailLoadWithError:", didFail))

namespace webviewturnstest {
namespace {

using qvfake::Host;
using qvfake::Reply;

// Page row positions.
enum PageField : size_t { kPageURL = 0, kJSErrors = 16 };

class WebViewTurnsTest : public agentnettest::SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        msgSend(rvs::_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install"));
        page("/web/plain.html", "<script>var plain = 1;</script>");
        view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));  // hooked: the agent's delegate class
    }
    void page(const std::string& path, const std::string& body) {
        service().setReply(Host::Netmon, "GET", path, Reply::text(body, "text/html"));
    }
    std::shared_ptr<NSURLRequest> pageRequest(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(url(path)));
    }
    // Loads the page and runs until the view has finished with it and the agent has reported
    // it: the report comes from the answer of a page task the load handler posts.
    void load(const std::string& path) {
        view->loadRequest(pageRequest(path));
        ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }, 60));
        ASSERT_TRUE(qvtest::pageTasksAnswered(*view->javaScriptContext()));
    }
    // What the next web-view upload would carry; empty lists when nothing is stored.
    static nlohmann::ordered_json payload() {
        auto data = rvs::_priv_RVSVexa_webViewDataManager::singletonObject().getPostData();
        if (!data) return {{"webviews", nlohmann::ordered_json::array()}, {"jserrs", nlohmann::ordered_json::array()}};
        for (const auto& problem : qvfake::checkCollectorPayload(nlohmann::ordered_json::array({*data}))) {
            ADD_FAILURE() << problem;
        }
        return *data;
    }
    // How often the page's getter of the agent's handler was read.
    int getterReads() { return view->javaScriptContext()->global("getterReads").toInt32().value_or(-1); }

    std::shared_ptr<UIWebView> view;
};

// One run limit of five seconds, never two back to back.
double longestGapAllowed() { return qvtest::kUnderTwoRunLimits; }

// What the main thread may wait for page code in one turn: the run's limit and the grace past
// it, which a slower build stretches as it does every real-time wait.
double limitAndGrace() { return qvtest::kScriptRunLimitSeconds + 1.5 * platform::realWaitScale(); }

// A page that takes the agent's handler away and makes the window's addEventListener a loop
// that takes it away again: the agent injects anew at each of the view's callbacks.
constexpr const char* kReplacedAddEventListener =
    "<script>window.addEventListener = function () { window.rvs_JSErrorHandler = undefined; for (;;) {} };"
    " window.rvs_JSErrorHandler = undefined;</script>";

}  // namespace

// The agent's checks at the page's callbacks read none of the page's accessors: a page that
// made the handler's name a getter counts as holding it, and its looping load listener is
// the one run of its turn.
TEST_F(WebViewTurnsTest, APageWithALoopingGetterForTheHandlerAndALoopingLoadHoldsOneRunAtATime) {
    page("/web/getter.html",
         "<script>var getterReads = 0;"
         " Object.defineProperty(window, 'rvs_JSErrorHandler', { configurable: true,"
         "   get: function () { getterReads++; for (;;) {} } });"
         " addEventListener('load', function () { for (;;) {} });</script>");
    qvtest::MainQueueHeartbeat heartbeat;
    load("/web/getter.html");
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), longestGapAllowed());
    EXPECT_EQ(getterReads(), 0);
}

TEST_F(WebViewTurnsTest, LeavingAPageWhoseGetterLoopsOnItsSecondReadHoldsOneRunAtATime) {
    page("/web/second-read.html",
         "<script>var getterReads = 0, handler = window.rvs_JSErrorHandler;"
         " Object.defineProperty(window, 'rvs_JSErrorHandler', { configurable: true,"
         "   get: function () { if (++getterReads > 1) { for (;;) {} } return handler; } });"
         " addEventListener('unload', function () { for (;;) {} });</script>");
    load("/web/second-read.html");
    auto left = view->javaScriptContext();

    qvtest::MainQueueHeartbeat heartbeat;
    dispatch_async(dispatch_get_main_queue(), [this] { view->loadRequest(pageRequest("/web/plain.html")); });
    ASSERT_TRUE(pumpUntil([&] { return view->javaScriptContext() != left && !view->isLoading(); }, 60));
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), longestGapAllowed());
    EXPECT_TRUE(view->javaScriptContext()->isDefined("plain"));
    EXPECT_EQ(left->global("getterReads").toInt32(), 0);
}

// The agent's injection at each callback is the app's own work: it waits for no page code,
// whatever the page made of the window's methods.
TEST_F(WebViewTurnsTest, APageThatReplacesAddEventListenerHoldsTheMainQueueNoRunAtItsLoadOrWhenLeft) {
    page("/web/replaced.html", kReplacedAddEventListener);
    {
        qvtest::MainQueueHeartbeat heartbeat;
        load("/web/replaced.html");
        EXPECT_LT(heartbeat.longestGapAfterNextBeat(), limitAndGrace()) << "at the load";
    }
    auto left = view->javaScriptContext();
    qvtest::MainQueueHeartbeat heartbeat;
    dispatch_async(dispatch_get_main_queue(), [this] { view->loadRequest(pageRequest("/web/plain.html")); });
    ASSERT_TRUE(pumpUntil([&] { return view->javaScriptContext() != left && !view->isLoading(); }, 60));
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), limitAndGrace()) << "at the navigation away";
    EXPECT_TRUE(view->javaScriptContext()->isDefined("plain"));
    EXPECT_TRUE(view->javaScriptContext()->isDefined("rvs_JSErrorHandler"));
}

// A navigation asked while the page's next script runs: the view's callback comes while the
// page's thread is busy, and its turn waits for neither that script nor the page's methods.
TEST_F(WebViewTurnsTest, ANavigationAskedWhileTheNextScriptLoopsWaitsForNoPageCode) {
    page("/web/replaced-then-loop.html",
         std::string(kReplacedAddEventListener) + "<script>midScript(); for (;;) {}</script>");
    auto controller = std::make_shared<TurnsTestController>();
    bool asked = false;
    controller->onStart = [this, &asked](UIWebView& started) {
        started.javaScriptContext()->setFunction("midScript", [this, &asked](platform::ScriptContext&, const auto&) {
            // The page's thread goes on into its loop while the main queue takes this turn.
            dispatch_async(dispatch_get_main_queue(), [this, &asked] {
                asked = true;
                view->loadRequest(pageRequest("/web/plain.html"));
            });
        });
    };
    view->setDelegate(controller);
    qvtest::MainQueueHeartbeat heartbeat;
    view->loadRequest(pageRequest("/web/replaced-then-loop.html"));
    ASSERT_TRUE(pumpUntil([&] { return asked; }, 60));
    auto left = view->javaScriptContext();
    ASSERT_TRUE(pumpUntil([&] { return view->javaScriptContext() != left && !view->isLoading(); }, 60));
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), limitAndGrace());
    EXPECT_TRUE(view->javaScriptContext()->isDefined("plain"));
}

// A script from a reply with an error status, one that cannot be fetched, data blocks,
// a type no browser runs and a script in a comment: a browser reports the page clean.
TEST_F(WebViewTurnsTest, ScriptsABrowserWouldNotRunLeaveNoErrorRow) {
    page("/web/blocks.html",
         "<script src=\"missing.js\"></script>\n"
         "<script src=\"http://127.0.0.1:1/refused.js\"></script>\n"
         "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"Thing\"}</script>\n"
         "<script type=\"text/template\"><li class=\"item\">{{ name }}</li></script>\n"
         "<script type=\"text/x-unknown\">var unknownRan = 1;</script>\n"
         "<!-- <script>var commentedRan = 1;</script> -->\n"
         "<script>var last = 1;</script>");
    service().setReply(Host::Netmon, "GET", "/web/missing.js",
                       Reply::text("<html><body><h1>Not Found</h1></body></html>", "text/html", 404));
    load("/web/blocks.html");
    auto context = view->javaScriptContext();
    EXPECT_TRUE(context->isDefined("last"));
    EXPECT_FALSE(context->isDefined("unknownRan"));
    EXPECT_FALSE(context->isDefined("commentedRan"));

    const auto data = payload();
    ASSERT_EQ(data["webviews"].size(), 1u) << data.dump();
    EXPECT_EQ(data["webviews"][0][kPageURL], url("/web/blocks.html"));
    EXPECT_EQ(data["webviews"][0][kJSErrors], 0);
    EXPECT_TRUE(data["jserrs"].empty()) << data.dump();
}

}  // namespace webviewturnstest
