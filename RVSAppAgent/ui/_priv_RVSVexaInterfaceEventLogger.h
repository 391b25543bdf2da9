// Interaction traces: the one segment stack that interactions, requests and blocking
// calls share, the interface events that slow outermost interactions become, and the
// logger that keeps those events until the UI upload renders them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "RVSAppAgent/core/_priv_RVSStack.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITraceSegment.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

// Events kept between uploads; the oldest go first.
inline constexpr size_t kRVSMaxInterfaceEvents = 1000;
// Interactions this long (ms) or longer are never slow.
inline constexpr double kRVSSlowInteractionLimit = 120000;

enum RVSInterfaceEventType : int32_t {
    RVSInterfaceEvent_ScreenLoading = 0,
    RVSInterfaceEvent_Action = 1,
    RVSInterfaceEvent_Selection = 3,
    RVSInterfaceEvent_Gesture = 10,
};

class _priv_RVSVexaInterfaceEvent {
public:
    // Start and end in ms since 1970; missing texts become empty.
    static std::shared_ptr<_priv_RVSVexaInterfaceEvent> initWithinterfaceEvent(
        double start, double end, int32_t eventType, const std::optional<std::string>& viewControllerName,
        const std::optional<std::string>& targetInfo, const std::optional<std::string>& classAndMethodName);

    void setRootSegment(RVSSegmentRef segment) { rootSegment = std::move(segment); }
    void setAddInfo(std::string info) { addInfo = std::move(info); }

    // Set by its creator before the event reaches the logger, read only after.
    int32_t eventDurarion = 0;   // ms
    int32_t eventType = 0;
    int64_t eventStartTime = 0;  // whole seconds since 1970
    std::string VCname, targetInfo, classAndMethodName;
    RVSSegmentRef rootSegment;
    std::string addInfo;
};
using RVSInterfaceEventRef = std::shared_ptr<_priv_RVSVexaInterfaceEvent>;

// The open interaction segments of all threads, roots at the bottom.
class RVSVexaUIEventStack : public _priv_RVSStack<RVSSegmentRef> {
public:
    // The stack's own changes, which also keep the count that anyOpen reads.
    int32_t push(const Element& segment);
    Element pop();
    void clearStack();
    // Whether a segment is open, without the lock: every blocking call on the main thread
    // asks, and mostly none is. A push or pop racing with it may or may not be seen, as
    // with the lock.
    bool anyOpen() const { return open_.load(std::memory_order_acquire) != 0; }
    // Removes the segment and every segment above it; a segment no longer on the stack
    // changes nothing.
    void pop(const RVSSegmentRef& segment);
    // Pops the segment only when it is the top one.
    bool popIfTop(const RVSSegmentRef& segment);
    // Appends the child to the top segment while the bottom segment still has the id
    // (its root is then still open, so no render can meet the tree half built).
    bool addChildToTopWhileRootIs(int64_t rootId, const RVSSegmentRef& child);

private:
    void noteCount() { open_.store(items_.size(), std::memory_order_release); }  // under mutex_
    std::atomic<size_t> open_{0};
};

class _priv_RVSVexaInterfaceEventLogger {
public:
    _priv_RVSVexaInterfaceEventLogger();
    // Never destroyed: interactions may close while the process exits.
    static _priv_RVSVexaInterfaceEventLogger& shareObject();

    RVSVexaUIEventStack& theStack() { return *theStack_; }
    // Beyond kRVSMaxInterfaceEvents the oldest event is dropped.
    void addInterfaceEvent(RVSInterfaceEventRef event);
    size_t eventCount() const;

    // Takes every event and renders each once as [start s, duration, type, screen,
    // target, root name, root render as JSON, added info]; nothing when there is no
    // event. An event whose root renders to nothing is left out.
    std::optional<platform::PlistArray> render();
    // [start offset, end offset, name, thread info, parameters, children] against the
    // origin `rootStart` (ms); an empty array for no segment; nothing when an offset is
    // negative (the clock went back), and such children are left out.
    static std::optional<platform::PlistArray> renderSegment(const RVSSegmentRef& segment, double rootStart);

private:
    std::shared_ptr<RVSVexaUIEventStack> theStack_;
    mutable std::mutex mutex_;  // guards interfaceEventArray_; nothing is called under it
    std::deque<RVSInterfaceEventRef> interfaceEventArray_;
};

// The app's custom data as compact JSON ("{}" when it set none); empty when it cannot
// be written.
std::string RVSCustomDataJSONString();

// stutterValue < duration < 120000, both strict.
bool RVSIsSlowInteraction(double durationMs);

// What the creators of interaction traces share.

// Pushes a new segment named `name`, on the calling thread, started now, entry 0.
RVSSegmentRef RVSOpenInteractionSegment(const std::string& name);
// What an outermost slow interaction's event says about it.
struct RVSInteractionEventInfo {
    int32_t eventType = RVSInterfaceEvent_Action;
    std::optional<std::string> viewControllerName, targetInfo;
};
// Exit = end - start; pops the segment (and anything left above it). When the stack is
// then empty and the interaction slow, adds and returns its event; when it is not
// empty, the segment becomes a child of the top segment.
RVSInterfaceEventRef RVSCloseInteractionSegment(const RVSSegmentRef& segment, double endMs,
                                                const RVSInteractionEventInfo& info);

// A request's or blocking call's segment under the interaction open on the main thread.
struct RVSRootChildSegment {
    RVSSegmentRef segment;
    int64_t rootId = 0;       // the bottom segment's id when it opened
    double rootStart = 0;     // and its start
};
// Only on the main thread while the stack is not empty: a segment named `name`, on the
// calling thread, started now, entry = now - the root's start; not pushed.
std::optional<RVSRootChildSegment> RVSOpenRootChildSegment(const std::string& name);
// Exit = now - the root's start, the request's parameters (an empty map for none), and
// a child of the top segment while the root is still at the bottom; else dropped.
bool RVSCloseRootChildSegment(const RVSRootChildSegment& open,
                              const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction);

}  // namespace rvs
