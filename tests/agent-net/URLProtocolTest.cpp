// The agent's URL protocols on real loopback HTTP and HTTPS: loads through the loading
// entry (as a web view's) answered from the shared cache or re-issued through the inner
// loader, revalidation, redirects, library ids, the refusal tests, and requests that the
// session hooks record reaching the fake service once and listed once.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "RVSAppAgent/net/RVSURLProtocolLoading.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol_Session.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/URLTransfer.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// A session delegate that hears only the end of its tasks.
class ProtocolTestEndDelegate : public NSObject {
    QV_OBJECT(ProtocolTestEndDelegate)
public:
    std::atomic<bool> done{false};

protected:
    void completed(NSURLSession*, NSURLSessionTask*, const NSError*) { done = true; }
};
QV_REGISTER_CLASS(ProtocolTestEndDelegate, NSObject, QV_METHOD("URLSession:task:didCompleteWithError:", completed))

namespace urlprotocoltest {
namespace {

enum class Variant { Session, Connection };

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Variant; without it a failure would not show the variant by name.
void PrintTo(Variant v, std::ostream* out) { *out << (v == Variant::Session ? "Session" : "Connection"); }

Class protocolClass(Variant v) {
    return v == Variant::Session ? _priv_RVSURLProtocol_Session::staticClass() : _priv_RVSURLProtocol::staticClass();
}

// What the loading entry handed on for one load.
struct Loaded {
    // The handlers in load() fill these fields on the loader queue and set done last, so the plain
    // fields may be read once done is true.
    std::shared_ptr<NSURLResponse> response;
    std::string body;
    std::optional<NSError> error;
    std::atomic<bool> done{false};
    long status() const {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        return http ? http->statusCode() : 0;
    }
};

// Every message the protocol sent its client, for a protocol started by the test itself.
struct ClientLog {
    std::mutex mutex;  // guards the fields below
    std::vector<int> kinds;
    std::shared_ptr<NSURLRequest> redirectedTo;
    std::optional<NSError> error;
    // Set after the message that ended the load is in the log, so a test that sees it true finds
    // the list filled up to that message.
    std::atomic<bool> ended{false};

    std::vector<int> heard() {
        std::lock_guard lock(mutex);
        return kinds;
    }
};

// The Date header a server sends now.
std::string httpDateNow() {
    const time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Checks every 10 ms of real time, 1000 times for the default 10 s. It only sleeps, so other
// threads must bring the condition about. The last call to done() still counts a result that came
// during the final sleep.
bool waitReal(const std::function<bool()>& done, int seconds = 10) {
    for (int i = 0; i < seconds * 100 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The network reading the refusal tests see: one the tests leave at "reachable".
void setReachable(bool reachable) {
    // The address is ignored, so each host gets the same answer; flags of zero mean no network.
    // The lambda copies its argument because it is called after setReachable has returned.
    RVSSetReachabilityProvider({[reachable](const sockaddr_in&) -> std::optional<uint32_t> {
                                    return reachable ? kRVSReachabilityReachable : 0u;
                                },
                                [] { return std::optional<std::string>(); }});
}

// Starts each test from the same state: hooks installed, network up, shared cache empty.
// Registered protocol classes are global, so the fixture remembers those it added and takes out
// just these in TearDown, which GoogleTest runs even after a failed assertion.
class URLProtocolTestBase : public SessionHookTest {
protected:
    void SetUp() override {
        SessionHookTest::SetUp();
        RVSInstallURLConnectionHooks();
        setReachable(true);
        NSURLCache::sharedURLCache()->removeAllCachedResponses();
    }
    void TearDown() override {
        for (Class cls : registered) NSURLProtocol::unregisterClass(cls);
        SessionHookTest::TearDown();
    }
    void registerProtocol(Class cls) {
        ASSERT_TRUE(NSURLProtocol::registerClass(cls));
        registered.push_back(cls);
    }

    // One load through the loading entry with the shared cache, as a web view makes it.
    std::unique_ptr<Loaded> load(const std::shared_ptr<NSURLRequest>& req) {
        auto out = std::make_unique<Loaded>();
        Loaded* o = out.get();
        platform::net::TransferSettings settings;
        settings.cache = NSURLCache::sharedURLCache();
        platform::net::TransferHandlers h;
        h.didReceiveResponse = [o](std::shared_ptr<NSURLResponse> r, std::function<void(bool)> decide) {
            o->response = std::move(r);
            decide(true);
        };
        h.didReceiveData = [o](const std::string& d) { o->body += d; };
        h.didComplete = [o](std::optional<NSError> e, std::shared_ptr<NSURLSessionTaskMetrics>) {
            o->error = std::move(e);
            o->done = true;
        };
        auto transfer = platform::net::URLTransfer::create(
            req, std::move(settings), [queue = loaderQueue](std::function<void()> b) { queue->addOperationWithBlock(std::move(b)); },
            std::move(h));
        transfer->start();
        EXPECT_TRUE(waitReal([o] { return o->done.load(); }));
        return out;
    }

    // A protocol instance the test starts on the protocol thread and keeps.
    std::shared_ptr<NSURLProtocol> startDirect(Class cls, const std::shared_ptr<NSURLRequest>& req,
                                               const std::shared_ptr<ClientLog>& log) {
        // The class is given outright, so nothing needs to be registered. The client holds its own
        // reference to the log, which keeps the log alive for late messages. This function does
        // not wait for the load: the caller waits for ended and then calls stopDirect.
        auto client = NSURLProtocolClient::create(
            [log](int kind, const platform::Value& a, const platform::Value&, const NSError* e) {
                std::lock_guard lock(log->mutex);
                log->kinds.push_back(kind);
                if (kind == NSURLProtocolClient::Redirected)
                    log->redirectedTo = platform::rt::unbox<std::shared_ptr<NSURLRequest>>(a);
                if (e) log->error = *e;
                // These three kinds end a load. A redirect does not: the protocols send Failed
                // after it, and setting ended on the redirect would let a test read the list too
                // early.
                if (kind == NSURLProtocolClient::Failed || kind == NSURLProtocolClient::Finished ||
                    kind == NSURLProtocolClient::CachedValid)
                    log->ended = true;
            });
        auto protocol = NSURLProtocol::initWithRequest(cls, req, nullptr, client);
        platform::net::runOnProtocolThread([protocol] { protocol->startLoading(); });
        return protocol;
    }
    // Stops the load on the thread that started it. The block refers to locals of this function,
    // so it has to run before the function returns.
    static void stopDirect(const std::shared_ptr<NSURLProtocol>& protocol) {
        std::atomic<bool> stopped{false};
        platform::net::runOnProtocolThread([&] {
            protocol->stopLoading();
            stopped = true;
        });
        ASSERT_TRUE(waitReal([&] { return stopped.load(); }));
    }

    std::vector<Class> registered;
    // Runs one block at a time, so the handlers of a transfer do not overlap and completion is
    // heard after the data queued before it.
    std::shared_ptr<NSOperationQueue> loaderQueue = [] {
        auto q = std::make_shared<NSOperationQueue>();
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
};

// Runs each test for both protocol classes. Only the variant under test is registered, so the two
// do not compete for a request.
class URLProtocolLoadTest : public URLProtocolTestBase, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override {
        URLProtocolTestBase::SetUp();
        registerProtocol(protocolClass(GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Variants, URLProtocolLoadTest, ::testing::Values(Variant::Session, Variant::Connection),
                         [](const auto& info) { return info.param == Variant::Session ? "Session" : "Connection"; });

// The first load must reach the service once, although the protocol re-issues it through an inner
// loader, and must leave a single row. The second finds an entry with 600 s of life counted from a
// Date of now, so neither count moves.
TEST_P(URLProtocolLoadTest, AFreshCachedReplyIsDeliveredWithNoRequestAndNoRow) {
    for (Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(scheme == Scheme::Http ? "http" : "https");
        service().clearRequests();
        service().setReply(Host::Netmon, "GET", "/proto/fresh",
                           Reply::text("fresh body")
                               .withHeader("Cache-Control", "max-age=600")
                               .withHeader("Date", httpDateNow()));
        auto first = load(request("/proto/fresh", scheme));
        EXPECT_EQ(first->body, "fresh body");
        ASSERT_EQ(service().requestsTo(Host::Netmon, "/proto/fresh").size(), 1u);
        const auto rows = newRows(1);
        ASSERT_EQ(rows.size(), 1u);
        // Library id 4 is what a protocol load gets here without a library header; with the header
        // the row takes the header's value, and tasks recorded by the session hooks have 1.
        EXPECT_EQ(rows[0][kLibrary], 4);
        EXPECT_EQ(rows[0][kStatus], 200);

        auto second = load(request("/proto/fresh", scheme));
        EXPECT_FALSE(second->error);
        EXPECT_EQ(second->status(), 200);
        EXPECT_EQ(second->body, "fresh body");
        EXPECT_EQ(service().requestsTo(Host::Netmon, "/proto/fresh").size(), 1u);
        EXPECT_TRUE(newRows().empty());
        NSURLCache::sharedURLCache()->removeAllCachedResponses();
    }
}

// max-age=0 counts as no lifetime and the reply sets no Expires, so the stored entry is stale at
// once and the second load has to ask. The service gives its replies in order: the full one, then
// an empty 304.
TEST_P(URLProtocolLoadTest, AStaleReplyIsRevalidatedAndA304DeliversTheCachedBody) {
    const std::string modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    service().setReplies(Host::Netmon, "GET", "/proto/stale",
                         {Reply::text("cached copy")
                              .withHeader("Cache-Control", "max-age=0")
                              .withHeader("ETag", "\"v1\"")
                              .withHeader("Last-Modified", modified),
                          Reply::text("", "text/plain", 304)});
    load(request("/proto/stale"));
    ASSERT_EQ(newRows(1).size(), 1u);

    auto second = load(request("/proto/stale"));
    EXPECT_FALSE(second->error);
    // Caller and record see different statuses: the caller gets the cached entry with its 200,
    // while the row keeps the 304 that the server sent.
    EXPECT_EQ(second->status(), 200);
    EXPECT_EQ(second->body, "cached copy");
    const auto seen = service().requestsTo(Host::Netmon, "/proto/stale");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(seen[1].header("If-Modified-Since"), modified);
    EXPECT_FALSE(seen[0].hasHeader("If-None-Match"));
    const auto rows = newRows(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kStatus], 304);
    EXPECT_EQ(rows[0][kLibrary], 4);
}

// The protocol is started directly so that the client's messages can be seen one by one. The inner
// loader must not follow the redirect itself: the protocol hands the new request to its client and
// then ends its own load with an error, in this order.
TEST_P(URLProtocolLoadTest, ARedirectIsReportedWithTheFlagFreeCopyThenFailedWith3072) {
    service().setReply(Host::Netmon, "GET", "/proto/from", Reply::redirect(url("/proto/to")));
    service().setReply(Host::Netmon, "GET", "/proto/to", Reply::text("landed"));
    auto log = std::make_shared<ClientLog>();
    auto protocol = startDirect(protocolClass(GetParam()), request("/proto/from"), log);
    ASSERT_TRUE(waitReal([&] { return log->ended.load(); }));
    stopDirect(protocol);

    EXPECT_EQ(log->heard(), (std::vector<int>{NSURLProtocolClient::Redirected, NSURLProtocolClient::Failed}));
    ASSERT_TRUE(log->redirectedTo);
    EXPECT_EQ(log->redirectedTo->URL()->absoluteString(), url("/proto/to"));
    // The flag marks a request as the protocols' own, and the refusal table shows that they turn
    // such a request away. Left on the redirected copy, it would keep the follow-up load from
    // being taken.
    EXPECT_FALSE(log->redirectedTo->propertyForKey("rvs_protocol_flag").stringValue());
    ASSERT_TRUE(log->error);
    EXPECT_EQ(log->error->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(log->error->code(), 3072);
    EXPECT_TRUE(service().requestsTo(Host::Netmon, "/proto/to").empty());
}

// Each variant reads its own header name. The value becomes the library id in the row, 7 instead
// of 4, and the header is taken off before the request leaves, so the server does not see it.
TEST_P(URLProtocolLoadTest, TheLibraryHeaderNamesTheRecordsLibraryAndStaysHome) {
    const char* header = GetParam() == Variant::Session ? "Session_libClassName" : "libClassName";
    service().setReply(Host::Netmon, "GET", "/proto/lib", Reply::text("ok"));
    auto req = request("/proto/lib");
    req->setValue("7", header);
    EXPECT_EQ(load(req)->body, "ok");
    const auto seen = service().requestsTo(Host::Netmon, "/proto/lib");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader(header));
    const auto rows = newRows(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kLibrary], 7);
}

// With max-age=600 the second pass would find a fresh entry if the method were a GET; two requests
// at the service show that the method decides.
TEST_P(URLProtocolLoadTest, APostIsNeverAnsweredFromTheCache) {
    service().setReply(Host::Netmon, "POST", "/proto/post",
                       Reply::text("posted").withHeader("Cache-Control", "max-age=600"));
    for (int i = 0; i < 2; ++i) {
        auto req = request("/proto/post");
        req->setHTTPMethod("POST");
        EXPECT_EQ(load(req)->body, "posted");
    }
    EXPECT_EQ(service().requestsTo(Host::Netmon, "/proto/post").size(), 2u);
}

using URLProtocolSessionTest = URLProtocolTestBase;

// Checks that nothing keeps the protocol, its inner task or the task's record alive after a load
// that is answered from the cache by a 304.
TEST_F(URLProtocolSessionTest, After304FromTheCacheTheInnerTaskItsRecordAndTheProtocolAreReleased) {
    registerProtocol(_priv_RVSURLProtocol_Session::staticClass());
    service().setReplies(Host::Netmon, "GET", "/proto/released",
                         {Reply::text("kept").withHeader("Cache-Control", "no-cache").withHeader("ETag", "\"e\""),
                          Reply::text("", "text/plain", 304)});
    load(request("/proto/released"));
    // Takes the first load's row out of the way, so the count at the end covers only the second
    // load.
    newRows();

    auto log = std::make_shared<ClientLog>();
    auto protocol = startDirect(_priv_RVSURLProtocol_Session::staticClass(), request("/proto/released"), log);
    ASSERT_TRUE(waitReal([&] { return log->ended.load(); }));
    EXPECT_EQ(log->heard(), std::vector<int>{NSURLProtocolClient::CachedValid});
    auto task = static_cast<_priv_RVSURLProtocol_Session*>(protocol.get())->dataTask();
    ASSERT_TRUE(task);
    // The client can be told before the inner task has ended, so the test waits for the task's
    // completion and for the removal of its record.
    EXPECT_TRUE(waitReal([&] { return task->state() == NSURLSessionTaskStateCompleted; }));
    EXPECT_TRUE(waitReal([&] { return !_priv_RVSURLProtocol_Session::share_rvs_Sesssion()->taskInfoForTask(task.get()); }));
    stopDirect(protocol);
    // The test drops its own reference after the stop; if the object then does not expire,
    // something else still holds it. The wait allows for the protocol thread still letting go of
    // the block that started the load.
    std::weak_ptr<NSURLProtocol> weak = protocol;
    protocol.reset();
    EXPECT_TRUE(waitReal([&] { return weak.expired(); }));

    const auto rows = newRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kStatus], 304);
}

// Sends requests by completion handler, by delegate, as an upload and over a connection while the
// protocol is registered. The hooks mark what they record and the protocol refuses a marked
// request; without that, a request could be recorded by both.
TEST_F(URLProtocolSessionTest, RequestsTheSessionAndConnectionHooksRecordReachTheServiceOnceAndAreListedOnce) {
    registerProtocol(_priv_RVSURLProtocol_Session::staticClass());
    service().setReply(Host::Netmon, "GET", "/proto/hooked", Reply::text("hooked"));
    service().setReply(Host::Netmon, "POST", "/proto/upload", Reply::text("uploaded"));
    service().setReply(Host::Netmon, "GET", "/proto/connected", Reply::text("connected"));
    auto session = NSURLSession::sharedSession();

    EXPECT_EQ(fetch(request("/proto/hooked")).data, "hooked");

    auto delegate = std::make_shared<ProtocolTestEndDelegate>();
    auto delegated = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                             delegate);
    delegated->dataTaskWithRequest(request("/proto/hooked"))->resume();
    EXPECT_TRUE(pumpUntil([&] { return delegate->done.load(); }));

    auto upload = request("/proto/upload");
    upload->setHTTPMethod("POST");
    HandlerOutcome uploaded;
    session->uploadTaskWithRequestFromData(upload, "body bytes", uploaded.handler())->resume();
    EXPECT_TRUE(pumpUntil([&] { return uploaded.called; }));
    EXPECT_EQ(uploaded.data, "uploaded");

    std::atomic<bool> sent{false};
    NSURLConnection::sendAsynchronousRequest(request("/proto/connected"), nullptr,
                                             [&](const std::shared_ptr<NSURLResponse>&, const std::string&,
                                                 const std::optional<NSError>&) { sent = true; });
    EXPECT_TRUE(pumpUntil([&] { return sent.load(); }));

    EXPECT_EQ(service().requestsTo(Host::Netmon, "/proto/connected").size(), 1u);
    EXPECT_EQ(service().requestsTo(Host::Netmon, "/proto/hooked").size(), 2u);
    EXPECT_EQ(service().requestsTo(Host::Netmon, "/proto/upload").size(), 1u);
    const auto rows = newRows();
    ASSERT_EQ(rows.size(), 4u);
    // Id 1 on the session rows, not the protocol's 4, shows that the session hooks wrote them. The
    // connection request was sent last, so its row is the fourth and is known by its URL.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i][kLibrary], 1);
    EXPECT_NE(rows[3][kURL].get<std::string>().find("/proto/connected"), std::string::npos);
    delegated->finishTasksAndInvalidate();
}

// Both classes must give the same answers. A file: URL is taken as well as http and https, while
// data: and ftp: are refused. The marks are request properties, which stay inside the process,
// unlike the trace header.
TEST_F(URLProtocolSessionTest, TheRefusalTestsTurnAwayWhatIsRecordedElsewhereOrNotHTTP) {
    QVMO_RUN_ALONE_IN_PROCESS();
    struct Case {
        const char* name;
        // A function rather than a request, so each class is asked about a new one and nothing set
        // during one check reaches the next.
        std::function<std::shared_ptr<NSURLRequest>()> make;
        bool taken;
    };
    auto withProperty = [this](const char* key) {
        auto r = request("/proto/refuse");
        NSURLProtocol::setProperty(platform::Value(std::string("1")), key, r);
        return r;
    };
    const Case cases[] = {
        {"plain http", [&] { return request("/proto/refuse"); }, true},
        {"https", [&] { return request("/proto/refuse", Scheme::Https); }, true},
        {"a file URL", [] { return NSURLRequest::requestWithURL(NSURL::fileURLWithPath("/tmp/page.html")); }, true},
        {"no URL", [] { return std::make_shared<NSURLRequest>(); }, false},
        {"the trace header",
         [&] {
             auto r = request("/proto/refuse");
             r->setValue("r=1", "X-Quvarel-Id");
             return r;
         },
         false},
        {"the session and connection hooks' mark", [&] { return withProperty("RVSAgentSet"); }, false},
        {"the protocols' own flag", [&] { return withProperty("rvs_protocol_flag"); }, false},
        {"the agent's private request", [&] { return withProperty("isRVSPrivateRequest"); }, false},
        {"a data: URL", [] { return NSURLRequest::requestWithURL(NSURL::URLWithString("data:text/plain,hi")); }, false},
        {"an ftp: URL", [] { return NSURLRequest::requestWithURL(NSURL::URLWithString("ftp://files.example/a")); }, false},
    };
    for (Class cls : {_priv_RVSURLProtocol_Session::staticClass(), _priv_RVSURLProtocol::staticClass()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(class_getName(cls)) + ": " + c.name);
            EXPECT_EQ(NSURLProtocol::canInitWithRequest(cls, c.make()), c.taken);
        }
    }
}

// Turns the ignore block and the agent switch on and off around the same request, so that a change
// of answer can come only from them. Both settings are put back, as they are shared by the
// process.
TEST_F(URLProtocolSessionTest, TheIgnoreBlockAndTheAgentSwitchRefuseWhatTheOtherTestsWouldTake) {
    const Class cls = _priv_RVSURLProtocol_Session::staticClass();
    auto req = request("/proto/ignored");
    // Returning true means ignore. The block receives a plain object, so the cast is checked and
    // anything that is not a request is left alone.
    RVSAgentState::setIgnoreBlock([](const std::shared_ptr<NSObject>& r) {
        auto* request = dynamic_cast<NSURLRequest*>(r.get());
        return request && request->URL()->path().ends_with("/proto/ignored");
    });
    EXPECT_FALSE(NSURLProtocol::canInitWithRequest(cls, req));
    EXPECT_TRUE(NSURLProtocol::canInitWithRequest(cls, request("/proto/kept")));
    RVSAgentState::setIgnoreBlock(nullptr);
    EXPECT_TRUE(NSURLProtocol::canInitWithRequest(cls, req));
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    EXPECT_FALSE(NSURLProtocol::canInitWithRequest(cls, req));
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
}

// A reading is kept for 30 s, whichever way it went. Counted from the first check: at 31 s the
// network is read again and found missing; at 60 s that still stands, although the network is
// back; at 62 s a new reading lets the request through.
TEST_F(URLProtocolSessionTest, ANoNetworkReadingRefusesEverythingForThirtySecondsOfTheClock) {
    QVMO_RUN_ALONE_IN_PROCESS();
    const Class cls = _priv_RVSURLProtocol_Session::staticClass();
    auto req = request("/proto/net");
    // Ahead of every earlier reading, so that the first check here reads again.
    platform::ScopedManualClock clock(platform::SystemClock().nowMs() + 3'600'000);
    EXPECT_TRUE(NSURLProtocol::canInitWithRequest(cls, req));
    setReachable(false);
    clock->advanceSeconds(31);
    EXPECT_FALSE(NSURLProtocol::canInitWithRequest(cls, req));
    setReachable(true);
    clock->advanceSeconds(29);
    EXPECT_FALSE(NSURLProtocol::canInitWithRequest(cls, req));
    clock->advanceSeconds(2);
    EXPECT_TRUE(NSURLProtocol::canInitWithRequest(cls, req));
    // The reading stands between: no network now goes unseen until 30 s have passed.
    setReachable(false);
    // Now 72 s after the first check, but only 10 s after the last reading, so the request is
    // still taken.
    clock->advanceSeconds(10);
    EXPECT_TRUE(NSURLProtocol::canInitWithRequest(cls, req));
    setReachable(true);
}

}  // namespace
}  // namespace urlprotocoltest
