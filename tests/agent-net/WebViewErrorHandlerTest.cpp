// The agent's error handler in a web view with its hooks, against pages whose reports run
// their own code: what the main queue waits for, what the page's heap and the process's
// processor time do once the view is let go, and what the records hold of an ordinary page.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIWebView.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageTasks.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"
#include "tools/fake-service/CollectorPayloads.h"

namespace webviewerrorhandlertest {
namespace {

using Json = nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

// Script-error row positions.
enum ErrorField : size_t { kErrorURL = 0, kMessage = 3, kLine = 4, kCol = 5, kFile = 7 };

// What the main queue may be held at once: well under a run of page code.
double longestGapAllowed() { return 1.5 * platform::realWaitScale(); }

// What a page let go may take to end: a task under way runs out its limit, and the grace.
double limitAndGrace() { return qvtest::kScriptRunLimitSeconds + 1.5 * platform::realWaitScale(); }

// A getter of the window's location that reports `reports` errors of the page's making each
// time it is read.
std::string locationGetterReporting(const std::string& reports) {
    return "<script>Object.defineProperty(window, 'location', {configurable: true, get: function () {"
           " if (window.rvs_JSErrorHandler) { " +
           reports + " } return {href: 'http://h.example/'}; }});</script>";
}

// An error whose message is a getter that works 4.5 s.
constexpr const char* kSlowMessageReport =
    "rvs_JSErrorHandler({get message() { var e = Date.now() + 4500; while (Date.now() < e) {} return 'm'; }});";

class WebViewErrorHandlerTest : public agentnettest::SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        msgSend(rvs::_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install"));
        page("/web/plain.html", "<script>var plain = 1;</script>");
        heapsBefore = platform::ScriptContext::heapsAlive();
        view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));  // hooked: the agent's delegate class
    }
    void page(const std::string& path, const std::string& body) {
        service().setReply(Host::Netmon, "GET", path, Reply::text(body, "text/html"));
    }
    // Asks for the page from a main-queue turn, as an app's tap would, and runs until the view
    // shows it; waits for nothing of the page's own.
    void navigate(const std::string& path) {
        auto left = view->javaScriptContext();
        dispatch_async(dispatch_get_main_queue(), [this, path] {
            view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url(path))));
        });
        ASSERT_TRUE(pumpUntil([&] { return view->javaScriptContext() != left && !view->isLoading(); }, 60));
    }
    // What the next web-view upload would carry; empty lists when nothing is stored.
    static Json payload() {
        auto data = rvs::_priv_RVSVexa_webViewDataManager::singletonObject().getPostData();
        if (!data) return Json{{"webviews", Json::array()}, {"jserrs", Json::array()}};
        for (const auto& problem : qvfake::checkCollectorPayload(Json::array({*data}))) ADD_FAILURE() << problem;
        return *data;
    }

    int heapsBefore = 0;
    std::shared_ptr<UIWebView> view;
};

struct ReportingPage {
    const char* name;
    std::string body;
};

void PrintTo(const ReportingPage& page, std::ostream* out) { *out << page.name; }

class WebViewErrorHandlerPageTest : public WebViewErrorHandlerTest,
                                    public ::testing::WithParamInterface<ReportingPage> {};

// Shown a few seconds, left for another page, then let go: the main queue is never held for
// the page's getters, the page's heap goes with the view, and nothing goes on burning the
// processor or filling the records after it.
TEST_P(WebViewErrorHandlerPageTest, APageWhoseGettersReportLeavesNothingRunningOnceTheViewIsLetGo) {
    page("/web/reporting.html", GetParam().body);
    qvtest::MainQueueHeartbeat heartbeat;
    navigate("/web/reporting.html");
    NSRunLoop::mainRunLoop()->runUntil([] { return false; }, 3);
    navigate("/web/plain.html");
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), longestGapAllowed());

    view.reset();
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() <= heapsBefore; }, limitAndGrace()))
        << platform::ScriptContext::heapsAlive() - heapsBefore << " heaps left";

    // A chain of page tasks burns about a core; a process at rest, a few per cent.
    const double cpuBefore = qvtest::processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    NSRunLoop::mainRunLoop()->runUntil([] { return false; }, 3);
    const double cpu = qvtest::processCpuSeconds() - cpuBefore;
    const std::chrono::duration<double> window = std::chrono::steady_clock::now() - start;
    EXPECT_LT(cpu, 0.25 * window.count()) << cpu << " s of processor time in " << window.count() << " s";
    EXPECT_LT(payload()["jserrs"].size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebViewErrorHandlerPageTest,
    ::testing::Values(
        ReportingPage{"OneReportInTheLocationGetter", locationGetterReporting("rvs_JSErrorHandler({message: 'm'});")},
        ReportingPage{"TwoReportsInTheLocationGetter",
                      locationGetterReporting("rvs_JSErrorHandler({message: 'm'}); rvs_JSErrorHandler({message: 'n'});")},
        ReportingPage{"ASlowMessageGetterReportedInTheLocationGetter", locationGetterReporting(kSlowMessageReport)}),
    [](const ::testing::TestParamInfo<ReportingPage>& info) { return std::string(info.param.name); });

// The handler takes what the error holds of its own: a getter of the page's is no member it
// waits for, and the error is still counted and recorded with the page's address.
TEST_F(WebViewErrorHandlerTest, ThreeScriptsReportingSlowMessageGettersHoldTheMainQueueNoRun) {
    const std::string script = std::string("<script>") + kSlowMessageReport + "</script>";
    page("/web/slow-messages.html", script + script + script);
    qvtest::MainQueueHeartbeat heartbeat;
    navigate("/web/slow-messages.html");
    EXPECT_LT(heartbeat.longestGapAfterNextBeat(), longestGapAllowed());

    ASSERT_TRUE(qvtest::pageTasksAnswered(*view->javaScriptContext()));
    const Json data = payload();
    ASSERT_EQ(data["jserrs"].size(), 3u) << data.dump();
    for (const auto& error : data["jserrs"]) EXPECT_EQ(error[kErrorURL], url("/web/slow-messages.html"));
}

// An ordinary page's errors, before its load and after it, carry what the page gave and its
// address; one after the load is in the records when the script that threw it returns.
TEST_F(WebViewErrorHandlerTest, AnOrdinaryPagesErrorsCarryItsAddressAndALaterOneIsRecordedAtOnce) {
    page("/web/ordinary.html", "<script>early();</script>");
    navigate("/web/ordinary.html");
    ASSERT_TRUE(qvtest::pageTasksAnswered(*view->javaScriptContext()));
    auto context = view->javaScriptContext();
    context->runPageScript("dispatchEvent({type: 'error', message: 'dispatched', filename: 'f.js', lineno: 7,"
                           " colno: 3});",
                           url("/web/late.js"));
    context->runPageScript("late();", url("/web/late.js"));

    const Json data = payload();
    const Json& errors = data["jserrs"];
    ASSERT_EQ(errors.size(), 3u) << data.dump();
    for (const auto& error : errors) EXPECT_EQ(error[kErrorURL], url("/web/ordinary.html")) << error.dump();
    EXPECT_NE(errors[0][kMessage].get<std::string>().find("early"), std::string::npos) << errors[0].dump();
    EXPECT_EQ(errors[1][kMessage], "dispatched");
    EXPECT_EQ(errors[1][kFile], "f.js");
    EXPECT_EQ(errors[1][kLine], 7);
    EXPECT_EQ(errors[1][kCol], 3);
    EXPECT_NE(errors[2][kMessage].get<std::string>().find("late"), std::string::npos) << errors[2].dump();
    EXPECT_EQ(errors[2][kFile], url("/web/late.js"));
}

}  // namespace
}  // namespace webviewerrorhandlertest
