// The loader's own duties under the sessions: handlers that run on its thread
// and block, serial delegate queues, curl's timer, and kept connections that
// the server closes while nobody uses them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/net/NSOperationQueue.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"
#include "platform/net/TLSSettings.h"
#include "tests/net/NetTestSupport.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

// The sessions made here deliver to queues of their own and not to the main thread, so most tests
// can simply block on a semaphore instead of pumping a run loop.
class Loader : public qvtest::NetTest {
protected:
    // One operation at a time is what makes the queue serial. Several tests lean on this when
    // their handlers write to plain variables without a lock.
    std::shared_ptr<NSOperationQueue> serialQueue() {
        auto queue = std::make_shared<NSOperationQueue>();
        queue->setMaxConcurrentOperationCount(1);
        return queue;
    }
    std::shared_ptr<NSURLSession> sessionOn(const std::shared_ptr<NSOperationQueue>& queue) {
        return NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                      nullptr, queue);
    }
    // Sends a request with a small body unless it is a GET and waits for its end.
    static qvtest::Outcome send(const std::shared_ptr<NSURLSession>& session, const std::string& method,
                                const std::string& url) {
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
        request->setHTTPMethod(method);
        if (method != "GET") request->setHTTPBody("a=1");
        auto done = dispatch_semaphore_create(0);
        qvtest::Outcome outcome;
        // The handler fills the outcome before it signals, so the waiting thread sees both fields
        // complete once the wait returns.
        session->dataTaskWithRequest(request, [&](const std::string& data, const auto&, const auto& e) {
                   outcome.data = data;
                   outcome.error = e;
                   dispatch_semaphore_signal(done);
               })->resume();
        // The wait gives 0 when signalled and something else after 10 seconds. It is an EXPECT
        // because this function returns a value, which ASSERT does not allow.
        EXPECT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
        return outcome;
    }
};

// The handler holds up its serial queue, and perhaps a loader thread, while it waits for a second
// reply. If loading depended on the handler's return, that second reply could not come and the
// semaphore wait would run out.
TEST_F(Loader, AHandlerThatWaitsForAnotherReplyDoesNotStallLoading) {
    service().setReply(Host::Portal, "GET", "/first", Reply::text("one"));
    service().setReply(Host::Portal, "GET", "/second", Reply::text("two"));
    auto queue = serialQueue();
    auto session = sessionOn(queue);
    auto done = dispatch_semaphore_create(0);
    std::string first, second;
    bool onQueue = false;
    std::optional<NSError> secondError;
    // Several rounds, so that the handler also runs on the thread that heard the reply.
    for (int round = 0; round < 5; ++round) {
        session->dataTaskWithRequest(
                   NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/first"))),
                   [&](const std::string& data, const auto&, const auto&) {
                       first = data;
                       onQueue = NSOperationQueue::currentQueue() == queue;
                       // The inner request goes through NSURLConnection and not through the
                       // session, whose one-at-a-time queue is occupied by this very handler.
                       auto reply = NSURLConnection::sendSynchronousRequest(
                           NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/second"))), nullptr,
                           &secondError);
                       // A failed inner request leaves an empty text here, and the error kept in
                       // secondError is printed with the failed comparison.
                       second = reply.value_or("");
                       dispatch_semaphore_signal(done);
                   })
            ->resume();
        ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0)
            << "round " << round;
        EXPECT_EQ(first, "one");
        EXPECT_EQ(second, "two") << (secondError ? secondError->description() : "");
        EXPECT_TRUE(onQueue);
    }
}

TEST_F(Loader, HandlersOfASerialDelegateQueueNeverOverlap) {
    constexpr int kTasks = 8;
    for (int i = 0; i < kTasks; ++i)
        service().setReply(Host::Portal, "GET", "/s" + std::to_string(i), Reply::text(std::to_string(i)));
    auto session = sessionOn(serialQueue());
    // inside counts the handlers running at this moment. These are atomics because the test has to
    // stay sound even when handlers do overlap, which is the very thing it looks for.
    std::atomic<int> inside{0}, finished{0}, overlaps{0};
    auto done = dispatch_semaphore_create(0);
    for (int i = 0; i < kTasks; ++i) {
        session->dataTaskWithRequest(
                   NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/s" + std::to_string(i)))),
                   [&](const std::string&, const auto&, const auto&) {
                       // A handler that is alone raises the count from 0 to 1. If another is still
                       // inside, the result is 2 or more and the overlap is recorded. The short
                       // sleep that follows holds the handler inside long enough for others to run
                       // into it.
                       if (++inside != 1) ++overlaps;
                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                       --inside;
                       // The increment gives 8 to exactly one handler, the last to finish, so the
                       // semaphore is signalled once for the whole batch.
                       if (++finished == kTasks) dispatch_semaphore_signal(done);
                   })
            ->resume();
    }
    ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
    EXPECT_EQ(overlaps, 0);
}

TEST_F(Loader, RequestsChainedFromHandlersAllCompleteInOrderOnTheirQueue) {
    constexpr int kRequests = 40;
    for (int i = 0; i < kRequests; ++i)
        service().setReply(Host::Portal, "GET", "/c" + std::to_string(i), Reply::text("reply " + std::to_string(i)));
    auto queue = serialQueue();
    auto session = sessionOn(queue);
    auto done = dispatch_semaphore_create(0);
    // Needs no lock: a request is sent from the handler of the one before it, and the test reads
    // the list after the last handler has signalled.
    std::vector<std::string> bodies;
    bool allOnQueue = true;
    // A std::function, so that the lambda can call itself by name. The handler takes i by value,
    // because the call that received it has returned by the time the reply arrives; the rest is
    // held by reference and outlives the chain through the wait below.
    std::function<void(int)> send = [&](int i) {
        session->dataTaskWithRequest(
                   NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/c" + std::to_string(i)))),
                   [&, i](const std::string& data, const auto&, const auto&) {
                       bodies.push_back(data);
                       allOnQueue = allOnQueue && NSOperationQueue::currentQueue() == queue;
                       // The next request starts inside the handler of the current one, so one is
                       // out at a time and bodies must hold reply 0 to reply 39 in sending order.
                       // The last handler, with i at 39, ends the chain by signalling.
                       if (i + 1 < kRequests) send(i + 1);
                       else dispatch_semaphore_signal(done);
                   })
            ->resume();
    };
    send(0);
    ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC)), 0)
        << bodies.size() << " of " << kRequests;
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kRequests));
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(bodies[i], "reply " + std::to_string(i));
    EXPECT_TRUE(allOnQueue);
}

TEST_F(Loader, HandlersThatOutlastTheirLoanReuseTheLoadersThreadsInsteadOfStartingNewOnes) {
    constexpr int kRequests = 30;
    service().setReply(Host::Portal, "GET", "/long", Reply::text("long"));
    auto session = sessionOn(serialQueue());
    // A set, so that a thread which runs several handlers counts once. The question here is how
    // many different loader threads were needed, not how often they changed.
    std::set<pid_t> loaderThreads;
    int handled = 0;
    for (int i = 0; i < kRequests; ++i) {
        auto done = dispatch_semaphore_create(0);
        session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/long"))),
                                     [&](const std::string&, const auto&, const auto&) {
                                         char name[16] = {};
                                         pthread_getname_np(pthread_self(), name, sizeof name);
                                         // Handlers may also run on threads that are not the
                                         // loader's, and those are left out of the count. The name
                                         // has 14 characters, which fits the 16 bytes of the
                                         // buffer with its closing zero.
                                         if (std::string(name) == "qvmo.urlloader") loaderThreads.insert(gettid());
                                         ++handled;
                                         // Past the loan's limit: another thread takes over the loading.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(6));
                                         // Signalled after the sleep, so the next request goes out
                                         // when this handler's overtime is already behind it.
                                         dispatch_semaphore_signal(done);
                                     })
            ->resume();
        ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0) << i;
    }
    EXPECT_EQ(handled, kRequests);
    // With an empty set the bound below would hold without having tested anything.
    ASSERT_FALSE(loaderThreads.empty()) << "no handler ran on a loader thread";
    // A new thread per take-over would give about one per request.
    EXPECT_LT(loaderThreads.size(), 10u) << loaderThreads.size() << " loader threads ran " << kRequests << " handlers";
}

TEST_F(Loader, HandlersThatWorkPastTheirLoanWithoutBlockingKeepTheLoadersThread) {
    constexpr int kRequests = 12;
    service().setReply(Host::Portal, "GET", "/busy", Reply::text("busy"));
    auto session = sessionOn(serialQueue());
    // A list in running order and not a set, since this test counts how often the thread changes
    // from one handler to the next. The queue runs one handler at a time, so the additions do not
    // collide.
    std::vector<pid_t> loaderThreads;
    auto handled = dispatch_semaphore_create(0);
    auto finished = dispatch_semaphore_create(0);
    for (int i = 0; i < kRequests; ++i) {
        session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/busy"))),
                                     [&loaderThreads, handled, finished](const std::string&, const auto&, const auto&) {
                                         char name[16] = {};
                                         pthread_getname_np(pthread_self(), name, sizeof name);
                                         if (std::string(name) == "qvmo.urlloader") loaderThreads.push_back(gettid());
                                         // The next request goes out meanwhile, not at the loan's end,
                                         // where the two threads could wait for each other's locks.
                                         dispatch_semaphore_signal(handled);
                                         // Past the loan's limit, computing all along: nothing for
                                         // another thread to take over.
                                         const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
                                         // Spins instead of sleeping on purpose. A sleeping thread
                                         // would count as blocked and have its turn taken over, as
                                         // in the test before this one, while here the thread
                                         // stays busy throughout.
                                         while (std::chrono::steady_clock::now() < until) {
                                         }
                                         dispatch_semaphore_signal(finished);
                                     })
            ->resume();
        ASSERT_EQ(dispatch_semaphore_wait(handled, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0) << i;
    }
    // The loop above waited just for the handlers to begin their work. This one collects their
    // ends, so that none is still running when the list is read or the test's locals go away.
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(dispatch_semaphore_wait(finished, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0) << i;
    }
    // At least two entries are needed for a change of thread to be possible at all; with fewer the
    // check below would say nothing.
    ASSERT_GT(loaderThreads.size(), 1u) << "handlers ran on a loader thread " << loaderThreads.size() << " times";
    // A take-over hands the next reply's handler to the thread that took the turn: one
    // per handler would change threads each time. A machine too busy to give the
    // handler its 3 ms in time may still see a few.
    size_t changes = 0;
    // Adds 1 for each neighbouring pair with different ids. If all 12 handlers ran on loader
    // threads there are 11 pairs, and the bound allows 12 / 4 = 3 changes.
    for (size_t i = 1; i < loaderThreads.size(); ++i) changes += loaderThreads[i] != loaderThreads[i - 1];
    EXPECT_LE(changes, loaderThreads.size() / 4) << changes << " changes of thread in " << loaderThreads.size() << " handlers";
}

// The service keeps idle connections past any pause between these bursts: a connection
// it ends while idle is rightly opened again, and a slow run (under ThreadSanitizer, a
// second or more between bursts) outlasts the one second the other loader tests use.
class LoaderBursts : public Loader {
protected:
    int keepAliveSeconds() const override { return 60; }
};

// Each reply is read by whichever loader thread has the turn. A readiness event that
// another thread served meanwhile says nothing about the connection: it stays kept.
TEST_F(LoaderBursts, BurstsOfRequestsReuseTheirConnectionsWhileHandlersOutlastTheirLoan) {
    constexpr int kRounds = 10, kBurst = 4;
    // The second pass of the loop uses https, and the service's certificate is accepted through
    // this extra CA file.
    platform::setExtraCAFile(service().caFile());
    service().setReply(Host::Portal, "GET", "/burst", Reply::text("burst"));
    auto session = sessionOn(serialQueue());
    for (auto scheme : {qvfake::Scheme::Http, qvfake::Scheme::Https}) {
        SCOPED_TRACE(scheme == qvfake::Scheme::Https ? "https" : "http");
        const std::string url = service().url(Host::Portal, "/burst", scheme);
        for (int round = 0; round < kRounds; ++round) {
            // A new semaphore per round, held by value in the handlers, so that each one keeps the
            // semaphore of its own round alive until it has signalled.
            auto done = dispatch_semaphore_create(0);
            // The four requests go out without waiting for one another, so a burst may need up to
            // four connections at once. The loop after it waits for all four handlers before the
            // next round begins.
            for (int i = 0; i < kBurst; ++i) {
                session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                             [done](const std::string&, const auto&, const auto&) {
                                                 // Past the loan's limit: another thread takes the turn.
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(4));
                                                 dispatch_semaphore_signal(done);
                                             })
                    ->resume();
            }
            for (int i = 0; i < kBurst; ++i)
                ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
        }
        // Two connections that are open together have different client ports, so the number of
        // distinct ports stands for the number of connections made.
        std::set<int> connections;
        // Both passes use the same path and the service remembers them together, so the requests
        // are sorted out by scheme.
        for (const auto& r : service().requestsTo(Host::Portal, "/burst"))
            if (r.scheme == (scheme == qvfake::Scheme::Https ? "https" : "http")) connections.insert(r.clientPort);
        // Ten rounds of four make 40 requests per scheme. With full reuse they need no more than
        // the four connections of a single burst, while a connection lost between rounds would add
        // a port.
        EXPECT_LE(connections.size(), static_cast<size_t>(kBurst))
            << connections.size() << " connections for " << kRounds * kBurst << " requests";
    }
    platform::setExtraCAFile("");
}

TEST_F(Loader, ATimeOutStillFiresAfterAnEarlierDeadlineWasSpent) {
    service().setReply(Host::Portal, "GET", "/quick", Reply::text("quick"));
    service().setReply(Host::Portal, "GET", "/slow", Reply::text("late").withDelay(std::chrono::seconds(8)));
    // This session's handlers are awaited with pumpUntil and not with a semaphore, unlike most
    // tests here.
    auto session = NSURLSession::sharedSession();
    auto quick = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/quick")));
    // Room for a loaded machine to answer the quick one in time.
    quick->setTimeoutInterval(2.0);
    qvtest::Outcome first;
    session->dataTaskWithRequest(quick, first.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return first.called; }));
    ASSERT_FALSE(first.error);
    // A later deadline than the one the timer was set for, which has not passed yet.
    auto slow = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/slow")));
    // The slow request starts while the quick one's 2 seconds are still running, and its own
    // deadline lies 2.5 seconds after its start. A timer left at the earlier time and not set
    // again would miss it.
    slow->setTimeoutInterval(2.5);
    qvtest::Outcome second;
    auto start = std::chrono::steady_clock::now();
    session->dataTaskWithRequest(slow, second.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return second.called; }));
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->code(), NSURLErrorTimedOut);
    // The bound lies between the 2.5 second limit and the reply at 8 seconds, so the task can't
    // have ended by waiting for the answer. The wide gap leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
}

TEST_F(Loader, ExchangesInARowEachGoOutWithTheirOwnMethodAndBody) {
    // The loader keeps its handles between exchanges: nothing of one may leak into the next.
    struct Step {
        std::string method;
        std::optional<std::string> body;
    };
    // Each step differs in method from the one before it, and bodies come and go: a GET follows a
    // POST with a body, a PUT with one follows a HEAD, and a later POST has none after a DELETE.
    // Whatever a handle kept from its last use would show up in the next step.
    const std::vector<Step> steps = {{"POST", "a=1"}, {"GET", std::nullopt}, {"HEAD", std::nullopt},
                                     {"PUT", "b=2"},  {"DELETE", std::nullopt}, {"POST", std::nullopt},
                                     {"GET", std::nullopt}};
    for (const auto& step : steps) service().setReply(Host::Portal, step.method, "/m", Reply::text("done"));
    auto session = sessionOn(serialQueue());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].method);
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/m")));
        request->setHTTPMethod(steps[i].method);
        // A step without a body leaves it unset, which is not the same as setting an empty one.
        if (steps[i].body) request->setHTTPBody(*steps[i].body);
        auto done = dispatch_semaphore_create(0);
        std::optional<NSError> error;
        std::string body;
        session->dataTaskWithRequest(request, [&](const std::string& data, const auto&, const auto& e) {
                   body = data;
                   error = e;
                   dispatch_semaphore_signal(done);
               })->resume();
        ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
        ASSERT_FALSE(error) << error->description();
        // A reply to HEAD has no body in HTTP, even though the service is given the same text for
        // it as for the others.
        EXPECT_EQ(body, steps[i].method == "HEAD" ? "" : "done");
        auto seen = recorded(Host::Portal, "/m", i + 1);
        ASSERT_EQ(seen.size(), i + 1);
        // Requests go out one after another, so the newest record belongs to this step. Its body
        // must be empty if the step had none; a leftover from an earlier POST would read a=1.
        EXPECT_EQ(seen.back().method, steps[i].method);
        EXPECT_EQ(seen.back().body, steps[i].body.value_or(""));
    }
}

TEST_F(Loader, HeaderLinesOfOneExchangeNeverLeakIntoTheNextOnTheSameHandle) {
    // GETs in a row reuse what the handle was set up with: only their own lines may go out.
    struct Step {
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // The first pair catches a line that stays behind, as X-One must be gone in step 1. Steps 2
    // and 3 send the same line twice, so it has to go out again even though nothing changed. The
    // POST then changes the method under the same line, and the last GET must be bare again.
    const std::vector<Step> steps = {{"GET", {{"X-One", "1"}}},
                                     {"GET", {}},
                                     {"GET", {{"X-Two", "2"}}},
                                     {"GET", {{"X-Two", "2"}}},
                                     {"POST", {{"X-Two", "2"}}},
                                     {"GET", {}}};
    for (const auto& method : {"GET", "POST"}) service().setReply(Host::Portal, method, "/h", Reply::text("done"));
    auto session = sessionOn(serialQueue());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/h")));
        request->setHTTPMethod(steps[i].method);
        if (steps[i].method == "POST") request->setHTTPBody("a=1");
        for (const auto& [name, value] : steps[i].headers) request->setValue(value, name);
        auto done = dispatch_semaphore_create(0);
        std::optional<NSError> error;
        session->dataTaskWithRequest(request, [&](const std::string&, const auto&, const auto& e) {
                   error = e;
                   dispatch_semaphore_signal(done);
               })->resume();
        ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
        ASSERT_FALSE(error) << error->description();
        auto seen = recorded(Host::Portal, "/h", i + 1);
        ASSERT_EQ(seen.size(), i + 1);
        const auto& sent = seen.back();
        EXPECT_EQ(sent.method, steps[i].method);
        // Looks up what this step should have sent. A name the step does not list gives an empty
        // text, which is also what the record is expected to return for a header that did not
        // arrive.
        auto expected = [&](const std::string& name) {
            for (const auto& [k, v] : steps[i].headers)
                if (k == name) return v;
            return std::string();
        };
        // Both names are checked at every step, so a line that is present when it should not be
        // fails just like one that is missing.
        EXPECT_EQ(sent.header("X-One"), expected("X-One"));
        EXPECT_EQ(sent.header("X-Two"), expected("X-Two"));
    }
}

TEST_F(Loader, ARequestThatIsNotIdempotentIsNeverSentAgainWhenAKeptConnectionDropsIt) {
    // The server reads the request on a reused connection and closes it
    // without a reply; a second copy would get an answer.
    auto session = sessionOn(serialQueue());
    // HTTP does not count POST and PATCH as idempotent: repeating one could carry out its effect
    // twice, so a lost reply has to be reported and not retried.
    for (const std::string method : {"POST", "PATCH"}) {
        SCOPED_TRACE(method);
        const std::string path = "/drop-" + method;
        service().setReply(Host::Portal, "GET", "/warm", Reply::text("warm"));
        // The replies are used in order. The first attempt is dropped, and a second one would be
        // answered with "again", so a hidden repeat would show as a success instead of the
        // expected error.
        service().setReplies(Host::Portal, method, path, {Reply::dropped(), Reply::text("again")});
        ASSERT_EQ(send(session, "GET", http(Host::Portal, "/warm")).data, "warm");  // leaves a kept connection
        auto outcome = send(session, method, http(Host::Portal, path));
        ASSERT_TRUE(outcome.error) << outcome.data;
        // The caller must learn that the connection was lost, because the server may or may not
        // have acted on the request.
        EXPECT_EQ(outcome.error->code(), NSURLErrorNetworkConnectionLost);
        // The task has ended, so a second copy would already have arrived.
        EXPECT_EQ(service().requestsTo(Host::Portal, path).size(), 1u);
    }
}

TEST_F(Loader, APostStillGoesOutWhenTheServerClosedTheKeptConnectionWhileIdle) {
    platform::setExtraCAFile(service().caFile());
    auto session = sessionOn(serialQueue());
    service().setReply(Host::Portal, "GET", "/warm", Reply::text("warm"));
    service().setReply(Host::Portal, "POST", "/idle", Reply::text("idle"));
    for (auto scheme : {qvfake::Scheme::Http, qvfake::Scheme::Https}) {
        // The GET leaves a connection of this scheme behind for reuse. During the pause the
        // service closes it, so the POST finds its kept connection dead before anything has been
        // sent on it.
        ASSERT_EQ(send(session, "GET", service().url(Host::Portal, "/warm", scheme)).data, "warm");
        std::this_thread::sleep_for(std::chrono::seconds(2));  // past the service's keep-alive time
        auto outcome = send(session, "POST", service().url(Host::Portal, "/idle", scheme));
        EXPECT_FALSE(outcome.error) << outcome.error->description();
        EXPECT_EQ(outcome.data, "idle");
    }
    // One POST for each of the two schemes. A higher number would mean that a request had been
    // sent twice on the way to its success.
    EXPECT_EQ(service().requestsTo(Host::Portal, "/idle").size(), 2u);
    platform::setExtraCAFile("");
}

// curl takes a kept TLS connection for alive while the server's close alert waits
// unread on it, and gives up after five retries on such connections.
TEST_F(Loader, APostStillGoesOutWhenTheServerClosedManyKeptConnectionsWhileIdle) {
    platform::setExtraCAFile(service().caFile());
    // A queue without the limit of one, so handlers may run side by side. That is why warmed below
    // is an atomic.
    auto session = sessionOn(std::make_shared<NSOperationQueue>());
    Reply slow = Reply::text("warm");
    slow.delay = std::chrono::milliseconds(300);  // the requests overlap: one connection each
    service().setReply(Host::Portal, "GET", "/warm", slow);
    service().setReply(Host::Portal, "POST", "/idle", Reply::text("idle"));
    for (auto scheme : {qvfake::Scheme::Http, qvfake::Scheme::Https}) {
        SCOPED_TRACE(scheme == qvfake::Scheme::Https ? "https" : "http");
        // Eight dead connections are more than the five retries mentioned above, so retrying from
        // one to the next would run out before reaching a new one.
        constexpr int kConnections = 8;
        auto done = dispatch_semaphore_create(0);
        std::atomic<int> warmed{0};
        for (int i = 0; i < kConnections; ++i) {
            session->dataTaskWithRequest(
                       NSURLRequest::requestWithURL(NSURL::URLWithString(service().url(Host::Portal, "/warm", scheme))),
                       [&](const std::string& data, const auto&, const auto&) {
                           if (data == "warm") ++warmed;
                           dispatch_semaphore_signal(done);
                       })
                ->resume();
        }
        for (int i = 0; i < kConnections; ++i)
            ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
        // Makes sure that all eight GETs were answered. With fewer successes there might be too
        // few kept connections to go past the retry limit.
        ASSERT_EQ(warmed.load(), kConnections);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // past the service's keep-alive time
        auto outcome = send(session, "POST", service().url(Host::Portal, "/idle", scheme));
        EXPECT_FALSE(outcome.error) << outcome.error->description();
        EXPECT_EQ(outcome.data, "idle");
    }
    platform::setExtraCAFile("");
}

// One keep-alive reply a connection; the server closes each connection a
// moment after answering, while the client keeps it for reuse.
class ClosingServer {
public:
    // The port in the address stays 0, which lets the system pick a free one; getsockname then
    // tells which. If bind or listen fails, port_ stays 0 and no thread is started, and the test
    // checks for that before it uses the server.
    ClosingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0) return;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket listens and the port is known, because serve() goes
        // straight to accept on it.
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown makes a waiting accept fail, which is how serve() leaves its endless loop;
    // without it the join would wait forever. The thread is not joinable if the constructor gave
    // up early.
    ~ClosingServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    int served() const { return served_; }

private:
    // Takes one connection at a time and answers it once. A second request on the same connection
    // would get no reply, so the client has to open a new one each time.
    void serve() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buffer[4096];
            std::string request;
            // Reads up to the blank line that ends the headers, which may take several recv calls.
            // A body is not looked for, which is enough for the GETs sent here.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // The length of 2 matches the body "ok", so the client knows where the reply ends
            // without waiting for the close. HTTP/1.1 without a Connection: close line also tells
            // it that the connection may be kept.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
            (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ++served_;
            // Gives the client time to finish the exchange and put the connection aside before it
            // is closed. The 50 ms lie well within the 300 ms over which the test measures.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    // Written by the server's thread and read by the test's, hence atomic.
    std::atomic<int> served_{0};
    std::thread thread_;
};

// CPU time the loader's threads used, per thread id: only theirs, since a
// sanitizer's own background thread busies the process meanwhile.
std::map<std::string, double> loaderCpuSeconds() {
    std::map<std::string, double> seconds;
    // The kernel gives these times in clock ticks. At 100 ticks a second, 7 ticks of user and 3 of
    // system time make 0.1 seconds.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The thread's name stands in parentheses and may contain some itself, so the end is
        // searched from the back.
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;  // ended meanwhile
        if (stat.substr(open + 1, close - open - 1) != "qvmo.urlloader") continue;
        // After the name: state, then fields 4..13, then user and system time.
        std::istringstream fields(stat.substr(close + 2));
        std::string skip;
        // The state and the ten fields from 4 to 13 make eleven words to skip, which leaves the
        // stream in front of user time, field 14, and system time, field 15.
        for (int i = 0; i < 11; ++i) fields >> skip;
        double user = 0, system = 0;
        fields >> user >> system;
        seconds[task.path().filename()] = (user + system) / tick;
    }
    return seconds;
}

// Sums what the loader threads used since the snapshot. A thread that was not in it counts from
// zero, and one that has ended since then is no longer listed and adds nothing.
double loaderCpuSince(const std::map<std::string, double>& before) {
    double used = 0;
    for (const auto& [tid, now] : loaderCpuSeconds()) {
        auto it = before.find(tid);
        used += now - (it == before.end() ? 0 : it->second);
    }
    return used;
}

TEST_F(Loader, AKeptConnectionTheServerClosesNeitherSpinsNorBreaksTheNextRequest) {
    ClosingServer server;
    ASSERT_NE(server.port(), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto session = sessionOn(serialQueue());
    // Three rounds, so that the second and third requests start while the client may still hold a
    // connection the server has already closed.
    for (int i = 0; i < 3; ++i) {
        auto done = dispatch_semaphore_create(0);
        std::string body;
        std::optional<NSError> error;
        session->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                     [&](const std::string& data, const auto&, const auto& e) {
                                         body = data;
                                         error = e;
                                         dispatch_semaphore_signal(done);
                                     })
            ->resume();
        ASSERT_EQ(dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)), 0);
        ASSERT_FALSE(error) << error->description();
        EXPECT_EQ(body, "ok");
        // The server closes the kept connection meanwhile; a loader that kept
        // listening to it would spin here.
        auto before = loaderCpuSeconds();
        // Without a thread of that name the measured time would be 0 and the check below would
        // pass without having watched anything.
        ASSERT_FALSE(before.empty()) << "no loader thread found by its name";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // A thread spinning through the 300 ms pause would use close to 0.3 seconds. The limit of
        // 0.1 leaves room for ordinary work and for the coarse ticks of the clock.
        EXPECT_LT(loaderCpuSince(before), 0.1) << "request " << i;
    }
    // Three requests and three answers: none was repeated to the server, and each had a connection
    // of its own.
    EXPECT_EQ(server.served(), 3);
}

}  // namespace
