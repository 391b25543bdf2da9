// A page whose script context cannot be set up does not load: the view tells its delegate
// of a failed load, and the process goes on. Shown on a main thread with too little stack
// left for the engine, the one refusal a process meets without injected faults.
#include <gtest/gtest.h>

#include <alloca.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"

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

// Runs body where this thread's stack has `left` bytes above the engine's floor (an eighth
// of the stack): a megabyte or more of real stack stays below it for the app's own steps,
// and the engine, which asks where its frames are, refuses to run there.
__attribute__((noinline)) void callAt(const std::function<void()>& body) { body(); }

void runWithLittleStackForTheEngine(size_t left, const std::function<void()>& body) {
    pthread_attr_t attr;
    void* low = nullptr;
    size_t size = 0;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstack(&attr, &low, &size), 0);
    pthread_attr_destroy(&attr);
    const size_t margin = std::max(size / 8, size_t{128} * 1024);
    const auto floor = reinterpret_cast<uintptr_t>(low) + margin;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ASSERT_GT(here, floor + left + 64 * 1024);
    volatile char* taken = static_cast<char*>(alloca(here - floor - left));
    taken[0] = 0;
    callAt(body);
}

TEST(WebViewRefusedContextTest, APageWhoseContextIsRefusedFailsItsLoad) {
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto delegate = std::make_shared<RefusedPageDelegate>();
    view->setDelegate(delegate);
    runWithLittleStackForTheEngine(0, [&] {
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
