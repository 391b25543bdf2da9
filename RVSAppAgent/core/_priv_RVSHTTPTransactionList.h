// The agent's in-memory store of finished HTTP transactions, its upload thread
// "rvs_Loop_uploadData" and the network data upload that answers the data-upload notification.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "RVSAppAgent/core/RVSActionRowStore.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyList.h"

class NSThread;
namespace platform {
class NotificationToken;
}

namespace rvs {

inline constexpr const char* kRVSDataUploadNotification = "RVSDataUploadNotification";
inline constexpr const char* kRVSSessionUploadNotification = "RVSSessionUploadNotification";
inline constexpr const char* kRVSMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr size_t kRVSMaxRecordedURLLength = 1024;
inline constexpr double kRVSSessionGapMs = 1'800'000;

class _priv_RVSHTTPTransactionList : public std::enable_shared_from_this<_priv_RVSHTTPTransactionList> {
public:
    // Registers for the data-upload and memory-warning notifications; the thread is
    // started by loop_start.
    static std::shared_ptr<_priv_RVSHTTPTransactionList> create();
    ~_priv_RVSHTTPTransactionList();

    // Records a finished transaction (any thread): posts kRVSHTTPActionFinishNotification
    // on the caller's thread, then stores it, in the order handed over, from whichever
    // handing thread is not waiting for another one to finish recording.
    void logHTTPWithTranItem(const std::shared_ptr<_priv_RVSHTTPTransaction>& item);
    // Returns once every transaction handed over before the call is stored.
    void waitForRecordings() const;

    // While one lives on a thread, the transactions handed over there are stored when it
    // ends instead of before the hand-over returns: a completion wrapper keeps one across
    // the app's handler, so the storing overlaps the app's next request instead of
    // delaying it. Readers see no difference: waitForRecordings stores what is waiting.
    class StoreLater {
    public:
        StoreLater();
        ~StoreLater();
        StoreLater(const StoreLater&) = delete;
        StoreLater& operator=(const StoreLater&) = delete;

    private:
        StoreLater* outer_;
        std::shared_ptr<_priv_RVSHTTPTransactionList> list_;  // set by the first hand-over
        friend class _priv_RVSHTTPTransactionList;
    };

    void loop_start();
    void loop_stop();
    // Waits (real time, at most cap) for the last started thread to end.
    bool waitForThreadEnd(std::chrono::milliseconds cap);
    void setIsCancelUploadThread(bool cancel);
    bool isCancelUploadThread() const { return cancelUploadThread_; }

    void openSession();
    void closeSession();
    void clearSession();
    void handleMemoryWarning();
    void checkLocalData();
    // The network data upload; holds the upload monitor throughout.
    void postDataToServer();
    // The figures of the upload, members in the order the collector lists them.
    nlohmann::ordered_json getMetricData();
    // The payload the next upload would send, members in the collector's order; lastSeq
    // gets the number of its batch's last entry (0 for an empty batch). Rows past the
    // rule tests' budget (RVSFilterBudget) are not in the batch.
    nlohmann::ordered_json buildPayload(uint64_t* lastSeq = nullptr);

    size_t count() const;
    // How many passes this list's upload loops have ended, each counted as it goes to sleep.
    uint64_t passesEnded() const { return passesEnded_.load(); }
    int32_t requestTotalCount() const { return requestTotalCount_; }
    double tm_point_enterBkbg() const { return tmEnterBackground_; }

private:
    _priv_RVSHTTPTransactionList();
    void handOver(const std::shared_ptr<_priv_RVSHTTPTransaction>& item);
    // Stores what is waiting unless another thread is at it (which then looks again).
    void recordWaiting(std::unique_lock<std::mutex>& drain);
    // Under drainLock_, for every record handed over: the URL cut, parameters captured,
    // stored, errors recorded, the reply released.
    void recordPending();
    void uploadLoop(const std::shared_ptr<std::atomic<bool>>& cancelled);
    // Removes the batch up to lastSeq and nothing recorded after it.
    void removeBatch(uint64_t lastSeq);
    // The store's emptied block, kept for the next rows, goes before the loop sleeps: an
    // idle app would hold its pages for nothing. One block mapped per upload is the cost.
    void dropSpareStorage();

    mutable std::mutex listLock_;  // guards store_ and nextSeq_
    RVSActionRowStore store_;
    uint64_t nextSeq_ = 1;
    mutable std::mutex drainLock_;  // held by the one thread recording pending_; taken before the others
    std::mutex pendingLock_;        // guards pending_; never held with listLock_
    std::vector<std::shared_ptr<_priv_RVSHTTPTransaction>> pending_;
    // pending_ is not empty; written under pendingLock_, read without it by a recorder
    // that has let go of drainLock_ and asks whether to go round again.
    std::atomic<bool> anyPending_{false};
    // What recordPending works through, under drainLock_; it and pending_ swap and keep
    // their storage, so handing over allocates nothing.
    std::vector<std::shared_ptr<_priv_RVSHTTPTransaction>> recording_;
    std::recursive_mutex uploadMonitor_;  // held by the upload thread for its life and by each data upload

    std::mutex threadMutex_;  // guards thread_, threadCancelled_, threadDone_
    std::shared_ptr<NSThread> thread_;
    std::shared_ptr<std::atomic<bool>> threadCancelled_;
    std::shared_future<void> threadDone_;

    std::atomic<bool> cancelUploadThread_{false};
    std::atomic<int32_t> requestTotalCount_{0};
    std::atomic<uint64_t> passesEnded_{0};
    std::atomic<double> tmSessionStart_{0}, tmSessionEnd_{0}, tmEnterBackground_{0}, lastUploadTime_{0};
    std::shared_ptr<platform::NotificationToken> dataToken_, memoryToken_;
};

// Wakes every upload loop to look at its work again (any thread): the loops sleep until
// an upload is due and see nothing else change on their own.
void RVSWakeUploadLoops();

// The session-started flag kept beside the list (one per process).
bool RVSSessionStarted();
void RVSSetSessionStarted(bool started);

}  // namespace rvs
