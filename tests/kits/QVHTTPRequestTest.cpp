// The request library's class over loopback against the fake service: how a request ends
// (finished, redirected, failed with the library's codes, cancelled), what it sent, and
// that its steps are messages a replacement sees, in their order.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/QVHTTPRequest.h"
#include "platform/net/TLSSettings.h"
#include "platform/runtime/Message.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/CrashChild.h"

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

namespace qvhttprequesttest {
namespace {

class QVHTTPRequestTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        platform::setExtraCAFile(service().caFile());
    }
    void TearDown() override {
        platform::setExtraCAFile("");
        qvtest::FakeServiceTest::TearDown();
    }
    std::shared_ptr<QVHTTPRequest> make(const std::string& path, Scheme scheme = Scheme::Http) {
        return QVHTTPRequest::requestWithURL(NSURL::URLWithString(service().url(Host::Netmon, path, scheme)));
    }
    // Starts the request and waits for its one block; counts the blocks that ran.
    void run(const std::shared_ptr<QVHTTPRequest>& request, bool start = true) {
        request->setCompletionBlock([this](const auto&) { ++finished; });
        request->setFailedBlock([this](const auto&) { ++failed; });
        if (start) request->startAsynchronous();
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([this] { return finished + failed > 0; }, 10));
    }
    std::atomic<int> finished{0}, failed{0};
};

TEST_F(QVHTTPRequestTest, ARequestFinishesWithTheReplyOverHTTPAndHTTPS) {
    for (const Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(scheme == Scheme::Http ? "http" : "https");
        finished = 0;
        service().setReply(Host::Netmon, "POST", "/kit/item", Reply::text("stored").withHeader("X-Answer", "42"));
        auto request = make("/kit/item", scheme);
        request->setRequestMethod("POST");
        request->setPostBody("item=7");
        msgSend(request, QV_SEL("addRequestHeader:value:"), std::string("X-Asked"), std::string("yes"));
        run(request);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(request->error());
        EXPECT_EQ(request->responseString(), "stored");
        EXPECT_EQ(msgSend<int64_t>(request, QV_SEL("responseStatusCode")), 200);
        EXPECT_EQ(msgSend<int64_t>(request, QV_SEL("totalBytesRead")), 6);
        auto headers = msgSend<std::shared_ptr<NSJSONValue>>(request, QV_SEL("responseHeaders"));
        ASSERT_TRUE(headers);
        EXPECT_EQ(headers->value["X-Answer"].toString(), "42");

        const auto seen = service().requestsTo(Host::Netmon, "/kit/item");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().body, "item=7");
        EXPECT_EQ(seen.back().header("X-Asked"), "yes");
        EXPECT_EQ(seen.back().header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(QVHTTPRequestTest, ARedirectIsFollowedToItsLocationWithoutStartingAgain) {
    QVMO_RUN_ALONE_IN_PROCESS();
    std::vector<std::string> steps;
    std::mutex stepsMutex;
    // Each step's message is seen by a replacement of it, which then runs the original.
    Class cls = QVHTTPRequest::staticClass();
    for (const char* name : {"startRequest", "performRedirect", "requestFinished"}) {
        Method method = class_getInstanceMethod(cls, sel_registerName(name));
        IMP original = method_getImplementation(method);
        method_setImplementation(method, imp_implementationWithBlock([&, original, name](NSObject* self) {
                                     {
                                         std::lock_guard lock(stepsMutex);
                                         steps.push_back(name);
                                     }
                                     callImp(original, self, sel_registerName(name));
                                 }));
    }
    const std::string to = service().url(Host::Netmon, "/kit/to", Scheme::Http);
    service().setReply(Host::Netmon, "GET", "/kit/from", Reply::redirect(to));
    service().setReply(Host::Netmon, "GET", "/kit/to", Reply::text("arrived"));
    auto request = make("/kit/from");
    run(request);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(request->responseString(), "arrived");
    EXPECT_EQ(msgSend<std::shared_ptr<NSURL>>(request, QV_SEL("url"))->absoluteString(), to);
    std::lock_guard lock(stepsMutex);
    EXPECT_EQ(steps, (std::vector<std::string>{"startRequest", "performRedirect", "requestFinished"}));
}

TEST_F(QVHTTPRequestTest, FailuresCarryTheLibrarysDomainAndCodes) {
    service().setReply(Host::Netmon, "GET", "/kit/auth", Reply::text("who?", "text/plain", 401));
    service().setReply(Host::Netmon, "GET", "/kit/proxy", Reply::text("who?", "text/plain", 407));
    const std::string loop = service().url(Host::Netmon, "/kit/loop", Scheme::Http);
    service().setReply(Host::Netmon, "GET", "/kit/loop", Reply::redirect(loop));
    const std::string refused = "http://" + service().hostPort(Scheme::Http) + "/kit/gone";
    const struct {
        const char* name;
        std::string url;
        long code;
    } cases[] = {
        {"401", service().url(Host::Netmon, "/kit/auth", Scheme::Http), 3},
        {"407", service().url(Host::Netmon, "/kit/proxy", Scheme::Http), 3},
        {"endless redirects", loop, 7},
        {"no URL", "", 6},
        // The service's own authority is trusted only through the extra file.
        {"an untrusted certificate", "untrusted", 1},
        {"a refused port", refused, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failed = 0;
        std::shared_ptr<QVHTTPRequest> request;
        if (c.url == "untrusted") {
            platform::setExtraCAFile("");
            request = make("/kit/auth", Scheme::Https);
        } else {
            request = QVHTTPRequest::requestWithURL(c.url.empty() ? nullptr : NSURL::URLWithString(c.url));
        }
        if (c.url == refused) service().stop();
        run(request);
        EXPECT_EQ(failed, 1);
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->domain(), "QVHTTPRequestErrorDomain");
        EXPECT_EQ(request->error()->code(), c.code);
    }
}

TEST_F(QVHTTPRequestTest, ACancelFailsTheRequestOnceWithTheCancelledCode) {
    service().setReply(Host::Netmon, "GET", "/kit/slow", Reply::text("late").withDelay(std::chrono::seconds(5)));
    auto request = make("/kit/slow");
    request->setCompletionBlock([this](const auto&) { ++finished; });
    request->setFailedBlock([this](const auto&) { ++failed; });
    request->startAsynchronous();
    msgSend(request, QV_SEL("cancel"));
    msgSend(request, QV_SEL("cancel"));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished, 0);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), 4);
}

}  // namespace
}  // namespace qvhttprequesttest
