// The transaction record: its row, its durations and sizes, the shared functions of the
// interception layers, and the notifications and hang record that see it start and end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;
using agentnettest::replyFrom;
using agentnettest::ObserverRemovedAtEnd;
using agentnettest::requestTo;

namespace transactionrecordtest {
namespace {

// The block goes through the property-list form that the config reads. The result of
// dictionaryValue() is dereferenced unchecked, so the block must be a JSON object. It loads into
// the shared config, which the code under test reads too.
void loadConfig(const nlohmann::ordered_json& block) {
    _priv_RVSConfig::sharedConfig().loadFromDictionary(*platform::plistFromJson(block).dictionaryValue());
}

// Renders one record as the list would and unwraps its row. An empty array stands both for a
// record that added nothing and for one that added several rows, so check the size before trusting
// a field.
platform::PlistArray rowOf(const _priv_RVSHTTPTransaction& t) {
    platform::PlistArray rows;
    t.addIntoArray(rows);
    return rows.size() == 1 ? *rows[0].arrayValue() : platform::PlistArray{};
}

class TransactionRecordTest : public ::testing::Test {
protected:
    // A member rather than a local, so it is in place before a test's body runs and goes after it;
    // each test has a fixture object, and so a home, of its own.
    qvtest::SandboxHome home;
};

// Pins the defaults by position. Fields 5 to 9 are the five durations, and there -1 means not
// measured, which 0 could not say because a step may really take less than a millisecond.
TEST_F(TransactionRecordTest, FreshRecordRendersEmptyTextsZerosAndUnmeasuredDurations) {
    const auto row = rowOf(_priv_RVSHTTPTransaction());
    ASSERT_EQ(row.size(), kRVSActionFields);
    for (size_t i : {0, 1, 4, 14}) EXPECT_EQ(row[i], platform::PlistValue("")) << i;
    for (size_t i : {2, 3, 10, 11, 12, 13}) EXPECT_EQ(row[i].toInteger(), 0) << i;
    for (size_t i = 5; i <= 9; ++i) EXPECT_EQ(row[i].toInteger(), -1) << i;
}

// The order matters because converting a double beyond the range of int32_t is undefined in C++.
// So 1e12 has to become 2147483647 before the cast, not after it. Truncation goes towards zero:
// 12.9 gives 12, and -0.5 gives 0 rather than the -1 of an unmeasured duration. NaN, which no
// comparison can clamp, is rendered as 0.
TEST_F(TransactionRecordTest, DurationsAreClampedToThirtyTwoBitsBeforeTruncation) {
    const struct {
        double ms;
        int64_t rendered;
    } cases[] = {{12.9, 12},
                 {-0.5, 0},
                 {-1.0, -1},
                 {1e12, std::numeric_limits<int32_t>::max()},
                 {-1e12, std::numeric_limits<int32_t>::min()},
                 {std::nan(""), 0},
                 {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        _priv_RVSHTTPTransaction t;
        // All five durations take the same value, so a single field that skips the clamp shows up
        // by its index.
        t.tm_dur_end = t.tm_dur_dns = t.tm_dur_cnnct = t.tm_dur_firstP = t.tm_dur_ssl = c.ms;
        const auto row = rowOf(t);
        for (size_t i = 5; i <= 9; ++i) EXPECT_EQ(row[i].toInteger(), c.rendered) << i;
    }
}

// A positive numeric length wins over the counted bytes when the reply succeeded: 600 bytes
// counted under a header of 1000 are listed as 1000. For a 404 the count wins, and contentLength
// is overwritten with it as well, so both read 200. A length that is zero, absent or not a number
// leaves the count in place.
TEST_F(TransactionRecordTest, ReceivedSizeTrustsTheLengthHeaderOnlyForSuccesses) {
    const struct {
        const char* name;
        long status;
        std::vector<std::pair<std::string, std::string>> headers;
        int counted;
        int32_t receiveSize, contentLength;
        // Says that the reply named a usable length, not that the length was taken: it is true for
        // the 404 too, whose sizes come from the count.
        bool useContentLength;
    } cases[] = {
        {"success with length", 200, {{"Content-Length", "1000"}}, 600, 1000, 1000, true},
        {"failure with length", 404, {{"Content-Length", "1000"}}, 200, 200, 200, true},
        {"zero length", 200, {{"Content-Length", "0"}}, 300, 300, 0, false},
        {"no length", 200, {}, 300, 300, 0, false},
        {"lower-case header", 200, {{"content-length", "70"}}, 10, 70, 70, true},
        {"length not a number", 200, {{"Content-Length", "abc"}}, 5, 5, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = _priv_RVSHTTPTransaction::init();
        t->startWithIP(std::nullopt, -1, 1000, requestTo("https://a.example/x"));
        t->updateWithResponse(replyFrom("https://a.example/x", c.status, c.headers), 1040);
        // The body arrives as one chunk of exactly the counted size; its content plays no part in
        // the sizes.
        t->updateWithReceiveData(std::string(static_cast<size_t>(c.counted), 'b'));
        t->finishAt(1100);
        EXPECT_EQ(t->receiveSize, c.receiveSize);
        EXPECT_EQ(t->contentLength, c.contentLength);
        EXPECT_EQ(t->useContentLength, c.useContentLength);
        // Both durations are measured from the start at 1000: the reply at 1040 gives 40, the
        // finish at 1100 gives 100.
        EXPECT_EQ(t->tm_dur_firstP, 40);
        EXPECT_EQ(t->tm_dur_end, 100);
        // A status from 400 up doubles as the error code, and the response object is kept for such
        // replies alone.
        EXPECT_EQ(t->errCode, c.status >= 400 ? c.status : 0);
        EXPECT_EQ(t->response != nullptr, c.status >= 400);
    }
}

// Two chunks show the difference between what is kept and what is counted: responseData holds the
// latest chunk, while dataSize adds up both, 5 + 6 = 11. The header is spelled "Content-type"
// here, so the content type must be found whatever the case of its name.
TEST_F(TransactionRecordTest, FailedReplyKeepsTheLastChunkAndTimesStayOrdered) {
    auto t = _priv_RVSHTTPTransaction::init();
    t->startWithIP("10.0.0.9", 12, 1000, requestTo("https://a.example/x"));
    t->updateWithResponse(replyFrom("https://a.example/x", 500, {{"Content-type", "application/json"}}), 1300);
    t->updateWithReceiveData(std::string("first"));
    t->updateWithReceiveData(std::string("second"));
    t->finishAt(1200);  // the first packet "after" the end is pulled back to it
    EXPECT_EQ(t->responseData, "second");
    EXPECT_EQ(t->dataSize, 11);
    EXPECT_EQ(t->contentType(), "application/json");
    // The reply at 1300 would give 300, longer than the whole request. The finish caps it at 1200
    // - 1000 = 200, so the first packet is not later than the end.
    EXPECT_EQ(t->tm_dur_firstP, 200);
    EXPECT_EQ(t->tm_dur_end, 200);

    // With no reply at all, the finish fills in the first-packet time with the whole duration,
    // 1050 - 1000 = 50, instead of leaving it at -1.
    auto noReply = _priv_RVSHTTPTransaction::init();
    noReply->startWithIP(std::nullopt, -1, 1000, requestTo("https://a.example/y"));
    noReply->finishAt(1050);
    EXPECT_EQ(noReply->tm_dur_firstP, 50);

    // Without a start there is nothing to subtract from, so the finish must leave both durations
    // unmeasured rather than report 5000.
    auto unstarted = _priv_RVSHTTPTransaction::init();
    unstarted->finishAt(5000);
    EXPECT_EQ(unstarted->tm_dur_end, -1);
    EXPECT_EQ(unstarted->tm_dur_firstP, -1);
}

// One record takes three errors in turn, so the order counts. With status 200 the code -1012 is
// ignored; with no status the same code becomes 905; the last error then replaces 905 with 902, so
// an earlier code does not stick.
TEST_F(TransactionRecordTest, CancelledAuthenticationKeepsTheCodeOfASuccess) {
    auto t = _priv_RVSHTTPTransaction::init();
    t->statusCode = 200;
    t->updateWithError(NSError(NSURLErrorDomain, -1012));
    EXPECT_EQ(t->errCode, 0);
    t->statusCode = 0;
    t->updateWithError(NSError(NSURLErrorDomain, -1012));
    EXPECT_EQ(t->errCode, 905);
    t->updateWithError(NSError(NSURLErrorDomain, -1009));
    EXPECT_EQ(t->errCode, 902);
}

// Case is ignored, and a request without a method counts as GET. An empty method is not the same
// as a missing one: it gives 7, the number PATCH has, so a 7 in a row does not prove a PATCH.
TEST_F(TransactionRecordTest, MethodNumbersFollowTheTable) {
    const std::pair<std::optional<std::string>, int32_t> cases[] = {
        {"GET", 0}, {"get", 0}, {"post", 1}, {"PUT", 2},   {"DELETE", 3},      {"HEAD", 4},
        {"TRACE", 5}, {"OPTIONS", 6}, {"PATCH", 7}, {"", 7}, {std::nullopt, 0}};
    for (const auto& [method, number] : cases) EXPECT_EQ(RVSHTTPMethodNumber(method), number) << method.value_or("nil");
}

// The address can be set by the start, by the reply and by setUrl, and each path has to mask by
// itself. Only the value of a secret parameter is replaced: its name and its neighbours, such as
// user=ann, stay readable.
TEST_F(TransactionRecordTest, URLIsMaskedWheneverItIsSetAndAppDataIsCut) {
    auto t = _priv_RVSHTTPTransaction::init();
    t->startWithIP(std::nullopt, -1, 1000, requestTo("https://a.example/login?user=ann&passwd=hunter2"));
    EXPECT_EQ(t->url(), "https://a.example/login?user=ann&passwd=***");
    t->updateWithResponse(replyFrom("https://a.example/next?token=s3cret&x=1", 200), 1010);
    EXPECT_EQ(t->url(), "https://a.example/next?token=***&x=1");
    t->setUrl("https://a.example/redirected?pwd=1234");
    EXPECT_EQ(t->url(), "https://a.example/redirected?pwd=***");
    // More addresses in turn than a thread keeps masked, twice over.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            const bool transfer = i % 2 == 0;
            SCOPED_TRACE(n);
            t->setUrl((transfer ? "https://h" : "myapp://h") + n + "/p?sig=" + n + "&page=" + n);
            EXPECT_EQ(t->url(), (transfer ? "https://h" : "myapp://h") + n + "/p?sig=***&page=" + n);
            EXPECT_EQ(t->urlNamesNoTransfer(), !transfer);
        }
    }

    t->setAppData(std::string(5000, 'd'));
    EXPECT_EQ(t->appData()->size(), kRVSMaxAppDataLength);
    // A shorter text replaces the cut one whole, with nothing of the earlier 5000 characters left
    // behind.
    t->setAppData(std::string("short"));
    EXPECT_EQ(t->appData(), "short");
}

TEST_F(TransactionRecordTest, DisabledAgentChangesNoRecord) {
    // Switched off before the record exists, so every later call meets a disabled agent and must
    // return without writing. Even the start leaves no URL, and the finish leaves the end duration
    // at -1.
    _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    auto t = _priv_RVSHTTPTransaction::init();
    t->startWithIP("10.0.0.1", 5, 1000, requestTo("https://a.example/x"));
    t->updateWithResponse(replyFrom("https://a.example/x", 404), 1010);
    t->updateSendSize(10);
    t->finishAt(1100);
    EXPECT_FALSE(t->url());
    EXPECT_EQ(t->statusCode, 0);
    EXPECT_EQ(t->sendSize, 0);
    EXPECT_EQ(t->tm_dur_end, -1);
}

// The first two configurations each lack one condition, and both try the same request, so a header
// left behind by either would be caught before the third one adds it.
TEST_F(TransactionRecordTest, TraceHeaderNeedsTheIdentifierAndTheFeatureBit) {
    auto immutableRequest = [] { return NSURLRequest::requestWithURL(NSURL::URLWithString("https://a.example/x")); };

    loadConfig({{"enabled", 1}, {"cfg", {{"features", 0x20}}}});  // no identifier
    auto app = requestTo("https://a.example/x");
    EXPECT_EQ(RVSAddTraceHeader(app), nullptr);
    EXPECT_FALSE(app->valueForHTTPHeaderField(kRVSTraceRequestHeader));

    // 0x1F sets the five bits below 0x20, so a check for any feature at all, instead of this one
    // bit, would fail here.
    loadConfig({{"enabled", 1}, {"qvId", "QV-42"}, {"cfg", {{"features", 0x1F}}}});  // bit 0x20 clear
    EXPECT_EQ(RVSAddTraceHeader(app), nullptr);
    EXPECT_FALSE(app->valueForHTTPHeaderField(kRVSTraceRequestHeader));

    loadConfig({{"enabled", 1}, {"qvId", "QV-42"}, {"cfg", {{"features", 0x20}}}});
    // The last part differs from call to call, so the test matches a shape; regex_match needs the
    // whole value to fit, not a part of it.
    const std::regex shape("QV-42;c=2;r=[0-9]{1,10}");
    EXPECT_EQ(RVSAddTraceHeader(app), nullptr);  // a mutable request carries it itself
    ASSERT_TRUE(app->valueForHTTPHeaderField(kRVSTraceRequestHeader));
    EXPECT_TRUE(std::regex_match(*app->valueForHTTPHeaderField(kRVSTraceRequestHeader), shape));

    auto original = immutableRequest();
    auto copy = RVSAddTraceHeader(original);
    // The return value tells the caller what to send: null means its own request already carries
    // the header or needs none, anything else is a copy to send in its place. An immutable request
    // cannot take the header, so it stays untouched.
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(original->valueForHTTPHeaderField(kRVSTraceRequestHeader));
    ASSERT_TRUE(copy->valueForHTTPHeaderField(kRVSTraceRequestHeader));
    EXPECT_TRUE(std::regex_match(*copy->valueForHTTPHeaderField(kRVSTraceRequestHeader), shape));
    EXPECT_EQ(copy->URL()->absoluteString(), "https://a.example/x");
}

// The number after r= in the request's header must occur in the reply's data; the reply need not
// repeat the r= itself, as "42" and "data-42" show. With r=42 asked, "tx;r=77" belongs to another
// request and is dropped. Header names match in any case.
TEST_F(TransactionRecordTest, ReplyTraceDataCountsOnlyWhenItAnswersTheRequest) {
    const RVSHeaderMap asked = {{"X-Quvarel-Id", "QV-1;c=2;r=42"}};
    const struct {
        const char* name;
        std::optional<RVSHeaderMap> replyHeaders, requestHeaders;
        std::optional<std::string> answer;
    } cases[] = {
        {"answers", RVSHeaderMap{{"X-Quvarel-Tx-Data", "tx;r=42;t=9"}}, asked, "tx;r=42;t=9"},
        {"other request", RVSHeaderMap{{"X-Quvarel-Tx-Data", "tx;r=77"}}, asked, std::nullopt},
        {"not asked", RVSHeaderMap{{"X-Quvarel-Tx-Data", "tx;r=42"}}, RVSHeaderMap{}, std::nullopt},
        {"no reply data", RVSHeaderMap{}, asked, std::nullopt},
        {"header case", RVSHeaderMap{{"x-quvarel-tx-data", "42"}}, RVSHeaderMap{{"x-quvarel-id", "r=42"}}, "42"},
        {"no reply", std::nullopt, asked, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RVSResponseTraceData(c.replyHeaders, c.requestHeaders), c.answer) << c.name;

    const auto http = replyFrom("https://a.example/x", 200, {{"X-Quvarel-Tx-Data", "data-42"}});
    // The cast picks the overload that takes the response as a plain object and reads the headers
    // from it.
    EXPECT_EQ(RVSResponseTraceData(std::static_pointer_cast<NSObject>(http), asked), "data-42");
}

TEST_F(TransactionRecordTest, UntrackedRequestsAndProtocolMethodNames) {
    EXPECT_TRUE(RVSIsUntrackedRequest(nullptr));
    auto request = requestTo("https://a.example/x");
    EXPECT_TRUE(RVSIsUntrackedRequest(request));
    // The mark is a property of the request object itself, so the same request answers differently
    // before and after. True means that no mark has been set yet.
    NSURLProtocol::setProperty(platform::Value("1"), kRVSAgentSetProperty, request);
    EXPECT_FALSE(RVSIsUntrackedRequest(request));

    EXPECT_FALSE(RVSProtocolMethodNames(nullptr));
    // A protocol name is taken for the process: each run registers its own.
    static int runs = 0;
    const auto name = "RVSTestDelegateProtocol" + std::to_string(++runs);
    Protocol* protocol = objc_allocateProtocol(name.c_str());
    // The two flags are "required" and "instance method". Required and optional ones are mixed on
    // purpose, as the result lists the required ones first, each group in the order added, and
    // leaves the class method out.
    protocol_addMethodDescription(protocol, sel_registerName("optionalOne:"), "v@:@", false, true);
    protocol_addMethodDescription(protocol, sel_registerName("requiredOne:"), "v@:@", true, true);
    protocol_addMethodDescription(protocol, sel_registerName("classMethod"), "v@:", true, false);
    protocol_addMethodDescription(protocol, sel_registerName("optionalTwo"), "v@:", false, true);
    protocol_addMethodDescription(protocol, sel_registerName("requiredTwo"), "v@:", true, true);
    // A protocol takes no more methods once registered, so this has to follow every addition.
    objc_registerProtocol(protocol);
    EXPECT_EQ(RVSProtocolMethodNames(protocol),
              (std::vector<std::string>{"requiredOne:", "requiredTwo", "optionalOne:", "optionalTwo"}));
}

TEST_F(TransactionRecordTest, StartPostsOnTheStartingThreadAndJoinsTheOpenHangRecordMasked) {
    // The hang record must be on the stack, and the stack in the agent's state, before the request
    // starts, because joining happens inside startWithIP.
    auto stack = std::make_shared<RVSANRStackType>();
    auto record = RVSVexa_iOSANREntity::init();
    stack->push(record);
    RVSAgentState::setANRStack(stack);
    std::vector<std::pair<std::thread::id, std::shared_ptr<NSObject>>> posts;
    // No queue is given, so the block runs on whichever thread posts. The vector has no lock; the
    // test reads it after joining the poster.
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        kRVSHTTPActionStartNotification, nullptr, nullptr,
        [&](const NSNotification& n) { posts.emplace_back(std::this_thread::get_id(), n.object()); });
    const ObserverRemovedAtEnd removed{token};
    // Takes the stack out of the process-wide state on every way out, including an ASSERT that
    // returns early.
    const struct NoHangStackAtEnd {
        ~NoHangStackAtEnd() { RVSAgentState::setANRStack(nullptr); }
    } noStack;

    auto t = _priv_RVSHTTPTransaction::init();
    std::thread starter([&] { t->startWithIP(std::nullopt, -1, 1000, requestTo("https://a.example/p?pwd=77")); });
    // Read before join(): a joined thread has no id of its own any more, and the comparison below
    // would fail.
    const auto starterId = starter.get_id();
    starter.join();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, starterId);
    EXPECT_EQ(posts[0].second, t);
    ASSERT_EQ(record->anrActions().size(), 1u);
    EXPECT_EQ(record->anrActions()[0]->anrFigures().url, "https://a.example/p?pwd=***");
    EXPECT_GT(t->threadId, 1);

    // Without a URL: no notification and no hang entry.
    auto noURL = _priv_RVSHTTPTransaction::init();
    noURL->startWithIP(std::nullopt, -1, 1000, NSMutableURLRequest::requestWithURL(nullptr));
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(record->anrActions().size(), 1u);
}

TEST_F(TransactionRecordTest, RecordingPostsTheFinishOnceAndFreezesAMutableRequest) {
    auto list = _priv_RVSHTTPTransactionList::create();
    int finishes = 0;
    std::shared_ptr<NSObject> seen;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        kRVSHTTPActionFinishNotification, nullptr, nullptr, [&](const NSNotification& n) {
            ++finishes;
            seen = n.object();
        });
    const ObserverRemovedAtEnd removed{token};
    auto request = requestTo("https://a.example/x?q=1");
    auto t = _priv_RVSHTTPTransaction::init();
    t->startWithIP(std::nullopt, -1, 1000, request);
    t->updateWithResponse(replyFrom("https://a.example/x?q=1", 200), 1010);
    t->finishAt(1020);
    // The notification and the swap of the request happen inside this call, the storing later.
    // That is why the test checks finishes and anyObj before it waits.
    list->logHTTPWithTranItem(t);
    EXPECT_EQ(finishes, 1);  // already posted, on this thread
    EXPECT_EQ(seen, t);
    const auto held = std::dynamic_pointer_cast<NSURLRequest>(t->anyObj);
    // A mutable request is also an NSURLRequest, so the first cast alone would not show that the
    // record holds an immutable one; this second cast has to fail.
    EXPECT_EQ(std::dynamic_pointer_cast<NSMutableURLRequest>(held), nullptr);
    request->setURL(NSURL::URLWithString("https://changed.example/"));  // the app changes its own request
    list->waitForRecordings();
    // Still one after the storing has run, so the later step does not post a second time.
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(list->count(), 1u);
    EXPECT_EQ(t->anyObj, nullptr);  // released once stored
}

TEST_F(TransactionRecordTest, DebugLinesNeverShowAuthenticationHeaders) {
    const std::string text = RVSMaskSecrets("Authorization: Bearer abc123\nCookie: sid=xyz789\n"
                                            "Set-Cookie: sid=qqq456; Path=/\nX-License-Key: LK-0001\nAccept: */*");
    for (const char* secret : {"abc123", "xyz789", "qqq456", "LK-0001"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    // Without this line a function that returned an empty text would pass the loop above.
    EXPECT_NE(text.find("Accept: */*"), std::string::npos);
}

TEST_F(TransactionRecordTest, RecordsOfTheSameThreadKeepTheirOwnURLAndContentTypeWhateverTheNextOneSets) {
    // Records made one after another on a thread, as an app's requests are, with the
    // same texts and then others; a record read on another thread sees its own.
    auto first = _priv_RVSHTTPTransaction::init(), second = _priv_RVSHTTPTransaction::init(),
         third = _priv_RVSHTTPTransaction::init();
    first->startWithIP(std::nullopt, -1, 1000, requestTo("https://a.example/x?token=s1"));
    first->updateWithResponse(replyFrom("https://a.example/x?token=s1", 200, {{"Content-Type", "text/plain; charset=utf-8"}}), 1010);
    second->startWithIP(std::nullopt, -1, 1000, requestTo("https://a.example/x?token=s1"));
    second->updateWithResponse(replyFrom("https://a.example/x?token=s1", 200, {{"Content-Type", "text/plain; charset=utf-8"}}), 1010);
    third->startWithIP(std::nullopt, -1, 1000, requestTo("https://b.example/y?token=s2"));
    third->updateWithResponse(replyFrom("https://b.example/z", 200, {{"Content-Type", "application/json; charset=utf-8"}}), 1010);
    // Changed last, while first was given the very same address: if the two shared one text that
    // is altered in place, first would now read c.example.
    second->setUrl("https://c.example/cut");

    std::optional<std::string> firstURL, firstType;
    // Another thread has none of the texts the first one may have kept, so the record has to
    // answer from what it holds itself.
    std::thread([&] {
        firstURL = first->url();
        firstType = first->contentType();
    }).join();
    EXPECT_EQ(firstURL, "https://a.example/x?token=***");
    EXPECT_EQ(firstType, "text/plain; charset=utf-8");
    EXPECT_EQ(second->url(), "https://c.example/cut");
    EXPECT_EQ(second->contentType(), "text/plain; charset=utf-8");
    EXPECT_EQ(third->url(), "https://b.example/z");
    EXPECT_EQ(third->contentType(), "application/json; charset=utf-8");
    EXPECT_EQ(rowOf(*first)[0], platform::PlistValue("https://a.example/x?token=***"));
}

}  // namespace
}  // namespace transactionrecordtest
