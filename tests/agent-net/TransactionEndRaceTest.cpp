// A request's record ends once, whichever of its ends comes first: connections and
// library requests cancelled from the app's thread as their body arrives, while the
// finish runs on another; and a hang record reading a record while the request and the
// list write it. scripts/sanitize tsan-races runs this file under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/net/RVSRequestLibraryHooks.h"
#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/kits/QVHTTPRequest.h"
#include "platform/net/NSOperationQueue.h"
#include "platform/net/NSURLConnection.h"
#include "platform/runtime/Message.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/RealWait.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;

// An app delegate of a connection that says when the body has arrived.
class EndRaceConnDelegate : public NSObject {
    QV_OBJECT(EndRaceConnDelegate)
public:
    std::atomic<bool> bodyArrived{false};

protected:
    void data(NSURLConnection*, const std::string&) { bodyArrived = true; }
    void finished(NSURLConnection*) {}
    void failed(NSURLConnection*, const NSError*) {}
};
QV_REGISTER_CLASS(EndRaceConnDelegate, NSObject, QV_METHOD("connection:didReceiveData:", data),
                  QV_METHOD("connectionDidFinishLoading:", finished),
                  QV_METHOD("connection:didFailWithError:", failed))

namespace transactionendracetest {
namespace {

// Enough rounds that some cancels land between the body and the finish.
constexpr int kRequests = 300;
constexpr double kWaitLimitSeconds = 20;

// Spins (the test's thread is the app's) until done says so or the limit passes.
template <class Done>
bool spinUntil(Done&& done) {
    const auto limit = qvtest::realDeadline(kWaitLimitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// Counts the records handed over, and those the test's own thread (the cancel) handed over.
class HandOvers {
public:
    HandOvers()
        : token_(NSNotificationCenter::defaultCenter()->addObserverForName(
              kRVSHTTPActionFinishNotification, nullptr, nullptr, [this](const NSNotification&) {
                  ++all;
                  if (NSThread::isMainThread()) ++byCancel;
              })) {}
    ~HandOvers() { NSNotificationCenter::defaultCenter()->removeObserver(token_); }
    HandOvers(const HandOvers&) = delete;
    HandOvers& operator=(const HandOvers&) = delete;

    std::atomic<int> all{0}, byCancel{0};

private:
    std::shared_ptr<platform::NotificationToken> token_;
};

class TransactionEndRace : public SessionHookTest {
protected:
    // The rows and the error count of the agent's code for a cancel, read from one payload
    // once the error rows queued before are recorded.
    struct Outcome {
        nlohmann::ordered_json actions;
        int64_t cancelErrors = 0;
    };
    Outcome outcome() {
        _priv_RVSErrorManager::sharedErrorManager().waitForQueuedRecordings();
        const auto payload = list->buildPayload();
        Outcome out{payload.at("actions")};
        for (const auto& row : payload.at("errs"))
            if (row[4] == 905) out.cancelErrors += row[5].get<int64_t>();
        return out;
    }
};

TEST_F(TransactionEndRace, ConnectionsCancelledAsTheirBodyArrivesAreListedOnceByTheEndThatCameFirst) {
    RVSInstallURLConnectionHooks();
    service().setReply(Host::Netmon, "GET", "/race/conn", Reply::text("body"));
    HandOvers handOvers;
    // One serial queue delivers every connection's callbacks.
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    for (int i = 0; i < kRequests; ++i) {
        auto delegate = std::make_shared<EndRaceConnDelegate>();
        auto connection = NSURLConnection::initWithRequest(request("/race/conn"), delegate, false);
        connection->setDelegateQueue(queue);
        connection->start();
        ASSERT_TRUE(spinUntil([&] { return delegate->bodyArrived.load(); })) << "connection " << i;
        connection->cancel();
    }
    // A finish callback that passed the cancel's check has run once the queue reaches this.
    std::atomic<bool> drained{false};
    queue->addOperationWithBlock([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained.load(); }));

    const auto [actions, cancelErrors] = outcome();
    EXPECT_EQ(handOvers.all, kRequests);
    ASSERT_EQ(actions.size(), static_cast<size_t>(kRequests));
    for (const auto& row : actions) {
        EXPECT_EQ(row[kStatus], 200) << row.dump();
        EXPECT_EQ(row[kError], 0) << "a cancel after the reply keeps the reply's code: " << row.dump();
    }
    EXPECT_EQ(cancelErrors, handOvers.byCancel.load()) << "only a cancel that ended the record reports it";
}

TEST_F(TransactionEndRace, LibraryRequestsCancelledAsTheirBodyArrivesAreListedOnceByTheEndThatCameFirst) {
    RVSInstallRequestLibraryHooks();
    service().setReply(Host::Netmon, "GET", "/race/lib", Reply::text("body"));
    HandOvers handOvers;
    std::vector<std::weak_ptr<QVHTTPRequest>> sent;
    for (int i = 0; i < kRequests; ++i) {
        auto request = QVHTTPRequest::requestWithURL(NSURL::URLWithString(url("/race/lib")));
        std::atomic<bool> ended{false};
        QVHTTPRequest::Block done = [&ended](const std::shared_ptr<QVHTTPRequest>&) { ended = true; };
        request->setCompletionBlock(done);
        request->setFailedBlock(done);
        request->startAsynchronous();
        ASSERT_TRUE(spinUntil([&] { return request->totalBytesReadMessage() > 0 || ended; })) << "request " << i;
        msgSend(request.get(), QV_SEL("cancel"));
        ASSERT_TRUE(spinUntil([&] { return ended.load(); })) << "request " << i;
        // The blocks run where the first end ran: the other may still be recording.
        request->setCompletionBlock(nullptr);
        request->setFailedBlock(nullptr);
        sent.push_back(request);
    }
    // The loader lets go of a request once its exchange has ended, every step run.
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(sent.begin(), sent.end(), [](const auto& weak) { return weak.expired(); }); }, 20));

    const auto [actions, cancelErrors] = outcome();
    EXPECT_EQ(handOvers.all, kRequests);
    ASSERT_EQ(actions.size(), static_cast<size_t>(kRequests));
    int cancelledBeforeTheReply = 0;
    for (const auto& row : actions) {
        EXPECT_EQ(row[kLibrary], kRVSRequestLibraryLibClassId);
        if (row[kStatus] == 0) {
            EXPECT_EQ(row[kError], 905) << row.dump();
            ++cancelledBeforeTheReply;
        } else {
            EXPECT_EQ(row[kStatus], 200) << row.dump();
            EXPECT_EQ(row[kError], 0) << row.dump();
        }
    }
    EXPECT_EQ(cancelErrors, cancelledBeforeTheReply) << "a failure is reported only before any reply";
}

TEST_F(TransactionEndRace, AHangRecordReadsRequestsWhileTheRequestsAndTheListWriteThem) {
    constexpr int kRecords = 200;
    const std::string address = url("/race/hang");
    auto block = configBlock();
    block["cfg"]["urlParams"] = nlohmann::ordered_json::array({{{"url", address}, {"get", "keep"}}});
    loadConfig(block);
    auto entity = RVSVexa_iOSANREntity::init();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The watchdog's side: what a hang record renders of its requests, over and over.
    std::thread watchdog([&] {
        while (!stop.load()) {
            entity->getTransactions();
            ++reads;
        }
    });
    for (int i = 0; i < kRecords; ++i) {
        auto tx = _priv_RVSHTTPTransaction::init();
        entity->addANRAction(tx);
        const double start = RVSSessionNowMs();
        tx->startWithIP(std::nullopt, -1, start, requestTo(address + "?keep=" + std::to_string(i)));
        tx->updateWithResponse(replyFrom(address, 200, {{"Content-Length", "4"}}), start + 1);
        tx->updateWithReceiveData(std::string("body"));
        tx->updateSendSize(3);
        tx->finishAt(start + 2);
        // The list captures the parameters into the record as it stores it.
        list->logHTTPWithTranItem(tx);
    }
    // Each read overlapped some of the writes, or came after them all.
    ASSERT_TRUE(spinUntil([&] { return reads.load() > 0; }));
    stop = true;
    watchdog.join();

    const auto actions = newRows();
    ASSERT_EQ(actions.size(), static_cast<size_t>(kRecords));
    EXPECT_EQ(actions.back()[1], "keep=" + std::to_string(kRecords - 1));
    const platform::PlistArray held = entity->getTransactions();
    ASSERT_FALSE(held.empty());
    const platform::PlistArray& last = *held.back().arrayValue();
    EXPECT_EQ(last[3].toString(), "keep=" + std::to_string(kRecords - 1));
    EXPECT_EQ(last[10].toInteger(), 200);
}

}  // namespace
}  // namespace transactionendracetest
