// The URL-session hooks on real loopback requests: creation with completion handlers,
// the resume wrapper's send point and marker, the trace header, and the gates.
#include <gtest/gtest.h>

#include <atomic>

#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// Answers "qvmem.invalid" from memory with a reply that is not HTTP.
class SessionHookMemoryProtocol : public NSURLProtocol {
    QV_OBJECT(SessionHookMemoryProtocol)
protected:
    static bool canInit(Class, const std::shared_ptr<NSURLRequest>& request) {
        return request->URL() && request->URL()->host() == "qvmem.invalid";
    }
    void startLoadingImpl() {
        auto reply = NSURLResponse::initWithURL(request()->URL(), "text/plain", 4);
        client()->didReceiveResponse(this, reply, NSURLCacheStorageNotAllowed);
        client()->didLoadData(this, "mem!");
        client()->didFinishLoading(this);
    }
    void stopLoadingImpl() {}
};
QV_REGISTER_CLASS(SessionHookMemoryProtocol, NSURLProtocol, QV_CLASS_METHOD("canInitWithRequest:", canInit),
                  QV_METHOD("startLoading", startLoadingImpl), QV_METHOD("stopLoading", stopLoadingImpl))

// Takes every request the agent has not marked as recorded and fails it, as a URL
// protocol that re-issues unrecorded requests would take them away from the session.
class SessionHookUnmarkedProtocol : public NSURLProtocol {
    QV_OBJECT(SessionHookUnmarkedProtocol)
public:
    static inline std::atomic<int> taken{0};

protected:
    static bool canInit(Class, const std::shared_ptr<NSURLRequest>& request) {
        return RVSIsUntrackedRequest(request);
    }
    void startLoadingImpl() {
        ++taken;
        NSError error = platform::urlError(NSURLErrorCannotConnectToHost, request()->URL()->absoluteString());
        client()->didFailWithError(this, error);
    }
    void stopLoadingImpl() {}
};
QV_REGISTER_CLASS(SessionHookUnmarkedProtocol, NSURLProtocol, QV_CLASS_METHOD("canInitWithRequest:", canInit),
                  QV_METHOD("startLoading", startLoadingImpl), QV_METHOD("stopLoading", stopLoadingImpl))

namespace sessionhookstest {
namespace {

class URLSessionHooksTest : public SessionHookTest {};

TEST_F(URLSessionHooksTest, ACompletionHandlerTaskGivesOneRowOverHttpAndHttps) {
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(scheme == Scheme::Http ? "http" : "https");
        service().setReply(Host::Netmon, "GET", "/hooks/a", Reply::text("hello"));
        auto req = request("/hooks/a?user=ann&token=s3cret", scheme);
        const auto out = fetch(req);
        ASSERT_FALSE(out.error);
        EXPECT_EQ(out.data, "hello");

        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u) << actions.dump();
        const auto& row = actions[0];
        const std::string recorded = row[kURL];
        EXPECT_EQ(recorded.find("s3cret"), std::string::npos) << recorded;
        EXPECT_NE(recorded.find("/hooks/a"), std::string::npos) << recorded;
        EXPECT_EQ(row[kLibrary], 1);
        EXPECT_EQ(row[kMethod], 0);
        EXPECT_EQ(row[kStatus], 200);
        EXPECT_EQ(row[kError], 0);
        EXPECT_EQ(row[kSent], 0);
        EXPECT_EQ(row[kReceived], 5);
        EXPECT_GE(row[kEnd].get<int>(), 0);
        EXPECT_GE(row[kFirst].get<int>(), 0);
        EXPECT_LE(row[kFirst].get<int>(), row[kEnd].get<int>());
        // The app's own request was marked neither by the resume wrapper nor left unheadered.
        EXPECT_TRUE(RVSIsUntrackedRequest(req));
        EXPECT_TRUE(req->valueForHTTPHeaderField("X-Quvarel-Id"));
    }
}

TEST_F(URLSessionHooksTest, OneResumeStartsTheTransactionOnceThoughResumeRunsAtTwoClassLevels) {
    std::atomic<int> starts{0};
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        "rvs_on_httpActionStart", nullptr, nullptr, [&](const auto&) { ++starts; });
    const ObserverRemovedAtEnd removed{token};
    service().setReply(Host::Netmon, "GET", "/hooks/once", Reply::text("ok"));
    service().setReply(Host::Netmon, "POST", "/hooks/once", Reply::text("ok"));
    fetch(request("/hooks/once"));
    auto upload = request("/hooks/once");
    upload->setHTTPMethod("POST");
    HandlerOutcome up;
    NSURLSession::sharedSession()->uploadTaskWithRequestFromData(upload, "body", up.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return up.called; }));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(URLSessionHooksTest, TheTraceHeaderGoesOnAMutableRequestAndOnACopyOfAnImmutableOne) {
    service().setReply(Host::Netmon, "GET", "/hooks/h", Reply::text("ok"));
    auto mutableRequest = request("/hooks/h");
    fetch(mutableRequest);
    const auto header = mutableRequest->valueForHTTPHeaderField("X-Quvarel-Id");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->rfind("QV-7;c=2;r=", 0), 0u) << *header;

    auto immutable = NSURLRequest::requestWithURL(NSURL::URLWithString(url("/hooks/h")));
    fetch(immutable);
    EXPECT_FALSE(immutable->valueForHTTPHeaderField("X-Quvarel-Id"));

    const auto seen = service().requestsTo(Host::Netmon, "/hooks/h");
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) EXPECT_EQ(r.header("X-Quvarel-Id").rfind("QV-7;c=2;r=", 0), 0u);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(URLSessionHooksTest, AReplysTraceDataIsRecordedOnlyForARequestCarryingTheHeaderItAnswers) {
    // The header switched off: what the app put on its request goes out as it is.
    auto block = configBlock();
    block["cfg"]["features"] = 0x1F;
    loadConfig(block);
    Reply answering = Reply::text("ok");
    answering.headers.push_back({"X-Quvarel-Tx-Data", "tx;r=4242;t=3"});
    service().setReply(Host::Netmon, "GET", "/hooks/tx", answering);
    const struct {
        const char* name;
        const char* header;  // the app's own, any case; nullptr for none
        const char* recorded;
    } cases[] = {
        {"the app's header", "X-Quvarel-Id", "tx;r=4242;t=3"},
        {"spelt in lower case", "x-quvarel-id", "tx;r=4242;t=3"},
        {"no header", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = request("/hooks/tx");
        if (c.header) req->setValue("QV-7;c=2;r=4242", c.header);
        ASSERT_FALSE(fetch(req).error);
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u) << actions.dump();
        EXPECT_EQ(actions[0][kAppData], c.recorded);
    }
}

TEST_F(URLSessionHooksTest, ATaskCancelledBeforeItResumesLeavesNoRow) {
    service().setReply(Host::Netmon, "GET", "/hooks/c", Reply::text("ok"));
    HandlerOutcome cancelled;
    auto task = NSURLSession::sharedSession()->dataTaskWithRequest(request("/hooks/c"), cancelled.handler());
    task->cancel();
    ASSERT_TRUE(pumpUntil([&] { return cancelled.called; }));
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code(), NSURLErrorCancelled);
    // A request that ends after it shows that the cancelled one added nothing.
    fetch(request("/hooks/c?after=1"));
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("after=1"), std::string::npos);
}

TEST_F(URLSessionHooksTest, ANonHttpReplyIsNotRecordedAndItsTraceItemCloses) {
    ASSERT_TRUE(NSURLProtocol::registerClass(SessionHookMemoryProtocol::staticClass()));
    startTracingForTest();
    // The handler runs on a queue of its own: its trace item lands in the other-work list.
    auto queue = std::make_shared<NSOperationQueue>();
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                          nullptr, queue);
    const auto out = fetch(NSURLRequest::requestWithURL(NSURL::URLWithString("http://qvmem.invalid/x")), session);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.data, "mem!");

    const auto items = otherWorkItems("Network/NSURLSession#dataTaskWithRequest:completionHandler:");
    ASSERT_EQ(items.size(), 1u);
    const auto& item = items[0];
    // Closed on the handler's queue once the handler has returned, which the fetch does not wait for.
    EXPECT_TRUE(pumpUntil([&] { return item->isClosed.load(); }));
    EXPECT_EQ(item->category, RVSTraceCategory_Network);
    EXPECT_EQ(item->otherData().at("host"), platform::PlistValue("qvmem.invalid"));
    fetch(request("/hooks/after"));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(URLSessionHooksTest, PrivateAndAlreadyMarkedRequestsFollowTheGatesOfTheirMethod) {
    service().setReply(Host::Netmon, "GET", "/hooks/g", Reply::text("ok"));
    service().setReply(Host::Netmon, "POST", "/hooks/g", Reply::text("ok"));
    auto privateRequest = request("/hooks/g?private=1");
    RVSMarkPrivateRequest(privateRequest);
    fetch(privateRequest);

    auto marked = request("/hooks/g?marked=1");
    NSURLProtocol::setProperty(platform::Value(std::string("1")), "RVSAgentSet", marked);
    fetch(marked);
    EXPECT_FALSE(marked->valueForHTTPHeaderField("X-Quvarel-Id"));

    // Uploads from data do not test the marker.
    auto markedUpload = request("/hooks/g?upload=1");
    markedUpload->setHTTPMethod("POST");
    NSURLProtocol::setProperty(platform::Value(std::string("1")), "RVSAgentSet", markedUpload);
    HandlerOutcome up;
    NSURLSession::sharedSession()->uploadTaskWithRequestFromData(markedUpload, "abc", up.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return up.called; }));

    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("upload=1"), std::string::npos);
    EXPECT_EQ(actions[0][kMethod], 1);
}

TEST_F(URLSessionHooksTest, AnUploadFromDataCountsOnlyTheRequestsOwnBody) {
    service().setReply(Host::Netmon, "POST", "/hooks/u", Reply::text("stored"));
    for (const std::string body : {"", "0123456789"}) {
        SCOPED_TRACE(body);
        auto req = request("/hooks/u");
        req->setHTTPMethod("POST");
        if (!body.empty()) req->setHTTPBody(body);
        HandlerOutcome out;
        NSURLSession::sharedSession()->uploadTaskWithRequestFromData(req, "separate", out.handler())->resume();
        ASSERT_TRUE(pumpUntil([&] { return out.called; }));
        ASSERT_FALSE(out.error);
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0][kSent], static_cast<int>(body.size()));
        EXPECT_EQ(actions[0][kStatus], 200);
    }
}

TEST_F(URLSessionHooksTest, ARefusedPortReachesTheErrorRowsAs902) {
    // A port the service had and gave back: nothing listens there any more.
    const std::string refused = "http://" + service().hostPort(Scheme::Http) + "/x";
    service().stop();
    const auto out = fetch(NSURLRequest::requestWithURL(NSURL::URLWithString(refused)));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), NSURLErrorCannotConnectToHost);
    const auto errs = errorRows(1);
    ASSERT_EQ(errs.size(), 1u) << errs.dump();
    EXPECT_EQ(errs[0][4], 902);
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0][kError], 902);
    EXPECT_EQ(actions[0][kStatus], 0);
}

TEST_F(URLSessionHooksTest, TheAppsHandlerSeesItsRowAndCannotChangeWhatIsRecordedOfIt) {
    // The row is stored after the app's handler; a reader inside the handler must still
    // find it, and the handler's change to the task's request must not reach the error row.
    service().setReply(Host::Netmon, "GET", "/hooks/gone", Reply::text("gone", "text/plain", 404));
    NSURLSessionDataTask* task = nullptr;
    size_t countInHandler = 0;
    DeliveredFlag called;
    auto made = NSURLSession::sharedSession()->dataTaskWithRequest(
        request("/hooks/gone"), [&](const std::string&, const auto&, const auto&) {
            if (auto current = std::dynamic_pointer_cast<NSMutableURLRequest>(task->currentRequest()))
                current->setURL(NSURL::URLWithString(url("/hooks/elsewhere")));
            countInHandler = list->count();
            called = true;
        });
    task = made.get();
    made->resume();
    ASSERT_TRUE(pumpUntil([&] { return called; }));
    EXPECT_EQ(countInHandler, 1u);
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kStatus], 404);
    const auto errs = errorRows(1);
    ASSERT_EQ(errs.size(), 1u) << errs.dump();
    EXPECT_NE(errs.dump().find("/hooks/gone"), std::string::npos) << errs.dump();
    EXPECT_EQ(errs.dump().find("elsewhere"), std::string::npos) << errs.dump();
}

TEST_F(URLSessionHooksTest, AnUploadWithABodyCarriesTheResumeMarkToTheUrlProtocols) {
    QVMO_RUN_ALONE_IN_PROCESS();
    ASSERT_TRUE(NSURLProtocol::registerClass(SessionHookUnmarkedProtocol::staticClass()));
    service().setReply(Host::Netmon, "POST", "/hooks/m", Reply::text("ok"));
    auto req = request("/hooks/m");
    req->setHTTPMethod("POST");
    HandlerOutcome out;
    NSURLSession::sharedSession()->uploadTaskWithRequestFromData(req, "payload", out.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    EXPECT_FALSE(out.error) << out.error->localizedDescription();
    EXPECT_EQ(SessionHookUnmarkedProtocol::taken, 0);
    const auto seen = service().requestsTo(Host::Netmon, "/hooks/m");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "payload");
}

TEST_F(URLSessionHooksTest, AnAgentSwitchedOffPassesStraightThrough) {
    QVMO_RUN_ALONE_IN_PROCESS();
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    service().setReply(Host::Netmon, "GET", "/hooks/off", Reply::text("ok"));
    auto req = request("/hooks/off");
    const auto out = fetch(req);
    EXPECT_FALSE(out.error);
    EXPECT_FALSE(req->valueForHTTPHeaderField("X-Quvarel-Id"));
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    EXPECT_EQ(rows().size(), 0u);
}

TEST_F(URLSessionHooksTest, ASecondInstallationExchangesNothingAndUrlVariantsAreRecorded) {
    RVSInstallURLSessionHooks();
    service().setReply(Host::Netmon, "GET", "/hooks/twice", Reply::text("ok"));
    HandlerOutcome out;
    NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString(url("/hooks/twice")), out.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_FALSE(out.error);
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kStatus], 200);
    EXPECT_EQ(service().requestsTo(Host::Netmon, "/hooks/twice").size(), 1u);
}

TEST_F(URLSessionHooksTest, ACreationReachesWhatAnswersThePlatformsBodyNowThoughItWasReachedBefore) {
    service().setReply(Host::Netmon, "GET", "/hooks/own", Reply::text("ok"));
    ASSERT_FALSE(fetch(request("/hooks/own")).error);  // the body is looked up once here
    const SEL own = sel_registerName("rvs_dataTaskWithRequest:completionHandler:");
    Method method = class_getInstanceMethod(NSURLSession::staticClass(), own);
    ASSERT_TRUE(method);
    const IMP kept = method_getImplementation(method);
    std::atomic<int> calls{0};
    method_setImplementation(method, imp_implementationWithBlock(
        [&calls, kept, own](NSURLSession* self, const std::shared_ptr<NSURLRequest>& r,
                            const NSURLSessionDataTaskCompletionHandler& h) {
            ++calls;
            return callImp<std::shared_ptr<NSURLSessionDataTask>>(kept, self, own, r, h);
        }));
    const auto changed = fetch(request("/hooks/own"));
    method_setImplementation(method, kept);
    ASSERT_FALSE(changed.error);
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(fetch(request("/hooks/own")).error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(newRows().size(), 3u);
}

TEST_F(URLSessionHooksTest, HooksExchangedOutLeaveRequestsAloneAndExchangedBackRecordThemAgain) {
    QVMO_RUN_ALONE_IN_PROCESS();
    service().setReply(Host::Netmon, "GET", "/hooks/swap", Reply::text("ok"));
    struct BackIn {
        bool out = false;
        ~BackIn() {
            if (out) RVSExchangeURLSessionHooks();
        }
    } backIn;
    RVSExchangeURLSessionHooks();
    backIn.out = true;
    auto plain = request("/hooks/swap?n=1");
    ASSERT_FALSE(fetch(plain).error);
    RVSExchangeURLSessionHooks();
    backIn.out = false;
    auto hooked = request("/hooks/swap?n=2");
    ASSERT_FALSE(fetch(hooked).error);
    EXPECT_FALSE(plain->valueForHTTPHeaderField("X-Quvarel-Id"));
    EXPECT_TRUE(hooked->valueForHTTPHeaderField("X-Quvarel-Id"));
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("n=2"), std::string::npos);
    EXPECT_EQ(actions[0][kStatus], 200);
}

}  // namespace
}  // namespace sessionhookstest
