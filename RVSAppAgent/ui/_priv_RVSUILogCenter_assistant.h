// Screen trace assistants: the trace trees and aggregates of one screen phase, and the
// buffer in which finished phases wait until an upload merges, closes and hands them on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "RVSAppAgent/ui/_priv_RVSUIDataItem.h"

namespace rvs {

// Phases of one screen instance that start within this many ms of the first become one window.
inline constexpr int64_t kRVSPhaseMergeWindowMs = 1500;
// Windows of this many ms or more are not admitted.
inline constexpr int64_t kRVSLongestWindowMs = 120000;
// Windows kept between commits; the oldest goes first.
inline constexpr size_t kRVSWindowBufferLimit = 1000;
inline constexpr const char* kRVSMainThreadId = "1";

class _priv_RVSUILogCenter_assistant {
public:
    // A new assistant named `name`, its lists made now; finishTime -1.
    static std::shared_ptr<_priv_RVSUILogCenter_assistant> initWithControllerName(RVSSharedText name);
    // The same without aggregates until ensureAggregates() makes them: an after-loading
    // window mostly ends too short to be kept, and only a kept window's are ever read.
    static std::shared_ptr<_priv_RVSUILogCenter_assistant> initTracesOnly(RVSSharedText name);
    // Makes the aggregates of an assistant made without them, starting at its start time.
    void ensureAggregates();
    // One assistant over the main-thread calls of all `assistants`, spanning from the
    // first one's start to the latest finish; nothing for none.
    static std::shared_ptr<_priv_RVSUILogCenter_assistant> assistantWithControllerName(
        const std::string& name, const std::vector<std::shared_ptr<_priv_RVSUILogCenter_assistant>>& assistants);

    // A new assistant sharing the other's name, aggregates and trace trees.
    static std::shared_ptr<_priv_RVSUILogCenter_assistant> copy(const _priv_RVSUILogCenter_assistant& other);

    void setStartTime(int64_t time);
    // Takes the part of every tree of `other` inside this window, under `other`'s lock.
    void claimSubThreadTreeFrom(_priv_RVSTraceTreeList& other);
    // Once: converts the trees into aggregates, folds the other threads into the main
    // tree and hands the aggregates (and the trees of a slow window) to the UI log centre.
    void close();
    void Trace2UIData();
    void traceItem2UIData(const std::shared_ptr<_priv_RVSTraceItem>& item);
    // Whether a main-thread top-level call took longer than `threshold` ms.
    bool needTraceByTraceThreshold(int32_t threshold) const;

    std::atomic<int64_t> startTime{0}, finishTime{-1}, VC_Address{0};
    std::atomic<bool> isOther{false}, isClosed{false};
    // Shared with its lists' scope and view name: one text per window.
    RVSSharedText controllerName;
    std::shared_ptr<_priv_RVSUIDataListOfScope> UIDataInfo;  // none before ensureAggregates() for initTracesOnly
    std::shared_ptr<_priv_RVSTraceTreeList> traceInfo;
};

using RVSAssistantRef = std::shared_ptr<_priv_RVSUILogCenter_assistant>;

// The finished windows waiting for the next upload.
class _priv_RVSVEXA_VCSBuffer {
public:
    // Never destroyed: admission blocks may still run while the process exits.
    static _priv_RVSVEXA_VCSBuffer& sharedObj();

    // Hands the window over for admission by the next reader of the buffer (every call
    // below), so that the main thread neither waits for the buffer nor wakes a thread to
    // admit it; 1000 windows handed over with no reader are admitted here.
    void addObj(const RVSAssistantRef& assistant);
    // The admission itself, after those handed over: windows of more than 0 and less than
    // 120000 ms join the buffer, which drops its oldest beyond 1000.
    void admit(const RVSAssistantRef& assistant);
    // Merges the buffered phases by screen instance, lets each window claim its part of
    // the other-work list (when there is one), empties the buffer, then closes every window.
    void commitToLogCenter();
    // Buffered windows of the screen at `address` are no longer after-loading ones.
    void moveOtherToMain(int64_t address);

    std::vector<RVSAssistantRef> buff();

    // Distinct VC_Address values in first-seen order.
    static std::vector<int64_t> allVCAddressOf(const std::vector<RVSAssistantRef>& assistants);
    static std::vector<RVSAssistantRef> getVCsFromBuff(const std::vector<RVSAssistantRef>& assistants, int64_t address);
    // By startTime, ascending; equal starts keep their order.
    static std::vector<RVSAssistantRef> getSortedOfArray(const std::vector<RVSAssistantRef>& assistants);
    // How many consecutive entries from `index` start at or before `limit`.
    static int32_t countItemOf(const std::vector<RVSAssistantRef>& sorted, int64_t limit, int32_t index);

private:
    // Both need mutex_ held, which keeps admissions in the order of their hand-over.
    void admitHandedOverLocked();
    void admitLocked(const RVSAssistantRef& assistant);

    // Order: mutex_, then handOverMutex_.
    std::mutex mutex_;  // guards buff_; nothing is closed or claimed under it
    std::vector<RVSAssistantRef> buff_;
    std::mutex handOverMutex_;  // guards handedOver_; held for a push or a swap
    std::vector<RVSAssistantRef> handedOver_;
};

}  // namespace rvs
