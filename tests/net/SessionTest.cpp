// URL sessions against the fake service on loopback: completions, errors,
// time-outs, cancellation, redirects, cookies and delegate callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/RecordingDelegate.h"
#include "tests/support/SandboxHome.h"
#include "platform/net/Reachability.h"
#include "platform/runtime/NSException.h"

#include <nlohmann/json.hpp>

using qvfake::Host;
using qvfake::Reply;
using qvtest::Outcome;

namespace {

class Session : public qvtest::NetTest {};

TEST_F(Session, DataTaskDeliversBodyStatusAndHeadersOnTheMainQueue) {
    service().setReply(Host::Portal, "GET", "/hello", Reply::text("hi there", "text/plain").withHeader("X-Test", "1"));
    Outcome out;
    auto task = NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, "/hello")),
                                                               out.handler());
    EXPECT_EQ(task->state(), NSURLSessionTaskStateSuspended);
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_FALSE(out.error) << out.error->description();
    EXPECT_EQ(out.data, "hi there");
    EXPECT_EQ(out.status(), 200);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(out.response);
    EXPECT_EQ(http->valueForHTTPHeaderField("x-test"), "1");
    EXPECT_EQ(http->MIMEType(), "text/plain");
    EXPECT_EQ(http->URL()->absoluteString(), this->http(Host::Portal, "/hello"));
    EXPECT_TRUE(out.onMainThread);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(task->countOfBytesReceived(), 8);
}

}  // namespace

namespace {

std::shared_ptr<NSMutableURLRequest> requestFor(const std::string& url, const std::string& method = "GET") {
    auto r = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    r->setHTTPMethod(method);
    return r;
}

TEST_F(Session, TimeOutIsMinus1001WithTheTextTheAppCompares) {
    service().setReply(Host::Portal, "GET", "/slow", Reply::text("late").withDelay(std::chrono::seconds(3)));
    auto request = requestFor(http(Host::Portal, "/slow"));
    request->setTimeoutInterval(0.3);
    Outcome out;
    NSURLSession::sharedSession()->dataTaskWithRequest(request, out.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(out.error->code(), NSURLErrorTimedOut);
    EXPECT_EQ(out.error->localizedDescription(), "请求超时。");
    EXPECT_EQ(out.error->userInfo().at(NSURLErrorFailingURLStringErrorKey), http(Host::Portal, "/slow"));
    EXPECT_FALSE(out.response);
}

TEST_F(Session, CancelCompletesOnceWithMinus999AndNoReplyWhetherRunningOrNeverResumed) {
    service().setReply(Host::Portal, "GET", "/slow", Reply::text("late").withDelay(std::chrono::seconds(3)));
    Outcome running, idle;
    auto session = NSURLSession::sharedSession();
    auto task = session->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, "/slow")), running.handler());
    task->resume();
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    task->cancel();
    task->cancel();
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCanceling);
    auto never = session->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, "/slow")), idle.handler());
    never->cancel();
    ASSERT_TRUE(pumpUntil([&] { return running.called && idle.called; }));
    pumpUntil([] { return false; }, 0.2);  // nothing further may arrive
    for (Outcome* o : {&running, &idle}) {
        EXPECT_EQ(o->calls, 1);
        ASSERT_TRUE(o->error);
        EXPECT_EQ(o->error->code(), NSURLErrorCancelled);
        EXPECT_EQ(o->error->localizedDescription(), "已取消");
        EXPECT_FALSE(o->response);
        EXPECT_TRUE(o->data.empty());
    }
    EXPECT_EQ(task->state(), NSURLSessionTaskStateCompleted);
    EXPECT_EQ(service().requests().size(), 1u);
}

// The load belongs to its task: once the app has let go of a task the session
// never ran, its pending end is dropped and nothing is called back.
TEST_F(Session, ATaskLetGoOfBeforeItsCancelIsDeliveredCallsNothingBack) {
    Outcome dropped, kept;
    auto session = NSURLSession::sharedSession();
    auto url = NSURL::URLWithString(http(Host::Portal, "/never"));
    std::weak_ptr<NSURLSessionTask> gone;
    {
        auto task = session->dataTaskWithURL(url, dropped.handler());
        gone = task;
        task->cancel();  // its end waits for the main queue, which is not running
    }
    EXPECT_TRUE(gone.expired());
    auto other = session->dataTaskWithURL(url, kept.handler());
    other->cancel();
    ASSERT_TRUE(pumpUntil([&] { return kept.called; }));
    pumpUntil([] { return false; }, 0.2);
    EXPECT_FALSE(dropped.called);
    EXPECT_EQ(kept.calls, 1);
    EXPECT_TRUE(service().requests().empty());
}

TEST(URLCache, KeepsGetRepliesByURLWithoutFragmentAndLetsTheOldestGoFirst) {
    auto request = [](const std::string& url, const std::string& method = "GET") {
        auto r = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
        r->setHTTPMethod(method);
        return std::static_pointer_cast<NSURLRequest>(r);
    };
    auto entry = [](const std::string& body) {
        auto response = NSURLResponse::initWithURL(NSURL::URLWithString("http://h/"), "text/plain", 0, "");
        return NSCachedURLResponse::initWithResponse(response, body);
    };
    // Room for two entries of this size: each costs its body and a fixed part.
    auto cache = NSURLCache::initWithMemoryCapacity(2 * (512 + 100));
    std::string body(100, 'x');
    cache->storeCachedResponse(entry(body), request("http://h/a#one"));
    cache->storeCachedResponse(entry(body), request("http://h/b"));
    cache->storeCachedResponse(entry(body), request("http://h/post", "POST"));
    ASSERT_TRUE(cache->cachedResponseForRequest(request("http://h/a#two")));
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://h/post", "POST")));
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://h/a", "POST")));

    // Storing a again makes it the newest: c then pushes b out, not a.
    auto again = entry(std::string(100, 'y'));
    cache->storeCachedResponse(again, request("http://h/a"));
    cache->storeCachedResponse(entry(body), request("http://h/c"));
    EXPECT_EQ(cache->cachedResponseForRequest(request("http://h/a")), again);
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://h/b")));
    EXPECT_TRUE(cache->cachedResponseForRequest(request("http://h/c")));
    EXPECT_EQ(cache->currentMemoryUsage(), 2u * (512 + 100));

    cache->removeCachedResponseForRequest(request("http://h/a"));
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://h/a")));
    EXPECT_EQ(cache->currentMemoryUsage(), 512u + 100);
    cache->storeCachedResponse(entry(std::string(2000, 'z')), request("http://h/big"));  // larger than the cache
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://h/big")));
    EXPECT_TRUE(cache->cachedResponseForRequest(request("http://h/c")));
    cache->removeAllCachedResponses();
    EXPECT_EQ(cache->currentMemoryUsage(), 0u);
    EXPECT_FALSE(cache->cachedResponseForRequest(request("http://h/c")));
}

TEST_F(Session, AGetReplyIsCachedAndServedFromTheCacheWhenTheRequestAsksForIt) {
    service().setReply(Host::Portal, "GET", "/cached", Reply::text("first"));
    service().setReply(Host::Portal, "GET", "/private", Reply::text("secret").withHeader("Cache-Control", "no-store"));
    // Over a twentieth of the cache's 4 MB: not kept, however many pieces it comes in.
    const std::string large(300'000, 'x');
    service().setReply(Host::Portal, "GET", "/large", Reply::text(large));
    auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    auto session = NSURLSession::sessionWithConfiguration(configuration, nullptr, nullptr);
    for (const char* path : {"/cached", "/private", "/large"}) {
        Outcome loaded;
        session->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, path)), loaded.handler())->resume();
        ASSERT_TRUE(pumpUntil([&] { return loaded.called; }));
        ASSERT_FALSE(loaded.error);
    }
    service().setReply(Host::Portal, "GET", "/cached", Reply::text("second"));
    auto fromCache = [&](const std::string& path) {
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, path)));
        request->setCachePolicy(NSURLRequestReturnCacheDataElseLoad);
        Outcome o;
        session->dataTaskWithRequest(request, o.handler())->resume();
        EXPECT_TRUE(pumpUntil([&] { return o.called; }));
        return o;
    };
    Outcome cached = fromCache("/cached");
    EXPECT_EQ(cached.data, "first");
    EXPECT_EQ(cached.status(), 200);
    EXPECT_EQ(fromCache("/private").data, "secret");  // not stored: loaded again
    EXPECT_EQ(fromCache("/large").data, large);
    EXPECT_EQ(service().requestsTo(Host::Portal, "/cached").size(), 1u);
    EXPECT_EQ(service().requestsTo(Host::Portal, "/private").size(), 2u);
    EXPECT_EQ(service().requestsTo(Host::Portal, "/large").size(), 2u);
}

// The session keeps what it was made with: neither the configuration given nor the
// copies the session hands out change what its tasks send.
TEST_F(Session, AConfigurationChangedAfterTheSessionWasMadeChangesNothingItSends) {
    service().setReply(Host::Portal, "GET", "/configured", Reply::text("ok"));
    auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    configuration->HTTPAdditionalHeaders["X-Made-With"] = "first";
    auto session = NSURLSession::sessionWithConfiguration(configuration, nullptr, nullptr);
    configuration->HTTPAdditionalHeaders["X-Made-With"] = "given, changed";
    auto handedOut = session->configuration();
    ASSERT_TRUE(handedOut);
    EXPECT_EQ(handedOut->HTTPAdditionalHeaders["X-Made-With"], "first");
    handedOut->HTTPAdditionalHeaders["X-Made-With"] = "handed out, changed";
    handedOut->HTTPAdditionalHeaders["X-Added"] = "1";
    auto sentAgain = msgSend<std::shared_ptr<NSURLSessionConfiguration>>(session, QV_SEL("configuration"));
    EXPECT_NE(sentAgain, handedOut);
    EXPECT_EQ(sentAgain->HTTPAdditionalHeaders.count("X-Added"), 0u);
    for (int i = 0; i < 2; ++i) {
        Outcome out;
        session->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, "/configured")), out.handler())->resume();
        ASSERT_TRUE(pumpUntil([&] { return out.called; }));
        ASSERT_FALSE(out.error) << out.error->description();
    }
    for (const auto& request : recorded(Host::Portal, "/configured", 2)) {
        EXPECT_EQ(request.header("X-Made-With"), "first");
        EXPECT_EQ(request.header("X-Added"), "");
    }
}

TEST_F(Session, RequestsInARowCarryOnlyTheirOwnContentTypeAndNoExpectationWhateverWentBefore) {
    struct Case {
        const char* method;
        std::optional<std::string> body;
        const char* contentType;  // set on the request; nullptr: none
        const char* received;     // the content type the service reads; "": none
    };
    const std::string large(1536 * 1024, 'x');  // past the size for which curl would ask to continue
    const std::vector<Case> cases = {
        {"GET", std::nullopt, nullptr, ""},
        {"POST", std::string("a=1"), nullptr, ""},
        {"GET", std::nullopt, nullptr, ""},
        {"POST", std::string("{}"), "application/json", "application/json"},
        {"DELETE", std::nullopt, nullptr, ""},
        {"PUT", large, nullptr, ""},
        {"GET", std::nullopt, nullptr, ""},
        {"POST", std::string(), nullptr, ""},
    };
    for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        service().setReply(Host::Portal, method, "/headers", Reply::text("ok"));
    // One request at a time, so that each goes out on the handle the one before used.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.method);
        auto request = requestFor(http(Host::Portal, "/headers"), c.method);
        if (c.body) request->setHTTPBody(*c.body);
        if (c.contentType) request->setValue(std::string(c.contentType), "Content-Type");
        Outcome out;
        NSURLSession::sharedSession()->dataTaskWithRequest(request, out.handler())->resume();
        ASSERT_TRUE(pumpUntil([&] { return out.called; }));
        ASSERT_FALSE(out.error) << out.error->description();
        auto received = service().requestsTo(Host::Portal, "/headers");
        ASSERT_EQ(received.size(), i + 1);
        const auto& last = received.back();
        EXPECT_EQ(last.method, c.method);
        EXPECT_EQ(last.header("Content-Type"), c.received);
        EXPECT_FALSE(last.hasHeader("Expect"));
        EXPECT_EQ(last.body, c.body.value_or(std::string()));
    }
}

TEST_F(Session, TasksStartedFromManyThreadsAtOnceEachEndOnceWithTheirOwnOutcome) {
    // Callers send from their own threads while the loader may be busy with
    // the others: every task still ends exactly once, time-outs and cancels too.
    constexpr int kThreads = 4, kPerThread = 8, kTasks = kThreads * kPerThread;
    std::vector<std::string> urls;
    for (int i = 0; i < kTasks; ++i) {
        std::string path = "/c" + std::to_string(i);
        bool late = i % 8 == 3 || i % 8 == 7;
        service().setReply(Host::Portal, "GET", path,
                           late ? Reply::text("late").withDelay(std::chrono::seconds(1))
                                : Reply::text("body " + std::to_string(i)));
        urls.push_back(http(Host::Portal, path));
    }
    std::vector<Outcome> outs(kTasks);
    auto session = NSURLSession::sharedSession();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) {
                auto request = requestFor(urls[i]);
                if (i % 8 == 3) request->setTimeoutInterval(0.3);
                auto task = session->dataTaskWithRequest(request, outs[i].handler());
                task->resume();
                if (i % 8 == 7) task->cancel();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(pumpUntil([&] { return std::all_of(outs.begin(), outs.end(), [](const Outcome& o) { return o.called; }); }));
    pumpUntil([] { return false; }, 0.2);  // nothing further may arrive
    for (int i = 0; i < kTasks; ++i) {
        SCOPED_TRACE(urls[i]);
        EXPECT_EQ(outs[i].calls, 1);
        if (i % 8 == 3 || i % 8 == 7) {
            ASSERT_TRUE(outs[i].error);
            EXPECT_EQ(outs[i].error->code(), i % 8 == 3 ? NSURLErrorTimedOut : NSURLErrorCancelled);
        } else {
            ASSERT_FALSE(outs[i].error) << outs[i].error->description();
            EXPECT_EQ(outs[i].data, "body " + std::to_string(i));
        }
    }
}

TEST_F(Session, TransportFailuresMapToThePlatformCodes) {
    struct Case {
        std::string url;
        long code;
        std::string text;
        bool offline;
    };
    // A port nobody listens on: bind, read the port, close.
    std::string closed = "http://127.0.0.1:1/x";
    std::vector<Case> cases = {
        {closed, NSURLErrorCannotConnectToHost, "未能连接到服务器。", false},
        {closed, NSURLErrorNotConnectedToInternet, "似乎已断开与互联网的连接。", true},
        {"ftp://127.0.0.1/file", NSURLErrorUnsupportedURL, "不支持的 URL。", false},
        {"relative/path", NSURLErrorUnsupportedURL, "不支持的 URL。", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        platform::setReachabilityProvider(
            [offline = c.offline] { return offline ? 0u : uint32_t(kSCNetworkReachabilityFlagsReachable); });
        Outcome out;
        NSURLSession::sharedSession()->dataTaskWithRequest(requestFor(c.url), out.handler())->resume();
        ASSERT_TRUE(pumpUntil([&] { return out.called; }));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), c.code);
        EXPECT_EQ(out.error->localizedDescription(), c.text);
    }
    platform::setReachabilityProvider(nullptr);
}

TEST_F(Session, RedirectIsFollowedWithPostTurnedIntoGetAndCurrentRequestMoved) {
    service().setReply(Host::Portal, "POST", "/old", Reply::redirect(http(Host::Portal, "/new"), 302));
    service().setReply(Host::Portal, "GET", "/new", Reply::text("arrived"));
    auto request = requestFor(http(Host::Portal, "/old"), "POST");
    request->setHTTPBody("a=1");
    Outcome out;
    auto task = NSURLSession::sharedSession()->dataTaskWithRequest(request, out.handler());
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.data, "arrived");
    EXPECT_EQ(out.response->URL()->absoluteString(), http(Host::Portal, "/new"));
    EXPECT_EQ(task->originalRequest()->URL()->absoluteString(), http(Host::Portal, "/old"));
    EXPECT_EQ(task->currentRequest()->URL()->absoluteString(), http(Host::Portal, "/new"));
    EXPECT_EQ(task->currentRequest()->HTTPMethod(), "GET");
    auto second = recorded(Host::Portal, "/new");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].method, "GET");
    EXPECT_TRUE(second[0].body.empty());
}

TEST_F(Session, ReadersOnAnotherThreadSeeTheCurrentRequestAndTheDelegateAsBeforeOrAfterTheirChange) {
    // The current request moves at a redirect and the delegate goes at invalidation while
    // another thread keeps reading both: each read is whole, the old value or the new one.
    service().setReply(Host::Portal, "GET", "/a", Reply::redirect(http(Host::Portal, "/b"), 302));
    service().setReply(Host::Portal, "GET", "/b", Reply::redirect(http(Host::Portal, "/c"), 302));
    service().setReply(Host::Portal, "GET", "/c", Reply::text("end"));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                          delegate, nullptr);
    auto task = session->dataTaskWithRequest(requestFor(http(Host::Portal, "/a")));
    std::atomic<bool> stop{false}, reading{false};
    std::vector<std::string> seen;
    bool delegateWasEverAnother = false;
    std::thread reader([&] {
        while (!stop.load()) {
            auto url = task->currentRequest()->URL()->absoluteString();
            if (seen.empty() || seen.back() != url) seen.push_back(url);
            auto d = session->delegate();
            if (d && d != delegate) delegateWasEverAnother = true;
            reading = true;
        }
    });
    // On a loaded machine the reader may first run after the task has ended: the reads
    // must overlap the redirects.
    while (!reading.load()) std::this_thread::yield();
    task->resume();
    session->finishTasksAndInvalidate();
    const bool invalidated = pumpUntil([&] { return delegate->has("invalid"); });
    stop = true;
    reader.join();
    ASSERT_TRUE(invalidated);
    EXPECT_EQ(task->currentRequest()->URL()->absoluteString(), http(Host::Portal, "/c"));
    EXPECT_FALSE(session->delegate());
    EXPECT_FALSE(delegateWasEverAnother);
    // Seen in order, none skipped back to.
    const std::vector<std::string> order{http(Host::Portal, "/a"), http(Host::Portal, "/b"), http(Host::Portal, "/c")};
    ASSERT_FALSE(seen.empty());
    auto at = std::find(order.begin(), order.end(), seen.front());
    ASSERT_NE(at, order.end());
    for (const auto& url : seen) {
        ASSERT_NE(at, order.end());
        while (at != order.end() && *at != url) ++at;
        EXPECT_NE(at, order.end()) << url;
    }
}

TEST_F(Session, DelegateSeesCallbacksInOrderOnItsQueueAndCanRefuseARedirect) {
    service().setReply(Host::Portal, "GET", "/hop", Reply::redirect(http(Host::Portal, "/end"), 307));
    service().setReply(Host::Portal, "GET", "/end", Reply::text(std::string(200000, 'x')));
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    struct Case {
        bool refuse;
        std::vector<std::string> events;
        long finalStatus;
    };
    for (const auto& c : std::vector<Case>{
             {false, {"redirect 307 GET", "response 200", "data", "metrics", "complete", "invalid"}, 200},
             {true, {"redirect 307 GET", "response 307", "metrics", "complete", "invalid"}, 307}}) {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->refuseRedirects = c.refuse;
        delegate->expectedQueue = queue;
        auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                              delegate, queue);
        auto task = session->dataTaskWithRequest(requestFor(http(Host::Portal, "/hop")));
        task->resume();
        session->finishTasksAndInvalidate();
        ASSERT_TRUE(pumpUntil([&] { return delegate->has("invalid"); }));
        EXPECT_EQ(delegate->events(), c.events);
        EXPECT_TRUE(delegate->allOnExpectedQueue);
        EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(task->response())->statusCode(), c.finalStatus);
        EXPECT_EQ(delegate->body.size(), c.refuse ? 0u : 200000u);
        ASSERT_TRUE(delegate->metrics);
        EXPECT_EQ(delegate->metrics->transactionMetrics.size(), c.refuse ? 1u : 2u);
        EXPECT_EQ(delegate->metrics->transactionMetrics[0]->request->URL()->absoluteString(), http(Host::Portal, "/hop"));
        EXPECT_TRUE(delegate->metrics->transactionMetrics[0]->fetchStartDate.has_value());
        // The session let go of its delegate once invalidation was told.
        EXPECT_FALSE(session->delegate());
    }
}

TEST_F(Session, CancelDispositionEndsTheTaskWithMinus999) {
    service().setReply(Host::Portal, "GET", "/x", Reply::text("body"));
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->cancelOnResponse = true;
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(), delegate);
    session->dataTaskWithRequest(requestFor(http(Host::Portal, "/x")))->resume();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done; }));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response 200", "metrics", "complete -999"}));
    EXPECT_TRUE(delegate->body.empty());
    session->invalidateAndCancel();
}

// A delegate may answer for the reply later, from any thread: the body waits
// for the answer, and a refusal given later still ends the task with -999.
TEST_F(Session, ADispositionGivenLaterFromAnotherThreadReleasesOrEndsTheTask) {
    service().setReply(Host::Portal, "GET", "/x", Reply::text("body"));
    for (auto answer : {NSURLSessionResponseAllow, NSURLSessionResponseCancel}) {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->holdResponse = true;
        auto session =
            NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate);
        session->dataTaskWithRequest(requestFor(http(Host::Portal, "/x")))->resume();
        ASSERT_TRUE(pumpUntil([&] { return delegate->has("response 200"); }));
        pumpUntil([] { return false; }, 0.2);
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response 200"}));
        NSURLSessionResponseDispositionHandler decide;
        {
            std::lock_guard lock(delegate->mutex);
            decide = delegate->heldDecision;
        }
        ASSERT_TRUE(decide);
        std::thread([decide, answer] { decide(answer); }).join();
        ASSERT_TRUE(pumpUntil([&] { return delegate->done; }));
        if (answer == NSURLSessionResponseAllow) {
            EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response 200", "data", "metrics", "complete"}));
            EXPECT_EQ(delegate->body, "body");
        } else {
            EXPECT_EQ(delegate->events(), (std::vector<std::string>{"response 200", "metrics", "complete -999"}));
            EXPECT_TRUE(delegate->body.empty());
        }
        session->invalidateAndCancel();
    }
}

TEST_F(Session, TaskHoldsTheDelegateWeaklyTheSessionStronglyUntilInvalidated) {
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> weak = delegate;
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate);
    auto task = session->dataTaskWithRequest(requestFor(http(Host::Portal, "/x")));
    delegate.reset();
    EXPECT_FALSE(weak.expired());  // the session keeps it
    session->invalidateAndCancel();
    ASSERT_TRUE(pumpUntil([&] { return weak.expired(); }));
    EXPECT_THROW(session->dataTaskWithRequest(requestFor(http(Host::Portal, "/x"))), NSException);
}

TEST_F(Session, CookiesSetByOneReplyGoWithTheNextRequestOfAnySession) {
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->removeAllCookies();
    service().setReply(Host::Account, "POST", "/check",
                       Reply::json({{"status", "success"}})
                           .withHeader("Set-Cookie", "JSESSIONID=abc123; Path=/; HttpOnly")
                           .withHeader("Set-Cookie", "other=1; Path=/elsewhere"));
    service().setReply(Host::Account, "POST", "/reset", Reply::json({{"status", "success"}}));
    Outcome first, second;
    NSURLSession::sharedSession()->dataTaskWithRequest(requestFor(http(Host::Account, "/check"), "POST"), first.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return first.called; }));
    auto other = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
    other->dataTaskWithRequest(requestFor(http(Host::Account, "/reset"), "POST"), second.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return second.called; }));
    auto sent = recorded(Host::Account, "/reset");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Cookie"), "JSESSIONID=abc123");
    // An ephemeral session keeps its own store.
    Outcome third;
    NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration())
        ->dataTaskWithRequest(requestFor(http(Host::Account, "/reset"), "POST"), third.handler())
        ->resume();
    ASSERT_TRUE(pumpUntil([&] { return third.called; }));
    EXPECT_FALSE(recorded(Host::Account, "/reset", 2).at(1).hasHeader("Cookie"));
}

TEST_F(Session, DownloadTaskWritesAFileTheDelegateReadsAndUploadSendsItsData) {
    qvtest::SandboxHome home;
    service().setReply(Host::Report, "GET", "/file", Reply::text("file contents"));
    service().setReply(Host::Collector, "POST", "/uploadMobileData", Reply::json({{"status", "success"}}));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(), delegate);
    session->downloadTaskWithRequest(requestFor(http(Host::Report, "/file")))->resume();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done; }));
    EXPECT_EQ(delegate->downloadedText, "file contents");
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"downloaded", "metrics", "complete"}));

    Outcome up;
    auto upload = session->uploadTaskWithRequestFromData(requestFor(http(Host::Collector, "/uploadMobileData"), "POST"),
                                                         std::string(50000, 'u'), up.handler());
    upload->resume();
    ASSERT_TRUE(pumpUntil([&] { return up.called; }));
    ASSERT_FALSE(up.error);
    EXPECT_EQ(recorded(Host::Collector, "/uploadMobileData").at(0).body.size(), 50000u);
    EXPECT_EQ(upload->countOfBytesSent(), 50000);
    EXPECT_FALSE(upload->originalRequest()->HTTPBody());  // the data travels apart from the request
    EXPECT_TRUE(delegate->has("sent"));
    session->invalidateAndCancel();
}

}  // namespace
