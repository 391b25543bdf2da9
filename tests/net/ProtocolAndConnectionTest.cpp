// URL protocols that answer from memory (for sessions and connections), and
// the three forms of URL connections against the fake service.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/NSThread.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLProtocol.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/RecordingDelegate.h"

#include <nlohmann/json.hpp>

using qvfake::Host;
using qvfake::Reply;
using qvtest::Outcome;

// Answers every request to host "memory.invalid" itself; "/moved" redirects.
class MemoryProtocol : public NSURLProtocol {
    QV_OBJECT(MemoryProtocol)
public:
    static inline std::atomic<int> started{0}, stopped{0};
    static inline std::atomic<bool> startedOffMain{true};

protected:
    static bool canInit(Class, const std::shared_ptr<NSURLRequest>& request) {
        return request->URL() && request->URL()->host() == "memory.invalid";
    }
    void startLoadingImpl() {
        ++started;
        if (NSThread::isMainThread()) startedOffMain = false;
        auto url = request()->URL();
        if (url->path() == "/moved") {
            auto next = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://memory.invalid/target"));
            auto moved = NSHTTPURLResponse::initWithURL(url, 302, "HTTP/1.1", {{"Location", "/target"}});
            client()->wasRedirectedToRequest(this, next, moved);
            return;
        }
        auto reply = NSHTTPURLResponse::initWithURL(url, 200, "HTTP/1.1", {{"Content-Type", "application/json"}});
        client()->didReceiveResponse(this, reply, NSURLCacheStorageNotAllowed);
        client()->didLoadData(this, R"({"from":)");
        client()->didLoadData(this, R"("memory )" + url->path() + R"("})");
        client()->didFinishLoading(this);
    }
    void stopLoadingImpl() { ++stopped; }
};

QV_REGISTER_CLASS(MemoryProtocol, NSURLProtocol,
    QV_CLASS_METHOD("canInitWithRequest:", canInit),
    QV_METHOD("startLoading", startLoadingImpl),
    QV_METHOD("stopLoading", stopLoadingImpl))

namespace {

class Protocols : public qvtest::NetTest {};

TEST_F(Protocols, ARegisteredProtocolAnswersSessionsAndConnectionsFromMemory) {
    ASSERT_TRUE(NSURLProtocol::registerClass(MemoryProtocol::staticClass()));
    EXPECT_FALSE(NSURLProtocol::registerClass(NSURLSession::staticClass()));

    Outcome out;
    NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString("http://memory.invalid/a"), out.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.data, R"({"from":"memory /a"})");
    EXPECT_EQ(out.status(), 200);

    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    auto data = NSURLConnection::sendSynchronousRequest(
        NSURLRequest::requestWithURL(NSURL::URLWithString("http://memory.invalid/b")), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, R"({"from":"memory /b"})");
    EXPECT_FALSE(error);

    // A redirect told by the protocol is followed like any other.
    Outcome moved;
    auto task = NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString("http://memory.invalid/moved"),
                                                               moved.handler());
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return moved.called; }));
    EXPECT_EQ(moved.data, R"({"from":"memory /target"})");
    EXPECT_EQ(task->currentRequest()->URL()->path(), "/target");

    EXPECT_TRUE(MemoryProtocol::startedOffMain);
    EXPECT_TRUE(pumpUntil([] { return MemoryProtocol::stopped == MemoryProtocol::started; }));
    EXPECT_TRUE(service().requests().empty());  // nothing went to the network

    // Unregistered, the request goes to the network again (and fails there).
    NSURLProtocol::unregisterClass(MemoryProtocol::staticClass());
    Outcome network;
    NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString("http://memory.invalid/c"), network.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return network.called; }, 30));
    EXPECT_TRUE(network.error);
}

TEST_F(Protocols, ASessionsOwnProtocolClassesServeOnlyThatSession) {
    auto config = NSURLSessionConfiguration::defaultSessionConfiguration();
    config->protocolClasses = {MemoryProtocol::staticClass()};
    auto session = NSURLSession::sessionWithConfiguration(config);
    Outcome out;
    session->dataTaskWithURL(NSURL::URLWithString("http://memory.invalid/own"), out.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    EXPECT_EQ(out.data, R"({"from":"memory /own"})");
    EXPECT_TRUE(NSURLProtocol::registeredClasses().empty());
}

TEST_F(Protocols, RequestPropertiesTravelWithCopiesAndCanBeSetOnImmutableRequests) {
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("http://x.invalid/"));
    NSURLProtocol::setProperty(std::string("1"), "RVSAgentSet", request);
    auto copy = request->mutableCopy();
    EXPECT_EQ(*NSURLProtocol::propertyForKey("RVSAgentSet", copy).stringValue(), "1");
    NSURLProtocol::removePropertyForKey("RVSAgentSet", request);
    EXPECT_TRUE(NSURLProtocol::propertyForKey("RVSAgentSet", request).isNil());
    EXPECT_FALSE(NSURLProtocol::propertyForKey("RVSAgentSet", copy).isNil());
    // A copy of a request that had none takes one set on it later.
    auto bare = NSURLRequest::requestWithURL(NSURL::URLWithString("http://x.invalid/"))->copy();
    NSURLProtocol::setProperty(std::string("2"), "RVSAgentSet", bare);
    EXPECT_EQ(*NSURLProtocol::propertyForKey("RVSAgentSet", bare).stringValue(), "2");
}

TEST_F(Protocols, RequestPropertiesKeepEachKeyThroughReplacementsRemovalsAndCopies) {
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://x.invalid/"));
    auto text = [](const std::shared_ptr<NSURLRequest>& r, const char* key) {
        const platform::Value v = r->propertyForKey(key);
        return v.stringValue() ? *v.stringValue() : std::string(v.isNil() ? "nil" : "?");
    };
    for (const char* key : {"a", "b", "c"}) request->setPropertyForKey(std::string(key) + "1", key);
    request->setPropertyForKey(std::string("a2"), "a");  // replaced in place
    request->setPropertyForKey(std::string("b2"), std::string("b"));
    auto before = request->copy();
    request->removePropertyForKey("a");  // the first key goes, the later ones stay
    EXPECT_EQ(text(request, "a"), "nil");
    EXPECT_EQ(text(request, "b"), "b2");
    EXPECT_EQ(text(request, "c"), "c1");
    request->removePropertyForKey("c");
    request->removePropertyForKey("missing");
    request->setPropertyForKey(std::string("a3"), "a");
    EXPECT_EQ(text(request, "a"), "a3");
    EXPECT_EQ(text(request, "b"), "b2");
    EXPECT_EQ(text(request, "c"), "nil");
    request->removePropertyForKey("b");
    request->removePropertyForKey("a");
    EXPECT_EQ(text(request, "a"), "nil");
    EXPECT_EQ(text(request, "b"), "nil");
    // The copy kept the bag as it was when copied.
    EXPECT_EQ(text(before, "a"), "a2");
    EXPECT_EQ(text(before, "b"), "b2");
    EXPECT_EQ(text(before, "c"), "c1");
    EXPECT_EQ(text(before, ""), "nil");
}

class Connection : public qvtest::NetTest {};

TEST_F(Connection, SynchronousSendReturnsDataOrFillsTheError) {
    service().setReply(Host::Portal, "GET", "/sync", Reply::text("sync body"));
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    auto data = NSURLConnection::sendSynchronousRequest(
        NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/sync"))), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "sync body");
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);

    auto failed = NSURLConnection::sendSynchronousRequest(
        NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:1/")), &response, &error);
    EXPECT_FALSE(failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorCannotConnectToHost);
    EXPECT_FALSE(response);
}

TEST_F(Connection, AsynchronousSendRunsTheHandlerOnTheGivenQueue) {
    service().setReply(Host::Portal, "GET", "/async", Reply::text("async body"));
    auto queue = std::make_shared<NSOperationQueue>();
    std::atomic<bool> done{false}, onQueue{false};
    std::string body;
    NSURLConnection::sendAsynchronousRequest(
        NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/async"))), queue,
        [&](const std::shared_ptr<NSURLResponse>&, const std::string& data, const std::optional<NSError>& error) {
            onQueue = NSOperationQueue::currentQueue() == queue && !error;
            body = data;
            done = true;
        });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(body, "async body");
}

TEST_F(Connection, DelegateHearsTheClassicCallbacksOnlyInTheScheduledMode) {
    service().setReply(Host::Portal, "GET", "/conn", Reply::text("connection body"));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = NSURLConnection::initWithRequest(
        NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/conn"))), delegate, false);
    connection->scheduleInRunLoop(NSRunLoop::mainRunLoop(), UITrackingRunLoopMode);
    connection->start();
    ASSERT_TRUE(recorded(Host::Portal, "/conn").empty());  // the first callback comes before the request goes
    NSRunLoop::mainRunLoop()->runFor(0.3);
    EXPECT_TRUE(delegate->events().empty());
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return delegate->done; }, 10, UITrackingRunLoopMode));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"willSend", "response 200 in UITrackingRunLoopMode", "data",
                                                            "finished"}));
    EXPECT_EQ(delegate->body, "connection body");
}

TEST_F(Connection, RefusedRedirectDeliversTheRedirectReplyAndCancelSilencesTheDelegate) {
    service().setReply(Host::Portal, "GET", "/from", Reply::redirect(http(Host::Portal, "/to"), 301));
    service().setReply(Host::Portal, "GET", "/slow", Reply::text("late").withDelay(std::chrono::seconds(3)));
    auto refusing = std::make_shared<RecordingDelegate>();
    refusing->refuseRedirects = true;
    NSURLConnection::connectionWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/from"))),
                                           refusing);
    ASSERT_TRUE(pumpUntil([&] { return refusing->done; }));
    EXPECT_EQ(refusing->events(), (std::vector<std::string>{"willSend", "willSend redirect",
                                                            "response 301 in NSDefaultRunLoopMode", "finished"}));
    EXPECT_TRUE(service().requestsTo(Host::Portal, "/to").empty());

    auto cancelled = std::make_shared<RecordingDelegate>();
    auto connection = NSURLConnection::connectionWithRequest(
        NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/slow"))), cancelled);
    pumpUntil([&] { return !recorded(Host::Portal, "/slow").empty(); }, 5);
    connection->cancel();
    pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(cancelled->events(), (std::vector<std::string>{"willSend"}));
}


// A property value that, when released, sets another property on the request that held it.
struct ProtocolsBagToucher : NSObject {
    NSURLRequest* request = nullptr;
    ~ProtocolsBagToucher() override { request->setPropertyForKey(std::string("touched"), "touch"); }
};

TEST_F(Protocols, AReplacedOrRemovedPropertyIsReleasedAfterTheBagIsFreeAgain) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "replaced");
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://x.invalid/"));
        auto toucher = std::make_shared<ProtocolsBagToucher>();
        toucher->request = request.get();
        request->setPropertyForKey(std::move(toucher), "held");
        // The toucher goes here.
        if (remove) request->removePropertyForKey("held");
        else request->setPropertyForKey(std::string("next"), "held");
        ASSERT_TRUE(request->propertyForKey("touch").stringValue());
        EXPECT_EQ(*request->propertyForKey("touch").stringValue(), "touched");
        if (remove) {
            EXPECT_TRUE(request->propertyForKey("held").isNil());
        } else {
            EXPECT_EQ(*request->propertyForKey("held").stringValue(), "next");
        }
    }
}

}  // namespace
