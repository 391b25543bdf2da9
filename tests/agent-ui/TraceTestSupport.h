// What the method-trace tests share: the tracing state with a controller record, traced
// calls on the manual clock, and screen phases driven as the life-cycle hooks drive them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter_assistant.h"
#include "platform/foundation/Clock.h"
#include "tests/support/RealWait.h"

namespace uitrace {

using namespace rvs;

inline RVSControllerRecord controller(const std::string& cls = "ApplicationViewController", int64_t address = 0x1000) {
    return std::make_shared<const RVSVexaControllerReplacer>(RVSVexaControllerReplacer{cls, address});
}

// The window buffer, the log centre's lists, the other-work list and the screen stack live as long as the
// process once tracing has started: emptied around each test, so that what a test reads is
// its own.
inline void forgetUIRecords() {
    auto otherWork = RVSOtherWorkTraceList();
    if (!otherWork) return;
    _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();
    auto& center = _priv_RVSUILogCenter::sharedObject();
    center.UI_mergeBuf();
    center.UI_onSuccessWithToken(center.Ftoken());
    center.getPostData_trace();
    for (const auto& [thread, tree] : otherWork->treeList()) otherWork->removeTree(thread);
    while (!RVSUIAssistantStack()->isEmpty()) RVSUIAssistantStack()->pop();
}

inline void startTracing() {
    RVSStartUITracing();
    RVSSetCurrentControllerRecord(controller());
}

// A call of `ms` on the clock, with `inside` run between its begin and its end.
inline RVSTraceRecord tracedCall(platform::Clock& clock, const std::string& cls, const std::string& method, int64_t ms,
                                 int32_t category = RVSTraceCategory_Json, const std::function<void()>& inside = {}) {
    auto record = RVSTraceBegin(std::nullopt, category, cls, method, RVSCurrentControllerRecord(), clock.nowMs());
    if (inside) inside();
    if (ms > 0) dynamic_cast<platform::ManualClock&>(clock).advanceMs(ms);
    RVSTraceEnd(record);
    return record;
}

template <class Predicate>
bool waitFor(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = qvtest::realDeadline(static_cast<double>(limit.count()));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string loadingName(const std::string& cls) { return "MobileView/Controller/" + cls + "#loading"; }
inline std::string phaseKey(int64_t address, const char* phase) {
    return std::to_string(static_cast<int32_t>(address)) + "#" + phase;
}

// One traced life-cycle call inside `assistant`, which is on the stack meanwhile.
inline RVSTraceRecord phaseCall(platform::ManualClock& clock, const RVSAssistantRef& assistant, const std::string& cls,
                                const std::string& method, int64_t ms, const std::function<void()>& inside) {
    RVSUIAssistantStack()->push(assistant);
    auto record = RVSTraceBegin(std::nullopt, RVSTraceCategory_ViewLifeCycle, cls, method, RVSCurrentControllerRecord(),
                                clock.nowMs());
    if (inside) inside();
    clock.advanceMs(ms);
    RVSTraceEnd(record);
    RVSUIAssistantStack()->pop();
    return record;
}

inline RVSAssistantRef openPhase(platform::ManualClock& clock, const std::string& cls, int64_t address) {
    RVSSetCurrentControllerRecord(controller(cls, address));
    auto assistant = _priv_RVSUILogCenter_assistant::initWithControllerName(loadingName(cls));
    assistant->VC_Address = address;
    assistant->setStartTime(clock.nowMs());
    return assistant;
}

inline void finishPhase(const RVSAssistantRef& assistant, const RVSTraceRecord& record) {
    assistant->finishTime = record ? record->mach_tm2 : 0;
    _priv_RVSVEXA_VCSBuffer::sharedObj().admit(assistant);
}

// viewDidLoad of `ms`, buffered at its end.
inline RVSAssistantRef loadPhase(platform::ManualClock& clock, const std::string& cls, int64_t address, int64_t ms,
                                 const std::function<void()>& inside = {}) {
    auto assistant = openPhase(clock, cls, address);
    RVSControllerAssistantDictionary().setObject(assistant, phaseKey(address, "loading"));
    finishPhase(assistant, phaseCall(clock, assistant, cls, "viewDidLoad", ms, inside));
    RVSControllerAssistantDictionary().removeObjectForKey(phaseKey(address, "loading"));
    return assistant;
}

// viewWillAppear: of `willMs`, a transition of `gapMs`, then viewDidAppear: of `didMs`.
inline RVSAssistantRef appearPhase(platform::ManualClock& clock, const std::string& cls, int64_t address,
                                   int64_t willMs, int64_t gapMs, int64_t didMs) {
    auto assistant = openPhase(clock, cls, address);
    RVSControllerAssistantDictionary().setObject(assistant, phaseKey(address, "appear"));
    phaseCall(clock, assistant, cls, "viewWillAppear:", willMs, {});
    clock.advanceMs(gapMs);
    auto pending = RVSControllerAssistantDictionary().objectForKey(phaseKey(address, "appear"));
    finishPhase(pending, phaseCall(clock, pending, cls, "viewDidAppear:", didMs, {}));
    RVSControllerAssistantDictionary().removeObjectForKey(phaseKey(address, "appear"));
    return pending;
}

}  // namespace uitrace
