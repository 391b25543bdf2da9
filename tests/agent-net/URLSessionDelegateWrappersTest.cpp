// Delegate-driven tasks through the generated session delegates: redirects, replies the
// app's delegate does not answer, downloads, metrics, and messages passed on unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSVexaAllMethodsDlgt_urlSess.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/ui/UIScreen.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// An app delegate that answers every callback it may be asked about.
class HookFullDelegate : public NSObject {
    QV_OBJECT(HookFullDelegate)
public:
    // Set last in completed(), after body and error are written, so a test that has seen it true
    // can read both from its own thread without a lock.
    std::atomic<bool> done{false};
    std::atomic<int> redirects{0}, replies{0}, metrics{0}, streams{0};
    std::string body;  // delegate queue only
    std::optional<NSError> error;

protected:
    void redirect(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSHTTPURLResponse>&,
                  const std::shared_ptr<NSURLRequest>& next, const NSURLSessionRedirectHandler& decide) {
        ++redirects;
        // Handing the proposed request back unchanged follows the redirect; answering with null
        // would refuse it and leave the 3xx reply as the final one.
        decide(next);
    }
    void reply(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSURLResponse>&,
               const NSURLSessionResponseDispositionHandler& decide) {
        ++replies;
        // The task waits for this answer before its body is delivered, so a path that skipped
        // decide would leave done false and the test waiting.
        decide(NSURLSessionResponseAllow);
    }
    // A body may come in several pieces, hence the append; a delegate used for a second task would
    // keep the first one's text in front.
    void data(NSURLSession*, NSURLSessionTask*, const std::string& d) { body += d; }
    void collected(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSURLSessionTaskMetrics>&) { ++metrics; }
    void stream(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSObject>&) { ++streams; }
    // Does nothing, but its registration below makes the class answer the download selector, as a
    // delegate of download tasks has to.
    void downloaded(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSURL>&) {}
    // A null pointer means the task succeeded and leaves error empty, which the download test
    // checks before it looks at sizes.
    void completed(NSURLSession*, NSURLSessionTask*, const NSError* e) {
        if (e) error = *e;
        done = true;
    }
};
// The selector strings decide what respondsToSelector reports for this class. willCacheResponse is
// not among them, and the first test relies on that when it expects the generated delegate to lack
// it too.
QV_REGISTER_CLASS(HookFullDelegate, NSObject,
    QV_METHOD("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:", redirect),
    QV_METHOD("URLSession:dataTask:didReceiveResponse:completionHandler:", reply),
    QV_METHOD("URLSession:dataTask:didReceiveData:", data),
    QV_METHOD("URLSession:task:didFinishCollectingMetrics:", collected),
    QV_METHOD("URLSession:dataTask:didBecomeStreamTask:", stream),
    QV_METHOD("URLSession:downloadTask:didFinishDownloadingToURL:", downloaded),
    QV_METHOD("URLSession:task:didCompleteWithError:", completed))

// An app delegate that hears only the end: the reply callback is not its business.
class HookPlainDelegate : public NSObject {
    QV_OBJECT(HookPlainDelegate)
public:
    std::atomic<bool> done{false};

protected:
    void completed(NSURLSession*, NSURLSessionTask*, const NSError*) { done = true; }
};
QV_REGISTER_CLASS(HookPlainDelegate, NSObject, QV_METHOD("URLSession:task:didCompleteWithError:", completed))

// A session's generated delegate class is made once per app class, under the system
// version of that moment: each version test brings a class of its own.
class HookOlderSystemDelegate : public HookPlainDelegate {
    QV_OBJECT(HookOlderSystemDelegate)
};
// Adds no methods and inherits the completion callback. Its use is its distinct name, which gets
// it a generated class that no other test has already caused to be made.
QV_REGISTER_CLASS(HookOlderSystemDelegate, HookPlainDelegate)
class HookNewerSystemDelegate : public HookPlainDelegate {
    QV_OBJECT(HookNewerSystemDelegate)
};
QV_REGISTER_CLASS(HookNewerSystemDelegate, HookPlainDelegate)

// Serves "qvnolen.invalid" with a reply that announces no length, in two chunks.
class SessionHookNoLengthProtocol : public NSURLProtocol {
    QV_OBJECT(SessionHookNoLengthProtocol)
protected:
    // Claims a single host, so requests to the fake service are left to the other protocols even
    // while this class is registered. A request without a URL is declined before its host is read.
    static bool canInit(Class, const std::shared_ptr<NSURLRequest>& request) {
        return request->URL() && request->URL()->host() == "qvnolen.invalid";
    }
    void startLoadingImpl() {
        // The header map holds a content type and no Content-Length, so the size can't be known
        // from the reply and has to come from what arrives: 3000 + 1000 = 4000 bytes.
        auto reply = NSHTTPURLResponse::initWithURL(request()->URL(), 200, "HTTP/1.1", {{"Content-Type", "text/plain"}});
        client()->didReceiveResponse(this, reply, NSURLCacheStorageNotAllowed);
        client()->didLoadData(this, std::string(3000, 'a'));
        client()->didLoadData(this, std::string(1000, 'b'));
        // The order matters to the client: the reply first, then the data, and the finish last,
        // since no data may follow it.
        client()->didFinishLoading(this);
    }
    // startLoadingImpl delivers everything before it returns, so there is no pending work to stop.
    void stopLoadingImpl() {}
};
QV_REGISTER_CLASS(SessionHookNoLengthProtocol, NSURLProtocol, QV_CLASS_METHOD("canInitWithRequest:", canInit),
                  QV_METHOD("startLoading", startLoadingImpl), QV_METHOD("stopLoading", stopLoadingImpl))

namespace sessiondelegatestest {
namespace {

class URLSessionDelegateWrappersTest : public SessionHookTest {
protected:
    // Makes a new session on each call, so a delegate passed here hears the tasks of that one
    // session. No delegate queue is given; a test that needs its own builds the session itself.
    template <class Delegate>
    std::shared_ptr<NSURLSession> sessionFor(const std::shared_ptr<Delegate>& delegate) {
        return NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                      delegate);
    }
    // Needs a delegate whose done is still false, otherwise the wait ends at once. The ASSERT
    // leaves this helper alone on a timeout; the calling test carries on with its own checks.
    template <class Delegate>
    void runData(const std::shared_ptr<Delegate>& delegate, const std::shared_ptr<NSURLRequest>& req) {
        sessionFor(delegate)->dataTaskWithRequest(req)->resume();
        ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    }
};

// Checks the generated class from three sides: its name, the selectors it answers, and a message
// sent to it by hand that has to come out at the app's delegate.
TEST_F(URLSessionDelegateWrappersTest, TheGeneratedDelegateStandsInForTheAppsAndKeepsItsAnswers) {
    auto delegate = std::make_shared<HookFullDelegate>();
    auto session = sessionFor(delegate);
    auto generated = session->delegate();
    ASSERT_TRUE(generated);
    EXPECT_STREQ(object_getClassName(generated.get()), "RVSSessionDelegate_HookFullDelegate");
    // These selectors have to be answered whatever the app's class implements, because the agent
    // needs the callbacks for itself.
    for (const char* always : kRVSSessionAlwaysWrapped) EXPECT_TRUE(generated->respondsToSelector(sel_registerName(always)));
    // The opposite case: a callback that neither the app's class has nor the agent insists on must
    // not be advertised, or the session would ask for an answer the app never meant to give.
    EXPECT_FALSE(generated->respondsToSelector(sel_registerName("URLSession:dataTask:willCacheResponse:completionHandler:")));

    // The platform never sends this one; a session asking the delegate hears yes, and sent to
    // the session's delegate it reaches the app's.
    EXPECT_TRUE(generated->respondsToSelector(sel_registerName("URLSession:dataTask:didBecomeStreamTask:")));
    // Never resumed, so no request goes out; the task just fills the argument of the message
    // below.
    auto task = session->dataTaskWithRequest(request("/never"));
    // The call is direct and synchronous, so streams has gone from 0 to 1 by the next line without
    // any pumping.
    msgSend(generated, QV_SEL("URLSession:dataTask:didBecomeStreamTask:"), session, task, std::make_shared<NSObject>());
    EXPECT_EQ(delegate->streams, 1);
    task->cancel();
}

// The same target is reached through both kinds of redirect. A 302 closes the first leg as a row
// of its own, while a 307 yields one row that carries the target's address and status.
TEST_F(URLSessionDelegateWrappersTest, A302GivesTwoRowsAndA307OneWithTheFinalUrl) {
    service().setReply(Host::Netmon, "GET", "/d/moved", Reply::redirect(url("/d/target"), 302));
    service().setReply(Host::Netmon, "GET", "/d/kept", Reply::redirect(url("/d/target"), 307));
    service().setReply(Host::Netmon, "GET", "/d/target", Reply::text("arrived"));

    auto first = std::make_shared<HookFullDelegate>();
    runData(first, request("/d/moved"));
    EXPECT_EQ(first->body, "arrived");
    auto actions = newRows();
    ASSERT_EQ(actions.size(), 2u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("/d/moved"), std::string::npos);
    EXPECT_EQ(actions[0][kStatus], 302);
    EXPECT_NE(actions[1][kURL].get<std::string>().find("/d/target"), std::string::npos);
    EXPECT_EQ(actions[1][kStatus], 200);
    EXPECT_EQ(actions[1][kLibrary], 1);
    // The length of "arrived", so the second row counts the target's body and nothing from the
    // redirect leg.
    EXPECT_EQ(actions[1][kReceived], 7);

    // A new delegate, because the first one's done is already true and its body already filled.
    auto second = std::make_shared<HookFullDelegate>();
    runData(second, request("/d/kept"));
    // Expecting a single row here depends on newRows() leaving out the two rows that were read
    // above.
    actions = newRows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("/d/target"), std::string::npos);
    EXPECT_EQ(actions[0][kStatus], 200);
}

// Such a task can be seen ending twice, by the delegate's side and by the handler's. The test
// counts both the hand-overs and the rows to show that neither leg is finished by both.
TEST_F(URLSessionDelegateWrappersTest, A302TaskWithAHandlerAndARedirectingDelegateListsEachLegOnce) {
    service().setReply(Host::Netmon, "GET", "/d/handled", Reply::redirect(url("/d/landed"), 302));
    service().setReply(Host::Netmon, "GET", "/d/landed", Reply::text("landed"));
    // With a null queue the observer block runs on whichever thread posts the notification, which
    // need not be the test's.
    std::mutex handedOverMutex;
    std::set<const NSObject*> handedOver;  // the records, each once
    // Counts notifications, where the set counts distinct records. Two legs handed over correctly
    // give 2 and 2; one record posted twice would give 2 and 1.
    int handOvers = 0;
    auto center = NSNotificationCenter::defaultCenter();
    auto token = center->addObserverForName("rvs_on_httpActionFinish", nullptr, nullptr, [&](const NSNotification& note) {
        std::lock_guard guard(handedOverMutex);
        handedOver.insert(note.object().get());
        ++handOvers;
    });
    // Declared after the mutex, set and counter that the block captures by reference, so it is
    // destroyed before they are.
    const ObserverRemovedAtEnd removed{token};
    auto delegate = std::make_shared<HookFullDelegate>();
    HandlerOutcome out;
    sessionFor(delegate)->dataTaskWithRequest(request("/d/handled"), out.handler())->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    const auto actions = newRows();
    EXPECT_EQ(out.data, "landed");
    // The redirect is still put to the delegate although the task has a completion handler; the
    // end is what the handler receives.
    EXPECT_EQ(delegate->redirects, 1);
    {
        std::lock_guard guard(handedOverMutex);
        EXPECT_EQ(handOvers, 2);
        EXPECT_EQ(handedOver.size(), 2u) << "one record handed over twice";
    }
    ASSERT_EQ(actions.size(), 2u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("/d/handled"), std::string::npos);
    EXPECT_EQ(actions[0][kStatus], 302);
    EXPECT_NE(actions[1][kURL].get<std::string>().find("/d/landed"), std::string::npos);
    EXPECT_EQ(actions[1][kStatus], 200);
    EXPECT_EQ(actions[1][kReceived], 6);
}

// The app's class has no reply callback, so the generated one must answer Allow by itself: without
// that the ten bytes of the body would not arrive.
TEST_F(URLSessionDelegateWrappersTest, ADelegateWithoutTheReplyCallbackHasTheReplyAllowedAndTraced) {
    startTracingForTest();
    service().setReply(Host::Netmon, "GET", "/d/plain", Reply::text("plain body"));
    auto delegate = std::make_shared<HookPlainDelegate>();
    // Delegate callbacks run on this queue, which the test supplies instead of using sessionFor.
    auto queue = std::make_shared<NSOperationQueue>();
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                          delegate, queue);
    session->dataTaskWithRequest(request("/d/plain"))->resume();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    const auto actions = newRows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kStatus], 200);
    EXPECT_EQ(actions[0][kReceived], 10);

    // The work item is named after the app's class and the selector, even though that class does
    // not implement it.
    const auto replies =
        otherWorkItems("Network/HookPlainDelegate#URLSession:dataTask:didReceiveResponse:completionHandler:");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0]->isClosed);
    EXPECT_EQ(replies[0]->otherData().at("httpStatus").toInteger(), 200);
}

TEST_F(URLSessionDelegateWrappersTest, DownloadsRecordWhatArrivedWithAndWithoutALength) {
    ASSERT_TRUE(NSURLProtocol::registerClass(SessionHookNoLengthProtocol::staticClass()));
    service().setReply(Host::Netmon, "GET", "/d/file", Reply::text(std::string(2500, 'z')));
    // Each size is what the server really sends: 2500 from the fake service, and 3000 + 1000 from
    // the protocol above, whose reply announces no length.
    const struct {
        std::string url;
        int size;
    } cases[] = {{url("/d/file"), 2500}, {"http://qvnolen.invalid/file", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto delegate = std::make_shared<HookFullDelegate>();
        sessionFor(delegate)->downloadTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(c.url)))->resume();
        ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
        ASSERT_FALSE(delegate->error);
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u) << actions.dump();
        EXPECT_EQ(actions[0][kReceived], c.size);
        EXPECT_EQ(actions[0][kStatus], 200);
    }
}

// Both replies have the same 5 MiB body (5,242,880 bytes) and differ in status, so a difference in
// what the record keeps comes from the status alone.
TEST_F(URLSessionDelegateWrappersTest, ALargeDownloadIsCountedFromItsFileAndOnlyAnErrorsHeadIsRead) {
    const std::string big(5 * 1024 * 1024, 'q');
    service().setReply(Host::Netmon, "GET", "/d/big", Reply::text(big));
    service().setReply(Host::Netmon, "GET", "/d/bigerror", Reply::text(big, "text/plain", 500));
    // An empty optional means that the record kept no body, which is different from keeping an
    // empty one.
    std::vector<std::optional<std::string>> keptBodies;
    std::mutex keptMutex;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        "rvs_on_httpActionFinish", nullptr, nullptr, [&](const auto& note) {
            // A notification whose object is of another type gives null here and is not noted, so
            // the size check below would catch it.
            auto tx = std::dynamic_pointer_cast<_priv_RVSHTTPTransaction>(note.object());
            std::lock_guard guard(keptMutex);
            if (tx) keptBodies.push_back(tx->responseData);
        });
    const ObserverRemovedAtEnd removed{token};
    for (const char* path : {"/d/big", "/d/bigerror"}) {
        // Captured by reference and local to the round: the wait below must see it true before the
        // scope ends. The wait also fixes the order, with the success in keptBodies[0] and the
        // error in keptBodies[1].
        bool called = false;
        NSURLSession::sharedSession()
            ->downloadTaskWithRequest(request(path), [&](const std::shared_ptr<NSURL>&,
                                                        const std::shared_ptr<NSURLResponse>&,
                                                        const std::optional<NSError>&) { called = true; })
            ->resume();
        ASSERT_TRUE(pumpUntil([&] { return called; }, 30));
    }
    const auto actions = newRows();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0][kReceived], static_cast<int>(big.size()));
    EXPECT_EQ(actions[1][kStatus], 500);
    EXPECT_EQ(actions[1][kReceived], static_cast<int>(big.size()));
    std::lock_guard guard(keptMutex);
    ASSERT_EQ(keptBodies.size(), 2u);
    EXPECT_FALSE(keptBodies[0]);
    ASSERT_TRUE(keptBodies[1]);
    // 4096 of the 5,242,880 bytes are kept, while the row above still reports the full size.
    EXPECT_EQ(keptBodies[1]->size(), 4u * 1024);  // four times the configured error body
}

TEST_F(URLSessionDelegateWrappersTest, MetricsGiveConnectionTimesOnlyWithSocketMonitoring) {
    service().setReply(Host::Netmon, "GET", "/d/m", Reply::text("timed"));
    for (bool socketMonitoring : {true, false}) {
        SCOPED_TRACE(socketMonitoring);
        const uint32_t mask = RVSAgentState::featureMask();
        // Changes the socket bit and leaves the other features as they were. The mask is read anew
        // each round, so the second round clears what the first one set.
        RVSAgentState::setFeatureMask(socketMonitoring ? mask | RVSOption_Socket : mask & ~RVSOption_Socket);
        auto delegate = std::make_shared<HookFullDelegate>();
        // A fresh session and scheme: the first request of each opens its own connection.
        runData(delegate, request("/d/m", socketMonitoring ? Scheme::Https : Scheme::Http));
        // Holds in both rounds: switching socket monitoring off affects the agent's rows, not what
        // the app's delegate is told.
        EXPECT_EQ(delegate->metrics, 1);
        const auto actions = newRows();
        ASSERT_EQ(actions.size(), 1u);
        if (socketMonitoring) {
            // Zero is allowed because a loopback connection can take less than the clock's unit;
            // -1 is the value of a time that was not recorded. The TLS time is why this round uses
            // Https.
            EXPECT_GE(actions[0][kConnect].get<int>(), 0);
            EXPECT_GE(actions[0][kTLS].get<int>(), 0);
        } else {
            EXPECT_EQ(actions[0][kDNS], -1);
            EXPECT_EQ(actions[0][kConnect], -1);
            EXPECT_EQ(actions[0][kTLS], -1);
        }
    }
}

TEST_F(URLSessionDelegateWrappersTest, BelowSystemTenTheGeneratedClassHasNoMetricsMethod) {
    platform::ui::DeviceProfile profile;
    profile.systemVersion = "9.3";
    // Has to be in force before sessionFor runs, since the class is generated there and the
    // metrics method is left out at that moment.
    platform::ui::ScopedDeviceProfile older(profile);
    auto session = sessionFor(std::make_shared<HookOlderSystemDelegate>());
    ASSERT_TRUE(session->delegate());
    EXPECT_STREQ(object_getClassName(session->delegate().get()), "RVSSessionDelegate_HookOlderSystemDelegate");
    EXPECT_FALSE(session->delegate()->respondsToSelector(sel_registerName(kRVSSessionMetricsSelector)));
}

// The app's class registers no metrics callback, so a yes here can come only from the generated
// class.
TEST_F(URLSessionDelegateWrappersTest, FromSystemTenTheGeneratedClassAlwaysTakesMetrics) {
    auto session = sessionFor(std::make_shared<HookNewerSystemDelegate>());
    EXPECT_TRUE(session->delegate()->respondsToSelector(sel_registerName(kRVSSessionMetricsSelector)));
}

TEST_F(URLSessionDelegateWrappersTest, APrivateRequestIsNotRecordedAndTheAppStillHearsIt) {
    service().setReply(Host::Netmon, "GET", "/d/p", Reply::text("mine"));
    auto delegate = std::make_shared<HookFullDelegate>();
    // Both requests share one path and so one configured reply; the query is what tells their rows
    // apart.
    auto mine = request("/d/p?private=1");
    // The mark goes on before the task is made from the request.
    RVSMarkPrivateRequest(mine);
    runData(delegate, mine);
    EXPECT_EQ(delegate->body, "mine");
    EXPECT_EQ(delegate->replies, 1);
    // An ordinary request follows the private one. Had the private one been recorded, there would
    // be two rows instead of the single one with after=1.
    auto after = std::make_shared<HookFullDelegate>();
    runData(after, request("/d/p?after=1"));
    const auto actions = newRows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_NE(actions[0][kURL].get<std::string>().find("after=1"), std::string::npos);
}

TEST_F(URLSessionDelegateWrappersTest, WithTheAgentSwitchedOffTheAppsDelegateIsTheSessionsOwn) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // The switch sits on the shared configuration, so any other test in the same process would
    // find the agent off as well.
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    auto delegate = std::make_shared<HookFullDelegate>();
    auto session = sessionFor(delegate);
    // Compares addresses: the session holds the app's object itself, with no generated delegate in
    // between.
    EXPECT_EQ(session->delegate(), delegate);
    service().setReply(Host::Netmon, "GET", "/d/off", Reply::text("off"));
    session->dataTaskWithRequest(request("/d/off"))->resume();
    ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    EXPECT_EQ(delegate->body, "off");
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    EXPECT_EQ(rows().size(), 0u);
}

TEST_F(URLSessionDelegateWrappersTest, ACompletionHandlerTaskOfADelegateSessionIsRecordedOnce) {
    service().setReply(Host::Netmon, "GET", "/d/once", Reply::text("once"));
    auto delegate = std::make_shared<HookFullDelegate>();
    auto session = sessionFor(delegate);
    const auto ok = fetch(request("/d/once"), session);
    ASSERT_FALSE(ok.error);
    // Waits for the delegate's end as well as the handler's, so a second recording from either
    // side would be there to count.
    ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    EXPECT_EQ(newRows().size(), 1u);

    // The port has to be asked for while the service runs. After stop() nothing listens on it, and
    // the connection is refused.
    const std::string refused = "http://" + service().hostPort(Scheme::Http) + "/gone";
    service().stop();
    // The session and delegate are reused, so the flag from the first request must be cleared or
    // the second wait would pass at once.
    delegate->done = false;
    const auto failed = fetch(NSURLRequest::requestWithURL(NSURL::URLWithString(refused)), session);
    ASSERT_TRUE(failed.error);
    ASSERT_TRUE(pumpUntil([&] { return delegate->done.load(); }));
    const auto actions = newRows();
    ASSERT_EQ(actions.size(), 1u) << actions.dump();
    EXPECT_EQ(actions[0][kError], 902);
    // A later failure of another URL shows when the aggregation has taken everything before it.
    fetch(NSURLRequest::requestWithURL(NSURL::URLWithString(refused + "/later")));
    const auto errs = errorRows(2);
    ASSERT_EQ(errs.size(), 2u) << errs.dump();
    // A failure counted by both the handler's side and the delegate's would show 2 here.
    EXPECT_EQ(errs[0][5], 1) << errs.dump();  // counted once
}

TEST_F(URLSessionDelegateWrappersTest, RequestsStartedDuringAnInteractionBecomeItsChildSegments) {
    service().setReply(Host::Netmon, "GET", "/d/seg", Reply::text("segment"));
    auto root = RVSOpenInteractionSegment("UIControl#tap");
    fetch(request("/d/seg?handler=1"));
    auto delegate = std::make_shared<HookFullDelegate>();
    runData(delegate, request("/d/seg?delegate=1"));
    // Taken while the interaction is open, after both requests have ended, so the segments already
    // carry their status and size.
    auto children = root->childSegments();
    RVSCloseInteractionSegment(root, RVSSessionNowMs(), {});

    ASSERT_EQ(children.size(), 2u);
    const struct {
        std::string name, query;
    } expected[] = {{"Network/NSURLSession#dataTaskWithRequest:completionHandler:", "handler=1"},
                    {"Network/NSURLSession#resume", "delegate=1"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(children[i]->segmentName(), expected[i].name);
        const auto param = children[i]->segmentParam();
        ASSERT_TRUE(param.count("url"));
        EXPECT_NE(param.at("url").toString().find(expected[i].query), std::string::npos);
        EXPECT_EQ(param.at("httpStatus").toInteger(), 200);
        EXPECT_EQ(param.at("bytesReceived").toInteger(), 7);
        // Equal times are accepted, as a loopback request may start and end within one tick.
        EXPECT_GE(children[i]->exitTime(), children[i]->entryTime());
    }
    // Outside an interaction nothing is opened.
    fetch(request("/d/seg?later=1"));
    // The interaction is closed by now, so the third request must leave root's list at the two
    // children it had.
    EXPECT_EQ(root->childSegments().size(), 2u);
}

}  // namespace
}  // namespace sessiondelegatestest
