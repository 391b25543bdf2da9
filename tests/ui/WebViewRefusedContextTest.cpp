// A page whose script context cannot be set up does not load: the view tells its delegate
// of a failed load, and the process goes on. Shown on a main thread with too little stack
// left for the engine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/LittleStackForTheEngine.h"

class RefusedPageDelegate : public NSObject {
    QV_OBJECT(RefusedPageDelegate)
public:
    std::vector<std::string> log;

protected:
    void didStart(std::shared_ptr<UIWebView>) { log.push_back("start"); }
    void didFinish(std::shared_ptr<UIWebView>) { log.push_back("finish"); }
    void didFail(std::shared_ptr<UIWebView>, const NSError* error) {
        log.push_back("fail " + std::to_string(error->code()));
    }
};

QV_REGISTER_CLASS(RefusedPageDelegate, NSObject, QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish),
                  QV_METHOD("webView:didFailLoadWithError:", didFail))

namespace webviewrefusedcontexttest {
namespace {

TEST(WebViewRefusedContextTest, APageWhoseContextIsRefusedFailsItsLoad) {
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto delegate = std::make_shared<RefusedPageDelegate>();
    view->setDelegate(delegate);
    qvtest::runWithLittleStackForTheEngine([&] {
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://pages.invalid/page.html")));
        NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); });
    });
    EXPECT_EQ(delegate->log, std::vector<std::string>{"fail -1"});
    EXPECT_EQ(view->javaScriptContext(), nullptr);
    EXPECT_EQ(platform::ScriptContext::heapsAlive(), heapsBefore);

    // With room again, the same view loads.
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(delegate->log.back(), "finish");
    ASSERT_NE(view->javaScriptContext(), nullptr);
    EXPECT_EQ(view->javaScriptContext()->evaluate("1 + 2").toInt32(), 3);
}

}  // namespace
}  // namespace webviewrefusedcontexttest
