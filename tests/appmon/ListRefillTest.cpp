// The list reply's refill of the search copy, through the list request against
// the fake service: which replies wipe, which refill and with what; a refill cut
// off by a full disk or a killed process; and overlapping requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "appmon/AppListNetManager.h"
#include "appmon/AppListRefill.h"
#include "tests/appmon/AppmonTestSupport.h"
#include "tests/support/RealWait.h"
#include "tests/support/ScopedFileSizeLimit.h"

using namespace appmontest;
using qvfake::Host;
using qvfake::Reply;

namespace {

// Refills the search copy from list replies and compares its rows with what each reply should
// leave. Most checks start from seed(), which stores two known rows, so a copy that was kept can
// be told from one that was emptied or replaced. Replies go either through the list request and
// the fake service or straight to applyListReply() where the storing itself is under test. The
// interrupted refills must leave the old rows or the new ones, never a mixture.
const char* const kListPath = "/mobileApplication/mobileAppList";

// The entries have no figures, so their rows hold no score or status and N/A for the metrics.
const char* const kSeedReply = R"({"status":200,"data":[
    {"mobileAppId":1,"mobileAppName":"seed one","dataStatus":0,"appStatus":0},
    {"mobileAppId":2,"mobileAppName":"seed two","dataStatus":0,"appStatus":0}]})";
// A row lists id, name, score, status, crash, HTTP error and network error shares, response time
// and dataStatus. Braces stand for a column without a value, which differs from the text N/A.
const std::vector<Row> kSeedRows = {{"1", "seed one", {}, {}, "N/A", "N/A", "N/A", "N/A", "0"},
                                    {"2", "seed two", {}, {}, "N/A", "N/A", "N/A", "N/A", "0"}};

// A reply of `count` applications with long names: a copy far larger than the seed.
platform::PlistValue bigReply(int count) {
    // Each name is over 300 bytes, so 3000 entries make more than 900,000 bytes of names alone.
    platform::Json entries = platform::Json::array();
    for (int i = 0; i < count; ++i)
        entries.push_back({{"mobileAppId", 1000 + i},
                           {"mobileAppName", "application " + std::to_string(i) + std::string(300, 'n')},
                           {"dataStatus", 0},
                           {"appStatus", 0}});
    return platform::plistFromJson({{"status", 200}, {"data", std::move(entries)}});
}

class ListRefill : public ReportHostCopyTest {
protected:
    Outcome<AppListModel> requestList(Reply reply) {
        service().setReply(Host::Report, "POST", kListPath, std::move(reply));
        Outcome<AppListModel> out;
        AppListNetManager::getAppListWithTimePeriod("1800000", out.completion());
        // The completion has run before the helper returns, so the caller can read the copy
        // straight away.
        EXPECT_TRUE(out.wait());
        return out;
    }
    void seed() {
        // Seeds through the refill itself, without a request, so the service's request list stays
        // untouched.
        ASSERT_TRUE(AppListRefill::applyListReply(replyValue(kSeedReply)).ok());
        ASSERT_EQ(copyRows(), kSeedRows);
    }
};

}  // namespace

TEST_F(ListRefill, EachReplyWipesOrRefillsTheCopyAsItsStatusAndEntriesSay) {
    // The rows stored and the entries mapped are counted apart because they can differ. In the
    // first case three entries are mapped but two rows stored, as id 5 occurs twice; with status
    // -1 one entry is mapped and the copy is empty.
    const struct {
        const char* what;
        Reply reply;
        std::vector<Row> rows;  // the copy afterwards
        size_t mappedEntries;   // in the model handed on; ignored without a model
    } cases[] = {
        {"status 200: figures and metric texts; of two entries with one id the first stays",
         Reply::jsonText(R"({"status":200,"data":[
            {"mobileAppId":5,"mobileAppName":"first","dataStatus":2,"appStatus":1,"data":{"score":"88","status":1,
              "crashPercent":{"value":0.1234,"unit":"%"},"httpErrorPercent":{"value":12.5,"unit":"%"},
              "networkErrorPercent":{"value":7,"unit":"%"},"responseTime":{"value":12.345,"unit":"ms"}}},
            {"mobileAppId":5,"mobileAppName":"second","dataStatus":0,"appStatus":0},
            {"mobileAppId":6,"mobileAppName":"no unit","dataStatus":2,"appStatus":3,"data":{"score":70,"status":2,
              "crashPercent":{"value":0.5},"responseTime":{"value":0.5,"unit":"ms"}}}]})"),
         {{"5", "first", "88", "1", "0.12%", "12.5%", "7%", "12.35ms", "2"},
          {"6", "no unit", "70", "2", "N/A", "N/A", "N/A", "0.5ms", "2"}},
         3},
        {"status -1 empties the copy", Reply::jsonText(R"({"status":-1,"data":[{"mobileAppId":9,"mobileAppName":"x"}]})"),
         {}, 1},
        {"a transport error keeps the copy", Reply::dropped(), kSeedRows, 0},
        {"dataStatus 2 with appStatus 0: no score, no status, N/A texts",
         Reply::jsonText(R"({"status":200,"data":[{"mobileAppId":9,"mobileAppName":"idle","dataStatus":2,"appStatus":0,
            "data":{"score":"70","status":2,"crashPercent":{"value":1,"unit":"%"}}}]})"),
         {{"9", "idle", {}, {}, "N/A", "N/A", "N/A", "N/A", "2"}},
         1},
        {"an entry without a name is skipped, the next one stored",
         Reply::jsonText(R"({"status":200,"data":[{"mobileAppId":10,"dataStatus":0},
            {"mobileAppId":11,"mobileAppName":"kept","dataStatus":0}]})"),
         {{"11", "kept", {}, {}, "N/A", "N/A", "N/A", "N/A", "0"}},
         2},
        {"status and numbers as text or with a point: decimal text",
         Reply::jsonText(R"({"status":"200","data":[{"mobileAppId":123.0,"mobileAppName":"float id","dataStatus":"2",
            "appStatus":"1","data":{"score":91.5,"status":0.0}},{"mobileAppId":"124","mobileAppName":"text id"}]})"),
         {{"123", "float id", "91.5", "0", "N/A", "N/A", "N/A", "N/A", "2"},
          {"124", "text id", {}, {}, "N/A", "N/A", "N/A", "N/A", {}}},
         2},
        {"entries that are not objects are skipped",
         Reply::jsonText(R"({"status":200,"data":[3,"x",null,[1],{"mobileAppId":12,"mobileAppName":"ok"}]})"),
         {{"12", "ok", {}, {}, "N/A", "N/A", "N/A", "N/A", {}}},
         1},
        {"a data that is not an array leaves the copy empty",
         Reply::jsonText(R"({"status":200,"data":{"mobileAppId":13,"mobileAppName":"lone"}})"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded again for each case, as the case before may have emptied or replaced the copy.
        seed();
        auto out = requestList(c.reply);
        EXPECT_EQ(copyRows(), c.rows);
        // A request that ends in an error hands on no model, so the entry count is compared only
        // on the other path.
        if (out.error) {
            EXPECT_EQ(out.model, nullptr);
        } else {
            ASSERT_NE(out.model, nullptr);
            EXPECT_EQ(out.model->data.size(), c.mappedEntries);
        }
    }
}

TEST_F(ListRefill, ARefillCutOffByAFullDiskLeavesThePreviousCopyWhole) {
    seed();
    auto reply = bigReply(3000);
    platform::Result<void> refilled;
    {
        // The limit of 65,536 bytes is far below what the 3000 names need, so the write fails
        // partway. The inner block lifts it again before the copy is read and refilled.
        qvtest::ScopedFileSizeLimit cap(64 * 1024);
        refilled = AppListRefill::applyListReply(reply);
    }
    ASSERT_FALSE(refilled.ok());
    // Comparing whole rows, not their number, shows that the wipe at the start of the refill was
    // undone too.
    EXPECT_EQ(copyRows(), kSeedRows);
    // The copy works on: the next refill stores everything.
    ASSERT_TRUE(AppListRefill::applyListReply(reply).ok());
    EXPECT_EQ(copyRows().size(), 3000u);
}

TEST_F(ListRefill, ARefillWhoseProcessIsKilledMidwayLeavesAWholeCopy) {
    seed();
    // Built before the fork, so the child spends its time on refills alone.
    const auto reply = bigReply(2000);
    // A SQLite connection must not be carried across a fork, so the parent drops its own first.
    AppListSearchModel::resetDefaultDatabase();  // the child opens its own connection

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The loop has no end, which keeps the child from running on into the rest of the test;
        // the signal below is its way out.
        for (;;) AppListRefill::applyListReply(reply);
    }
    // The journal exists while the child writes: kill it then, once it is well into
    // the refills, past the wipe at their start.
    const std::string journal = dbPath() + "-journal";
    // The journal comes and goes with each write, hence the short polling step of 200
    // microseconds. The limit of 30 seconds keeps a child that never writes from hanging the test.
    auto waitForJournal = [&journal] {
        auto giveUp = qvtest::realDeadline(30);
        while (!std::filesystem::exists(journal) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    waitForJournal();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Waits a second time because the pause may have ended between two refills, when no journal
    // exists.
    waitForJournal();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Confirms that the child died from the signal and did not exit by itself.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto rows = copyRows();
    // The seed rows are right if no refill had been committed, and 2000 rows if at least one had.
    // Any other number would be a refill stored in part.
    EXPECT_TRUE(rows == kSeedRows || rows.size() == 2000u) << rows.size() << " rows";
}

TEST_F(ListRefill, OnlyTheNewestListRequestsReplyTouchesTheCopy) {
    seed();
    service().setReplies(Host::Report, "POST", kListPath,
                         {[] {
                              auto older = Reply::jsonText(
                                  R"({"status":200,"data":[{"mobileAppId":31,"mobileAppName":"older"}]})");
                              // The delay makes the older request's reply arrive after the newer
                              // one's.
                              older.delay = std::chrono::milliseconds(1000);
                              return older;
                          }(),
                          Reply::jsonText(R"({"status":200,"data":[{"mobileAppId":32,"mobileAppName":"newer"}]})")});
    Outcome<AppListModel> first, second;
    AppListNetManager::getAppListWithTimePeriod("1800000", first.completion());
    // The service gives out replies in order of arrival, so the first request must have reached it
    // before the second is sent; otherwise the slow reply could go to the wrong one.
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(10), qvfake::FakeService::to(Host::Report, kListPath)));
    AppListNetManager::getAppListWithTimePeriod("3600000", second.completion());
    ASSERT_TRUE(second.wait());
    // The older reply has to be in before the copy is read, or its effect on the copy would go
    // untested.
    ASSERT_TRUE(first.wait());

    // Both completions ran with their own replies; the copy holds the newer one.
    ASSERT_TRUE(first.model && second.model);
    EXPECT_EQ(first.model->data.at(0)->mobileAppName, "older");
    EXPECT_EQ(second.model->data.at(0)->mobileAppName, "newer");
    EXPECT_EQ(namesFound(""), std::vector<std::string>{"newer"});
}
