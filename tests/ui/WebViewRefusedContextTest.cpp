// A page whose script context cannot be set up does not load: the view tells its delegate
// of a failed load, and the process goes on. Shown in forked children whose address space is
// capped a little above what they hold: too close for the page's thread, then, rising, for
// the engine's heap, until a page's context is made.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/CrashChild.h"
#include "tests/support/PageThreads.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedAddressSpaceCap.h"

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
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's runtime reserves terabytes of address space";
    const qvtest::ChildEnd end = qvtest::runForkedChild([] {
        const int heapsBefore = platform::ScriptContext::heapsAlive();
        auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
        auto delegate = std::make_shared<RefusedPageDelegate>();
        view->setDelegate(delegate);
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("http://pages.invalid/page.html"));
        {
            // No room for the page's thread.
            const qvtest::ScopedAddressSpaceCap cap(1 << 20);
            view->loadRequest(request);
            NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); });
        }
        int failures = 0;
        auto check = [&failures](bool holds, const char* what) {
            if (!holds) std::fprintf(stderr, "child: not so: %s\n", what);
            failures += holds ? 0 : 1;
        };
        check(delegate->log == std::vector<std::string>{"fail -1"}, "the load failed");
        check(view->javaScriptContext() == nullptr, "the view has no context");
        check(qvtest::heapsBackTo(heapsBefore), "no heap is left");

        // With room again, the same view loads.
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
        check(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }), "the next load ended");
        check(!delegate->log.empty() && delegate->log.back() == "finish", "the next page loaded");
        check(view->javaScriptContext() && view->javaScriptContext()->evaluate("1 + 2").toInt32() == 3,
              "its context answers");
        std::fflush(stderr);
        _exit(failures == 0 ? 0 : 1);
    });
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

// How a child's page ended, as its exit status.
constexpr int kLoaded = 0;
constexpr int kRefused = 3;
constexpr int kNeither = 1;

// In the child: loads about:blank under the cap and exits with how the page ended.
void loadUnderCap(rlim_t margin) {
    auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto delegate = std::make_shared<RefusedPageDelegate>();
    view->setDelegate(delegate);
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank"));
    const qvtest::ScopedAddressSpaceCap cap(margin);
    if (!cap.held()) _exit(kNeither);
    view->loadRequest(request);
    NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); });
    if (delegate->log == std::vector<std::string>{"fail -1"} && !view->javaScriptContext()) _exit(kRefused);
    const auto context = view->javaScriptContext();
    if (!delegate->log.empty() && delegate->log.back() == "finish" && context &&
        context->evaluate("1 + 2").toInt32() == 3) {
        _exit(kLoaded);
    }
    std::fprintf(stderr, "child: neither loaded nor refused at a margin of %llu bytes\n",
                 static_cast<unsigned long long>(margin));
    _exit(kNeither);
}

TEST(WebViewRefusedContextTest, APageStartedShortOfMemoryLoadsOrFailsItsLoad) {
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's runtime reserves terabytes of address space";
    bool loaded = false;
    // Finely at first, where the engine's heap runs short.
    for (rlim_t margin = 0; !loaded && margin <= (rlim_t{64} << 20);
         margin += std::max<rlim_t>(16 * 1024, margin / 4)) {
        SCOPED_TRACE("margin " + std::to_string(margin / 1024) + " KB");
        const qvtest::ChildEnd end = qvtest::runForkedChild([margin] { loadUnderCap(margin); });
        ASSERT_FALSE(end.signaled) << "signal " << end.signal;
        ASSERT_TRUE(end.exitCode == kLoaded || end.exitCode == kRefused) << "exit " << end.exitCode;
        loaded = end.exitCode == kLoaded;
    }
    EXPECT_TRUE(loaded) << "no margin up to 64 MB made a page's context";
}

}  // namespace
}  // namespace webviewrefusedcontexttest
