/*
 * Records interactions as a tree of timed segments and keeps the slow ones for upload. Opening
 * pushes a segment on one shared stack; closing pops it and either hangs it under the segment
 * below or, for an outermost one that was slow, turns it into an event. Requests and blocking
 * calls are never pushed: they remember the root they began under and join the tree on completion
 * if that root is still at the bottom. Rendering empties the event queue into rows. The stack and
 * the queue have separate locks.
 */
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSThread.h"

namespace rvs {

namespace {

double eventLoggerNowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

// Rounds toward zero, so 5900 ms gives 5 s.
int64_t wholeSecondsOf(double ms) {
    const double seconds = std::trunc(ms / 1000.0);
    // NaN is the one value that differs from itself. It becomes 0, and the clamp keeps the rest
    // inside the int64_t range, outside which the cast would be undefined.
    if (!(seconds == seconds)) return 0;
    return static_cast<int64_t>(std::clamp(seconds, -9.2e18, 9.2e18));
}

}  // namespace

// The two times end up in different units: start 5900 and end 6400 are stored as second 5 and a
// duration of 500 ms.
RVSInterfaceEventRef _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(
    double start, double end, int32_t eventType, const std::optional<std::string>& viewControllerName,
    const std::optional<std::string>& targetInfo, const std::optional<std::string>& classAndMethodName) {
    auto event = std::make_shared<_priv_RVSVexaInterfaceEvent>();
    event->eventStartTime = wholeSecondsOf(start);
    event->eventDurarion = RVSDurationMs(end - start);
    event->eventType = eventType;
    event->VCname = viewControllerName.value_or("");
    event->targetInfo = targetInfo.value_or("");
    event->classAndMethodName = classAndMethodName.value_or("");
    return event;
}

// Returns the index of the new segment, 0 for a root. The element's type is checked before the
// lock is taken.
int32_t RVSVexaUIEventStack::push(const Element& segment) {
    requireElement<RVSSegmentRef>(segment, "push:");
    std::lock_guard guard(mutex_);
    items_.push_back(unwrap<RVSSegmentRef>(segment));
    // Each change to the stack must end with this call while the lock is held, or anyOpen would
    // answer from an old count.
    noteCount();
    return static_cast<int32_t>(items_.size()) - 1;
}

// An empty stack gives an empty element.
RVSVexaUIEventStack::Element RVSVexaUIEventStack::pop() {
    std::lock_guard guard(mutex_);
    if (items_.empty()) return Element();
    Element top = std::move(items_.back());
    items_.pop_back();
    noteCount();
    return top;
}

void RVSVexaUIEventStack::clearStack() {
    std::lock_guard guard(mutex_);
    items_.clear();
    noteCount();
}

void RVSVexaUIEventStack::pop(const RVSSegmentRef& segment) {
    std::lock_guard guard(mutex_);
    auto found = std::find(items_.begin(), items_.end(), segment);
    // With A, B, C on the stack, removing B leaves A, which clears segments that were opened
    // inside B and never closed. When the segment is absent the range is empty and nothing goes.
    items_.erase(found, items_.end());
    noteCount();
}

bool RVSVexaUIEventStack::popIfTop(const RVSSegmentRef& segment) {
    std::lock_guard guard(mutex_);
    // Compares the pointers, so another segment with the same name does not match.
    if (items_.empty() || items_.back() != segment) return false;
    items_.pop_back();
    noteCount();
    return true;
}

bool RVSVexaUIEventStack::addChildToTopWhileRootIs(int64_t rootId, const RVSSegmentRef& child) {
    std::lock_guard guard(mutex_);
    // Checked under the same lock as the append. If the root closed meanwhile and another
    // interaction began, the ids differ and the child is refused instead of landing in the wrong
    // tree.
    if (items_.empty() || items_.front()->Segment_id() != rootId) return false;
    // The segment's own lock nests inside the stack's; nothing takes them the other way.
    items_.back()->addChildSegment(child);
    return true;
}

_priv_RVSVexaInterfaceEventLogger::_priv_RVSVexaInterfaceEventLogger()
    : theStack_(std::make_shared<RVSVexaUIEventStack>()) {}

_priv_RVSVexaInterfaceEventLogger& _priv_RVSVexaInterfaceEventLogger::shareObject() {
    static auto* logger = new _priv_RVSVexaInterfaceEventLogger;
    return *logger;
}

void _priv_RVSVexaInterfaceEventLogger::addInterfaceEvent(RVSInterfaceEventRef event) {
    if (!event) return;
    std::lock_guard guard(mutex_);
    interfaceEventArray_.push_back(std::move(event));
    // One event is added at a time, so dropping one is enough to return from 1001 to 1000.
    if (interfaceEventArray_.size() > kRVSMaxInterfaceEvents) interfaceEventArray_.pop_front();
}

size_t _priv_RVSVexaInterfaceEventLogger::eventCount() const {
    std::lock_guard guard(mutex_);
    return interfaceEventArray_.size();
}

std::optional<platform::PlistArray> _priv_RVSVexaInterfaceEventLogger::render() {
    std::deque<RVSInterfaceEventRef> taken;
    {
        std::lock_guard guard(mutex_);
        if (interfaceEventArray_.empty()) return std::nullopt;
        // Swapping keeps the lock short: rendering and JSON writing happen outside it while new
        // events gather in the emptied queue. The events taken are not put back, whether or not
        // they render.
        taken.swap(interfaceEventArray_);
    }
    platform::PlistArray rows;
    for (const auto& event : taken) {
        if (!event->rootSegment) continue;
        // The root is its own origin, so its offset is 0 and its descendants are placed relative
        // to its start.
        auto root = renderSegment(event->rootSegment, event->rootSegment->startTime());
        if (!root) continue;
        NSError error;
        std::string json = NSJSONSerialization::dataWithJSONObject(*root, NSJSONWritingNone, &error);
        // Only this event is lost when its tree cannot be written.
        if (json.empty()) continue;
        rows.push_back(platform::PlistArray{event->eventStartTime, event->eventDurarion, event->eventType,
                                            event->VCname, event->targetInfo, event->classAndMethodName,
                                            std::move(json), event->addInfo});
    }
    // When all the events were left out the answer is the same as for an empty queue.
    if (rows.empty()) return std::nullopt;
    return rows;
}

// Renders a segment and, by recursion, its children. The length is exit minus entry, which suits
// both kinds of segment. With a root start of 1000, an interaction started at 1200 with entry 0
// and exit 300 spans 200 to 500; a request started at 1200 with entry 200 and exit 450 spans 200
// to 450.
std::optional<platform::PlistArray> _priv_RVSVexaInterfaceEventLogger::renderSegment(const RVSSegmentRef& segment,
                                                                                   double rootStart) {
    if (!segment) return platform::PlistArray{};
    const int32_t offset = RVSDurationMs(segment->startTime() - rootStart);
    // Unsigned arithmetic wraps where signed overflow would be undefined. An end too large for 32
    // bits then turns negative and is refused by the check below.
    const auto span = static_cast<uint32_t>(segment->exitTime()) - static_cast<uint32_t>(segment->entryTime());
    const auto end = static_cast<int32_t>(span + static_cast<uint32_t>(offset));
    if (offset < 0 || end < 0) return std::nullopt;
    platform::PlistArray children;
    for (const auto& child : segment->childSegments()) {
        // A child that cannot be placed is left out with its whole subtree; its siblings stay.
        if (auto render = renderSegment(child, rootStart)) children.emplace_back(std::move(*render));
    }
    return platform::PlistArray{offset, end, segment->segmentName(), segment->threadInfo(), segment->segmentParam(),
                                std::move(children)};
}

std::string RVSCustomDataJSONString() {
    auto data = RVSAgentState::customerDataSnapshot(true).value_or(platform::PlistDictionary{});
    NSError error;
    return NSJSONSerialization::dataWithJSONObject(std::move(data), NSJSONWritingNone, &error);
}

// The lower bound is read from the configuration at each call, so a changed value applies to the
// next interaction that closes.
bool RVSIsSlowInteraction(double durationMs) {
    return _priv_RVSConfig::sharedConfig().stutterValue() < durationMs && durationMs < kRVSSlowInteractionLimit;
}

// The times are set before the push, since the segment is visible to other threads from then on.
// Entry 0 makes the exit time equal to the duration.
RVSSegmentRef RVSOpenInteractionSegment(const std::string& name) {
    auto segment = _priv_RVSVexaUITraceSegment::initNamedOnCurrentThread(name);
    segment->setStartTime(eventLoggerNowMs());
    segment->setEntryTime(0);
    _priv_RVSVexaInterfaceEventLogger::shareObject().theStack().push(segment);
    return segment;
}

RVSInterfaceEventRef RVSCloseInteractionSegment(const RVSSegmentRef& segment, double endMs,
                                                const RVSInteractionEventInfo& info) {
    if (!segment) return nullptr;
    auto& logger = _priv_RVSVexaInterfaceEventLogger::shareObject();
    auto& stack = logger.theStack();
    const double start = segment->startTime();
    const double duration = endMs - start;
    segment->setExitTime(RVSDurationMs(duration));
    // Popped before looking at the top, or the segment would find itself there and become its own
    // child.
    stack.pop(segment);
    if (auto top = stack.peer()) {
        top->addChildSegment(segment);
        return nullptr;
    }
    if (!RVSIsSlowInteraction(duration)) return nullptr;
    auto event = _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(start, endMs, info.eventType,
                                                                     info.viewControllerName, info.targetInfo,
                                                                     segment->segmentName());
    // The root and the custom data go in before the event is added, because a render on another
    // thread may take it at once.
    event->setRootSegment(segment);
    event->setAddInfo(RVSCustomDataJSONString());
    logger.addInterfaceEvent(event);
    return event;
}

std::optional<RVSRootChildSegment> RVSOpenRootChildSegment(const std::string& name) {
    auto& stack = _priv_RVSVexaInterfaceEventLogger::shareObject().theStack();
    // The count is read first, as it needs no lock and is mostly zero.
    if (!stack.anyOpen() || !NSThread::isMainThread()) return std::nullopt;
    auto root = stack.bottomOfStack();
    // The root may have closed since the count was read.
    if (!root) return std::nullopt;
    RVSRootChildSegment open{_priv_RVSVexaUITraceSegment::initNamedOnCurrentThread(name), root->Segment_id(),
                             root->startTime()};
    const double now = eventLoggerNowMs();
    open.segment->setStartTime(now);
    // Entry is measured from the root's start, unlike the 0 of a pushed segment, and the exit must
    // use the same origin: a root started at 1000 and a call at 1200 give 200.
    open.segment->setEntryTime(RVSDurationMs(now - open.rootStart));
    return open;
}

// The segment is completed before it is attached, because once in the tree it can be reached
// through the shared stack. False means there was no segment or its root is no longer at the
// bottom.
bool RVSCloseRootChildSegment(const RVSRootChildSegment& open,
                              const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction) {
    if (!open.segment) return false;
    open.segment->setExitTime(RVSDurationMs(eventLoggerNowMs() - open.rootStart));
    open.segment->setNetworkParam(transaction);
    return _priv_RVSVexaInterfaceEventLogger::shareObject().theStack().addChildToTopWhileRootIs(open.rootId,
                                                                                                open.segment);
}

}  // namespace rvs
