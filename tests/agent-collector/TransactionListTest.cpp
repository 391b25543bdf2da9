#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/GZData.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "tests/agent-collector/CollectorFixture.h"

using namespace rvs;
using namespace std::chrono_literals;
using qvfake::Host;
using qvfake::Reply;

namespace collectortest {
namespace {

const nlohmann::ordered_json kListBlock = uploadBlock();

class TransactionListTest : public CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        list = _priv_RVSHTTPTransactionList::create();
    }
    void TearDown() override {
        list->loop_stop();
        stepUntil([&] { return list->waitForThreadEnd(1ms); });
        list.reset();
        CollectorTest::TearDown();
    }
    std::shared_ptr<_priv_RVSHTTPTransaction> transaction(const std::string& url, double ageSeconds = 1) {
        auto t = _priv_RVSHTTPTransaction::init();
        t->setUrl(url);
        t->statusCode = 200;
        t->tm_pnt_send = static_cast<double>(platform::Clock::current().nowMs()) - ageSeconds * 1000;
        t->tm_dur_firstP = 40;
        t->tm_dur_end = 90;
        return t;
    }
    // Advances the manual clock one tick at a time until done() holds (real-time cap).
    bool stepUntil(const std::function<bool()>& done) {
        const auto pause = std::chrono::duration<double, std::milli>(10 * platform::realWaitScale());
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            clock->advanceMs(2000);
            std::this_thread::sleep_for(pause);
        }
        return done();
    }
    // Real-time wait with the clock held, for the client's side of a post the service saw.
    bool waitUntil(const std::function<bool()>& done) {
        const auto cap = std::chrono::steady_clock::now() + std::chrono::duration<double>(5 * platform::realWaitScale());
        while (!done() && std::chrono::steady_clock::now() < cap) std::this_thread::sleep_for(2ms);
        return done();
    }
    size_t uploads() { return uploadsTo("/uploadMobileData").size(); }
    // The URL of the first row the next upload would carry.
    std::string firstActionURL() {
        const auto payload = list->buildPayload();
        const auto& rows = payload.at("actions");
        return rows.empty() ? "" : rows[0][0].get<std::string>();
    }

    platform::ScopedManualClock clock;
    std::shared_ptr<_priv_RVSHTTPTransactionList> list;
};

TEST_F(TransactionListTest, UploadsRecordedTransactionsAfterTheIntervalWithSecretsMasked) {
    scriptCollector(kListBlock);
    list->logHTTPWithTranItem(transaction("https://api.example/a?user=ann&token=s3cret&PassWord=hunter2"));
    list->logHTTPWithTranItem(transaction("https://api.example/b"));
    list->loop_start();
    ASSERT_TRUE(stepUntil([&] { return !RVSCollectorNotInitialized(); }));
    EXPECT_EQ(uploads(), 0u);  // the first upload comes one interval after the start

    ASSERT_TRUE(stepUntil([&] { return uploads() == 1; }));
    auto sent = service().requestsTo(Host::Collector, "/uploadMobileData");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Content-Encoding"), "gzip");
    EXPECT_EQ(sent[0].query.at("token"), "tok-abcdef");
    const auto body = sent[0].json();
    EXPECT_EQ(body["type"], "networkPerfMetrics");
    EXPECT_EQ(body["interval"], 60);
    ASSERT_EQ(body["actions"].size(), 2u);
    EXPECT_EQ(body["actions"][0][0], "https://api.example/a?user=ann&token=***&PassWord=***");
    EXPECT_EQ(body["actions"][0].size(), 15u);
    for (const char* key : {"dev", "sockets", "metrics", "errs"}) EXPECT_TRUE(body.contains(key)) << key;
    EXPECT_FALSE(body["metrics"].contains("sd"));
    EXPECT_TRUE(stepUntil([&] { return list->count() == 0; }));
}

// The interval (60 s) is longer than a kept connection may wait idle: the next upload could
// not use it, so the pass does not keep it through the sleep.
TEST_F(TransactionListTest, EachUploadPassClosesItsCollectorConnectionBeforeSleepingThroughTheInterval) {
    scriptCollector(kListBlock);
    list->logHTTPWithTranItem(transaction("https://api.example/a"));
    list->loop_start();
    ASSERT_TRUE(stepUntil([&] { return !RVSCollectorNotInitialized(); }));
    // Each upload comes from one step of a whole interval, the clock then held until the
    // pass has ended: steps taken during a post would shorten the sleep it sees ahead, as
    // real time never does. It has ended, and decided on its connection, once its batch has
    // left the list and it has let its compressor go. A step that only moved the start's
    // pass's due time is followed by another.
    const int64_t intervalMs = _priv_RVSConfig::sharedConfig().data_sent_interval() * 1000;
    auto nextUpload = [&](size_t n) {
        for (int step = 0; step < 3; ++step) {
            clock->advanceMs(intervalMs);
            if (waitUntil([&] {
                    return uploads() >= n && list->count() == 0 && !_priv_RVSGZData::keepsCompressor();
                })) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(nextUpload(1));
    const int32_t opened = RVSCollectorConnections();
    list->logHTTPWithTranItem(transaction("https://api.example/b"));
    ASSERT_TRUE(nextUpload(2));
    EXPECT_EQ(RVSCollectorConnections(), opened + 1);
}

// Its tables (two thirds of a megabyte, mapped) would otherwise stay until their release
// comes due on the clock, which stands still here.
TEST_F(TransactionListTest, AnUploadPassLeavesNoCompressorKeptWhenItSleeps) {
    scriptCollector(kListBlock);
    list->logHTTPWithTranItem(transaction("https://api.example/a"));
    list->loop_start();
    ASSERT_TRUE(stepUntil([&] { return uploads() == 1; }));
    const auto cap = std::chrono::steady_clock::now() + std::chrono::duration<double>(5 * platform::realWaitScale());
    while (_priv_RVSGZData::keepsCompressor() && std::chrono::steady_clock::now() < cap) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(_priv_RVSGZData::keepsCompressor());
}

TEST_F(TransactionListTest, DeadOrSlowCollectorLosesNothingAndTheNextIntervalRetries) {
    ASSERT_TRUE(handshake(kListBlock));
    RVSSetCollectorTimeout(1);
    service().setReplies(Host::Collector, "POST", "/uploadMobileData",
                         {Reply::dropped(), Reply::json({{"status", "success"}}).withDelay(3s),
                          Reply::json({{"status", "success"}})});
    for (int i = 0; i < 3; ++i) list->logHTTPWithTranItem(transaction("https://api.example/" + std::to_string(i)));

    list->postDataToServer();  // dropped
    EXPECT_EQ(list->count(), 3u);
    list->postDataToServer();  // times out
    EXPECT_EQ(list->count(), 3u);
    list->loop_start();
    ASSERT_TRUE(stepUntil([&] { return list->count() == 0; }));
    auto sent = service().requestsTo(Host::Collector, "/uploadMobileData");
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.back().json()["actions"].size(), 3u);
}

TEST_F(TransactionListTest, MemoryWarningDuringAPostSparesWhatWasNotSent) {
    ASSERT_TRUE(handshake(kListBlock));
    service().setReply(Host::Collector, "POST", "/uploadMobileData",
                       Reply::json({{"status", "success"}}).withDelay(1500ms));
    for (int i = 0; i < 4; ++i) list->logHTTPWithTranItem(transaction("https://api.example/old" + std::to_string(i)));
    std::thread upload([&] { list->postDataToServer(); });
    ASSERT_TRUE(service().waitForRequests(1, 5s, qvfake::FakeService::to(Host::Collector, "/uploadMobileData")));
    NSNotificationCenter::defaultCenter()->postNotificationName(kRVSMemoryWarningNotification);
    for (int i = 0; i < 6; ++i) list->logHTTPWithTranItem(transaction("https://api.example/new" + std::to_string(i)));
    upload.join();
    EXPECT_EQ(list->count(), 6u);
    EXPECT_EQ(firstActionURL(), "https://api.example/new0");
}

TEST_F(TransactionListTest, RecordingFiltersCutsAndPrunes) {
    list->logHTTPWithTranItem(nullptr);
    auto file = transaction("file:///var/x.json");
    file->statusCode = 302;
    list->logHTTPWithTranItem(file);  // a file URL with a success code is not an HTTP transfer
    EXPECT_EQ(list->count(), 0u);
    file->statusCode = 500;
    list->logHTTPWithTranItem(file);
    EXPECT_EQ(list->count(), 1u);

    // 1,500 characters are kept as 1,024, never splitting a UTF-8 sequence.
    list->handleMemoryWarning();
    list->logHTTPWithTranItem(transaction("https://a.example/" + std::string(1005, 'x') + "\xc3\xa9" + "tail"));
    const auto cut = firstActionURL();
    EXPECT_EQ(cut.size(), 1023u);
    EXPECT_EQ(cut.back(), 'x');

    // Only the leading run of entries older than maxAgeOfData (600 s) goes.
    list->handleMemoryWarning();
    list->logHTTPWithTranItem(transaction("https://a.example/old", 601));
    list->logHTTPWithTranItem(transaction("https://a.example/young", 10));
    list->logHTTPWithTranItem(transaction("https://a.example/older", 900));
    list->checkLocalData();
    EXPECT_EQ(list->count(), 2u);

    // Insane timings are never sent but leave with their batch.
    list->handleMemoryWarning();
    auto slow = transaction("https://a.example/slow");
    slow->tm_dur_firstP = 600'001;
    list->logHTTPWithTranItem(slow);
    list->logHTTPWithTranItem(transaction("https://a.example/ok"));
    ASSERT_TRUE(handshake(kListBlock));
    list->postDataToServer();
    EXPECT_EQ(list->count(), 0u);
    EXPECT_EQ(uploadsTo("/uploadMobileData").back()["actions"].size(), 1u);
}

// Threads hand over at once, some storing after a scope: whichever thread records last
// must pick up what the others left waiting while it held the recording, so that every
// record is counted once they have all returned, before any reader drains the rest.
TEST_F(TransactionListTest, EveryRecordHandedOverFromManyThreadsIsStoredByTheTimeTheyReturn) {
    constexpr int kThreads = 4, kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::shared_ptr<_priv_RVSHTTPTransaction>> made;
        for (int t = 0; t < kThreads; ++t) made.push_back(transaction("https://a.example/" + std::to_string(t)));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                if (t % 2 == 0) {
                    _priv_RVSHTTPTransactionList::StoreLater later;
                    list->logHTTPWithTranItem(made[static_cast<size_t>(t)]);
                } else {
                    list->logHTTPWithTranItem(made[static_cast<size_t>(t)]);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(list->requestTotalCount(), (round + 1) * kThreads) << "round " << round;
    }
    EXPECT_EQ(list->count(), static_cast<size_t>(kRounds * kThreads));
}

TEST_F(TransactionListTest, MaskingCoversEveryKnownSecretParameter) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/p?_qv_auth_token=a&x=1", "https://h/p?_qv_auth_token=***&x=1"},
        {"https://h/p?authkey=a&passwd=b&pwd=c#frag", "https://h/p?authkey=***&passwd=***&pwd=***#frag"},
        {"https://h/p?tokens=a&mytoken=b", "https://h/p?tokens=a&mytoken=b"},
        {"https://h/token=a", "https://h/token=***"},  // a pair in the path is masked too
        {"https://h/p?TOKEN=", "https://h/p?TOKEN="},
    };
    for (auto [given, expected] : cases) {
        auto t = _priv_RVSHTTPTransaction::init();
        t->setUrl(given);
        EXPECT_EQ(t->url(), expected) << given;
    }
}

TEST_F(TransactionListTest, BatchIsCappedAndTheBackgroundFlushCarriesTheSpan) {
    ASSERT_TRUE(handshake(kListBlock));
    for (int i = 0; i < 1500; ++i) list->logHTTPWithTranItem(transaction("https://a.example/" + std::to_string(i)));
    list->openSession();
    clock->advanceMs(42'000);
    list->closeSession();  // posts the data upload synchronously
    EXPECT_EQ(list->count(), 500u);
    const auto body = uploadsTo("/uploadMobileData").back();
    EXPECT_EQ(body["actions"].size(), 1000u);
    EXPECT_EQ(body["metrics"]["sd"], 42);
    EXPECT_EQ(body["metrics"]["req"], 1500);
    EXPECT_EQ(list->requestTotalCount(), 0);
}

// Monotonic time that moves on a millisecond at every reading: an upload's rule budget runs
// out after a known number of readings, however fast the machine matches.
class SteppingClock final : public platform::Clock {
public:
    explicit SteppingClock(int64_t wallMs) : wallMs_(wallMs) {}
    int64_t nowMs() const override { return wallMs_; }
    int64_t monotonicNs() const override { return readings_.fetch_add(1'000'000); }
    std::string timeZoneName() const override { return "Asia/Shanghai"; }
    bool isManual() const override { return true; }

private:
    int64_t wallMs_;
    mutable std::atomic<int64_t> readings_{0};
};

TEST_F(TransactionListTest, ACatastrophicRuleEndsAnUploadAtItsBudgetAndTheRowsNotReachedGoWithTheNext) {
    auto block = kListBlock;
    block["cfg"]["urlRules"] = {{{"matchMode", 1}, {"rule", "(a+)+$"}}};
    ASSERT_TRUE(handshake(block));
    service().setReply(Host::Collector, "POST", "/uploadMobileData", Reply::json({{"status", "success"}}));
    constexpr int kRows = 1000;
    const std::string hostile = "/" + std::string(100, 'a') + "!";  // every test of it hits the match limit
    for (int i = 0; i < kRows; ++i) list->logHTTPWithTranItem(transaction("https://a.example/" + std::to_string(i) + hostile));
    ASSERT_EQ(list->count(), static_cast<size_t>(kRows));

    const auto manual = platform::Clock::install(std::make_shared<SteppingClock>(platform::Clock::current().nowMs()));
    std::vector<size_t> perUpload;
    for (int round = 0; round < kRows && list->count() > 0; ++round) {
        list->postDataToServer();
        perUpload.push_back(uploadsTo("/uploadMobileData").back()["actions"].size());
    }
    platform::Clock::install(manual);

    ASSERT_GT(perUpload.size(), 1u);
    EXPECT_LT(perUpload[0], static_cast<size_t>(kRows));  // the budget ended the first upload
    // Every row went exactly once, in the order recorded, over the uploads that followed.
    std::vector<std::string> sent;
    for (const auto& body : uploadsTo("/uploadMobileData")) {
        for (const auto& row : body["actions"]) sent.push_back(row[0].get<std::string>());
    }
    ASSERT_EQ(sent.size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) EXPECT_EQ(sent[static_cast<size_t>(i)], "https://a.example/" + std::to_string(i) + hostile);
    EXPECT_EQ(list->count(), 0u);
}

TEST_F(TransactionListTest, FailingHandshakePostsNothingAndCancelEndsTheThread) {
    service().setReply(Host::Collector, "POST", "/getMobileRedirectHost",
                       Reply::json({{"status", "success"}, {"result", service().hostPort()}}));
    service().setReply(Host::Collector, "POST", "/initMobileApp", Reply::dropped());
    int posted = 0;
    auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
        kRVSSessionUploadNotification, nullptr, nullptr, [&](const auto&) { ++posted; });
    list->logHTTPWithTranItem(transaction("https://a.example/x"));
    list->loop_start();
    // One handshake at the start, then one more per elapsed interval.
    ASSERT_TRUE(stepUntil([&] { return service().requestsTo(Host::Collector, "/initMobileApp").size() >= 3; }));
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(uploads(), 0u);
    list->setIsCancelUploadThread(true);
    EXPECT_TRUE(stepUntil([&] { return list->waitForThreadEnd(1ms); }));
    NSNotificationCenter::defaultCenter()->removeObserver(token);
}

TEST_F(TransactionListTest, TheUploadThreadSleepsUntilItsIntervalAndEndsAtOnceWhenCancelledOrStopped) {
    scriptCollector(kListBlock);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "loop_stop" : "setIsCancelUploadThread");
        list->setIsCancelUploadThread(false);
        list->loop_start();
        ASSERT_TRUE(stepUntil([&] { return !RVSCollectorNotInitialized(); }));
        // The clock stands still from here: only the cancel can end the sleep.
        if (stop) {
            list->loop_stop();
        } else {
            list->setIsCancelUploadThread(true);
        }
        EXPECT_TRUE(list->waitForThreadEnd(std::chrono::milliseconds(
            static_cast<int64_t>(5000 * platform::realWaitScale()))));
        RVSSetCollectorInitialized(false);
    }
}

}  // namespace
}  // namespace collectortest
