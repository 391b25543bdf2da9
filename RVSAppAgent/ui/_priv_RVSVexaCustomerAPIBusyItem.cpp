/*
 * Times work under a name the app chose, in two independent ways: a segment on the shared
 * interaction stack and a node in the trace tree. Each has its own start and finish, and both use
 * the same key. The registry maps an event name to its open item, so that the code ending the work
 * can find what began it.
 */
#include "RVSAppAgent/ui/_priv_RVSVexaCustomerAPIBusyItem.h"

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/Clock.h"

namespace rvs {

std::string _priv_RVSVexaCustomerAPIBusyItem::key() const {
    return std::string(kRVSCustomItemMarker) + clsName + "#" + eventName;
}

void _priv_RVSVexaCustomerAPIBusyItem::actionEventStart() { traceSegment = RVSOpenInteractionSegment(key()); }

void _priv_RVSVexaCustomerAPIBusyItem::actionEventFinishAtTime(double timeMs) {
    if (!traceSegment) return;
    // `timeMs` must come from the same clock as the segment's start: start 1000 and time 1250 give
    // an exit of 250.
    traceSegment->setExitTime(RVSDurationMs(timeMs - traceSegment->startTime()));
    if (!_priv_RVSVexaInterfaceEventLogger::shareObject().theStack().popIfTop(traceSegment)) traceSegment.reset();
}

void _priv_RVSVexaCustomerAPIBusyItem::traceStart() {
    trace_ = RVSCustomTraceBegin(key(), clsName, methodName, platform::Clock::current().nowMs());
}

void _priv_RVSVexaCustomerAPIBusyItem::traceFinish() { RVSCustomTraceEnd(trace_); }

const RVSAssistantRef& _priv_RVSVexaCustomerAPIBusyItem::traceAssistant() const {
    // The shared empty value gives the returned reference something to refer to when no trace has
    // begun.
    static const RVSAssistantRef none;
    return trace_ ? trace_->object : none;
}

_priv_RVSVexaCustomerAPIBusyItems& _priv_RVSVexaCustomerAPIBusyItems::sharedObject() {
    static auto* items = new _priv_RVSVexaCustomerAPIBusyItems;
    return *items;
}

void _priv_RVSVexaCustomerAPIBusyItems::registerEvent(const std::string& eventName, const RVSCustomItemRef& item) {
    if (eventName.empty() || !item) return;
    std::lock_guard guard(lockObj_);
    // A second item under the same name replaces the first.
    activit_events_[eventName] = item;
}

RVSCustomItemRef _priv_RVSVexaCustomerAPIBusyItems::getObjOfEvent(const std::string& eventName) const {
    std::lock_guard guard(lockObj_);
    auto found = activit_events_.find(eventName);
    return found == activit_events_.end() ? nullptr : found->second;
}

RVSCustomItemRef _priv_RVSVexaCustomerAPIBusyItems::unregisterEvent(const std::string& eventName) {
    std::lock_guard guard(lockObj_);
    auto found = activit_events_.find(eventName);
    if (found == activit_events_.end()) return nullptr;
    // Moved out before the erase, so the caller receives the registry's own reference.
    auto item = std::move(found->second);
    activit_events_.erase(found);
    return item;
}

}  // namespace rvs
