// Requests through the older connection interface, over loopback to the fake service:
// the two class-level sends, delegate-driven connections through their generated
// delegates, cancels, redirects, the app's exceptions, and the installation's gates.
#include <gtest/gtest.h>

#include <atomic>

#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSForwardMessage.h"
#include "RVSAppAgent/net/_priv_RVSVexaAllMethodsDlgt_urlCon.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/runtime/NSException.h"
#include "platform/runtime/NSInvocation.h"
#include "platform/ui/UIScreen.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// An app delegate of a connection that keeps what it heard; it can throw from two callbacks.
class ConnHookDelegate : public NSObject {
    QV_OBJECT(ConnHookDelegate)
public:
    // Polled by the test while callbacks may run on a delegate queue. It is set after the
    // counters, body and error, so a test that has seen it true can read those.
    std::atomic<bool> done{false};
    std::atomic<int> redirects{0}, replies{0}, finishes{0}, failures{0}, downloads{0};
    std::string body;  // the delivering thread only
    std::optional<NSError> error;
    // Set before the connection starts, as the delivering thread reads them without a lock.
    bool throwFromData = false, throwFromFinish = false;

protected:
    std::shared_ptr<NSURLRequest> willSend(NSURLConnection*, const std::shared_ptr<NSURLRequest>& request,
                                           const std::shared_ptr<NSURLResponse>& redirect) {
        // The platform also asks this before the first request, with no redirect response;
        // counting only calls that carry one keeps that first call out. Returning the request as
        // it came lets the load go on.
        if (redirect) ++redirects;
        return request;
    }
    void reply(NSURLConnection*, const std::shared_ptr<NSURLResponse>&) { ++replies; }
    void data(NSURLConnection*, const std::string& d) {
        // Kept before the throw, so a test can still see that the data arrived.
        body += d;
        if (throwFromData) NSException::raise(NSGenericException, "data refused");
    }
    void finished(NSURLConnection*) {
        ++finishes;
        // Raised before the throw: otherwise a test with throwFromFinish would leave its wait with
        // no sign that the callback had run.
        done = true;
        if (throwFromFinish) NSException::raise(NSGenericException, "finish refused");
    }
    void failed(NSURLConnection*, const NSError* e) {
        // The error comes as a pointer that may be null, so its value is copied, and done is set
        // last.
        if (e) error = *e;
        ++failures;
        done = true;
    }
    void downloaded(NSURLConnection*, const std::shared_ptr<NSURL>&) { ++downloads; }
};
// This list decides what the delegate answers to respondsToSelector, and with it which optional
// callbacks the generated class offers on its behalf.
QV_REGISTER_CLASS(ConnHookDelegate, NSObject,
    QV_METHOD("connection:willSendRequest:redirectResponse:", willSend),
    QV_METHOD("connection:didReceiveResponse:", reply),
    QV_METHOD("connection:didReceiveData:", data),
    QV_METHOD("connectionDidFinishLoading:", finished),
    QV_METHOD("connection:didFailWithError:", failed),
    QV_METHOD("connectionDidFinishDownloading:destinationURL:", downloaded))

// A delegate that answers none of the optional callbacks but the end.
class ConnHookEndOnlyDelegate : public NSObject {
    QV_OBJECT(ConnHookEndOnlyDelegate)
public:
    std::atomic<bool> done{false};

protected:
    void finished(NSURLConnection*) { done = true; }
};
// With a single callback registered, the agent's recorders for the others have no app method to
// pass on to.
QV_REGISTER_CLASS(ConnHookEndOnlyDelegate, NSObject, QV_METHOD("connectionDidFinishLoading:", finished))

// A URL protocol as the delegate of its inner connection, as the older protocol makes one.
class ConnHookInnerProtocol : public NSURLProtocol {
    QV_OBJECT(ConnHookInnerProtocol)
public:
    std::atomic<bool> done{false};
    std::string body;

protected:
    void data(NSURLConnection*, const std::string& d) { body += d; }
    void finished(NSURLConnection*) { done = true; }
};
// Registered under NSURLProtocol, and that parent is what sets it apart from ConnHookDelegate: its
// callbacks are recorded but give no trace items.
QV_REGISTER_CLASS(ConnHookInnerProtocol, NSURLProtocol, QV_METHOD("connection:didReceiveData:", data),
                  QV_METHOD("connectionDidFinishLoading:", finished))

// Another vendor's code-injection class as the host names it: it forwards of its own.
class ConnHookInjector : public NSObject {
    QV_OBJECT(ConnHookInjector)
};
// It registers no methods at all, so any message that its parent does not know ends up in the
// forwarding that the forwarder test installs.
QV_REGISTER_CLASS(ConnHookInjector, NSObject)

namespace connhookstest {
namespace {

// Trace names read category/Class#selector. The handler of this send is a block without a class,
// so its item carries the platform's class, while delegate callbacks carry the app's.
constexpr const char* kAsyncKey = "Network/NSURLConnection#sendAsynchronousRequest:queue:completionHandler:";

class URLConnectionHooksTest : public SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        // Runs before every test, so in a process with several tests the hooks are installed again
        // and again. That works because a repeated installation changes nothing, which a test
        // below checks.
        RVSInstallURLConnectionHooks();
    }
    // Filled in by the completion handler, with called set last, so the other fields are complete
    // once the wait sees it.
    struct SendOutcome {
        std::shared_ptr<NSURLResponse> response;
        std::string data;
        std::optional<NSError> error;
        DeliveredFlag called;
    };
    // Each call gets a fresh queue unless the test passes one. The handler writes into a local by
    // reference, which is why the method waits for it before returning.
    SendOutcome sendAsync(const std::shared_ptr<NSURLRequest>& req,
                          const std::shared_ptr<NSOperationQueue>& queue = std::make_shared<NSOperationQueue>()) {
        SendOutcome out;
        NSURLConnection::sendAsynchronousRequest(
            req, queue, [&out](const std::shared_ptr<NSURLResponse>& r, const std::string& d, const std::optional<NSError>& e) {
                out.response = r;
                out.data = d;
                out.error = e;
                out.called = true;
            });
        EXPECT_TRUE(pumpUntil([&] { return out.called; }));
        return out;
    }
    // A started connection delivering to the main run loop in `mode`, run to its end.
    std::shared_ptr<NSURLConnection> runConnection(const std::shared_ptr<NSURLRequest>& req,
                                                   const std::shared_ptr<ConnHookDelegate>& delegate,
                                                   const NSRunLoopMode& mode = NSDefaultRunLoopMode) {
        // The last argument keeps the connection from starting at once, because it must be
        // scheduled in its mode first.
        auto connection = NSURLConnection::initWithRequest(req, delegate, false);
        connection->scheduleInRunLoop(NSRunLoop::mainRunLoop(), mode);
        connection->start();
        // The loop has to run in the mode the connection was scheduled in: callbacks scheduled for
        // the tracking mode are not delivered while the loop runs in the default one.
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return delegate->done.load(); }, 10, mode));
        return connection;
    }
    // Asks the request object itself. The agent may mark what it sends, but the tests expect the
    // app's own object to come back without the mark.
    static bool marked(const std::shared_ptr<NSURLRequest>& req) {
        return !NSURLProtocol::propertyForKey("RVSAgentSet", req).isNil();
    }
};

// One send for each scheme, each giving one row and one trace item. The rows are read inside the
// loop and the items after it, as an item closes on the handler's queue and may still be open when
// the row is there.
TEST_F(URLConnectionHooksTest, TheAsynchronousSendListsARowAndTracesTheAppsHandlerOverHttpAndHttps) {
    service().setReply(Host::Netmon, "GET", "/conn/a", Reply::text("async body"));
    startTracingForTest();
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(scheme == Scheme::Http ? "http" : "https");
        auto req = request("/conn/a", scheme);
        const auto out = sendAsync(req);
        ASSERT_FALSE(out.error) << out.error->localizedDescription();
        EXPECT_EQ(out.data, "async body");
        // newRows() gives what was added since the last read, so the second pass expects one row
        // again, not two.
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u) << actions.dump();
        EXPECT_EQ(actions[0][kURL], url("/conn/a", scheme));
        EXPECT_EQ(actions[0][kStatus], 200);
        // The bytes of the body: "async body" is 10 long.
        EXPECT_EQ(actions[0][kReceived], 10);
        // The app's request carries the trace header but no marker.
        EXPECT_TRUE(req->valueForHTTPHeaderField("X-Quvarel-Id"));
        EXPECT_FALSE(marked(req));
        const auto seen = service().requestsTo(Host::Netmon, "/conn/a");
        ASSERT_FALSE(seen.empty());
    }
    // Each record closes once the app's handler has returned, on the handler's queue.
    EXPECT_TRUE(pumpUntil([&] {
        const auto items = otherWorkItems(kAsyncKey);
        return items.size() == 2 && items[0]->isClosed && items[1]->isClosed;
    }));
    // Read once more after the wait, so that a wait that ran out fails here on the actual items.
    const auto items = otherWorkItems(kAsyncKey);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        EXPECT_TRUE(item->isClosed);
        EXPECT_EQ(item->category, RVSTraceCategory_Network);
        EXPECT_EQ(item->otherData().at("httpStatus"), platform::PlistValue(int64_t{200}));
        EXPECT_EQ(item->otherData().at("bytesReceived"), platform::PlistValue(int64_t{10}));
    }
}

// Three sends cover a success, a reply with an error status and a connection that is refused. Each
// gives a row, in the order sent, but only the last two give an error row.
TEST_F(URLConnectionHooksTest, TheSynchronousSendRecordsRepliesAndFailuresWithOrWithoutOutPointers) {
    service().setReply(Host::Netmon, "GET", "/conn/s", Reply::text("sync body"));
    service().setReply(Host::Netmon, "GET", "/conn/gone", Reply::text("gone", "text/plain", 404));
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    auto data = NSURLConnection::sendSynchronousRequest(request("/conn/s", Scheme::Https), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "sync body");
    EXPECT_FALSE(error);
    ASSERT_TRUE(std::dynamic_pointer_cast<NSHTTPURLResponse>(response));

    // The app may pass no out pointers, and the record must not depend on them. A 404 still
    // returns data: the exchange worked, and the status alone makes it an error.
    EXPECT_TRUE(NSURLConnection::sendSynchronousRequest(request("/conn/gone"), nullptr, nullptr));
    const std::string refused = "http://" + service().hostPort(Scheme::Http) + "/conn/refused";
    // Stopped after its host and port were read, so the address is a real one where nobody listens
    // any more.
    service().stop();
    EXPECT_FALSE(NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(refused)),
                                                         nullptr, nullptr));

    const auto actions = rows();
    ASSERT_EQ(actions.size(), 3u) << actions.dump();
    EXPECT_EQ(actions[0][kStatus], 200);
    // "sync body" is 9 bytes.
    EXPECT_EQ(actions[0][kReceived], 9);
    EXPECT_EQ(actions[1][kStatus], 404);
    EXPECT_EQ(actions[2][kError], 902);
    const auto errs = errorRows(2);
    ASSERT_EQ(errs.size(), 2u) << errs.dump();
    // Both failures are listed by address, and the successful request must not be among them.
    EXPECT_EQ(errs.dump().find("/conn/s"), std::string::npos);
    EXPECT_NE(errs.dump().find("/conn/gone"), std::string::npos);
    EXPECT_NE(errs.dump().find("/conn/refused"), std::string::npos);
}

// While the user scrolls, the main loop runs in the tracking mode, so a connection scheduled there
// must be recorded like one in the default mode. Counting replies and finishes shows that the
// generated delegate passes each callback on once.
TEST_F(URLConnectionHooksTest, DelegateConnectionsInTheDefaultAndTrackingModesListOneRowEach) {
    service().setReply(Host::Netmon, "GET", "/conn/d", Reply::text("delegate body"));
    for (const NSRunLoopMode* mode : {&NSDefaultRunLoopMode, &UITrackingRunLoopMode}) {
        SCOPED_TRACE(*mode);
        auto delegate = std::make_shared<ConnHookDelegate>();
        auto req = request("/conn/d", Scheme::Https);
        auto connection = runConnection(req, delegate, *mode);
        EXPECT_EQ(delegate->body, "delegate body");
        EXPECT_EQ(delegate->replies, 1);
        EXPECT_EQ(delegate->finishes, 1);
        EXPECT_FALSE(marked(req));
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u) << actions.dump();
        EXPECT_EQ(actions[0][kURL], url("/conn/d", Scheme::Https));
        EXPECT_EQ(actions[0][kStatus], 200);
        // "delegate body" is 13 bytes.
        EXPECT_EQ(actions[0][kReceived], 13);
    }
}

// With a delegate queue the callbacks come off the main thread, and each gives an item named after
// ConnHookDelegate, not after the generated class that really received it. The whole exchange
// still makes a single row.
TEST_F(URLConnectionHooksTest, CallbacksOnADelegateQueueAreTracedUnderTheAppsDelegateClass) {
    service().setReply(Host::Netmon, "GET", "/conn/q", Reply::text("queued"));
    service().setReply(Host::Netmon, "GET", "/conn/fail", Reply::text("late").withDelay(std::chrono::seconds(30)));
    startTracingForTest();
    auto delegate = std::make_shared<ConnHookDelegate>();
    auto connection = NSURLConnection::initWithRequest(request("/conn/q"), delegate, false);
    connection->setDelegateQueue(std::make_shared<NSOperationQueue>());
    connection->start();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    // There is no redirect in this test: the item comes from the call the platform makes before
    // the first request.
    const auto redirect = otherWorkItems("Network/ConnHookDelegate#connection:willSendRequest:redirectResponse:");
    ASSERT_EQ(redirect.size(), 1u);
    // The number that ties the items of one connection together. The data item below must carry
    // the same one, or a reader could not tell which callbacks belong to the same request.
    const auto nid = redirect[0]->otherData().at("nid");
    ASSERT_TRUE(nid.integerValue());
    const auto data = otherWorkItems("Network/ConnHookDelegate#connection:didReceiveData:");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]->otherData().at("bytesReceived"), platform::PlistValue(int64_t{6}));
    EXPECT_EQ(data[0]->otherData().at("nid"), nid);
    EXPECT_EQ(data[0]->otherData().at("url"), platform::PlistValue(url("/conn/q")));
    const auto reply = otherWorkItems("Network/ConnHookDelegate#connection:didReceiveResponse:");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0]->otherData().at("httpStatus"), platform::PlistValue(int64_t{200}));
    EXPECT_EQ(otherWorkItems("Network/ConnHookDelegate#connectionDidFinishLoading:").size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
}

// The failure shows in two codes. The app's delegate and the trace item carry the platform's
// NSURLError code, while the row and the error row carry the agent's 902.
TEST_F(URLConnectionHooksTest, AFailedDelegateConnectionListsItsErrorAndTracesTheFailureCallback) {
    startTracingForTest();
    const std::string refused = "http://" + service().hostPort(Scheme::Http) + "/conn/refused";
    service().stop();
    auto delegate = std::make_shared<ConnHookDelegate>();
    auto connection =
        NSURLConnection::initWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(refused)), delegate, false);
    connection->setDelegateQueue(std::make_shared<NSOperationQueue>());
    connection->start();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code(), NSURLErrorCannotConnectToHost);
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kError], 902);
    const auto errs = errorRows(1);
    ASSERT_EQ(errs.size(), 1u) << errs.dump();
    // In an error row, field 0 is the address and field 4 the code.
    EXPECT_EQ(errs[0][0], refused);
    EXPECT_EQ(errs[0][4], 902);
    const auto failed = otherWorkItems("Network/ConnHookDelegate#connection:didFailWithError:");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0]->isClosed);
    EXPECT_EQ(failed[0]->otherData().at("errorCode"), platform::PlistValue(int64_t{NSURLErrorCannotConnectToHost}));
}

// The delegate here is itself a URL protocol, so the connection is one made inside the loading of
// another request. It still gives a row with its status and 5 bytes, but no trace item for any
// callback checked and no node on the connection.
TEST_F(URLConnectionHooksTest, AnInnerConnectionOfAURLProtocolIsRecordedButNotTraced) {
    service().setReply(Host::Netmon, "GET", "/conn/inner", Reply::text("inner"));
    startTracingForTest();
    auto protocol = std::make_shared<ConnHookInnerProtocol>();
    auto connection = NSURLConnection::initWithRequest(request("/conn/inner"), protocol, false);
    connection->setDelegateQueue(std::make_shared<NSOperationQueue>());
    connection->start();
    ASSERT_TRUE(pumpUntil([&] { return protocol->done.load(); }));
    EXPECT_EQ(protocol->body, "inner");
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kStatus], 200);
    EXPECT_EQ(actions[0][kReceived], 5);
    EXPECT_TRUE(otherWorkItems("Network/ConnHookInnerProtocol#connection:didReceiveData:").empty());
    EXPECT_TRUE(otherWorkItems("Network/ConnHookInnerProtocol#connection:willSendRequest:redirectResponse:").empty());
    EXPECT_FALSE(RVSAttachedTraceNode(connection.get()));
}

// The short initialiser goes through the long one, and both could wrap the delegate. Wrapping
// twice would deliver the finish or list the request twice, hence the count of one for each.
TEST_F(URLConnectionHooksTest, TheShortInitialiserWrapsTheDelegateOnceAndDelegatesOfAClassShareTheirClass) {
    service().setReply(Host::Netmon, "GET", "/conn/i", Reply::text("once"));
    auto first = std::make_shared<ConnHookDelegate>();
    auto second = std::make_shared<ConnHookDelegate>();
    // The platform's short initialiser enters the long one by a message and starts at once.
    auto connection = NSURLConnection::initWithRequest(request("/conn/i"), first);
    ASSERT_TRUE(pumpUntil([&] { return first->done.load(); }));
    EXPECT_EQ(first->finishes, 1);
    EXPECT_EQ(newRows().size(), 1u);

    // The class is made for the app's delegate class, not for the object: two delegates of one
    // class must get the same one, or a name already registered would be asked for again.
    Class a = RVSConnectionDelegateClass(first), b = RVSConnectionDelegateClass(second);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(class_getName(a), "RVSDelegate_ConnHookDelegate");
    // A delegate without the optional callbacks still gets the six recorders; the
    // redirect callback then returns the request unchanged.
    Class plain = RVSConnectionDelegateClass(std::make_shared<ConnHookEndOnlyDelegate>());
    ASSERT_TRUE(plain);
    // Asked of the class alone, since this delegate registers none of these callbacks except the
    // finish: the recorders must be there for the agent's own use.
    for (const char* always : kRVSConnectionAlwaysWrapped) EXPECT_TRUE(class_respondsToSelector(plain, sel_registerName(always)));
    auto endOnly = std::make_shared<ConnHookEndOnlyDelegate>();
    auto plainConnection = NSURLConnection::initWithRequest(request("/conn/i"), endOnly);
    ASSERT_TRUE(pumpUntil([&] { return endOnly->done.load(); }));
    EXPECT_EQ(newRows().size(), 1u);
    // With no delegate there is no class to build on, and callers get null.
    EXPECT_EQ(RVSConnectionDelegateClass(nullptr), nullptr);
}

// Covers three moments in turn: a cancel during the load, the same request object sent again, and
// a cancel after the end. newRows() separates them, so each part counts its own rows.
TEST_F(URLConnectionHooksTest, ACancelBeforeTheEndLists905AndTheSameRequestIsRecordedWhenSentAgain) {
    // The delay of 30 seconds keeps the reply from arriving before the cancel.
    service().setReply(Host::Netmon, "GET", "/conn/slow", Reply::text("late").withDelay(std::chrono::seconds(30)));
    service().setReply(Host::Netmon, "GET", "/conn/fast", Reply::text("fast"));
    auto req = request("/conn/slow");
    auto delegate = std::make_shared<ConnHookDelegate>();
    auto connection = NSURLConnection::initWithRequest(req, delegate);
    // Wait for the request to reach the service, so the cancel stops a running load.
    ASSERT_TRUE(pumpUntil([&] { return !service().requestsTo(Host::Netmon, "/conn/slow").empty(); }));
    connection->cancel();
    const auto actions = newRows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kError], 905);
    const auto errs = errorRows(1);
    ASSERT_EQ(errs.size(), 1u) << errs.dump();
    EXPECT_EQ(errs[0][4], 905);
    // The cancel must leave no mark on the app's request: a mark left there would make the next
    // send look already tracked, and its row would be missing below.
    EXPECT_FALSE(marked(req));

    // The very request object, sent again, is recorded again.
    req->setURL(NSURL::URLWithString(url("/conn/fast")));
    const auto out = sendAsync(req);
    ASSERT_FALSE(out.error);
    const auto again = newRows();
    ASSERT_EQ(again.size(), 1u) << again.dump();
    EXPECT_EQ(again[0][kStatus], 200);
    // A cancelled connection tells its delegate nothing: the agent writes its record without
    // making up a failure callback.
    EXPECT_EQ(delegate->finishes + delegate->failures, 0);

    // A cancel after the end finds nothing to record.
    auto finished = std::make_shared<ConnHookDelegate>();
    auto done = runConnection(request("/conn/fast"), finished);
    EXPECT_EQ(newRows().size(), 1u);
    // The row of this request was read just above, so anything the cancel added would be new. The
    // further send gives such a row time to appear, and the single new row must be that of
    // /conn/last.
    done->cancel();
    service().setReply(Host::Netmon, "GET", "/conn/last", Reply::text("last"));
    sendAsync(request("/conn/last"));
    const auto last = newRows();
    ASSERT_EQ(last.size(), 1u) << last.dump();
    EXPECT_NE(last[0][kURL].get<std::string>().find("/conn/last"), std::string::npos);
}

// A 301 or 302 ends the first record with its own address and status, and a second one covers the
// target. A 303 or 307 goes on in the same record, which then ends with the address and status of
// the target. The app sees one redirect either way.
TEST_F(URLConnectionHooksTest, A302GivesTwoRowsWhileA303OrA307GivesOne) {
    service().setReply(Host::Netmon, "GET", "/conn/target", Reply::text("arrived"));
    const struct {
        int status;
        size_t rows;
    } cases[] = {{302, 2}, {301, 2}, {303, 1}, {307, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A path for each status keeps the four replies apart at the service.
        const std::string path = "/conn/moved" + std::to_string(c.status);
        service().setReply(Host::Netmon, "GET", path, Reply::redirect(url("/conn/target"), c.status));
        auto delegate = std::make_shared<ConnHookDelegate>();
        runConnection(request(path), delegate);
        EXPECT_EQ(delegate->body, "arrived");
        EXPECT_EQ(delegate->redirects, 1);
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), c.rows) << actions.dump();
        if (c.rows == 2) {
            EXPECT_EQ(actions[0][kURL], url(path));
            EXPECT_EQ(actions[0][kStatus], c.status);
        }
        EXPECT_EQ(actions.back()[kURL], url("/conn/target"));
        EXPECT_EQ(actions.back()[kStatus], 200);
    }
}

// The two callbacks differ: an exception from the data callback stops on its way and the load goes
// on, while one from the finish reaches whoever runs the loop. The row must be complete in both
// cases.
TEST_F(URLConnectionHooksTest, TheAppsExceptionsLeaveTheFinishButNotTheDataCallback) {
    service().setReply(Host::Netmon, "GET", "/conn/x", Reply::text("thrown"));
    auto delegate = std::make_shared<ConnHookDelegate>();
    delegate->throwFromData = true;
    delegate->throwFromFinish = true;
    auto connection = NSURLConnection::initWithRequest(request("/conn/x"), delegate, false);
    // Delivered on the main run loop, so that the exception comes out of the pumping below, where
    // this thread can catch it.
    connection->scheduleInRunLoop(NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);
    connection->start();
    bool thrown = false;
    try {
        pumpUntil([&] { return delegate->done.load(); });
    } catch (const NSException& e) {
        thrown = true;
        EXPECT_EQ(e.reason(), "finish refused");
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(delegate->body, "thrown");
    // Listed before the app's delegate ran.
    const auto actions = rows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kStatus], 200);
    // "thrown" is 6 bytes, counted although the app's data callback threw.
    EXPECT_EQ(actions[0][kReceived], 6);
    // The exception did not leave the connection holding itself.
    const std::weak_ptr<NSURLConnection> held = connection;
    connection.reset();
    EXPECT_TRUE(held.expired());
}

// Builds by hand what the hooked initialiser sets up, an instance of the generated class tied to
// the app's delegate, so the finish can be sent directly without a load.
TEST_F(URLConnectionHooksTest, TheTraceItemOfAThrowingFinishIsEnded) {
    service().setReply(Host::Netmon, "GET", "/conn/xq", Reply::text("thrown"));
    startTracingForTest();
    auto delegate = std::make_shared<ConnHookDelegate>();
    delegate->throwFromFinish = true;
    auto wrapperClass = RVSConnectionDelegateClass(delegate);
    auto wrapper = class_createInstance(wrapperClass, 0);
    objc_setAssociatedObject(wrapper.get(), kRVSConnectionDelegateKey, platform::Value(delegate), OBJC_ASSOCIATION_RETAIN);
    // Not started; it serves only as the argument of the message.
    auto connection = NSURLConnection::initWithRequest(request("/conn/xq"), nullptr, false);
    // Off the main thread, as a delegate queue would call it.
    std::atomic<bool> thrown{false};
    std::thread([&] {
        // Caught inside the thread, because an exception that leaves a std::thread's function ends
        // the process.
        try {
            msgSend(wrapper, QV_SEL("connectionDidFinishLoading:"), connection);
        } catch (const NSException&) {
            thrown = true;
        }
    }).join();
    EXPECT_TRUE(thrown);
    const auto items = otherWorkItems("Network/ConnHookDelegate#connectionDidFinishLoading:");
    ASSERT_EQ(items.size(), 1u);
    // Ending the item must not depend on the app's method returning, or a throw would leave it
    // open.
    EXPECT_TRUE(items[0]->isClosed);
}

// Callbacks beyond the recorded ones are offered only where the app's class answers them. The
// platform may choose its behaviour by respondsToSelector, so a wrapper that claimed the download
// callback for every delegate would change how the app's connection works.
TEST_F(URLConnectionHooksTest, DownloadCallbacksTheAppAnswersReachItThroughTheGeneratedDelegate) {
    auto delegate = std::make_shared<ConnHookDelegate>();
    Class cls = RVSConnectionDelegateClass(delegate);
    ASSERT_TRUE(cls);
    auto wrapper = class_createInstance(cls, 0);
    // The link the generated methods follow to find the app's delegate; it retains the delegate,
    // so the wrapper can outlive the test's own pointer.
    objc_setAssociatedObject(wrapper.get(), kRVSConnectionDelegateKey, platform::Value(delegate), OBJC_ASSOCIATION_RETAIN);
    SEL sel = QV_SEL("connectionDidFinishDownloading:destinationURL:");
    ASSERT_TRUE(wrapper->respondsToSelector(sel));
    auto connection = NSURLConnection::initWithRequest(request("/conn/never"), nullptr, false);
    msgSend(wrapper, sel, connection, NSURL::URLWithString("file:///tmp/conn-download"));
    EXPECT_EQ(delegate->downloads, 1);
    // Not answered by a delegate that lacks it.
    auto plain = class_createInstance(RVSConnectionDelegateClass(std::make_shared<ConnHookEndOnlyDelegate>()), 0);
    EXPECT_FALSE(plain->respondsToSelector(sel));
}

TEST_F(URLConnectionHooksTest, ASecondInstallationExchangesNothing) {
    service().setReply(Host::Netmon, "GET", "/conn/twice", Reply::text("ok"));
    // SetUp has installed the hooks already. Exchanging two implementations a second time would
    // put the platform's back, and the three sends below, one for each way in, would list nothing.
    RVSInstallURLConnectionHooks();
    sendAsync(request("/conn/twice"));
    NSURLConnection::sendSynchronousRequest(request("/conn/twice"), nullptr, nullptr);
    auto delegate = std::make_shared<ConnHookDelegate>();
    runConnection(request("/conn/twice"), delegate);
    EXPECT_EQ(rows().size(), 3u);
}

// The hooks are in place by now, so each has to look at the switch when it is called. The test
// goes through both class sends, a delegate connection and a cancel, and expects no header, no
// attached record and no row.
TEST_F(URLConnectionHooksTest, AnAgentSwitchedOffPassesStraightThrough) {
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    service().setReply(Host::Netmon, "GET", "/conn/off", Reply::text("ok"));
    auto req = request("/conn/off");
    sendAsync(req);
    NSURLConnection::sendSynchronousRequest(req, nullptr, nullptr);
    auto delegate = std::make_shared<ConnHookDelegate>();
    auto connection = runConnection(req, delegate);
    connection->cancel();
    EXPECT_FALSE(req->valueForHTTPHeaderField("X-Quvarel-Id"));
    EXPECT_EQ(RVSAttachedTransaction(connection.get(), kRVSConnectionTransactionKey), nullptr);
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    EXPECT_EQ(rows().size(), 0u);
}

// The injector class has no method for the agent's renamed selector. The forwarder must catch that
// message and send it on to the platform's own synchronous send, with the out pointers and the
// returned data passed through.
TEST_F(URLConnectionHooksTest, TheForwarderRoutesTheSynchronousSendOfAnInjectionClassToThePlatform) {
    // Naming the injection class and installing the forwarder change the whole process, so other
    // tests must not run in it afterwards.
    QVMO_RUN_ALONE_IN_PROCESS();
    service().setReply(Host::Netmon, "GET", "/conn/fwd", Reply::text("forwarded"));
    RVSSetCodeInjectionClassName("ConnHookInjector");
    Class injection = RVSCodeInjectionClass();
    ASSERT_EQ(injection, ConnHookInjector::staticClass());
    msgSend(_priv_RVSForwardMessageClass(), QV_SEL("install:"), injection);
    auto object = std::make_shared<ConnHookInjector>();
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    // The return type has to be spelled out, as nothing else tells the send what the forwarded
    // call gives back.
    auto data = msgSend<std::optional<std::string>>(object, QV_SEL("rvs_sendSynchronousRequest:returningResponse:error:"),
                                                    request("/conn/fwd"), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "forwarded");
    EXPECT_FALSE(error);
    // The platform's send, not the agent's: nothing is recorded.
    EXPECT_EQ(rows().size(), 0u);
    // Any other message still goes the class's way.
    EXPECT_THROW(msgSend(object, QV_SEL("noSuchMessage")), NSException);
}

class URLConnectionHooksOnAnOlderSystemTest : public URLConnectionHooksTest {
protected:
    void SetUp() override {
        platform::ui::DeviceProfile profile;
        profile.systemVersion = "6.1";
        // Hooks go in once a process: the older system's only where the test runs alone.
        if (qvtest::aloneInProcess()) older.emplace(profile);
        URLConnectionHooksTest::SetUp();
    }
    // Empty in the shared process, and otherwise held as long as the fixture, so the older system
    // stays in force for the whole test.
    std::optional<platform::ui::ScopedDeviceProfile> older;
};

// rows() gives the whole list, so the counts build up: 0 after the asynchronous send, 1 after the
// synchronous one, 2 after the delegate connection.
TEST_F(URLConnectionHooksOnAnOlderSystemTest, OnlyTheAsynchronousSendIsLeftAlone) {
    QVMO_RUN_ALONE_IN_PROCESS();
    service().setReply(Host::Netmon, "GET", "/conn/old", Reply::text("old"));
    sendAsync(request("/conn/old"));
    EXPECT_EQ(rows().size(), 0u);
    NSURLConnection::sendSynchronousRequest(request("/conn/old"), nullptr, nullptr);
    EXPECT_EQ(rows().size(), 1u);
    auto delegate = std::make_shared<ConnHookDelegate>();
    runConnection(request("/conn/old"), delegate);
    EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
}  // namespace connhookstest
