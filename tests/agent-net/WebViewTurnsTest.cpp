// A web view with the agent's hooks on pages that fight them: how long the main thread is
// held at once while such a page loads or is left, and what the agent records of scripts
// a browser would not run.
#include <gtest/gtest.h>

#include <string>

#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIWebView.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/RealWait.h"
#include "tools/fake-service/CollectorPayloads.h"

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
    // Loads the page and runs until the view has finished with it.
    void load(const std::string& path) {
        view->loadRequest(pageRequest(path));
        ASSERT_TRUE(pumpUntil([&] { return !view->isLoading(); }, 60));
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
