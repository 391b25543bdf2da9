// Pages whose HTML alone is costly to scan, loaded by a web view with the agent's hooks: the
// main queue keeps its turns however large the page (a heartbeat's longest gap), and loading
// the page twice as large at most about doubles the scan's counted work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "platform/ui/UIWebView.h"
#include "platform/ui/WebPageScan.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/PageTasks.h"
#include "tests/support/RealWait.h"

namespace webpagescanloadtest {
namespace {

using qvfake::Host;
using qvfake::Reply;

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

class WebPageScanLoadTest : public agentnettest::SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        msgSend(rvs::_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install"));
        // The scripts a page's dot-segment addresses come to, each noting its name.
        for (const char* name : {"x", "y", "z"}) {
            service().setReply(Host::Netmon, "GET", std::string("/web/scan/") + name + ".js",
                               Reply::text(std::string("ran += '") + name + "';", "text/javascript"));
        }
        view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));  // hooked: the agent's delegate class
    }
    // Serves `html` as the page and loads it, until the view has finished with it and its
    // tasks have answered; the work of its scan.
    uint64_t load(const std::string& html) {
        service().setReply(Host::Netmon, "GET", "/web/scan/page.html", Reply::text(html, "text/html"));
        const uint64_t before = platform::ui::pageScanWork();
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url("/web/scan/page.html"))));
        EXPECT_TRUE(pumpUntil([&] { return !view->isLoading(); }, 120));
        EXPECT_TRUE(qvtest::pageTasksAnswered(*view->javaScriptContext()));
        return platform::ui::pageScanWork() - before;
    }

    std::shared_ptr<UIWebView> view;
};

// How long the main thread may be held at once while such a page loads: a hang detector far
// above the milliseconds its own steps take, stretched for a slower build.
double longestGapAllowed() { return 1.5 * platform::realWaitScale(); }

struct PageShape {
    const char* name;
    std::function<std::string(size_t)> page;  // the page of a size
    size_t size;                              // the larger; the page of half of it loads first
    const char* ran;                          // what its scripts note in `ran`; nullptr: none run
};

}  // namespace

TEST_F(WebPageScanLoadTest, PagesCostlyToScanLeaveTheMainQueueItsTurnsAndCostWorkInProportion) {
    auto attributes = [](size_t n) {
        std::string page = "<a";
        for (size_t i = 0; i < n; ++i) page += " a" + std::to_string(i);
        return page + ">";
    };
    // From the page's folder, "a/./../" and "./" come back to it, and "../" stop at the root.
    const std::string folderFromRoot = std::string(qvfake::hostPrefix(Host::Netmon)).substr(1) + "/web/scan/";
    auto dotSegments = [&folderFromRoot](size_t n) {
        return "<script>var ran = '';</script><script src=\"" + repeated("a/./../", n) + "x.js\"></script>" +
               "<script src=\"" + repeated("../", n) + folderFromRoot + "y.js\"></script>" + "<script src=\"" +
               repeated("./", n) + "z.js\"></script>";
    };
    const std::vector<PageShape> shapes = {
        {"one tag of 100,000 attributes", attributes, 100'000, nullptr},
        {"a src of 400,000 segments",
         [](size_t n) { return "<script src=\"" + repeated("a/", n) + "x.js\"></script>"; }, 400'000, nullptr},
        {"srcs of 100,000 dot segments", dotSegments, 100'000, "xyz"},
        {"1,000,000 tags", [](size_t n) { return repeated("<a>", n); }, 1'000'000, nullptr},
        {"4,000,000 '<'", [](size_t n) { return repeated("<", n); }, 4'000'000, nullptr},
        {"50,000 empty scripts", [](size_t n) { return repeated("<script></script>", n); }, 50'000, nullptr},
    };
    for (const PageShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string halfPage = shape.page(shape.size / 2), wholePage = shape.page(shape.size);
        qvtest::MainQueueHeartbeat heartbeat;
        const uint64_t half = load(halfPage);
        const uint64_t whole = load(wholePage);
        EXPECT_LT(heartbeat.longestGapAfterNextBeat(), longestGapAllowed());
        EXPECT_LE(whole, 2.1 * half) << "work " << half << " then " << whole;
        if (shape.ran) {
            EXPECT_EQ(view->javaScriptContext()->global("ran").toString(), std::string(shape.ran));
        }
    }
}

}  // namespace webpagescanloadtest
