// The error aggregation: keys and counts, the bounded list and upload buffer, the switches
// and rules that silence it, held URL-creation errors with their symbolised stacks, and
// what the parameters JSON may carry.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "RVSAppAgent/core/RVSSplitBacktraceLine.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/image/Images.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;
using agentnettest::requestTo;

namespace erroraggregationtest {
namespace {

// The reply's address is fixed; the rows take their URI from the request, so tests vary that one.
std::shared_ptr<NSHTTPURLResponse> replyOf(long status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return agentnettest::replyFrom("https://a.example/", status, std::move(headers));
}

struct ErrorRow {
    std::string uri, urlParams, ip, params;
    int64_t method, status, count;
};

// Turns uploaded rows into named fields. The positions in a row are 0 URI, 1 URL parameters, 2
// method, 3 address, 4 status, 5 count and 6 parameters JSON; the struct holds the strings first,
// so the indexes below are out of order on purpose.
std::vector<ErrorRow> rowsOf(const platform::PlistArray& rows) {
    std::vector<ErrorRow> out;
    for (const auto& value : rows) {
        const auto& r = *value.arrayValue();
        EXPECT_EQ(r.size(), kRVSErrorRowFields);
        out.push_back({r[0].toString(), r[1].toString(), r[3].toString(), r[6].toString(), r[2].toInteger(),
                       r[4].toInteger(), r[5].toInteger()});
    }
    return out;
}

// The manager under test is shared by the whole process, so rows and buffer carry over from one
// step to the next. A test that counts afresh first confirms what it has taken with
// freeUploadErrorsBuf(true).
class ErrorAggregationTest : public ::testing::Test {
protected:
    // Fills in a default just where the test gave no value, so a test names the settings it is
    // about and can still override these four.
    void load(nlohmann::ordered_json cfg) {
        if (!cfg.contains("errs")) cfg["errs"] = 100;
        if (!cfg.contains("enableErrTrace")) cfg["enableErrTrace"] = 1;
        if (!cfg.contains("errRspSize")) cfg["errRspSize"] = 2048;
        if (!cfg.contains("stackDepth")) cfg["stackDepth"] = 10;
        // The dictionary belongs to a temporary that lives to the end of this statement, long
        // enough for the load to read it.
        _priv_RVSConfig::sharedConfig().loadFromDictionary(
            *platform::plistFromJson({{"enabled", 1}, {"cfg", cfg}}).dictionaryValue());
    }
    void SetUp() override { load(nlohmann::ordered_json::object()); }
    void httpError(const std::string& url, long status = 404, const std::string& method = "GET") {
        errors.logErrorWithHTTPError(requestTo(url, method), replyOf(status), std::nullopt, "10.0.0.7");
    }
    // Recordings are queued, so the wait must come first or late ones would be missed. Asking for
    // the upload moves the listed rows to the upload buffer, where they stay until confirmed; a
    // later take() can return them again.
    std::vector<ErrorRow> take() {
        errors.waitForQueuedRecordings();
        return rowsOf(errors.getUploadErrors());
    }

    // Declared before the manager, and so initialised first: the sandbox is in place by the time
    // this fixture asks for the shared manager.
    qvtest::SandboxHome home;
    _priv_RVSErrorManager& errors = _priv_RVSErrorManager::sharedErrorManager();
};

// Rows are kept apart by the original method and error code, not by the numbers reported. PATCH
// and BREW are both reported as method 7 and yet give two rows; -1009 and -1004 both become 902
// and also give two.
TEST_F(ErrorAggregationTest, KeysCountRepeatsAndKeepMethodsAndCodesApart) {
    httpError("https://a.example/api?page=1");
    httpError("https://a.example/api?page=2");  // same URI, no captured parameters: one key
    httpError("https://a.example/api", 404, "PATCH");
    httpError("https://a.example/api", 404, "BREW");  // two unknown methods stay two rows
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1009), requestTo("https://b.example/x"), "10.0.0.8");
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1004), requestTo("https://b.example/x"), "10.0.0.8");
    const auto rows = take();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].uri, "https://a.example/api");
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_EQ(rows[0].status, 404);
    EXPECT_EQ(rows[0].ip, "10.0.0.7");
    EXPECT_EQ(rows[1].method, 7);
    EXPECT_EQ(rows[2].method, 7);
    EXPECT_EQ(rows[2].count, 1);
    EXPECT_EQ(rows[3].status, 902);
    EXPECT_EQ(rows[4].status, 902);
    EXPECT_EQ(rows[4].ip, "10.0.0.8");
}

// Several codes can share one result, as -1201 and -1206 both give 908. Codes without an entry
// pass through unchanged, such as -1200, -1011 or POSIX 61, while -1 and the request library's 10
// become 0. The library's domain has its own mapping: its 6 is 901.
TEST_F(ErrorAggregationTest, AgentCodesFollowTheTable) {
    const struct {
        const char* domain;
        long code;
        int32_t agent;
    } cases[] = {{NSURLErrorDomain, -1000, 900}, {NSURLErrorDomain, -1002, 900}, {NSURLErrorDomain, -1003, 901},
                 {NSURLErrorDomain, -1005, 902}, {NSURLErrorDomain, -1001, 903}, {NSURLErrorDomain, -1012, 905},
                 {NSURLErrorDomain, -1017, 906}, {NSURLErrorDomain, -1013, 907}, {NSURLErrorDomain, -1201, 908},
                 {NSURLErrorDomain, -1206, 908}, {NSURLErrorDomain, -1200, -1200}, {NSURLErrorDomain, -1, 0},
                 {NSURLErrorDomain, -1011, -1011}, {kRVSRequestLibraryErrorDomain, 3, 401},
                 {kRVSRequestLibraryErrorDomain, 6, 901}, {kRVSRequestLibraryErrorDomain, 10, 0},
                 {kRVSRequestLibraryErrorDomain, 8, 8}, {NSPOSIXErrorDomain, 61, 61}};
    for (const auto& c : cases) EXPECT_EQ(RVSAgentErrorCode(NSError(c.domain, c.code)), c.agent) << c.domain << c.code;
}

TEST_F(ErrorAggregationTest, TheHundredAndFirstKeyDropsTheOldest) {
    // Runs from 0 to 100 inclusive, which makes 101 keys; number 0 is the one that goes.
    for (int i = 0; i <= 100; ++i) httpError("https://a.example/" + std::to_string(i));
    EXPECT_EQ(errors.ErrList(), 100u);
    const auto rows = take();
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().uri, "https://a.example/1");
    EXPECT_EQ(rows.back().uri, "https://a.example/100");
}

TEST_F(ErrorAggregationTest, UnconfirmedRowsGoAgainAndAFullBufferLosesItsFirstHalf) {
    for (int i = 0; i < 100; ++i) httpError("https://a.example/" + std::to_string(i));
    EXPECT_EQ(take().size(), 100u);
    // False reports a failed upload, so the 100 rows stay buffered and fill it.
    errors.freeUploadErrorsBuf(false);
    httpError("https://a.example/new");
    const auto again = take();
    // The full buffer drops rows 0 to 49 to make room: 50 old rows remain and the new one makes
    // 51.
    ASSERT_EQ(again.size(), 51u);
    EXPECT_EQ(again.front().uri, "https://a.example/50");
    EXPECT_EQ(again.back().uri, "https://a.example/new");
    errors.freeUploadErrorsBuf(true);
    EXPECT_TRUE(take().empty());
}

TEST_F(ErrorAggregationTest, SwitchedOffOrUnlistedFailuresAreNotRecorded) {
    httpError("https://a.example/kept");
    EXPECT_EQ(take().size(), 1u);  // now in the buffer, not yet confirmed
    errors.freeUploadErrorsBuf(false);

    // Switching the trace off stops new recordings but leaves rows that already wait for upload.
    load({{"enableErrTrace", 0}});
    httpError("https://a.example/off");
    EXPECT_EQ(errors.ErrList(), 0u);
    const auto buffer = take();
    ASSERT_EQ(buffer.size(), 1u);  // the buffer does not change either
    EXPECT_EQ(buffer[0].uri, "https://a.example/kept");
    errors.freeUploadErrorsBuf(true);

    load({{"urlFilterMode", 1}, {"urlRules", nlohmann::ordered_json::array()}});
    httpError("https://a.example/x");
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1001), requestTo("https://a.example/y"));
    EXPECT_TRUE(take().empty());  // mode 1 with no rules: nothing is reported

    // The same empty rule list in mode 0 filters nothing, so the silence above came from the mode.
    load({{"urlFilterMode", 0}, {"urlRules", nlohmann::ordered_json::array()}});
    httpError("https://a.example/x");
    EXPECT_EQ(take().size(), 1u);
    errors.freeUploadErrorsBuf(true);

    // The rule needs both the address and the status to match, so the 500 from the same address is
    // kept. The third failure matches no rule and is dropped because its URL has no scheme.
    load({{"ignoredErrRules", {{{"matchMode", 0}, {"rule", "/quiet"}, {"errs", "404"}}}}});
    httpError("https://a.example/quiet", 404);
    httpError("https://a.example/quiet", 500);
    httpError("no-scheme/path", 500);
    const auto rows = take();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 500);
}

TEST_F(ErrorAggregationTest, LongURIsAreCutBeforeTheQueryIsRemoved) {
    // The prefix has 18 characters, so the part before the question mark is 1500 long, and 1 + 499
    // more make 2000. The cut at 1024 falls inside the path.
    std::string url = "https://a.example/" + std::string(1500 - 18, 'p') + "?" + std::string(499, 'q');
    ASSERT_EQ(url.size(), 2000u);
    httpError(url);
    const auto rows = take();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].uri, url.substr(0, 1024));
}

// Four secrets come in by four ways: the query, a cookie header, an authorization header and a
// JSON body. The search runs over the whole parameters text, so a leak in an unexpected member is
// caught too.
TEST_F(ErrorAggregationTest, ParametersCarryNoSecretsAndNoCredentialHeaders) {
    const auto request = requestTo("https://a.example/login?user=ann&passwd=hunter2");
    const auto reply = replyOf(401, {{"Set-Cookie", "sid=S3CR3T"}, {"Authorization", "Bearer B3AR3R"},
                                     {"Content-Type", "application/json"}});
    errors.logErrorWithHTTPError(request, reply, std::string(R"({"error":"denied","token":"T0K3N"})"), std::nullopt);
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1001), requestTo("https://a.example/t?token=T0K3N&p=1"));
    const auto rows = take();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        for (const char* secret : {"hunter2", "S3CR3T", "B3AR3R", "T0K3N"}) {
            EXPECT_EQ(row.params.find(secret), std::string::npos) << secret << " in " << row.params;
        }
    }
    const auto params = nlohmann::json::parse(rows[0].params);
    // Secret values in the query and the body are masked and their names kept, whereas credential
    // headers are left out altogether.
    EXPECT_EQ(params["requestParams"], "user=ann&passwd=***");
    EXPECT_EQ(params["params"]["responseHeader"], nlohmann::json({{"Content-Type", "application/json"}}));
    EXPECT_EQ(params["response"], R"({"error":"denied","token":"***"})");
    // Compares the whole object: a failure without a reply carries its request parameters and
    // nothing else.
    EXPECT_EQ(nlohmann::json::parse(rows[1].params), nlohmann::json({{"requestParams", "token=***&p=1"}}));
    EXPECT_EQ(rows[1].ip, "");  // no address known: the lookup answers nothing yet
}

// Frames of the test binary below this one, as the URL-creation hooks would take them.
__attribute__((noinline)) std::vector<std::string> stackHere() { return NSThread::callStackSymbols(); }

// Builds an error of the shape the manager holds: the refused URL and its raw stack lines in the
// user info.
NSError unsupportedURLError(const std::string& url, const std::vector<std::string>& stack) {
    platform::PlistArray lines;
    for (const auto& line : stack) lines.emplace_back(line);
    return NSError(NSURLErrorDomain, -1002, {{kRVSUnsupportedURLKey, url}, {kRVSUnsupportedBackTraceKey, lines}});
}

TEST_F(ErrorAggregationTest, AnUnsupportedURLFailureFlushesTheHeldErrorsWithSymbolisedStacks) {
    const auto stack = stackHere();
    // Frame 0 is skipped and the next six are reported, so fewer than seven lines would give no
    // trace to check.
    ASSERT_GE(stack.size(), 7u);
    const auto self = platform::mainImage();
    ASSERT_TRUE(self);
    // Ten errors are held at most. After twelve, numbers 0 and 1 are gone; the short one below
    // pushes out number 2, so the flush starts at "bad url 3" and gives nine of these and the
    // short one.
    for (int i = 0; i < 12; ++i) errors.logUnsupportedURLError(unsupportedURLError("bad url " + std::to_string(i), stack));
    EXPECT_EQ(errors.heldURLErrorCount(), 10u);  // the oldest two are gone
    errors.logUnsupportedURLError(unsupportedURLError("short stack?x=1", {"0 a", "1 b"}));

    // The -1002 failure acts as the trigger that turns held errors into rows.
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1002), requestTo("https://a.example/unsupported"));
    const auto rows = take();
    EXPECT_EQ(errors.heldURLErrorCount(), 0u);
    ASSERT_EQ(rows.size(), 10u);  // the failing request itself is no row
    EXPECT_EQ(rows[0].uri, "bad url 3");
    for (const auto& row : rows) {
        EXPECT_EQ(row.status, 900);
        // A held error has no request behind it, so it gets the same number as an unknown method.
        EXPECT_EQ(row.method, 7);
        EXPECT_EQ(row.count, 1);
    }
    // Frames 1 to 6, each address now relative to the image's load bias.
    const auto trace = nlohmann::json::parse(rows[0].params)["stacktrace"];
    ASSERT_EQ(trace.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const std::string& original = stack[i + 1];
        // The cursor carries the position from one call to the next, so columns 0 and 1 have to be
        // read, and their results ignored, before column 2 gives the address.
        int64_t cursor = 0;
        RVSSplitBacktraceLine(original, &cursor, 0);
        RVSSplitBacktraceLine(original, &cursor, 1);
        const std::string address(*RVSSplitBacktraceLine(original, &cursor, 2));
        char relative[32];
        // The image's slide is taken off: an address of 0x5000 under a slide of 0x4000 must appear
        // as 0x1000, and the absolute one must be gone.
        std::snprintf(relative, sizeof relative, "0x%llx",
                      static_cast<unsigned long long>(std::stoull(address, nullptr, 16) - self->slide));
        const std::string line = trace[i];
        EXPECT_NE(line.find(self->name), std::string::npos) << line;
        EXPECT_NE(line.find(relative), std::string::npos) << line << " wants " << relative;
        EXPECT_EQ(line.find(address), std::string::npos) << line;
    }
    // A stack of 6 lines gives an empty trace; the query is kept as parameters.
    errors.freeUploadErrorsBuf(true);
    errors.logUnsupportedURLError(
        unsupportedURLError("short stack?x=1", std::vector<std::string>(stack.begin(), stack.begin() + 6)));
    // Code -1000 triggers the flush just as -1002 does.
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1000), requestTo("https://a.example/bad"));
    const auto shortRows = take();
    ASSERT_EQ(shortRows.size(), 1u);
    EXPECT_EQ(shortRows[0].uri, "short stack");
    EXPECT_EQ(nlohmann::json::parse(shortRows[0].params),
              nlohmann::json({{"requestParams", "x=1"}, {"stacktrace", nlohmann::json::array()}}));
}

TEST_F(ErrorAggregationTest, LinesOfImagesNotLoadedAreLeftOut) {
    // An address can be made relative only to a loaded image, so the first line is dropped, and so
    // is the blank one.
    const auto lines = RVSSymbolicateStackLines({"\"3   no_such_image_here                 0x0000000000001234 f + 4\"",
                                                 "   "});
    EXPECT_TRUE(lines.empty());
}

TEST_F(ErrorAggregationTest, ThreadsReportingOneNewKeyAtOnceGiveOneRow) {
    constexpr int kThreads = 8, kEach = 50;
    // Holds the threads back until the last has arrived, so that they compete to create the same
    // key. A lost update would leave the count under 8 * 50 = 400, and a double insert would give
    // a second row.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) httpError("https://a.example/same");
        });
    }
    // Joined before the rows are taken, since the threads use this test's locals and may still be
    // reporting.
    for (auto& thread : threads) thread.join();
    const auto rows = take();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, kThreads * kEach);
}

// The first row has moved to the upload buffer and survives the warning; the second is still in
// the list and is lost.
TEST_F(ErrorAggregationTest, MemoryWarningEmptiesTheListButKeepsTheBuffer) {
    httpError("https://a.example/sent");
    EXPECT_EQ(take().size(), 1u);
    httpError("https://a.example/pending");
    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSMemoryWarningNotification);
    EXPECT_EQ(errors.ErrList(), 0u);
    const auto rows = take();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].uri, "https://a.example/sent");
}

}  // namespace
}  // namespace erroraggregationtest
