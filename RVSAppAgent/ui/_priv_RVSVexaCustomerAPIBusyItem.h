// A piece of work the app names itself, timed both as an interaction segment and as a
// node of the current screen window's trace tree; and the registry of open items by
// event name. Nothing in the agent's public interface creates them yet.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITraceSegment.h"

namespace rvs {

inline constexpr const char* kRVSCustomItemMarker = "<_QV_C_API>";

class _priv_RVSVexaCustomerAPIBusyItem {
public:
    // "<_QV_C_API><class>#<event>": the key of both the segment and the trace node.
    std::string key() const;

    // Pushes a segment on the shared segment stack, started now.
    void actionEventStart();
    // Exit = t - start; popped when it is the top of the stack, else forgotten.
    void actionEventFinishAtTime(double timeMs);
    // Opens the trace node in the window of the main thread's phase (or a new
    // after-loading window), or in the other-work list off the main thread.
    void traceStart();
    // Closes the node unless its window closed meanwhile; an after-loading window it
    // opened is finished and buffered when long enough.
    void traceFinish();

    bool isOtherStage() const { return trace_ && trace_->isOtherStage; }
    const RVSAssistantRef& traceAssistant() const;
    std::shared_ptr<_priv_RVSTraceItem> traceItem() const { return trace_ ? trace_->traceItem : nullptr; }
    std::string threadId() const { return trace_ ? trace_->threadId : ""; }

    std::string eventName, clsName, methodName;
    RVSSegmentRef traceSegment;

private:
    RVSTraceRecord trace_;
};
using RVSCustomItemRef = std::shared_ptr<_priv_RVSVexaCustomerAPIBusyItem>;

class _priv_RVSVexaCustomerAPIBusyItems {
public:
    static _priv_RVSVexaCustomerAPIBusyItems& sharedObject();

    // Nothing without a name or an item.
    void registerEvent(const std::string& eventName, const RVSCustomItemRef& item);
    RVSCustomItemRef getObjOfEvent(const std::string& eventName) const;
    // The item removed, or nothing.
    RVSCustomItemRef unregisterEvent(const std::string& eventName);

private:
    mutable std::mutex lockObj_;  // guards activit_events_
    std::map<std::string, RVSCustomItemRef> activit_events_;
};

}  // namespace rvs
