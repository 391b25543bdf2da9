// The fake service over real loopback HTTP and HTTPS, seen through libcurl.
#include "platform/foundation/Clock.h"
#include "tests/fake-service/CurlCall.h"
#include "tests/support/FakeServiceFixture.h"
#include "tools/fake-service/Gzip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;
using qvtest::CurlCall;
using qvtest::perform;

namespace {

// The demo account's sign-in: user "demo", the MD5 of password "demo1234".
const char* const kDemoSignIn = "/api/auth/login.json?code=demo&passwd=6e5e58f45bda5be953e63b78503d02f3";

// Sends real requests through libcurl and checks both ends: what the client gets back and what the
// service recorded. A test usually scripts a route with setReply(), performs a CurlCall, then
// reads requestsTo() or collectorUploads(). Scripted routes go ahead of the fixture's, and hosts
// share one address, told apart by a path prefix, with the collector taking paths that carry none.
// The last two suites do without the shared service, because they test start options and prefix
// splitting.
class FakeService : public qvtest::FakeServiceTest {
protected:
    // A POST as the console sends it: parameters in the query, verified HTTPS.
    qvtest::CurlResult post(Host host, const std::string& pathAndQuery, const std::string& body = "") {
        CurlCall call;
        call.url = service().url(host, pathAndQuery);
        call.caFile = service().caFile();
        call.body = body;
        return perform(call);
    }
};

TEST_F(FakeService, FixtureRoutesAnswerByPathAndQueryWithTheServiceAddressFilledIn) {
    auto signedIn = post(Host::Auth, kDemoSignIn);
    ASSERT_EQ(signedIn.code, CURLE_OK) << signedIn.error;
    EXPECT_EQ(signedIn.status, 200);
    EXPECT_EQ(signedIn.headers["content-type"], "application/json");
    auto reply = ordered_json::parse(signedIn.body)["data"];
    EXPECT_EQ(reply["token"], "demo-session-token");
    // The address is only known once the service runs, so the fixture cannot hold it as fixed
    // text. The closing slash counts: the chart URL below is joined to it without one.
    EXPECT_EQ(reply["host"], service().baseUrl(Host::Report) + "/");

    // The route without query conditions catches the other users.
    auto refused = post(Host::Auth, "/api/auth/login.json?code=someone");
    EXPECT_EQ(ordered_json::parse(refused.body)["status"], 2001);

    // The report host is reachable at the base URL the sign-in named.
    CurlCall chart;
    chart.url = reply["host"].get<std::string>() + "highcharts-chart-data/LATEST/account/demo-response-time.json";
    chart.caFile = service().caFile();
    auto charted = perform(chart);
    ASSERT_EQ(charted.code, CURLE_OK) << charted.error;
    EXPECT_EQ(ordered_json::parse(charted.body)["data"]["chart"]["series"][0]["data"].size(), 2u);
}

TEST_F(FakeService, UnknownRouteIsA404WithJsonAndIsStillRecorded) {
    struct Case {
        std::string method, path;
        bool namesMethodOnly;
    };
    // The second row has a known path but the wrong method, and the third extends a known path, so
    // a route must match on the method and the whole path. The last repeats the first with
    // namesMethodOnly set and must get the same 404.
    for (const auto& c : std::vector<Case>{{"POST", "/nowhere", false},
                                           {"GET", "/api/auth/login.json", false},
                                           {"POST", "/api/auth/login.json/extra", false},
                                           {"POST", "/nowhere", true}}) {
        CurlCall call;
        call.method = c.method;
        call.namesMethodOnly = c.namesMethodOnly;
        call.url = service().url(Host::Auth, c.path);
        call.caFile = service().caFile();
        auto r = perform(call);
        ASSERT_EQ(r.code, CURLE_OK) << r.error;
        EXPECT_EQ(r.status, 404) << c.method << " " << c.path;
        // The reply names the path as it came over the wire, host prefix included: "/nowhere" on
        // the auth host comes back as "/auth/nowhere".
        EXPECT_EQ(ordered_json::parse(r.body, nullptr, false)["path"], "/auth" + c.path);
    }
    EXPECT_EQ(service().requests().size(), 4u);
}

TEST_F(FakeService, ScriptedSequenceBeatsTheFixtureAndRepeatsItsLastReply) {
    // The method is given as "post" and still matches a POST. Two replies serve three calls: -1,
    // then 200, then 200 again. The script has no query conditions, so username=demo does not keep
    // it from matching.
    service().setReplies(Host::Auth, "post", "/api/auth/login.json",
                         {Reply::json({{"status", -1}}), Reply::json({{"status", 200}, {"token", "fresh"}})});
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i)
        statuses.push_back(ordered_json::parse(post(Host::Auth, "/api/auth/login.json?username=demo").body)["status"]);
    EXPECT_EQ(statuses, (std::vector<int>{-1, 200, 200}));

    // Scripting the route again starts a new sequence; clearing scripts brings the fixture back.
    service().setReplies(Host::Auth, "POST", "/api/auth/login.json", {Reply::json({{"status", -1}})});
    // The earlier sequence had reached its last reply and would have answered 200, so -1 shows
    // that it was replaced, not extended.
    EXPECT_EQ(ordered_json::parse(post(Host::Auth, "/api/auth/login.json").body)["status"], -1);
    service().clearScripts();
    EXPECT_EQ(ordered_json::parse(post(Host::Auth, kDemoSignIn).body)["data"]["token"], "demo-session-token");
}

TEST_F(FakeService, ScriptedRouteMatchesOnlyItsQueryValues) {
    // The conditional script is set first and the open one second, yet type=1 still gets "page":
    // the later call neither replaces the earlier one nor hides it. The extra authkey parameter
    // does not spoil the match.
    service().setReply(Host::Netmon, "POST", "/netClient/task.do", Reply::jsonText(R"({"status":200,"kind":"page"})"),
                       {{"type", "1"}});
    service().setReply(Host::Netmon, "POST", "/netClient/task.do", Reply::jsonText(R"({"status":300})"));
    EXPECT_EQ(ordered_json::parse(post(Host::Netmon, "/netClient/task.do?authkey=k&type=1").body)["kind"], "page");
    EXPECT_EQ(ordered_json::parse(post(Host::Netmon, "/netClient/task.do?type=2").body)["status"], 300);
}

TEST_F(FakeService, ScriptedRouteWithACookieConditionAnswersOnlyRequestsCarryingThatCookie) {
    // Here the open route comes first and the conditional one second, the reverse of the query
    // test. The one whose condition holds wins either way.
    service().setReply(Host::Account, "POST", "/reg/check", Reply::jsonText(R"({"status":"fail"})"));
    service().setReply(Host::Account, "POST", "/reg/check", Reply::jsonText(R"({"status":"success"})"), {},
                       {{"S", "1"}});
    auto withCookie = [&](const std::string& cookie) {
        qvtest::CurlCall call;
        call.url = service().url(Host::Account, "/reg/check", qvfake::Scheme::Http);
        if (!cookie.empty()) call.headers.push_back("Cookie: " + cookie);
        return ordered_json::parse(qvtest::perform(call).body)["status"].get<std::string>();
    };
    EXPECT_EQ(withCookie("S=1"), "success");
    // The cookie is found after another one, with no space behind the semicolon and a stray blank
    // at the end.
    EXPECT_EQ(withCookie("a=b;S=1 "), "success");
    EXPECT_EQ(withCookie(""), "fail");
    EXPECT_EQ(withCookie("S=2"), "fail");
    // The cookie's name must match as a whole; "XS=1" merely ends in "S=1".
    EXPECT_EQ(withCookie("XS=1"), "fail");
}

TEST_F(FakeService, RecordKeepsSchemeDecodedQueryHeadersAndArrivalTime) {
    // The service runs in this process and stamps arrivals from this clock, so the recorded time
    // can be compared exactly instead of within a range.
    platform::ScopedManualClock clock(1'600'000'000'000);
    service().setReply(Host::Report, "POST", "/mobileApplication/list", Reply::jsonText("{}"));
    CurlCall call;
    call.url = service().url(Host::Report, "/mobileApplication/list", Scheme::Http) +
               "?_qv_auth_token=a%2Bb%3D&name=%E4%B8%AD+x&empty=&dup=1&dup=2";
    call.headers = {"X-Quvarel-Id: trace-1",
                    "Content-Type: application/x-www-form-urlencoded;charset=utf8"};
    call.body = "form=1";
    ASSERT_EQ(perform(call).code, CURLE_OK);

    auto records = service().requestsTo(Host::Report, "/mobileApplication/list");
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.scheme, "http");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/report/mobileApplication/list");
    // The raw query stays exactly as sent, escapes and repeated names included, so a test can
    // check the client's own encoding.
    EXPECT_EQ(r.rawQuery, "_qv_auth_token=a%2Bb%3D&name=%E4%B8%AD+x&empty=&dup=1&dup=2");
    // Decoding turns %2B into a plus and a bare plus into a space, so "a%2Bb%3D" becomes "a+b=". A
    // parameter with an empty value is kept, and of the two dup values the first one stays.
    EXPECT_EQ(r.query, (std::map<std::string, std::string>{
                           {"_qv_auth_token", "a+b="}, {"name", "中 x"}, {"empty", ""}, {"dup", "1"}}));
    // Header lookup ignores case: the client sent X-Quvarel-Id.
    EXPECT_EQ(r.header("x-quvarel-id"), "trace-1");
    EXPECT_FALSE(r.hasHeader("Content-Encoding"));
    EXPECT_FALSE(r.hasHeader("REMOTE_ADDR"));  // the server's own notes are not the client's headers
    EXPECT_EQ(r.body, "form=1");  // a form body is kept as sent, not merged into the query
    EXPECT_EQ(r.timeMs, 1'600'000'000'000);
}

TEST_F(FakeService, CollectorRecordsGzipUploadsDecompressed) {
    const std::string payload = R"({"type":"networkPerfMetrics","data":[{"url":"https://a.example/x","ms":12}]})";
    std::string zipped = qvfake::gzipCompress(payload);
    ASSERT_EQ(static_cast<unsigned char>(zipped[0]), 0x1f);  // really a gzip stream on the wire

    CurlCall upload;
    upload.url = service().url(Host::Collector, "/uploadMobileData?version=2.2.1&token=demo-upload-token");
    upload.caFile = service().caFile();
    upload.headers = {"Content-Type: application/json", "Content-Encoding: gzip"};
    upload.body = zipped;
    auto r = perform(upload);
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(ordered_json::parse(r.body)["status"], "success");

    // An upload whose compression failed arrives as plain JSON; both are kept.
    upload.url = service().url(Host::Collector, "/reportUser?version=2.2.1&token=demo-upload-token");
    upload.headers = {"Content-Type: application/json"};
    upload.body = R"({"session":1})";
    ASSERT_EQ(perform(upload).code, CURLE_OK);
    post(Host::Collector, "/initMobileApp?version=2.2.1", R"({"did":""})");  // a handshake is not an upload

    // Three requests reached the collector, but the handshake is left out. The calls ran one after
    // another, so index 0 is the gzip upload and index 1 the plain one.
    auto uploads = service().collectorUploads();
    ASSERT_EQ(uploads.size(), 2u);
    // The stored body is already decompressed, so this flag is what still tells how it travelled.
    EXPECT_TRUE(uploads[0].bodyWasGzip);
    EXPECT_EQ(uploads[0].body, payload);
    EXPECT_EQ(uploads[0].json()["data"][0]["ms"], 12);
    EXPECT_EQ(uploads[0].query.at("token"), "demo-upload-token");
    EXPECT_FALSE(uploads[1].bodyWasGzip);
    EXPECT_EQ(uploads[1].json()["session"], 1);
}

TEST_F(FakeService, ReplyShapesReachTheClientAsScripted) {
    const std::string doc = R"({"status":0,"list":[1,2,3]})";
    service().setReply(Host::Portal, "POST", "/gzip", Reply::jsonText(doc).withGzip());
    service().setReply(Host::Portal, "POST", "/headers",
                       Reply::text("<html/>", "text/html", 503).withHeader("X-Quvarel-Tx-Data", "tx=1"));
    // The target is the /gzip route scripted above, which answers POST. A 307 makes the client
    // repeat the request with its method unchanged, so following it still finds that route.
    service().setReply(Host::Portal, "POST", "/moved", Reply::redirect(service().url(Host::Portal, "/gzip"), 307));

    CurlCall call;
    call.caFile = service().caFile();
    call.url = service().url(Host::Portal, "/gzip");
    // decodeContent is not set yet, so the body is the compressed bytes themselves, which the
    // checks below need.
    auto raw = perform(call);
    EXPECT_EQ(raw.headers["content-encoding"], "gzip");
    EXPECT_EQ(qvfake::gzipDecompress(raw.body), doc);
    // A gzip stream ends with a 4-byte checksum and a 4-byte length. Cutting the last 4 bytes
    // removes the length, and the helper must then return nothing, not the text it could still
    // unpack.
    EXPECT_EQ(qvfake::gzipDecompress(raw.body.substr(0, raw.body.size() - 4)), std::nullopt);
    // Stays set for the rest of the test. The followed redirect at the end depends on it, since it
    // lands on the gzip reply and compares plain text.
    call.decodeContent = true;
    EXPECT_EQ(perform(call).body, doc);

    call.url = service().url(Host::Portal, "/headers");
    auto headed = perform(call);
    EXPECT_EQ(headed.status, 503);
    EXPECT_EQ(headed.headers["content-type"], "text/html");
    EXPECT_EQ(headed.headers["x-quvarel-tx-data"], "tx=1");
    EXPECT_EQ(headed.body, "<html/>");

    // Redirects are not followed at first, so the 307 and its location header can be seen
    // themselves.
    call.url = service().url(Host::Portal, "/moved");
    auto moved = perform(call);
    EXPECT_EQ(moved.status, 307);
    EXPECT_EQ(moved.headers["location"], service().url(Host::Portal, "/gzip"));
    call.followRedirects = true;
    EXPECT_EQ(perform(call).body, doc);
}

TEST_F(FakeService, DelayedReplyLetsTheClientTimeOutAndStopEndsTheWait) {
    // The delay falls between the request's arrival and its reply, so the request is on record
    // although the client never gets an answer.
    service().setReply(Host::AlarmReport, "POST", "/slow", Reply::jsonText("{}").withDelay(std::chrono::minutes(10)));
    CurlCall call;
    call.url = service().url(Host::AlarmReport, "/slow", Scheme::Http);
    // Long enough for the request to arrive on a slow machine, far short of the delay.
    call.timeoutMs = 2000;
    EXPECT_EQ(perform(call).code, CURLE_OPERATION_TIMEDOUT);
    // Recorded on arrival, which a loaded machine may bring after the client gave up.
    EXPECT_TRUE(service().waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_EQ(service().requestsTo(Host::AlarmReport, "/slow").size(), 1u);

    // A second caller still waits inside the delay; stop() must end it rather
    // than sit out ten minutes (the test would hit its time limit).
    std::thread waiting([&] {
        // Raised from 2 seconds so that the client is still waiting when stop() runs. The thread
        // uses call by reference, so the test must not touch it again before join().
        call.timeoutMs = 60'000;
        perform(call);
    });
    // The count covers the timed-out request too, so 2 means the second one has arrived. Stopping
    // earlier could miss the wait this test is about.
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(10)));
    service().stop();
    waiting.join();
}

TEST_F(FakeService, ARequestHeldOnItsWayArrivesOnlyOnceTheHoldHasPassed) {
    const auto hold = std::chrono::milliseconds(500);
    // A hold comes before the arrival, unlike a delay, which comes after it. Both make the client
    // wait equally long, so only the recorded time tells them apart.
    service().setReply(Host::AlarmReport, "POST", "/held", Reply::jsonText("{}").withHoldOnTheWay(hold));
    CurlCall call;
    call.url = service().url(Host::AlarmReport, "/held", Scheme::Http);
    // Read from the clock the service stamps with, so the two times can be subtracted. Sent at
    // 1000, the request must be recorded at 1500 or later; a stamp taken before the hold would be
    // only slightly above 1000.
    const int64_t sentMs = platform::Clock::current().nowMs();
    ASSERT_EQ(perform(call).code, CURLE_OK);
    const auto held = service().requestsTo(Host::AlarmReport, "/held");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_GE(held[0].timeMs - sentMs, hold.count()) << "timed at its arrival in the service, not after the hold";
}

TEST_F(FakeService, ARequestHeldUntilLetThroughArrivesOnlyOnceLetThroughAsDoLaterOnes) {
    // This hold has no time limit of its own; letHeldThrough() ends it.
    service().setReply(Host::AlarmReport, "POST", "/stalled", Reply::jsonText("{}").withHoldUntilLetThrough());
    CurlCall call;
    call.url = service().url(Host::AlarmReport, "/stalled", Scheme::Http);
    // Long enough for the request to arrive on a slow machine.
    call.timeoutMs = 2000;
    EXPECT_EQ(perform(call).code, CURLE_OPERATION_TIMEDOUT);
    // A held request is not on record yet. It is counted separately, which is why the next check
    // uses waitForHeldRequests() and not waitForRequests().
    EXPECT_TRUE(service().requestsTo(Host::AlarmReport, "/stalled").empty());
    EXPECT_TRUE(service().waitForHeldRequests(1, std::chrono::seconds(10),
                                              qvfake::FakeService::to(Host::AlarmReport, "/stalled")))
        << "held, it has reached the proxy that holds it";

    service().letHeldThrough();
    // The client gave up long ago, but its request was kept and arrives now.
    EXPECT_TRUE(service().waitForRequests(1, std::chrono::seconds(10)));
    call.timeoutMs = 10'000;
    EXPECT_EQ(perform(call).code, CURLE_OK);
    // One is the abandoned request, the other the call just made. The route still carries its
    // hold, so that call's success shows that letting through also applies to later requests.
    EXPECT_EQ(service().requestsTo(Host::AlarmReport, "/stalled").size(), 2u);
}

TEST_F(FakeService, ARequestHeldOnItsWayWhoseConnectionDropsFailsAtOnceAndArrivesOnceLetThrough) {
    // Combines a drop on the client's side with a hold on the service's: the client learns of the
    // failure at once, while its request is still on the way.
    service().setReply(Host::AlarmReport, "POST", "/lost", Reply::dropped().withHoldUntilLetThrough());
    CurlCall call;
    call.url = service().url(Host::AlarmReport, "/lost", Scheme::Http);
    // A hang detector: held, the request would wait for the hold.
    call.timeoutMs = 60'000;
    // libcurl gives this code when the connection closes without a single byte of reply. A timeout
    // code here would mean that the client had been made to wait for the hold.
    EXPECT_EQ(perform(call).code, CURLE_GOT_NOTHING);
    EXPECT_TRUE(service().requestsTo(Host::AlarmReport, "/lost").empty()) << "arrived before it was let through";

    service().letHeldThrough();
    EXPECT_TRUE(service().waitForRequests(1, std::chrono::seconds(10),
                                          qvfake::FakeService::to(Host::AlarmReport, "/lost")));
}

// One way for a reply to go wrong and the error libcurl should report. The TLS rows leave the code
// open, because TLS libraries report a cut connection in different ways.
struct FaultCase {
    const char* name;
    Reply reply;
    Scheme scheme;
    CURLcode expected;  // CURLE_OK: any failure will do
};

TEST_F(FakeService, BrokenBodiesAndDroppedConnectionsReachTheClientAsErrors) {
    const std::string doc(1000, 'x');
    // CURLE_PARTIAL_FILE means that fewer body bytes came than were announced: 100 of 1000 in the
    // first row. The row with no bytes at all expects it too, so its headers must still arrive; a
    // dropped connection sends not even those.
    const std::vector<FaultCase> cases = {
        {"truncated", Reply::truncated(doc, 100), Scheme::Http, CURLE_PARTIAL_FILE},
        {"truncated gzip", Reply::truncated(doc, 10).withGzip(), Scheme::Http, CURLE_PARTIAL_FILE},
        {"truncated before any byte", Reply::truncated("", 0), Scheme::Http, CURLE_PARTIAL_FILE},
        {"dropped", Reply::dropped(), Scheme::Http, CURLE_GOT_NOTHING},
        {"truncated over TLS", Reply::truncated(doc, 100), Scheme::Https, CURLE_OK},
        {"dropped over TLS", Reply::dropped(), Scheme::Https, CURLE_OK},
    };
    for (const auto& c : cases) {
        // Each round scripts the same route again, and the new reply takes the place of the last
        // one.
        service().setReply(Host::Portal, "POST", "/fault", c.reply);
        CurlCall call;
        call.url = service().url(Host::Portal, "/fault", c.scheme);
        call.caFile = service().caFile();
        auto r = perform(call);
        EXPECT_NE(r.code, CURLE_OK) << c.name;
        if (c.expected != CURLE_OK) {
            EXPECT_EQ(r.code, c.expected) << c.name << ": " << r.error;
        }
        // Whatever part did arrive must be shorter than the full 1000 bytes, also in the TLS rows,
        // where no exact code is checked.
        EXPECT_LT(r.body.size(), doc.size()) << c.name;
    }
    // The service keeps serving after each fault.
    EXPECT_EQ(post(Host::Auth, "/api/auth/login.json?username=demo").status, 200);
}

TEST_F(FakeService, HttpsVerifiesOnlyAgainstThisServicesAuthority) {
    CurlCall call;
    call.url = service().url(Host::Auth, "/api/auth/login.json?username=demo");
    call.caFile = service().caFile();
    EXPECT_EQ(perform(call).code, CURLE_OK);
    // The certificate must cover the name localhost as well. The URL is built by hand, so it needs
    // the "/auth" prefix that url() otherwise adds.
    call.url = "https://localhost:" + std::to_string(service().port()) + "/auth/api/auth/login.json";
    EXPECT_EQ(perform(call).code, CURLE_OK);

    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();
    // Still calls the first service, but trusts the second one's authority. The failure shows that
    // each instance has an authority of its own.
    call.caFile = other.caFile();
    EXPECT_EQ(perform(call).code, CURLE_PEER_FAILED_VERIFICATION);
    call.caFile.clear();  // the system's authorities do not know it either
    EXPECT_EQ(perform(call).code, CURLE_PEER_FAILED_VERIFICATION);

    // Copied while the service runs, so that the same path can be looked up after stop().
    std::string caFile = other.caFile();
    EXPECT_TRUE(std::filesystem::exists(caFile));
    other.stop();
    EXPECT_FALSE(std::filesystem::exists(caFile));
}

TEST_F(FakeService, WaitForRequestsSeesRequestsFromOtherThreads) {
    // The senders run while this thread waits, so the wait must notice arrivals as they come. Each
    // lambda copies i, because the loop goes on changing it.
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&, i] { post(Host::Collector, "/reportCrash?n=" + std::to_string(i), "{}"); });
    // The filter goes by host and path, so the four different n values all count.
    EXPECT_TRUE(service().waitForRequests(4, std::chrono::seconds(10), qvfake::FakeService::to(Host::Collector, "/reportCrash")));
    for (auto& t : senders) t.join();
    EXPECT_EQ(service().collectorUploads().size(), 4u);

    // Only four requests exist, so this wait has to run out and return false instead of blocking.
    EXPECT_FALSE(service().waitForRequests(5, std::chrono::milliseconds(50)));
    service().clearRequests();
    EXPECT_TRUE(service().requests().empty());
}

TEST(FakeServiceAddress, ListensOnLoopbackOnlyAndOnTheAskedPorts) {
    // An IPv6 address needs brackets in a URL, so the "::1" round also checks that url() builds
    // one curl can use.
    for (const char* address : {"127.0.0.1", "::1"}) {
        qvfake::FakeService::Options options;
        options.bindAddress = address;
        qvfake::FakeService service(options);
        ASSERT_TRUE(service.start()) << address << ": " << service.error();
        CurlCall call;
        call.url = service.url(Host::Collector, "/uploadMobileData");
        call.caFile = service.caFile();
        EXPECT_EQ(perform(call).code, CURLE_OK) << address;
    }
    // Besides wildcard and network addresses, the name "localhost" and an empty address are
    // refused: the option takes a literal loopback address.
    for (const char* address : {"0.0.0.0", "::", "192.168.1.10", "localhost", ""}) {
        qvfake::FakeService::Options options;
        options.bindAddress = address;
        qvfake::FakeService service(options);
        EXPECT_FALSE(service.start()) << address;
        // The reason is checked as well, since an address this machine does not own would fail to
        // bind anyway, without the loopback rule playing a part.
        EXPECT_NE(service.error().find("loopback"), std::string::npos) << address;
    }

    qvfake::FakeService first;
    ASSERT_TRUE(first.start()) << first.error();
    qvfake::FakeService::Options asked;
    // Borrowing the first service's HTTP port makes the clash certain, with no need for a fixed
    // port number that something else might hold.
    asked.httpsPort = first.port(Scheme::Http);  // taken
    qvfake::FakeService second(asked);
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.error().find("cannot listen"), std::string::npos) << second.error();
    first.stop();
    // The same options work once first has stopped, so stop() must have released the port by the
    // time it returns.
    qvfake::FakeService third(asked);  // free again
    ASSERT_TRUE(third.start()) << third.error();
    EXPECT_EQ(third.port(Scheme::Https), asked.httpsPort);
}

TEST(FakeServiceHosts, PrefixesSplitOnlyAtPathBoundaries) {
    // "/authority/x" begins with "/auth", but no slash follows there, so it goes to the collector
    // with its path whole. A bare "/auth" leaves "/" below it, not an empty path.
    const std::vector<std::tuple<std::string, Host, std::string>> cases = {
        {"/auth/api/auth/login.json", Host::Auth, "/api/auth/login.json"},
        {"/auth", Host::Auth, "/"},
        {"/authority/x", Host::Collector, "/authority/x"},
        {"/alarm-report/alarm/alarm/0/json", Host::AlarmReport, "/alarm/alarm/0/json"},
        {"/uploadMobileData", Host::Collector, "/uploadMobileData"},
    };
    for (const auto& [path, host, below] : cases) {
        auto [h, p] = qvfake::splitHostPath(path);
        EXPECT_EQ(h, host) << path;
        EXPECT_EQ(p, below) << path;
    }
}

}  // namespace
