// What a page filled goes back to the system once its heap has ended: web views whose pages
// fill their heaps' budget with small objects, let go, leave the process's resident memory
// where it was before they were shown, whichever page threads made the objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURL.h"
#include "platform/ui/UIWebView.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/PageThreads.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/Sanitizers.h"

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

namespace scriptheapmemorytest {
namespace {

// Each script fills on from where the one before stopped, until the heap's budget refuses an
// object; a run its time limit cuts leaves the rest to the next, since no catch holds a
// time-out off. A few objects go again, so that the page answers the app's reads after.
const char* const kFillingPage =
    "<script>var kept = [], full = false;"
    " function fill() { try { for (;;) kept.push({m: kept.length}); }"
    " catch (e) { kept.length -= 1000; full = true; } }</script>"
    "<script>fill();</script><script>fill();</script><script>fill();</script>";

constexpr int kViews = 4;
// What the process may keep of four pages that filled their budget each: their threads'
// stacks, the views and what their loads left.
constexpr long kKeptKb = 8 * 1024;

class ScriptHeapMemoryTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }

    void SetUp() override {
        FakeServiceTest::SetUp();
        service().setReply(Host::Portal, "GET", "/web/small.html",
                           Reply::text("<script>var shown = 1;</script>", "text/html"));
        service().setReply(Host::Portal, "GET", "/web/fill.html", Reply::text(kFillingPage, "text/html"));
    }

    std::shared_ptr<UIWebView> show(const std::string& path) {
        auto view = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));
        view->loadRequest(
            NSURLRequest::requestWithURL(NSURL::URLWithString(service().url(Host::Portal, path, Scheme::Http))));
        return view;
    }
};

bool filled(platform::ScriptContext& context) { return context.evaluate("full ? 1 : 0").toInt32() == 1; }

TEST_F(ScriptHeapMemoryTest, WhatFourPagesFilledGoesBackToTheSystemOnceTheirHeapsEnd) {
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "a sanitizer's allocator keeps what is freed in quarantine";
    // One page shown and let go first: what the first view, load and page thread make once stays.
    {
        auto view = show("/web/small.html");
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, 60));
        ASSERT_TRUE(view->javaScriptContext());
    }
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() == 0; }, qvtest::kPageThreadCapSeconds));
    const long residentBefore = qvtest::processStatusKb("VmRSS");
    long residentShown = 0;
    {
        std::vector<std::shared_ptr<UIWebView>> views;
        for (int i = 0; i < kViews; ++i) views.push_back(show("/web/fill.html"));
        for (const auto& view : views) {
            ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !view->isLoading(); }, 60));
            const auto context = view->javaScriptContext();
            ASSERT_TRUE(context);
            for (int run = 0; run < 100 && !filled(*context); ++run) context->runPageScript("fill();", "fill.js");
            EXPECT_TRUE(filled(*context)) << "a page that did not fill its heap's budget";
        }
        residentShown = qvtest::processStatusKb("VmRSS");
    }
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [&] { return platform::ScriptContext::heapsAlive() == 0; }, qvtest::kPageThreadCapSeconds))
        << "heaps left of the views let go: " << platform::ScriptContext::heapsAlive();
    const long residentAfter = qvtest::processStatusKb("VmRSS");
    std::fprintf(stderr, "resident: %ld kB before, %ld kB shown, %ld kB after\n", residentBefore, residentShown,
                 residentAfter);
    EXPECT_GT(residentShown, residentBefore + kViews * 40 * 1024) << "the pages filled less than half their budget";
    EXPECT_LE(residentAfter, residentBefore + kKeptKb);
}

}  // namespace
}  // namespace scriptheapmemorytest
