// The URL protocols' cache rules as tables: freshness of a cached reply against the
// installed clock, storage policies, the three HTTP date forms, Cache-Control values,
// revalidation headers and the agent's stamp on a refreshed entry.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/net/RVSURLProtocolCacheRules.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NSURLProtocol.h"
#include "tests/agent-net/NetRequests.h"

using namespace rvs;
using namespace agentnettest;

namespace cacherulestest {
namespace {

// In Unix seconds; the platform clock and platform::Date count milliseconds, hence the factor of
// 1000 where they are used.
constexpr int64_t kNowSeconds = 1'700'000'000;
constexpr const char* kURL = "http://cache.example/page";
constexpr const char* kThisLaunch = "1700000000";

// Gives the HTTP date that lies secondsAgo before kNowSeconds. A negative argument gives a later
// date, so httpDate(-60) is an Expires still a minute ahead. gmtime_r is needed because the text
// says GMT whatever the time zone of the machine.
std::string httpDate(int64_t secondsAgo) {
    const time_t t = kNowSeconds - secondsAgo;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

enum class Stamp { None, ThisLaunch, OtherLaunch };

// One row of the freshness table, filled by position: a row may stop after expected, but one that
// sets status must first write out stamp, age, method and policy. A new field belongs at the end
// with a default, or the existing rows shift.
struct FreshCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> reply;  // header fields
    std::optional<std::string> requestCacheControl;
    bool expected;
    Stamp stamp = Stamp::None;
    int64_t stampedSecondsAgo = 0;
    std::string method = "GET";
    NSURLRequestCachePolicy policy = NSURLRequestUseProtocolCachePolicy;
    long status = 200;
};

// Fixes the two inputs a stamp is judged by, the launch key and the time. GoogleTest builds a new
// fixture for each test, so the clock starts again at kNowSeconds.
class CacheRulesTest : public ::testing::Test {
protected:
    void SetUp() override { RVSAgentState::setLaunchKey(kThisLaunch); }
    platform::ScopedManualClock clock{kNowSeconds * 1000};
};

std::shared_ptr<NSCachedURLResponse> cachedEntry(const FreshCase& c) {
    platform::PlistDictionary info;
    if (c.stamp != Stamp::None) {
        info[kRVSCacheLaunchKey] = std::string(c.stamp == Stamp::ThisLaunch ? kThisLaunch : "1600000000");
        info[kRVSCacheDateKey] = platform::Date{(kNowSeconds - c.stampedSecondsAgo) * 1000};
    }
    return NSCachedURLResponse::initWithResponse(replyFrom(kURL, c.status, c.reply), "cached body", info);
}

// Age is counted from the stamp if this launch wrote it, otherwise from Date. With max-age=60, a
// Date of 3600 s ago and a stamp of 30 s ago, the entry has 30 s left; in another launch the same
// entry is 3540 s past its end. The third row turns this round: a foreign stamp 3000 s old is
// ignored, and the Date of 30 s ago keeps the entry fresh.
TEST_F(CacheRulesTest, ACachedReplyIsFreshAsItsLifetimeStampAndTheRequestSay) {
    // Request directives move the limit. With max-age=10 on the reply, max-stale=30 accepts an age
    // of 35 s, 25 s over, but not 45 s, 35 s over. With max-age=60, min-fresh=20 is met at an age
    // of 30 s, which leaves 30 s, but not at 50 s, which leaves 10 s. Method and cache policy
    // outrank the header fields: policy 2 overrides the reply's no-cache, policy 3 accepts status
    // 500, and POST is refused even under policy 2.
    const FreshCase cases[] = {
        {"max-age 60 stamped 30 s ago in this launch", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(3600)}},
         std::nullopt, true, Stamp::ThisLaunch, 30},
        {"the same entry in the next launch: its old Date decides",
         {{"Cache-Control", "max-age=60"}, {"Date", httpDate(3600)}}, std::nullopt, false, Stamp::OtherLaunch, 30},
        {"the next launch with a recent Date", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(30)}}, std::nullopt,
         true, Stamp::OtherLaunch, 3000},
        {"s-maxage 100 wins over max-age 10", {{"Cache-Control", "s-maxage=100, max-age=10"}, {"Date", httpDate(50)}},
         std::nullopt, true},
        {"a request max-age of 5 shortens 100 to 5",
         {{"Cache-Control", "s-maxage=100, max-age=10"}, {"Date", httpDate(6)}}, "max-age=5", false},
        {"a request max-age of 5 with no reply lifetime, 3 s old", {{"Cache-Control", "public"}, {"Date", httpDate(3)}},
         "max-age=5", true},
        {"a request max-age of 5 with no reply lifetime, 6 s old", {{"Cache-Control", "public"}, {"Date", httpDate(6)}},
         "max-age=5", false},
        {"max-stale 30 takes an entry 25 s past expiry", {{"Cache-Control", "max-age=10"}, {"Date", httpDate(35)}},
         "max-stale=30", true},
        {"max-stale 30 refuses an entry 35 s past expiry", {{"Cache-Control", "max-age=10"}, {"Date", httpDate(45)}},
         "max-stale=30", false},
        {"min-fresh 20 with 30 s of life left", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(30)}},
         "min-fresh=20", true},
        {"min-fresh 20 with 10 s of life left", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(50)}},
         "min-fresh=20", false},
        {"an expiry equal to now is fresh", {{"Cache-Control", "max-age=30"}, {"Date", httpDate(30)}}, std::nullopt,
         true},
        {"Pragma no-cache on the reply", {{"Cache-Control", "max-age=600"}, {"Date", httpDate(0)}, {"Pragma", "no-cache"}},
         std::nullopt, false},
        {"no-cache in the request", {{"Cache-Control", "max-age=600"}, {"Date", httpDate(0)}}, "no-cache", false},
        {"only-if-cached takes a stale entry", {{"Cache-Control", "max-age=1"}, {"Date", httpDate(600)}},
         "only-if-cached", true},
        {"must-revalidate", {{"Cache-Control", "max-age=600, must-revalidate"}, {"Date", httpDate(0)}}, std::nullopt,
         false},
        {"no header fields", {}, std::nullopt, true},
        {"no header fields under cache policy 1", {}, std::nullopt, false, Stamp::None, 0, "GET",
         NSURLRequestReloadIgnoringLocalCacheData},
        {"an Expires date in the past", {{"Expires", httpDate(60)}}, std::nullopt, false},
        {"an Expires date ahead", {{"Expires", httpDate(-60)}}, std::nullopt, true},
        {"max-age 0 falls back to a past Expires", {{"Cache-Control", "max-age=0"}, {"Date", httpDate(0)},
                                                    {"Expires", httpDate(1)}}, std::nullopt, false},
        {"neither lifetime nor Expires", {{"Date", httpDate(0)}, {"Etag", "\"v1\""}}, std::nullopt, false},
        {"the loose \"=5\" reads as max-age 5, 3 s old", {{"Cache-Control", "max-age, private=5"}, {"Date", httpDate(3)}},
         std::nullopt, true},
        {"the loose \"=5\" reads as max-age 5, 6 s old", {{"Cache-Control", "max-age, private=5"}, {"Date", httpDate(6)}},
         std::nullopt, false},
        {"a failed status", {{"Cache-Control", "max-age=600"}, {"Date", httpDate(0)}}, std::nullopt, false, Stamp::None,
         0, "GET", NSURLRequestUseProtocolCachePolicy, 404},
        {"cache policy 2 takes anything cached", {{"Cache-Control", "no-cache"}}, std::nullopt, true, Stamp::None, 0,
         "GET", NSURLRequestReturnCacheDataElseLoad},
        {"cache policy 3 takes anything cached", {}, std::nullopt, true, Stamp::None, 0, "GET",
         NSURLRequestReturnCacheDataDontLoad, 500},
        {"cache policy 4 never", {{"Cache-Control", "max-age=600"}, {"Date", httpDate(0)}}, std::nullopt, false,
         Stamp::None, 0, "GET", NSURLRequestReloadIgnoringLocalAndRemoteCacheData},
        {"a POST is never fresh", {{"Cache-Control", "max-age=600"}, {"Date", httpDate(0)}}, std::nullopt, false,
         Stamp::None, 0, "POST"},
        {"a POST is never fresh, not even under cache policy 2", {}, std::nullopt, false, Stamp::None, 0, "POST",
         NSURLRequestReturnCacheDataElseLoad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = requestTo(kURL, c.method);
        request->setCachePolicy(c.policy);
        if (c.requestCacheControl) request->setValue(*c.requestCacheControl, "Cache-Control");
        EXPECT_EQ(RVSCachedResponseIsFresh(request, cachedEntry(c)), c.expected);
    }
}

// Both cases are settled without working out a lifetime. With no entry there is nothing to serve;
// a reply that has no HTTP status or header fields has nothing to be judged by and counts as
// fresh.
TEST_F(CacheRulesTest, NoEntryOrAReplyThatIsNotHTTPDecidesAtOnce) {
    EXPECT_FALSE(RVSCachedResponseIsFresh(requestTo(kURL), nullptr));
    auto plain = NSCachedURLResponse::initWithResponse(
        NSURLResponse::initWithURL(NSURL::URLWithString("file:///tmp/page"), "text/html", 4), "body");
    EXPECT_TRUE(RVSCachedResponseIsFresh(requestTo(kURL), plain));
}

// A failed status, or no-store or no-cache on the reply, bars storing; otherwise the scheme
// chooses. The request bars it only when it carries no-store and no-cache together. The "HTTPS"
// and "No-Store" rows require matching that ignores case.
TEST(CacheStoragePolicyTest, TheReplyTheRequestAndTheSchemeChooseThePolicy) {
    struct Case {
        const char* name;
        const char* url;
        long status;
        std::vector<std::pair<std::string, std::string>> reply;
        std::optional<std::string> requestCacheControl;
        NSURLCacheStoragePolicy expected;
    };
    const Case cases[] = {
        {"http", "http://a.example/x", 200, {}, std::nullopt, NSURLCacheStorageAllowed},
        {"https is kept in memory only", "HTTPS://a.example/x", 200, {}, std::nullopt,
         NSURLCacheStorageAllowedInMemoryOnly},
        {"a failed status", "http://a.example/x", 404, {}, std::nullopt, NSURLCacheStorageNotAllowed},
        {"no-store on the reply", "http://a.example/x", 200, {{"Cache-Control", "No-Store"}}, std::nullopt,
         NSURLCacheStorageNotAllowed},
        {"no-cache on the reply", "https://a.example/x", 200, {{"Cache-Control", "no-cache"}}, std::nullopt,
         NSURLCacheStorageNotAllowed},
        {"only no-store on the request still stores", "http://a.example/x", 200, {}, "no-store",
         NSURLCacheStorageAllowed},
        {"no-store and no-cache on the request", "http://a.example/x", 200, {}, "no-store, no-cache",
         NSURLCacheStorageNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = requestTo(c.url);
        if (c.requestCacheControl) request->setValue(*c.requestCacheControl, "Cache-Control");
        EXPECT_EQ(RVSCacheStoragePolicy(request, *replyFrom(c.url, c.status, c.reply)), c.expected);
    }
}

// Results can be checked by hand: the 16th is ten days of 86,400,000 ms after the 6th, and
// 08:49:37 at +0100 is 07:49:37 GMT, so 3,600,000 ms earlier. Text that fits no form, or lacks the
// time of day, gives no value instead of a default date.
TEST(HTTPDateTest, EachFormIsChosenByTheFirstTestThatMatches) {
    constexpr int64_t kSunday = 784'111'777'000;  // 1994-11-06 08:49:37 GMT
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kSunday},       // RFC 1123: a comma, no hyphen
        {"Sunday, 06-Nov-94 08:49:37 GMT", kSunday},      // RFC 850: hyphens
        {"Sun Nov  6 08:49:37 1994", kSunday},            // asctime: neither
        {"Sun Nov 16 08:49:37 1994", kSunday + 10 * 86'400'000},
        {"Sun, 06 Nov 1994 08:49:37 +0100", kSunday - 3'600'000},
        {"Sun, 06 Nov 1994", std::nullopt},
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},   // asctime carries no zone
        {"06-11-1994", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = RVSParseHTTPDate(c.text);
        // Stops the test on a mismatch, because the comparison below dereferences c.expected,
        // which is known to hold a value only once both sides agree.
        ASSERT_EQ(date.has_value(), c.expected.has_value());
        if (date) {
            EXPECT_EQ(date->ms, *c.expected);
        }
    }
}

// The search finds the name, goes on to the next equals sign and reads the digits right behind it,
// without checking that the sign belongs to the name: max-age in "max-age, private=5" gives 5. The
// freshness table has rows for the same loose reading.
TEST(CacheControlValueTest, TheDigitsAfterTheFirstEqualsSignFromTheName) {
    struct Case {
        std::optional<std::string> value;
        const char* name;
        int32_t expected;
    };
    // Zero stands for a missing header, a missing name, missing digits or a space before them. A
    // caller therefore cannot tell max-age=0 from no max-age, and such a reply falls back to
    // Expires in the freshness table. A number too large for int32_t, such as 99999999999, stops
    // at INT32_MAX instead of wrapping.
    const Case cases[] = {
        {"max-age=60", "max-age", 60},
        {std::nullopt, "max-age", 0},
        {"no-cache", "max-age", 0},
        {"max-age, private=5", "max-age", 5},
        {"max-age=", "max-age", 0},
        {"max-age=abc", "max-age", 0},
        {"max-age= 7", "max-age", 0},
        {"s-maxage=100, max-age=10", "s-maxage", 100},
        {"public, max-stale=30", "max-stale", 30},
        {"max-age=99999999999", "max-age", INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)") + " / " + c.name);
        EXPECT_EQ(RVSCacheControlValue(c.value, c.name), c.expected);
    }
}

// Validators must go out exactly as received, the quotes around the ETag included, since the
// server compares them with its own.
TEST(ConditionalHeadersTest, AStaleEntryGivesItsValidatorsToTheRequest) {
    auto entry = NSCachedURLResponse::initWithResponse(
        replyFrom(kURL, 200, {{"ETag", "\"v1\""}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}}), "body");
    auto request = requestTo(kURL);
    RVSAddConditionalHeaders(request, entry);
    EXPECT_EQ(request->valueForHTTPHeaderField("If-None-Match"), "\"v1\"");
    EXPECT_EQ(request->valueForHTTPHeaderField("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");

    // A request that ignores the local cache gets no validators: a 304 brings no body and would be
    // of no use to it. A null entry is accepted and adds nothing.
    auto reload = requestTo(kURL);
    reload->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    RVSAddConditionalHeaders(reload, entry);
    auto none = requestTo(kURL);
    RVSAddConditionalHeaders(none, nullptr);
    for (const auto& r : {reload, none}) {
        EXPECT_FALSE(r->valueForHTTPHeaderField("If-None-Match"));
        EXPECT_FALSE(r->valueForHTTPHeaderField("If-Modified-Since"));
    }
}

TEST_F(CacheRulesTest, AWellEndedLoadTellsTheClientThenStampsTheEntryWithThisLaunch) {
    auto cache = NSURLCache::initWithMemoryCapacity(1 << 20);
    // The shared cache is global to the process, so the one found here is put back at the end for
    // later tests.
    auto previous = NSURLCache::sharedURLCache();
    NSURLCache::setSharedURLCache(cache);
    auto ok = requestTo("http://cache.example/ok"), failed = requestTo("http://cache.example/failed");
    // The entry starts with a user info key of its own, to show that stamping adds to the
    // dictionary and does not replace it.
    cache->storeCachedResponse(
        NSCachedURLResponse::initWithResponse(replyFrom("http://cache.example/ok", 200), "ok body",
                                              {{"kept", std::string("yes")}}),
        ok);
    cache->storeCachedResponse(NSCachedURLResponse::initWithResponse(replyFrom("http://cache.example/failed", 500), "x"),
                               failed);
    std::vector<int> heard;
    auto client = NSURLProtocolClient::create(
        [&](int kind, const platform::Value&, const platform::Value&, const NSError*) { heard.push_back(kind); });
    auto protocol = NSURLProtocol::initWithRequest(NSURLProtocol::staticClass(), ok, nullptr, client);

    // Moves the time on so that the stamp must come from the moment of finishing: it has to read
    // 1,700,000,005 s, not the fixture's starting time.
    clock->advanceSeconds(5);
    RVSFinishLoadingAndStampCache(protocol.get(), ok);
    RVSFinishLoadingAndStampCache(protocol.get(), failed);

    // The client hears Finished for the entry with status 500 too; only the stamp depends on the
    // status.
    EXPECT_EQ(heard, (std::vector<int>{NSURLProtocolClient::Finished, NSURLProtocolClient::Finished}));
    auto stamped = cache->cachedResponseForRequest(ok);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(stamped->data(), "ok body");
    // The keys are spelled out as stored, "lauchKey" included, so a change of that text fails
    // here, whereas cachedEntry would follow a changed constant unnoticed.
    EXPECT_EQ(*stamped->userInfo().at("lauchKey").stringValue(), kThisLaunch);
    EXPECT_EQ(stamped->userInfo().at("date").dateValue()->ms, (kNowSeconds + 5) * 1000);
    EXPECT_EQ(*stamped->userInfo().at("kept").stringValue(), "yes");
    EXPECT_TRUE(cache->cachedResponseForRequest(failed)->userInfo().empty());
    NSURLCache::setSharedURLCache(previous);
}

}  // namespace
}  // namespace cacherulestest
