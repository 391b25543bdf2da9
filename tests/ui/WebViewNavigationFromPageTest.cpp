// Page code that navigates its own view away, or stops its load, through an app native
// set on the page's context as a script bridge sets one: from an inline script, a src
// script, each load-time listener and an error listener. The page's code runs on in its
// heap after the call, the process lives, and the heap goes once the view has left it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/FakeServiceFixture.h"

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

class WebViewNavigationFromPageTest : public qvtest::FakeServiceTest,
                                      public ::testing::WithParamInterface<LeavingPage> {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        service().setReply(Host::Portal, "GET", "/web/leaving.html", Reply::text(GetParam().html, "text/html"));
        service().setReply(Host::Portal, "GET", "/web/leave.js",
                           Reply::text(std::string("leave(); ") + kAfterLeaving, "text/javascript"));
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

TEST_P(WebViewNavigationFromPageTest, ThePageRunsOnAndItsHeapGoesOnceTheViewHasLeftIt) {
    const LeavingPage& row = GetParam();
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    delegate->act = [this, &row](UIWebView& target) {
        if (row.leave == Leave::ToAnotherPage) target.loadRequest(pageRequest("/web/other.html"));
        if (row.leave == Leave::ByStopping) target.stopLoading();
    };
    view->loadRequest(pageRequest("/web/leaving.html"));
    const double bound = 20 * platform::realWaitScale();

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
            [&] { return platform::ScriptContext::heapsAlive() == heapsBefore + 1; }, bound));
    }
    view.reset();
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() == heapsBefore; }, bound))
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

}  // namespace
}  // namespace webviewnavigationtest
