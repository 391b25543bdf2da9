// One timed segment of an interaction trace: an interaction, a request, a blocking call
// or a screen phase, with the segments that closed inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"

class NSThread;

namespace rvs {

class _priv_RVSHTTPTransaction;

// "txData" comes from any server's reply header: it is cut to this many characters.
inline constexpr size_t kRVSSegmentTxDataLimit = 1024;

// Safe from any thread: the main thread and request-completion threads append children
// to one open segment at the same time, and the upload thread renders closed trees.
class _priv_RVSVexaUITraceSegment : public NSObject {
    QV_OBJECT(_priv_RVSVexaUITraceSegment)
public:
    // The next segment id, start 0, marks 0, no name, no children.
    _priv_RVSVexaUITraceSegment();
    static std::shared_ptr<_priv_RVSVexaUITraceSegment> init();
    // A new segment named `name` with the calling thread's pair (setThreadInfomationOfCurrentThread),
    // set before any other thread can see it, without its lock.
    static std::shared_ptr<_priv_RVSVexaUITraceSegment> initNamedOnCurrentThread(std::string name);

    // The two marks share one origin chosen by the creator; only exit - entry counts.
    int32_t entryTime() const { return entryTime_; }
    void setEntryTime(int32_t ms) { entryTime_ = ms; }
    int32_t exitTime() const { return exitTime_; }
    void setExitTime(int32_t ms) { exitTime_ = ms; }
    int64_t Segment_id() const { return segmentId_; }
    void setSegment_id(int64_t segmentId) { segmentId_ = segmentId; }
    // Wall clock, ms since 1970.
    double startTime() const { return startTime_; }
    void setStartTime(double ms) { startTime_ = ms; }

    std::string segmentName() const;
    void setSegmentName(std::string name);
    // [thread number, thread name], or empty.
    platform::PlistArray threadInfo() const;
    void setThreadInfo(platform::PlistArray info);
    // From the thread's number and name ("Main thread", "Worker thread #<n>" when it has
    // none); an empty array for no thread.
    void setThreadInfomation(const std::shared_ptr<NSThread>& thread);
    // The same for the calling thread, from the texts its traced calls share.
    void setThreadInfomationOfCurrentThread();
    platform::PlistDictionary segmentParam() const;
    void setSegmentParam(platform::PlistDictionary param);
    // The request's host, masked URL, status, error code, sizes and cut trace reply
    // data; an empty map for no transaction.
    void setNetworkParam(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction);

    // In the order they were added.
    std::vector<std::shared_ptr<_priv_RVSVexaUITraceSegment>> childSegments() const;
    void addChildSegment(std::shared_ptr<_priv_RVSVexaUITraceSegment> child);

private:
    std::atomic<int32_t> entryTime_{0}, exitTime_{0};
    std::atomic<int64_t> segmentId_;
    std::atomic<double> startTime_{0};
    mutable std::mutex mutex_;  // guards the fields below; nothing is called under it
    std::string segmentName_;
    // Shared: the segments of one thread carry the same pair. Null for none.
    std::shared_ptr<const platform::PlistArray> threadInfo_;
    platform::PlistDictionary segmentParam_;
    std::vector<std::shared_ptr<_priv_RVSVexaUITraceSegment>> childSegments_;
};
using RVSSegmentRef = std::shared_ptr<_priv_RVSVexaUITraceSegment>;

// The network parameter map of a finished request.
platform::PlistDictionary RVSSegmentNetworkParam(const _priv_RVSHTTPTransaction& transaction);

}  // namespace rvs
