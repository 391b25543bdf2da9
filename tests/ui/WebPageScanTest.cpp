// The scan of a page's HTML for its scripts: alone, which scripts it finds, the addresses it
// resolves (RFC 3986's examples, and paths of hundreds of thousands of segments), and the
// work it counts, which stays within its bound per byte whatever the page holds; in the web
// view, what a page left, stopped or let go while its scan waits on the page's thread finds.
#include "platform/ui/WebPageScan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLResponse.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/PageThreads.h"
#include "tests/support/RealWait.h"

// Serves the pages of host "scan.invalid" from memory, whole in its start.
class ScanTestPages : public NSURLProtocol {
    QV_OBJECT(ScanTestPages)
public:
    static inline std::atomic<int> served{0};

protected:
    static bool canInit(Class, const std::shared_ptr<NSURLRequest>& request) {
        return request->URL() && request->URL()->host() == "scan.invalid";
    }
    void startLoadingImpl() {
        auto url = request()->URL();
        const std::string body = url->path() == "/next.html" ? "<script>var next = 1;</script>"
                                                             : "<script>var first = 1;</script><p>first page</p>";
        auto reply = NSHTTPURLResponse::initWithURL(url, 200, "HTTP/1.1", {{"Content-Type", "text/html"}});
        client()->didReceiveResponse(this, reply, NSURLCacheStorageNotAllowed);
        client()->didLoadData(this, body);
        client()->didFinishLoading(this);
        ++served;
    }
    void stopLoadingImpl() {}
};

// Holds each new page's thread in a task of its own from the page's start until let go.
class ScanTestDelegate : public NSObject {
    QV_OBJECT(ScanTestDelegate)
public:
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_ptr<platform::ScriptContext> started;
    bool finished = false;

protected:
    void didStart(std::shared_ptr<UIWebView> view) {
        started = view->javaScriptContext();
        started->post([held = release->get_future().share()](platform::ScriptContext&) {
            held.wait_for(qvtest::realWait(60));
        });
    }
    void didFinish(std::shared_ptr<UIWebView>) { finished = true; }
};

QV_REGISTER_CLASS(ScanTestPages, NSURLProtocol,
                  QV_CLASS_METHOD("canInitWithRequest:", canInit),
                  QV_METHOD("startLoading", startLoadingImpl),
                  QV_METHOD("stopLoading", stopLoadingImpl))
QV_REGISTER_CLASS(ScanTestDelegate, NSObject, QV_METHOD("webViewDidStartLoad:", didStart),
                  QV_METHOD("webViewDidFinishLoad:", didFinish))

namespace webpagescantest {
namespace {

using platform::ui::PageScan;

const char* const kBase = "http://a/b/c/d;p?q";

std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The scripts found, each as "src <address>" or "inline <text>".
std::vector<std::string> found(const PageScan& scan) {
    std::vector<std::string> out;
    for (const auto& script : scan.scripts) out.push_back(script.src.empty() ? "inline " + script.source : "src " + script.src);
    return out;
}

// Scans `html` against `base` and checks the work counted against the scan's bound.
PageScan scanWithinBound(const std::string& html, const char* base = kBase) {
    auto baseURL = NSURL::URLWithString(base);
    const uint64_t before = platform::ui::pageScanWork();
    PageScan scan = platform::ui::scanPage(html, baseURL);
    const uint64_t work = platform::ui::pageScanWork() - before;
    const uint64_t bound = platform::ui::kScanWorkPerByte * (html.size() + scan.addressesResolved * std::string(base).size()) +
                           platform::ui::kScanWorkPerPage;
    EXPECT_LE(work, bound) << html.size() << " bytes, " << scan.addressesResolved << " addresses";
    return scan;
}

}  // namespace

TEST(WebPageScan, ScriptAddressesResolveAsTheStandardsExamplesSay) {
    struct Case {
        std::string src;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // RFC 3986 5.4.1 and 5.4.2, against http://a/b/c/d;p?q (an empty src loads nothing).
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"}, {"../", "http://a/b/"},
        {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"}, {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
        // Paths of hundreds of thousands of segments, each step of the standard's many times over.
        {repeated("x/", 100'000) + repeated("../", 100'000) + "g", "http://a/b/c/g"},
        {repeated("./", 200'000) + "g", "http://a/b/c/g"},
        {repeated("../", 200'000) + "g", "http://a/g"},
        {"g" + repeated("/.", 200'000), "http://a/b/c/g/"},
        {"/g" + repeated("/x/..", 100'000) + "/..", "http://a/"},
        {repeated("a/", 200'000) + "x.js", "http://a/b/c/" + repeated("a/", 200'000) + "x.js"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src.substr(0, 40));
        const PageScan scan = scanWithinBound("<script src=\"" + c.src + "\"></script>");
        ASSERT_EQ(scan.scripts.size(), 1u);
        EXPECT_EQ(scan.scripts[0].src, c.expected);
        // NSURL's own count of the same resolution is within its bound.
        const uint64_t before = NSURL::textWork();
        ASSERT_TRUE(NSURL::URLWithStringRelativeToURL(c.src, NSURL::URLWithString(kBase)));
        EXPECT_LE(NSURL::textWork() - before,
                  NSURL::kTextWorkPerByte * (c.src.size() + std::string(kBase).size()) + NSURL::kTextWorkPerCall);
    }
}

// Of an attribute named twice the first counts, in tags of a few attributes and in one of
// a hundred thousand, where those before them decide.
TEST(WebPageScan, TheFirstOfAnAttributeNamedTwiceCounts) {
    struct Case {
        std::string html;
        std::vector<std::string> expected;
    };
    std::string manyAttributes = "<script src=first.js type=text/javascript";
    for (int i = 0; i < 100'000; ++i) manyAttributes += " a" + std::to_string(i);
    manyAttributes += " src=late.js type=module></script>";
    const std::vector<Case> cases = {
        {"<script type=\"text/x-unknown\" type=\"text/javascript\">a</script>", {}},
        {"<script type=\"text/javascript\" TYPE=\"module\">b</script>", {"inline b"}},
        {"<script language=\"vbscript\" LANGUAGE=\"javascript\">c</script>", {}},
        {"<script src=one.js SRC='two.js'></script>", {"src http://a/b/c/one.js"}},
        {"<script type src=\"x.js\" type=module></script>", {"src http://a/b/c/x.js"}},
        {manyAttributes, {"src http://a/b/c/first.js"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html.substr(0, 60));
        EXPECT_EQ(found(scanWithinBound(c.html)), c.expected);
    }
}

// The shapes that cost the square of their bytes before, and the linear ones beside them:
// each doubling of the page at most doubles the work, within the bound per byte.
TEST(WebPageScan, DoublingAPageAtMostDoublesTheWork) {
    struct Shape {
        const char* name;
        std::function<std::string(size_t)> page;
        size_t size;
    };
    auto attributes = [](size_t n) {
        std::string page = "<a";
        for (size_t i = 0; i < n; ++i) page += " a" + std::to_string(i);
        return page + ">";
    };
    const std::vector<Shape> shapes = {
        {"one tag's attributes", attributes, 50'000},
        {"a src's segments", [](size_t n) { return "<script src=\"" + repeated("a/", n) + "x.js\"></script>"; }, 200'000},
        {"a src's dot segments", [](size_t n) { return "<script src=\"" + repeated("a/./../", n) + "x.js\"></script>"; },
         100'000},
        {"tags", [](size_t n) { return repeated("<a>", n); }, 500'000},
        {"'<'", [](size_t n) { return repeated("<", n); }, 2'000'000},
        {"empty scripts", [](size_t n) { return repeated("<script></script>", n); }, 25'000},
        {"dashes in a comment", [](size_t n) { return "<!--" + repeated("-", n); }, 1'000'000},
        {"unclosed end tags of a style", [](size_t n) { return "<style>" + repeated("</stylex", n); }, 200'000},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        uint64_t work[2] = {};
        for (int doubled = 0; doubled < 2; ++doubled) {
            const std::string html = shape.page(shape.size << doubled);
            const uint64_t before = platform::ui::pageScanWork();
            scanWithinBound(html);
            work[doubled] = platform::ui::pageScanWork() - before;
        }
        EXPECT_LE(work[1], 2.1 * work[0]) << work[0] << " then " << work[1];
    }
}

TEST(WebPageScan, AScanAskedToStopEndsWithWhatItFoundSoFar) {
    std::stop_source stop;
    stop.request_stop();
    const PageScan scan =
        platform::ui::scanPage(repeated("<script>s</script><a b c d>", 1000), NSURL::URLWithString(kBase), stop.get_token());
    EXPECT_TRUE(scan.scripts.empty());
}

namespace {

enum class Meanwhile { AnotherPageLoads, LoadingStops, TheViewIsLetGo };

std::shared_ptr<NSURLRequest> scanTestRequest(const std::string& path) {
    return NSURLRequest::requestWithURL(NSURL::URLWithString("http://scan.invalid" + path));
}

}  // namespace

// The page has arrived and its scan waits behind a task that holds the page's thread; then the
// view moves on. Once the page's thread is let go, what the scan found is dropped: the page's
// script never runs, and the view goes on to what it was asked meanwhile.
TEST(WebPageScan, APageLeftStoppedOrLetGoWhileItsScanWaitsRunsNoneOfItsScripts) {
    const int heapsBefore = platform::ScriptContext::heapsAlive();
    ASSERT_TRUE(NSURLProtocol::registerClass(ScanTestPages::staticClass()));
    for (Meanwhile meanwhile : {Meanwhile::AnotherPageLoads, Meanwhile::LoadingStops, Meanwhile::TheViewIsLetGo}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
        auto delegate = std::make_shared<ScanTestDelegate>();
        view->setDelegate(delegate);
        ScanTestPages::served = 0;
        view->loadRequest(scanTestRequest("/first.html"));
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([] { return ScanTestPages::served > 0; }));
        NSRunLoop::mainRunLoop()->runUntilIdle();  // the page's arrival, which queues its scan
        const std::shared_ptr<platform::ScriptContext> first = delegate->started;
        ASSERT_TRUE(first);

        auto release = delegate->release;
        delegate->release = std::make_shared<std::promise<void>>();  // for the next page
        if (meanwhile == Meanwhile::AnotherPageLoads) view->loadRequest(scanTestRequest("/next.html"));
        if (meanwhile == Meanwhile::LoadingStops) view->stopLoading();
        if (meanwhile == Meanwhile::TheViewIsLetGo) view.reset();
        release->set_value();
        if (meanwhile == Meanwhile::AnotherPageLoads) {
            delegate->release->set_value();
            ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return delegate->finished; }));
            EXPECT_TRUE(qvtest::readOnThePageThread(*view->javaScriptContext(),
                                                    [](platform::ScriptContext& page) { return page.isDefined("next"); }));
        }
        // The answers of the first page's tasks come in order: the scan's has come.
        ASSERT_TRUE(qvtest::readOnThePageThread(*first, [](platform::ScriptContext&) { return true; }));
        auto domLoading = [](platform::ScriptContext& page) {
            return page.global("performance").property("timing").property("domLoading").toDouble().value_or(0);
        };
        EXPECT_GT(qvtest::readOnThePageThread(*first, domLoading), 0) << "the page had not arrived before the view moved on";
        EXPECT_FALSE(qvtest::readOnThePageThread(*first, [](platform::ScriptContext& page) { return page.isDefined("first"); }));
        if (meanwhile != Meanwhile::AnotherPageLoads) EXPECT_FALSE(delegate->finished);
    }
    NSURLProtocol::unregisterClass(ScanTestPages::staticClass());
    EXPECT_TRUE(qvtest::heapsBackTo(heapsBefore));
}

}  // namespace webpagescantest
