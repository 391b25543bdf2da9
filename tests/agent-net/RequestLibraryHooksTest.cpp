// The request-library hooks over loopback: requests of the library's request class
// (QVHTTPRequest, which sends below the URL layers) with the grafts and replacements in,
// recorded as rows of library 6 with their redirects, failures, trace header, notices and
// interaction segments; and the install's all-or-nothing rules on stand-in classes.
#include <gtest/gtest.h>

#include <regex>

#include "RVSAppAgent/net/RVSRequestLibraryHooks.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/QVHTTPRequest.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tools/fake-service/CollectorPayloads.h"
#include "tests/support/CrashChild.h"

using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

// A request class of the library's shape whose steps do nothing of their own: the test
// sets the status and sends the steps itself, at times of its choosing.
class RequestLibraryStandIn : public NSObject {
    QV_OBJECT(RequestLibraryStandIn)
public:
    std::shared_ptr<NSURL> address;
    // Stays 0 until the test plays the reply. It has to be set before the step meant to read it,
    // so the tests assign it after startRequest and before the headers or finish step.
    int32_t status = 0;
    platform::PlistDictionary sentHeaders;
    std::shared_ptr<NSURL> urlMessage() { return address; }
    // Wraps the dictionary as it is at the moment of the call, so a header added later shows up in
    // the next call and not in a value already handed out.
    std::shared_ptr<NSJSONValue> sentHeadersMessage() { return NSJSONValue::with(platform::PlistValue(sentHeaders)); }
    int32_t statusMessage() { return status; }
    std::string methodMessage() { return "PUT"; }
    // Stands behind responseHeaders, postBody, rawResponseData and redirectURL. Reply headers
    // therefore reach the hooks as the argument of the headers step, not through the getter.
    platform::Value nothing() { return platform::Value(); }
    int64_t zero() { return 0; }
    void step() {}
    void stepWith(const platform::Value&) {}
    void failStep(const NSError*) {}
};

// The same shape in a version that already answers HTTPMethod.
class RequestLibraryStandInWithMethod : public RequestLibraryStandIn {
    QV_OBJECT(RequestLibraryStandInWithMethod)
};

// The hooks find the class by its name and its steps by these selector strings, so the strings
// matter here and the C++ names do not. Several selectors share one empty body, and a test tells
// the steps apart by what the hooks record. HTTPMethod is left out on purpose: the install grafts
// it, and the subclass below is the one that already has it.
QV_REGISTER_CLASS(RequestLibraryStandIn, NSObject, QV_METHOD("url", urlMessage),
                  QV_METHOD("responseStatusCode", statusMessage), QV_METHOD("requestMethod", methodMessage),
                  QV_METHOD("requestHeaders", sentHeadersMessage), QV_METHOD("responseHeaders", nothing),
                  QV_METHOD("postBody", nothing), QV_METHOD("rawResponseData", nothing),
                  QV_METHOD("redirectURL", nothing), QV_METHOD("totalBytesRead", zero),
                  QV_METHOD("totalBytesSent", zero), QV_METHOD("buildRequestHeaders", step),
                  QV_METHOD("startRequest", step), QV_METHOD("requestReceivedResponseHeaders:", stepWith),
                  QV_METHOD("passOnReceivedData:", stepWith), QV_METHOD("updateDownloadProgress", step),
                  QV_METHOD("updateUploadProgress", step), QV_METHOD("performRedirect", step),
                  QV_METHOD("requestFinished", step), QV_METHOD("failWithError:", failStep),
                  QV_METHOD("cancel", step))
QV_REGISTER_CLASS(RequestLibraryStandInWithMethod, RequestLibraryStandIn, QV_METHOD("HTTPMethod", methodMessage))

namespace requestlibraryhookstest {
namespace {

// How a request through the library ended.
struct LibraryOutcome {
    // Empty when the library finished the request, which includes replies such as 404. A set error
    // means that the library itself gave up.
    std::optional<NSError> error;
    std::string body;
};

class RequestLibraryHooksTest : public SessionHookTest {
protected:
    // Runs before each test, so in one process the install is called many times over. That works
    // because a repeated install leaves the class as it is, which the last test checks.
    void SetUp() override {
        SessionHookTest::SetUp();
        rvs::RVSInstallRequestLibraryHooks();
    }
    // Capture rules are entered under the service's URLs, known once it runs.
    void captureUnder(const std::string& uri) {
        auto block = configBlock();
        // array() keeps the single rule inside a list; plain braces could be read as the object
        // itself. With this rule, a request for uri?keep=K1 with the body item=7 is captured as
        // keep=K1&item=7.
        block["cfg"]["urlParams"] = nlohmann::ordered_json::array(
            {{{"url", uri}, {"get", "keep"}, {"post", "item"}, {"headers", "X-Keep"}}});
        loadConfig(block);
    }
    // Waits for the end before reading the error and the body. EXPECT is used because ASSERT
    // returns without a value and so does not compile in a function that returns one.
    LibraryOutcome run(const std::shared_ptr<QVHTTPRequest>& request) {
        EXPECT_TRUE(runToItsEnd(request));
        return {request->error(), request->responseString()};
    }
    // Leaving the body out passes nullopt, which is no body at all and not an empty one.
    LibraryOutcome run(const std::string& address, const std::string& method = "GET",
                       std::optional<std::string> body = std::nullopt) {
        auto request = QVHTTPRequest::requestWithURL(NSURL::URLWithString(address));
        request->setRequestMethod(method);
        request->setPostBody(std::move(body));
        return run(request);
    }
};

TEST_F(RequestLibraryHooksTest, ARequestBecomesOneRowOfLibrarySixWithItsCapturedParameters) {
    for (const Scheme scheme : {Scheme::Http, Scheme::Https}) {
        SCOPED_TRACE(scheme == Scheme::Http ? "http" : "https");
        service().setReply(Host::Netmon, "POST", "/lib/item", Reply::text("stored"));
        const std::string uri = url("/lib/item", scheme);
        captureUnder(uri);
        // The observers are added without a queue, so their blocks run on whichever thread posts
        // the notice. The counters are atomic for that reason.
        std::atomic<int> starts{0}, finishes{0};
        auto center = NSNotificationCenter::defaultCenter();
        auto startToken = center->addObserverForName("rvs_on_httpActionStart", nullptr, nullptr,
                                                     [&](const auto&) { ++starts; });
        auto finishToken = center->addObserverForName("rvs_on_httpActionFinish", nullptr, nullptr,
                                                      [&](const auto&) { ++finishes; });
        const auto out = run(uri + "?keep=K1&access_token=S3CR3T", "POST", "item=7");
        // The blocks hold the counters by reference, so both observers must go before the round
        // ends. Removing them ahead of the first ASSERT covers an early return as well.
        center->removeObserver(startToken);
        center->removeObserver(finishToken);
        ASSERT_FALSE(out.error) << out.error->code();
        EXPECT_EQ(out.body, "stored");
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(finishes, 1);

        const auto fresh = newRows();
        // Each round looks at its new rows alone, so the https round expects one row and not two.
        ASSERT_EQ(fresh.size(), 1u) << fresh.dump();  // no URL-level hook saw it too
        const auto& row = fresh[0];
        const std::string recorded = row[kURL].get<std::string>();
        // The address is pinned only up to the equals sign of the token. What replaces the value
        // is left open, and the next check makes sure the value itself is gone.
        EXPECT_EQ(recorded.rfind(uri + "?keep=K1&access_token=", 0), 0u) << recorded;
        EXPECT_EQ(recorded.find("S3CR3T"), std::string::npos) << recorded;
        EXPECT_EQ(row[kLibrary], 6);
        EXPECT_EQ(row[kMethod], 1);
        EXPECT_EQ(row[kStatus], 200);
        EXPECT_EQ(row[kError], 0);
        // The six bytes of "stored".
        EXPECT_EQ(row[kReceived], 6);
        // The query parameter comes first and the body parameter follows, joined by an ampersand.
        // The headers rule adds nothing, as the request sends no X-Keep.
        EXPECT_EQ(row[1], "keep=K1&item=7");
    }
    const auto payload = list->buildPayload();
    EXPECT_EQ(payload["type"], "networkPerfMetrics");
    // The checker returns a list of complaints, so an empty list means the payload fits the
    // collector's format.
    EXPECT_EQ(qvfake::checkCollectorPayload(payload), std::vector<std::string>{});
}

TEST_F(RequestLibraryHooksTest, ARedirectClosesTheFirstURLAndTheFinishClosesTheRedirectURL) {
    for (const int status : {302, 301}) {
        SCOPED_TRACE(status);
        // Each status gets its own pair of paths, so the replies set for one round cannot answer
        // the other.
        const std::string from = "/lib/from" + std::to_string(status), to = "/lib/to" + std::to_string(status);
        service().setReply(Host::Netmon, "GET", from, Reply::redirect(url(to), status));
        service().setReply(Host::Netmon, "GET", to, Reply::text("arrived"));
        const auto out = run(url(from));
        ASSERT_FALSE(out.error);
        EXPECT_EQ(out.body, "arrived");
        const auto fresh = newRows();
        // One request object yields two rows: the redirect step closes the first with 302 or 301,
        // and the finish closes the second with 200 under the new address.
        ASSERT_EQ(fresh.size(), 2u) << fresh.dump();
        EXPECT_EQ(fresh[0][kURL], url(from));
        EXPECT_EQ(fresh[0][kStatus], status);
        EXPECT_EQ(fresh[1][kURL], url(to));
        EXPECT_EQ(fresh[1][kStatus], 200);
        for (const auto& row : fresh) EXPECT_EQ(row[kLibrary], 6);
    }
}

TEST_F(RequestLibraryHooksTest, AnAuthenticationChallengeClosesTheRowWithoutTheLibrarysError) {
    // The library fails a challenge with its authentication code, which the agent reads as
    // 401: a 407 row keeps 407 only while the error stays out of it.
    for (const int status : {401, 407}) {
        SCOPED_TRACE(status);
        const std::string path = "/lib/auth" + std::to_string(status);
        service().setReply(Host::Netmon, "GET", path, Reply::text("challenge", "text/plain", status));
        const auto out = run(url(path));
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->domain(), "QVHTTPRequestErrorDomain");
        // The library's code is 3 for both statuses, so it cannot tell 401 from 407. The 407 round
        // is the one that shows where the row's value came from.
        EXPECT_EQ(out.error->code(), 3);
        const auto fresh = newRows();
        ASSERT_EQ(fresh.size(), 1u) << fresh.dump();
        EXPECT_EQ(fresh[0][kStatus], status);
        EXPECT_EQ(fresh[0][kError], status);
    }
}

TEST_F(RequestLibraryHooksTest, AnErrorReplyAndARefusedConnectionReachTheErrorRows) {
    service().setReply(Host::Netmon, "DELETE", "/lib/missing", Reply::text("no such item", "text/plain", 404));
    const auto missing = run(url("/lib/missing"), "DELETE");
    EXPECT_FALSE(missing.error);  // the library finishes an error reply as any other
    // The address is put together while the service still runs. After stop() nothing listens on
    // that port, so the connection is refused.
    const std::string refused = "http://" + service().hostPort(Scheme::Http) + "/lib/gone";
    service().stop();
    const auto gone = run(refused);
    ASSERT_TRUE(gone.error);
    EXPECT_EQ(gone.error->code(), 1);

    const auto actions = rows();
    ASSERT_EQ(actions.size(), 2u) << actions.dump();
    EXPECT_EQ(actions[0][kError], 404);
    EXPECT_EQ(actions[1][kStatus], 0);
    // The library's own code for this failure is 1, and the row carries the agent's 902 instead.
    // Status stays 0 because no reply came.
    EXPECT_EQ(actions[1][kError], 902);
    const auto errs = errorRows(2);
    ASSERT_EQ(errs.size(), 2u) << errs.dump();
    // In an error row, column 0 is the address, column 2 the method code and column 4 the error
    // code.
    EXPECT_EQ(errs[0][0], url("/lib/missing"));
    EXPECT_EQ(errs[0][2], 3);  // DELETE
    EXPECT_EQ(errs[0][4], 404);
    EXPECT_EQ(errs[1][0], refused);
    EXPECT_EQ(errs[1][4], 902);
    EXPECT_EQ(qvfake::checkCollectorPayload(list->buildPayload()), std::vector<std::string>{});
}

TEST_F(RequestLibraryHooksTest, TheTraceHeaderGoesOutOnlyWithItsFeatureBit) {
    service().setReply(Host::Netmon, "GET", "/lib/traced", Reply::text("ok"));
    const struct {
        uint32_t features;
        // The two masks differ in one bit, 0x20: 0x3F has it and 0x1F does not. The other five
        // bits stay on, so the header's absence can be put down to that bit alone.
        bool header;
    } cases[] = {{0x3F, true}, {0x1F, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features);
        auto block = configBlock();
        block["cfg"]["features"] = c.features;
        loadConfig(block);
        // Drops what the service saw in the round before, so that exactly one request is expected
        // below.
        service().clearRequests();
        ASSERT_FALSE(run(url("/lib/traced")).error);
        const auto seen = service().requestsTo(Host::Netmon, "/lib/traced");
        ASSERT_EQ(seen.size(), 1u);
        const std::string header = seen[0].header("X-Quvarel-Id");
        if (!c.header) {
            EXPECT_FALSE(seen[0].hasHeader("X-Quvarel-Id")) << header;
            continue;
        }
        std::smatch number;
        // regex_match has to cover the whole header, so extra text before or after the number
        // fails. The match points into header, which must outlive it.
        ASSERT_TRUE(std::regex_match(header, number, std::regex("QV-7;c=2;r=([0-9]+)"))) << header;
        // The upper bound is 2^31 - 1, the largest signed 32-bit value.
        EXPECT_LE(std::stoull(number[1].str()), 2147483647ull);
    }
}

TEST_F(RequestLibraryHooksTest, AStartDuringAnInteractionBecomesItsChildSegment) {
    service().setReply(Host::Netmon, "GET", "/lib/seg", Reply::text("segment"));
    auto root = rvs::RVSOpenInteractionSegment("UIControl#tap");
    ASSERT_FALSE(run(url("/lib/seg")).error);
    // Taken while the interaction is still open. The request has ended by now, so its child
    // segment already carries the reply's status.
    const auto children = root->childSegments();
    rvs::RVSCloseInteractionSegment(root, rvs::RVSSessionNowMs(), {});
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->segmentName(), "Network/QVHTTPRequest#startRequest");
    // The child shares its root's id and does not get one of its own.
    EXPECT_EQ(children[0]->Segment_id(), root->Segment_id());
    EXPECT_EQ(children[0]->segmentParam().at("httpStatus").toInteger(), 200);
    // Outside an interaction nothing is opened.
    ASSERT_FALSE(run(url("/lib/seg")).error);
    // The second request was recorded without being hung on the closed root, whose count stays at
    // one.
    EXPECT_EQ(root->childSegments().size(), 1u);
}

TEST_F(RequestLibraryHooksTest, TheLoaderThreadsStepsAreTracedWithTheRequestsURLAndNodeId) {
    // Must come before the request, whose steps are the work items looked up below.
    startTracingForTest();
    service().setReply(Host::Netmon, "GET", "/lib/trace-items", Reply::text("items"));
    ASSERT_FALSE(run(url("/lib/trace-items")).error);
    const auto finished = otherWorkItems("Network/QVHTTPRequest#requestFinished");
    ASSERT_EQ(finished.size(), 1u);
    const auto data = finished[0]->otherData();
    EXPECT_EQ(data.at("url").toString(), url("/lib/trace-items"));
    EXPECT_EQ(data.at("host").toString(), "127.0.0.1");
    // The five bytes of "items".
    EXPECT_EQ(data.at("bytesReceived").toInteger(), 5);
    EXPECT_EQ(data.at("httpStatus").toInteger(), 200);
    EXPECT_GT(data.at("nid").toInteger(), 0);
    EXPECT_EQ(otherWorkItems("Network/QVHTTPRequest#requestReceivedResponseHeaders:").size(), 1u);
}

TEST_F(RequestLibraryHooksTest, AFinishAppliesTheReplyOnlyWhenNoneArrivedBefore) {
    // Time moves only when the test advances it, so the packet and end times can be compared
    // exactly.
    platform::ScopedManualClock clock;
    rvs::RVSInstallRequestLibraryHooksOn("RequestLibraryStandIn");
    // Both rounds start at 0 ms and finish at 500 ms. With a headers step at 100 ms the first
    // packet is 100, and the finish must not move it. Without that step the finish is the first to
    // see the reply, so the first packet falls on 500 too.
    const struct {
        const char* name;
        bool headersStep;
        int firstPacket;
    } cases[] = {{"headers at 100 ms", true, 100}, {"no headers step", false, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<RequestLibraryStandIn>();
        request->address = NSURL::URLWithString("https://a.example/stand-in");
        msgSend(request, QV_SEL("startRequest"));
        clock->advanceMs(100);
        request->status = 200;
        // A null argument means no headers to read, yet the step still marks the arrival of the
        // reply.
        if (c.headersStep) msgSend(request, QV_SEL("requestReceivedResponseHeaders:"), nullptr);
        clock->advanceMs(400);
        msgSend(request, QV_SEL("requestFinished"));
        const auto fresh = newRows();
        ASSERT_EQ(fresh.size(), 1u) << fresh.dump();
        EXPECT_EQ(fresh[0][kFirst], c.firstPacket);
        EXPECT_EQ(fresh[0][kEnd], 500);
        EXPECT_EQ(fresh[0][kStatus], 200);
        EXPECT_EQ(fresh[0][kMethod], 2);  // PUT, through the grafted HTTPMethod
    }
}

TEST_F(RequestLibraryHooksTest, TheHeadersStepReadsTheReplysLengthAsTheLibraryHandsItOver) {
    rvs::RVSInstallRequestLibraryHooksOn("RequestLibraryStandIn");
    using platform::PlistValue;
    // No data step is sent and the byte totals are zero, so received shows what was made of
    // Content-Length. The text "12" gives 12 in either spelling of the name, while the number 12
    // gives 0. A 404 announcing 12 bytes also gives 0, as none arrived.
    const struct {
        const char* name;
        int32_t status;
        platform::PlistDictionary headers;
        int received;
    } cases[] = {
        {"as spelled", 200, {{"Content-Length", PlistValue(std::string("12"))}}, 12},
        {"in lower case", 200, {{"content-length", PlistValue(std::string("12"))}}, 12},
        {"among other fields", 201,
         {{"Content-Type", PlistValue(std::string("text/plain"))}, {"Content-Length", PlistValue(std::string("7"))},
          {"X-Other", PlistValue(std::string("1"))}},
         7},
        {"a number, not text", 200, {{"Content-Length", PlistValue(int64_t{12})}}, 0},
        {"none", 200, {}, 0},
        {"an error reply counts no more than arrived", 404, {{"Content-Length", PlistValue(std::string("12"))}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<RequestLibraryStandIn>();
        request->address = NSURL::URLWithString("https://a.example/length");
        msgSend(request, QV_SEL("startRequest"));
        request->status = c.status;
        msgSend(request, QV_SEL("requestReceivedResponseHeaders:"), NSJSONValue::with(PlistValue(c.headers)));
        msgSend(request, QV_SEL("requestFinished"));
        const auto fresh = newRows();
        ASSERT_EQ(fresh.size(), 1u) << fresh.dump();
        EXPECT_EQ(fresh[0][kStatus], c.status);
        EXPECT_EQ(fresh[0][kReceived], c.received);
        EXPECT_EQ(fresh[0][kURL], "https://a.example/length");
    }
}

TEST_F(RequestLibraryHooksTest, TheReplysTraceDataIsKeptWhenItAnswersTheRequestsTraceHeader) {
    rvs::RVSInstallRequestLibraryHooksOn("RequestLibraryStandIn");
    // The part after r= ties a reply to its request. The request sends r=42, so a reply with r=42
    // is kept whole, including its t=9, and one with r=77 leaves the cell an empty string.
    const struct {
        const char* name;
        std::string replied;
        nlohmann::ordered_json kept;
    } cases[] = {{"answers", "tx;r=42;t=9", "tx;r=42;t=9"}, {"another request's", "tx;r=77", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = std::make_shared<RequestLibraryStandIn>();
        request->address = NSURL::URLWithString("https://a.example/traced");
        // Set before startRequest, so the request already has its trace header when the hooks
        // first meet it.
        request->sentHeaders["X-Quvarel-Id"] = platform::PlistValue(std::string("QV-7;c=2;r=42"));
        msgSend(request, QV_SEL("startRequest"));
        request->status = 200;
        platform::PlistDictionary replied{{"x-quvarel-tx-data", platform::PlistValue(c.replied)}};
        msgSend(request, QV_SEL("requestReceivedResponseHeaders:"), NSJSONValue::with(platform::PlistValue(replied)));
        msgSend(request, QV_SEL("requestFinished"));
        const auto fresh = newRows();
        ASSERT_EQ(fresh.size(), 1u) << fresh.dump();
        EXPECT_EQ(fresh[0][kAppData], c.kept);
    }
}

TEST_F(RequestLibraryHooksTest, AVersionThatAnswersHTTPMethodGetsEarlierGraftsButNoReplacement) {
    // Classes are shared by the whole process and an install stays in place. Had another test
    // grafted onto RequestLibraryStandIn first, this subclass would inherit those methods and the
    // checks below would see them.
    QVMO_RUN_ALONE_IN_PROCESS();
    Class standIn = objc_getClass("RequestLibraryStandInWithMethod");
    // The subclass registers no startRequest, so this is the inherited implementation, taken
    // before the install for comparison.
    const IMP start = class_getMethodImplementation(standIn, sel_registerName("startRequest"));
    rvs::RVSInstallRequestLibraryHooksOn("RequestLibraryStandInWithMethod");
    // URL and statusCode are grafted before the install comes to HTTPMethod. Finding that one
    // already answered ends the install there, which leaves these grafts in place and no step
    // replaced.
    EXPECT_TRUE(class_respondsToSelector(standIn, sel_registerName("URL")));
    EXPECT_TRUE(class_respondsToSelector(standIn, sel_registerName("statusCode")));
    EXPECT_TRUE(class_getProperty(standIn, "URL"));
    EXPECT_FALSE(class_respondsToSelector(standIn, sel_registerName("rvs_startRequest")));
    EXPECT_EQ(class_getMethodImplementation(standIn, sel_registerName("startRequest")), start);
    auto request = std::make_shared<RequestLibraryStandInWithMethod>();
    request->address = NSURL::URLWithString("https://a.example/versioned");
    msgSend(request, QV_SEL("startRequest"));
    msgSend(request, QV_SEL("requestFinished"));
    // The steps still run, but as the class's own, so nothing opens or closes a row.
    EXPECT_TRUE(rows().empty());
}

TEST_F(RequestLibraryHooksTest, AnAbsentClassGetsNothingAndASecondInstallChangesNothing) {
    // The first check needs a RequestLibraryStandIn that no other test has installed on, which a
    // process of its own provides.
    QVMO_RUN_ALONE_IN_PROCESS();
    rvs::RVSInstallRequestLibraryHooksOn("NoSuchRequestClass");
    EXPECT_FALSE(class_respondsToSelector(objc_getClass("RequestLibraryStandIn"), sel_registerName("URL")));

    Class library = objc_getClass("QVHTTPRequest");
    // SetUp has already installed on this class, so this is the replacement. A second exchange of
    // the methods would show up as a different pointer.
    const IMP start = class_getMethodImplementation(library, sel_registerName("startRequest"));
    rvs::RVSInstallRequestLibraryHooks();
    EXPECT_EQ(class_getMethodImplementation(library, sel_registerName("startRequest")), start);
    service().setReply(Host::Netmon, "GET", "/lib/once", Reply::text("ok"));
    ASSERT_FALSE(run(url("/lib/once")).error);
    // One request still gives one row, so the repeated install neither doubled the recording nor
    // undid it.
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace requestlibraryhookstest
