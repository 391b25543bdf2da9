// Life-cycle bodies: each phase opens a screen assistant that receives what the main
// thread traces meanwhile; "appear" spans viewWillAppear: to the end of viewDidAppear:.
// Blocking-call replacements time the call on its own thread. All replacements reach the
// replaced body under its "rvs_" name; an exception from it still closes what was opened.
#include "RVSAppAgent/ui/_priv_RVSUIHookMatrix.h"

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"

namespace rvs {
namespace {

using platform::rt::MemberSpec;

int64_t hookNowMs() { return platform::Clock::current().nowMs(); }

std::string reportedClassName(NSObject* self) {
    if (Class cls = platform::rt::objectAsClass(self)) return class_getName(cls);
    return class_getName(self->klass());
}

// The replaced body of a blocking call, traced on the caller's thread.
IMP blockingImp(const char* selector, int32_t category) {
    SEL own = sel_registerName(RVSPrefixedName(selector).c_str());
    return platform::rt::boxedImp([own, category](NSObject* self, SEL cmd, platform::Args& args) {
        auto record = RVSTraceBegin(std::nullopt, category, reportedClassName(self), sel_getName(cmd),
                                    RVSCurrentControllerRecord(), hookNowMs());
        platform::Value result;
        try {
            result = objc_msgSendv(self, own, args);
        } catch (...) {
            RVSTraceEnd(record);
            throw;
        }
        RVSTraceEnd(record);
        return result;
    });
}

MemberSpec blockingMember(MemberSpec::Kind kind, const char* selector, int32_t category) {
    return {kind, RVSPrefixedName(selector), blockingImp(selector, category), ""};
}

std::string hookPhaseKey(int64_t address, const char* phase) {
    return std::to_string(static_cast<int32_t>(address)) + "#" + phase;
}

void noteCurrentController(const std::string& name, int64_t address) {
    RVSSetCurrentControllerRecord(
        std::make_shared<const RVSVexaControllerReplacer>(RVSVexaControllerReplacer{name, address}));
}

RVSAssistantRef newPhaseAssistant(const std::string& name, int64_t address) {
    auto assistant = _priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/" + name +
                                                                           "#loading");
    assistant->VC_Address = address;
    assistant->isOther = false;
    return assistant;
}

// A subclass instance reaching a prepared class's body: the subclass traces it, if anyone.
template <class... A>
bool passedToSuperclass(NSObject* self, SEL sel, IMP saved, Class superclass, A... args) {
    if (!superclass || superclass == class_getSuperclass(self->klass())) return false;
    if (saved) callImp(saved, self, sel, args...);
    else msgSendSuper(self, superclass, sel, args...);
    return true;
}

// One traced run of the phase's body with the assistant on top of the stack; the record
// (nullptr while tracing is refused) is handed back for its end time.
template <class... A>
RVSTraceRecord tracedPhase(NSObject* self, SEL sel, IMP saved, Class superclass, const RVSAssistantRef& assistant,
                           const std::string& name, A... args) {
    auto stack = RVSUIAssistantStack();
    if (stack) stack->push(assistant);
    const int64_t now = hookNowMs();
    if (assistant->startTime == 0) assistant->setStartTime(now);
    auto record = RVSTraceBegin(std::nullopt, RVSTraceCategory_ViewLifeCycle, name, sel_getName(sel),
                                RVSCurrentControllerRecord(), now);
    try {
        if (saved) callImp(saved, self, sel, args...);
        else msgSendSuper(self, superclass, sel, args...);
    } catch (...) {
        RVSTraceEnd(record);
        if (stack) stack->pop();
        throw;
    }
    RVSTraceEnd(record);
    if (stack) stack->pop();
    return record;
}

int64_t hookEndTimeOf(const RVSTraceRecord& record) { return record ? record->mach_tm2 : 0; }

// The phase that ends its window: the assistant gets the call's end and goes to the buffer.
template <class... A>
void closingPhase(NSObject* self, SEL sel, IMP saved, Class superclass, const RVSAssistantRef& assistant,
                  const std::string& name, const std::string& key, A... args) {
    RVSTraceRecord record;
    try {
        record = tracedPhase(self, sel, saved, superclass, assistant, name, args...);
    } catch (...) {
        RVSControllerAssistantDictionary().removeObjectForKey(key);
        throw;
    }
    assistant->finishTime = hookEndTimeOf(record);
    _priv_RVSVEXA_VCSBuffer::sharedObj().addObj(assistant);
    RVSControllerAssistantDictionary().removeObjectForKey(key);
}

}  // namespace

void RVSInstallBlockingReplacement(Class holder, Class target, const char* selector) {
    SEL plain = sel_registerName(selector);
    SEL prefixed = sel_registerName(RVSPrefixedName(selector).c_str());
    Method replacement = class_getInstanceMethod(holder, prefixed);
    Method replaced = class_getInstanceMethod(target, plain);
    if (!replacement || !replaced) return;
    if (!class_addMethod(target, prefixed, method_getImplementation(replacement), method_getTypeEncoding(replaced))) {
        return;
    }
    RVSSwizzleInstanceMethod(target, plain, prefixed);
}

void _priv_RVSUIHookMatrix::rvs_jump_viewDidLoad(NSObject* self, SEL sel, IMP saved, Class superclass) {
    if (passedToSuperclass(self, sel, saved, superclass)) return;
    const std::string name = class_getName(self->klass());
    const auto address = reinterpret_cast<int64_t>(self);
    noteCurrentController(name, address);
    auto assistant = newPhaseAssistant(name, address);
    const std::string key = hookPhaseKey(address, "loading");
    RVSControllerAssistantDictionary().setObject(assistant, key);
    assistant->setStartTime(hookNowMs());
    closingPhase(self, sel, saved, superclass, assistant, name, key);
}

void _priv_RVSUIHookMatrix::rvs_jump_viewWillAppear(NSObject* self, SEL sel, IMP saved, Class superclass,
                                                    bool animated) {
    if (passedToSuperclass(self, sel, saved, superclass, animated)) return;
    const std::string name = class_getName(self->klass());
    const auto address = reinterpret_cast<int64_t>(self);
    noteCurrentController(name, address);
    auto assistant = newPhaseAssistant(name, address);
    RVSControllerAssistantDictionary().setObject(assistant, hookPhaseKey(address, "appear"));
    assistant->setStartTime(hookNowMs());
    // The assistant stays open in the dictionary until viewDidAppear: ends.
    tracedPhase(self, sel, saved, superclass, assistant, name, animated);
}

void _priv_RVSUIHookMatrix::rvs_jump_viewDidAppear(NSObject* self, SEL sel, IMP saved, Class superclass,
                                                   bool animated) {
    if (passedToSuperclass(self, sel, saved, superclass, animated)) return;
    const std::string name = class_getName(self->klass());
    if (RVSAgentState::hasFeature(RVSOption_Session)) {
        _priv_RVSVexaPageInfoRecord::sharedInstance().pushToVCStack(self->self(),
                                                                    static_cast<uint64_t>(hookNowMs() / 1000));
    }
    if (RVSAgentState::hasFeature(RVSOption_Crash) && _priv_RVSConfig::sharedConfig().CRASH_TRAIL_NODES_MAX_COUNT() != -1) {
        _priv_RVSVexaUITrackerLogger::sharedObject().logEventOfVC(name, "viewDidAppear:", std::nullopt, std::nullopt);
    }
    const auto address = reinterpret_cast<int64_t>(self);
    noteCurrentController(name, address);
    const std::string key = hookPhaseKey(address, "appear");
    auto assistant = RVSControllerAssistantDictionary().objectForKey(key);
    if (!assistant || assistant->VC_Address != address) {
        // No matching viewWillAppear: this phase starts its own window now.
        assistant = newPhaseAssistant(name, address);
        RVSControllerAssistantDictionary().setObject(assistant, key);
        assistant->setStartTime(hookNowMs());
    }
    closingPhase(self, sel, saved, superclass, assistant, name, key, animated);
}

}  // namespace rvs

using rvs::blockingMember;
using Kind = platform::rt::MemberSpec::Kind;

QV_REGISTER_CLASS_AS(
    rvs::_priv_RVSUIHookMatrix, "_priv_RVSUIHookMatrix", UIViewController,
    blockingMember(Kind::ClassMethod, "JSONObjectWithData:options:error:", rvs::RVSTraceCategory_Json),
    blockingMember(Kind::ClassMethod, "JSONObjectWithStream:options:error:", rvs::RVSTraceCategory_Json),
    blockingMember(Kind::ClassMethod, "dataWithJSONObject:options:error:", rvs::RVSTraceCategory_Json),
    blockingMember(Kind::ClassMethod, "writeJSONObject:toStream:options:error:", rvs::RVSTraceCategory_Json),
    blockingMember(Kind::ClassMethod, "imageNamed:", rvs::RVSTraceCategory_Image),
    blockingMember(Kind::ClassMethod, "initWithContentsOfFile:", rvs::RVSTraceCategory_Image),
    blockingMember(Kind::ClassMethod, "initWithData:", rvs::RVSTraceCategory_Image),
    blockingMember(Kind::InstanceMethod, "executeFetchRequest:error:", rvs::RVSTraceCategory_Storage),
    blockingMember(Kind::InstanceMethod, "processPendingChanges", rvs::RVSTraceCategory_Storage),
    blockingMember(Kind::InstanceMethod, "executeUpdate:error:withArgumentsInArray:orDictionary:orVAList:",
                   rvs::RVSTraceCategory_Storage),
    blockingMember(Kind::InstanceMethod, "executeQuery:withArgumentsInArray:orDictionary:orVAList:",
                   rvs::RVSTraceCategory_Storage))

QV_REGISTER_CLASS_AS(
    rvs::_priv_RVSHookNSData, "_priv_RVSHookNSData", NSObject,
    blockingMember(Kind::ClassMethod, "initWithContentsOfFile:", rvs::RVSTraceCategory_Storage),
    blockingMember(Kind::ClassMethod, "initWithContentsOfFile:options:error:", rvs::RVSTraceCategory_Storage),
    blockingMember(Kind::InstanceMethod, "writeToFile:atomically:", rvs::RVSTraceCategory_Storage),
    blockingMember(Kind::InstanceMethod, "writeToFile:options:error:", rvs::RVSTraceCategory_Storage))
