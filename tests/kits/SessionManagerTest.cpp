// The HTTP session manager against the fake service, configured the way the
// console's request base configures it; its serializers; reachability manager
// and activity indicator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/kits/QVHTTPSessionManager.h"
#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "platform/kits/QVNetworkReachabilityManager.h"
#include "platform/net/NSURLError.h"
#include "tests/support/FakeServiceFixture.h"

using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

namespace {

// The closure from handler() holds the address of this object, so the object must stay in place
// until the completion has run. calls is kept beside called because a second delivery would leave
// called at true and go unnoticed.
struct Result {
    bool called = false;
    int calls = 0;
    platform::PlistValue object;
    std::optional<NSError> error;
    bool onMain = false;
    QVHTTPSessionManager::Completion handler() {
        return [this](const platform::PlistValue& o, const std::optional<NSError>& e) {
            called = true;
            ++calls;
            object = o;
            error = e;
            onMain = NSThread::isMainThread();
        };
    }
};

class SessionManager : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        manager = QVHTTPSessionManager::manager();
        // Having POST in this set is what moves a POST's parameters out of the body and into the
        // query string. Without it the first test below would find its fields in the body.
        manager->requestSerializer()->setHTTPMethodsEncodingParametersInURI({"POST", "GET", "HEAD"});
        manager->requestSerializer()->setValue("application/x-www-form-urlencoded;charset=utf8", "Content-Type");
        // text/html is listed so that JSON sent under that label is still parsed. application/xml
        // is left out, and the table of replies below relies on that for its refused content type.
        manager->responseSerializer()->setAcceptableContentTypes(
            {"text/html", "application/json", "text/json", "text/javascript", "text/plain"});
    }
    std::string url(Host host, const std::string& path) { return service().url(host, path, Scheme::Http); }
    // Starts a POST and pumps the main run loop until the completion has run, for at most 10
    // seconds. Completions arrive on the main thread, so blocking it here would keep them from
    // running. The check is an EXPECT because ASSERT needs a function that returns void.
    Result post(const std::string& u, QVHTTPSessionManager::Parameters params = std::nullopt) {
        Result r;
        manager->POST(u, params, r.handler());
        EXPECT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return r.called; }, 10));
        return r;
    }
    std::shared_ptr<QVHTTPSessionManager> manager;
};

TEST_F(SessionManager, PostParametersTravelInTheQueryAndAHeaderSetOnceStays) {
    service().setReply(Host::Auth, "POST", "/login", Reply::json({{"status", 200}, {"token", "t"}}));
    service().setReply(Host::Report, "POST", "/chart", Reply::json({{"status", 200}}));
    // The user name holds a space, an ampersand, an equals sign and non-ASCII text, which would
    // split or garble the query if they went out unescaped. The id is an integer and has to arrive
    // as the text 42.
    auto first = post(url(Host::Auth, "/login"), platform::PlistDictionary{{"username", "张 三&x=1"}, {"passwd", "abc"},
                                                                           {"id", int64_t(42)}});
    ASSERT_FALSE(first.error) << first.error->description();
    EXPECT_TRUE(first.onMain);
    EXPECT_EQ(*first.object.dictionaryValue()->at("token").stringValue(), "t");
    // The value is set on the serializer, not on one request. The login already sent must lack it,
    // while the login after the chart request must carry it, along with the Content-Type from
    // SetUp.
    manager->requestSerializer()->setValue("zh-cn", "X-Accept-Language");
    post(url(Host::Report, "/chart"));
    post(url(Host::Auth, "/login"));

    auto logins = service().requestsTo(Host::Auth, "/login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].query.at("username"), "张 三&x=1");
    EXPECT_EQ(logins[0].query.at("passwd"), "abc");
    EXPECT_EQ(logins[0].query.at("id"), "42");
    // find gives 0 only if the text stands at the very start. id was given last above but sorts
    // before passwd and username.
    EXPECT_EQ(logins[0].rawQuery.find("id=42"), 0u);  // keys in sorted order
    EXPECT_TRUE(logins[0].body.empty());
    EXPECT_EQ(logins[0].header("Content-Type"), "application/x-www-form-urlencoded;charset=utf8");
    EXPECT_FALSE(logins[0].hasHeader("X-Accept-Language"));
    EXPECT_EQ(logins[1].header("X-Accept-Language"), "zh-cn");
    EXPECT_EQ(logins[1].header("Content-Type"), "application/x-www-form-urlencoded;charset=utf8");
}

TEST_F(SessionManager, RepliesAreAcceptedOrRefusedByStatusContentTypeAndBody) {
    struct Case {
        Reply reply;
        std::string domain;
        long code;  // 0: accepted
    };
    // One reason for refusal per row. Row 0 shows that a charset after the media type does no
    // harm, and row 1 that a negative status inside the JSON is the caller's business and no
    // error. Row 2 is good JSON under an unlisted type, row 3 a listed type with a body that is
    // not JSON, and row 4 good JSON under HTTP status 500.
    std::vector<Case> cases = {
        {Reply::text(R"({"status":200})", "text/html; charset=utf-8"), "", 0},
        {Reply::json({{"status", -1}}), "", 0},
        {Reply::text(R"({"status":200})", "application/xml"), NSURLErrorDomain, NSURLErrorCannotDecodeContentData},
        {Reply::text("<html>oops</html>", "text/html"), NSCocoaErrorDomain, NSPropertyListReadCorruptError},
        {Reply::json({{"status", 200}}, 500), NSURLErrorDomain, NSURLErrorBadServerResponse},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // A path per row, from /r0 to /r4, keeps the replies apart and lets the check after the
        // loop ask for the last one again.
        service().setReply(Host::Portal, "POST", "/r" + std::to_string(i), cases[i].reply);
        auto r = post(url(Host::Portal, "/r" + std::to_string(i)));
        EXPECT_EQ(r.calls, 1);
        if (cases[i].code == 0) {
            ASSERT_FALSE(r.error) << r.error->description();
            EXPECT_TRUE(r.object.isDictionary());
            continue;
        }
        // Stops the test here if there is no error, since the lines below read through the
        // optional. A refused reply must also leave the object null, so that a caller can't take
        // its body for a result.
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->domain(), cases[i].domain);
        EXPECT_EQ(r.error->code(), cases[i].code);
        EXPECT_TRUE(r.object.isNull());
    }
    // A refused status names the reply in the error.
    auto failed = post(url(Host::Portal, "/r4"));
    EXPECT_EQ(failed.error->userInfo().at(QVResponseStatusCodeKey).toInteger(), 500);
    EXPECT_EQ(failed.error->userInfo().at(NSURLErrorFailingURLStringErrorKey), url(Host::Portal, "/r4"));
}

TEST_F(SessionManager, SerializerTimeOutAppliesAndCancelGivesMinus999WithoutReply) {
    // The reply takes 3 seconds, far more than the 0.3 seconds allowed first, and stays in place
    // for the second request to the same path.
    service().setReply(Host::Portal, "POST", "/slow", Reply::json({{"status", 200}}).withDelay(std::chrono::seconds(3)));
    manager->requestSerializer()->setTimeoutInterval(0.3);
    auto timedOut = post(url(Host::Portal, "/slow"));
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->code(), NSURLErrorTimedOut);
    EXPECT_EQ(timedOut.error->localizedDescription(), "请求超时。");

    // With 120 seconds allowed, a time-out can't end the second task within the 10 second wait, so
    // an early end has to come from cancel(). The task must also show the new interval, which
    // proves that the serializer's value is read per request.
    manager->requestSerializer()->setTimeoutInterval(120);
    Result cancelled;
    auto task = manager->POST(url(Host::Portal, "/slow"), std::nullopt, cancelled.handler());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->originalRequest()->timeoutInterval(), 120);
    EXPECT_EQ(task->state(), NSURLSessionTaskStateRunning);
    task->cancel();
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return cancelled.called; }, 10));
    // Pumps a little longer after the first delivery, so that a second completion for the same
    // task would have its chance to arrive and raise calls to 2.
    NSRunLoop::mainRunLoop()->runFor(0.2);
    EXPECT_EQ(cancelled.calls, 1);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code(), NSURLErrorCancelled);
    EXPECT_TRUE(cancelled.object.isNull());
}

// The space in the host keeps the text from becoming a URL. POST then returns no task, yet the
// completion still reports the error, so callers need just the one path for failures.
TEST_F(SessionManager, BadURLFailsWithMinus1000AndNoTask) {
    Result r;
    EXPECT_FALSE(manager->POST("http://bad host/", std::nullopt, r.handler()));
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return r.called; }, 5));
    EXPECT_EQ(r.error->code(), NSURLErrorBadURL);
}

TEST_F(SessionManager, ActivityIndicatorShowsWhileRequestsRunWhenEnabled) {
    service().setReply(Host::Portal, "POST", "/x", Reply::json({{"status", 200}}).withDelay(std::chrono::milliseconds(300)));
    auto indicator = QVNetworkActivityIndicatorManager::sharedManager();
    std::vector<bool> shown;
    // The manager is the process's: it must not call into this test's locals after it.
    struct Restore {
        std::shared_ptr<QVNetworkActivityIndicatorManager> indicator;
        bool enabled;
        // The block goes first, so that a change of visibility brought about by setEnabled can no
        // longer reach it. The guard is declared after shown and is therefore destroyed before it,
        // also when an ASSERT leaves the test early.
        ~Restore() {
            indicator->setVisibilityChangedBlock(nullptr);
            indicator->setEnabled(enabled);
        }
    } restore{indicator, indicator->isEnabled()};
    indicator->setVisibilityChangedBlock([&](bool visible) { shown.push_back(visible); });
    indicator->setEnabled(true);
    Result r;
    manager->POST(url(Host::Portal, "/x"), std::nullopt, r.handler());
    // No run loop turn lies between POST and these two checks, so the count and the visibility
    // must have changed by the time POST returns.
    EXPECT_EQ(indicator->activityCount(), 1);
    EXPECT_TRUE(indicator->isNetworkActivityIndicatorVisible());
    // Waiting for the reply alone could be too early, as the indicator may be hidden after the
    // completion has run. Two entries in shown mean that both the showing and the hiding were
    // reported.
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return r.called && shown.size() == 2; }, 10));
    EXPECT_EQ(indicator->activityCount(), 0);
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

TEST(RequestSerializer, QueryEncodesEachPartOnItsOwnInKeyOrder) {
    // The keys are given out of order, b before a, to show the sorting. Escaping works on each key
    // and value: "a b&c=d" becomes a%20b%26c%3Dd. An array repeats its key with brackets, a nested
    // dictionary puts its key inside them, true is written as 1, and a null leaves the bare key f
    // without an equals sign.
    platform::PlistDictionary params{{"b", "a b&c=d"},
                                     {"a", int64_t(1)},
                                     {"c", platform::PlistArray{"x", "y"}},
                                     {"d", platform::PlistDictionary{{"k", true}}},
                                     {"e", 2.5},
                                     {"f", platform::PlistValue()}};
    EXPECT_EQ(QVHTTPRequestSerializer::queryString(params),
              "a=1&b=a%20b%26c%3Dd&c%5B%5D=x&c%5B%5D=y&d%5Bk%5D=1&e=2.5&f");
    auto s = QVHTTPRequestSerializer::serializer();
    // The URL already has a query and a fragment: the new pair has to join the query with an
    // ampersand and stay in front of the fragment.
    auto get = s->requestWithMethod("GET", "http://h/p?x=1#frag", platform::PlistDictionary{{"y", "2"}});
    EXPECT_EQ(get->URL()->absoluteString(), "http://h/p?x=1&y=2#frag");
    // With the serializer's defaults a PUT carries its parameters in the body. The content type
    // was not set here, so the serializer must supply it, and it is found under a lower-case name.
    auto put = s->requestWithMethod("PUT", "http://h/p", platform::PlistDictionary{{"y", "2"}});
    EXPECT_EQ(put->HTTPBody(), "y=2");
    EXPECT_EQ(put->valueForHTTPHeaderField("content-type"), "application/x-www-form-urlencoded");
}

TEST(ReachabilityManager, StatusFollowsTheProviderWithBlockAndNotification) {
    uint32_t flags = kSCNetworkReachabilityFlagsReachable;
    // The provider reads the local flags by reference. Changing them does nothing by itself:
    // reachabilityMayHaveChanged() is what makes the manager look again.
    platform::setReachabilityProvider([&flags] { return flags; });
    auto manager = QVNetworkReachabilityManager::manager();
    EXPECT_EQ(manager->networkReachabilityStatus(), QVNetworkReachabilityStatusUnknown);
    std::vector<QVNetworkReachabilityStatus> seen;
    std::vector<int64_t> posted;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        QVNetworkingReachabilityDidChangeNotification, nullptr, nullptr, [&](const auto& note) {
            posted.push_back(note.userInfo().at(QVNetworkingReachabilityNotificationStatusItem).toInteger());
        });
    manager->setReachabilityStatusChangeBlock([&](QVNetworkReachabilityStatus s) { seen.push_back(s); });
    manager->startMonitoring();
    // Waits until n statuses have been seen in total, not n more. Each change is awaited before
    // the next one is made, or two changes could merge into one report.
    auto pump = [&](size_t n) { NSRunLoop::mainRunLoop()->runUntil([&] { return seen.size() >= n; }, 5); };
    pump(1);
    flags |= kSCNetworkReachabilityFlagsIsWWAN;
    platform::reachabilityMayHaveChanged();
    pump(2);
    flags = 0;
    platform::reachabilityMayHaveChanged();
    pump(3);
    EXPECT_EQ(seen, (std::vector<QVNetworkReachabilityStatus>{QVNetworkReachabilityStatusReachableViaWiFi,
                                                              QVNetworkReachabilityStatusReachableViaWWAN,
                                                              QVNetworkReachabilityStatusNotReachable}));
    // The notification carries the status as a number: 2 for WiFi, 1 for WWAN and 0 for not
    // reachable, in step with the block's list above.
    EXPECT_EQ(posted, (std::vector<int64_t>{2, 1, 0}));
    EXPECT_FALSE(manager->isReachable());
    // The notification centre and the provider outlast this test, while their lambdas refer to its
    // locals, so both have to be let go before it returns.
    NSNotificationCenter::defaultCenter()->removeObserver(token);
    platform::setReachabilityProvider(nullptr);
}

}  // namespace
