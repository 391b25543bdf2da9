// Life-cycle bodies: each phase opens a screen assistant that receives what the main
// thread traces meanwhile ("appear" spans viewWillAppear: to the end of viewDidAppear:)
// and an interaction segment that also joins the controller's page-load segment, which
// becomes a slow-page event when its phases are slow. Blocking-call replacements time the
// call on its own thread and, on the main thread, join an open interaction. All
// replacements reach the replaced body under its "rvs_" name; an exception from it still
// closes what was opened.
#include "RVSAppAgent/ui/_priv_RVSUIHookMatrix.h"

#include <map>
#include <mutex>
#include <tuple>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSThread.h"

namespace rvs {
namespace {

using platform::rt::MemberSpec;

int64_t hookNowMs() { return platform::Clock::current().nowMs(); }

const SEL kHookClassSelector = sel_registerName("class");
// Taken at load, before anything can have replaced it.
const IMP kHookRootClassImp = class_getMethodImplementation(NSObject::staticClass(), kHookClassSelector);

// One blocking-call replacement: the replaced body and what its calls record.
struct BlockingSite {
    SEL own;  // the replaced body, under its "rvs_" name
    int32_t category;
    bool segment;  // joins an interaction open on the main thread
};

// The last few entries a thread made or found, searched before a table under a lock.
template <class Entry, size_t N>
class RecentlySeen {
public:
    template <class Match>
    const Entry* find(Match match) const {
        for (const Entry& entry : entries_) {
            if (match(entry)) return &entry;
        }
        return nullptr;
    }
    void add(const Entry& entry) { entries_[next_++ % N] = entry; }

private:
    Entry entries_[N]{};
    size_t next_ = 0;
};

// The trace names of a replacement's calls by receiver class and selector, made on the
// first call and kept for the process: a few per hooked class. A thread looks in its own
// last few first, so that a repeated call takes no lock.
const RVSTraceNames& blockingNames(const BlockingSite& site, Class cls, SEL cmd) {
    struct Seen {
        const BlockingSite* site = nullptr;
        Class cls = nullptr;
        SEL cmd = nullptr;
        const RVSTraceNames* names = nullptr;
    };
    thread_local RecentlySeen<Seen, 8> seen;
    if (const Seen* entry = seen.find([&](const Seen& e) { return e.site == &site && e.cls == cls && e.cmd == cmd; })) {
        return *entry->names;
    }
    static std::mutex& mutex = *new std::mutex;
    using Key = std::tuple<const BlockingSite*, Class, SEL>;
    static auto& made = *new std::map<Key, std::unique_ptr<const RVSTraceNames>>;  // guarded by mutex
    const RVSTraceNames* names;
    {
        std::lock_guard guard(mutex);
        auto& entry = made[Key{&site, cls, cmd}];
        if (!entry) {
            entry = std::make_unique<const RVSTraceNames>(
                RVSMakeTraceNames(std::nullopt, site.category, class_getName(cls), sel_getName(cmd)));
        }
        names = entry.get();
    }
    seen.add({&site, cls, cmd, names});
    return *names;
}

// What a replacement needs about its receiver's class: the names its calls are traced
// under and the replaced body, looked up as a send under the "rvs_" name would. A class
// receiver is named as itself (a metaclass bears its class's name), an instance as the
// class it reports; an instance whose class answers `class` with the root's own reports
// its class. Kept per thread while no class's methods change (the runtime's method
// generation), so that a replaced or added `class` or body is seen, and a repeated call
// neither sends a second message nor looks anything up.
struct BlockingTarget {
    const BlockingSite* site = nullptr;
    Class isa = nullptr;
    SEL cmd = nullptr;
    uint64_t generation = 0;
    const RVSTraceNames* names = nullptr;  // nullptr: the instance reports its class itself, ask at each call
    IMP own = nullptr;
};

BlockingTarget blockingTarget(const BlockingSite& site, NSObject* self, SEL cmd) {
    thread_local RecentlySeen<BlockingTarget, 8> seen;
    Class isa = object_getClass(self);
    // Read before the lookups: a change meanwhile leaves an older generation beside them.
    const uint64_t generation = objc_methodGeneration();
    if (const BlockingTarget* entry = seen.find([&](const BlockingTarget& e) {
            return e.site == &site && e.isa == isa && e.cmd == cmd && e.generation == generation;
        })) {
        return *entry;
    }
    BlockingTarget made{&site, isa, cmd, generation, nullptr, class_getMethodImplementation(isa, site.own)};
    if (class_isMetaClass(isa) || class_getMethodImplementation(isa, kHookClassSelector) == kHookRootClassImp) {
        made.names = &blockingNames(site, isa, cmd);
    }
    seen.add(made);
    return made;
}

// Ends what a blocking call opened when the call returns or throws.
struct BlockingCallEnd {
    std::optional<RVSRootChildSegment> open;
    _priv_RVSFinishArgumentsHelper record;
    bool traced = false;

    ~BlockingCallEnd() {
        if (traced) RVSTraceEndInFrame(record);
        if (open) RVSCloseRootChildSegment(*open, nullptr);
    }
};

// The replaced body of a blocking call, traced on the caller's thread; a child of the
// interaction open on the main thread too when the site says so.
platform::Value blockingEntry(const objc_imp* imp, NSObject* self, SEL cmd, platform::Args& args) {
    const auto& site = *static_cast<const BlockingSite*>(imp->context);
    const BlockingTarget target = blockingTarget(site, self, cmd);
    const RVSTraceNames& names = target.names ? *target.names : blockingNames(site, self->klass(), cmd);
    BlockingCallEnd end;
    if (site.segment) end.open = RVSOpenRootChildSegment(names.key);
    end.traced = RVSTraceBeginInFrame(end.record, names, hookNowMs());
    return target.own->body(target.own, self, site.own, args);
}

IMP blockingImp(const char* selector, int32_t category, bool segment) {
    SEL own = sel_registerName(RVSPrefixedName(selector).c_str());
    auto site = std::make_shared<const BlockingSite>(BlockingSite{own, category, segment});
    return platform::rt::makeImp(&blockingEntry, std::move(site), -1);
}

MemberSpec blockingMember(MemberSpec::Kind kind, const char* selector, int32_t category, bool segment = true) {
    return {kind, RVSPrefixedName(selector), blockingImp(selector, category, segment), ""};
}

constexpr char kRVSViewLoadingKey[] = "viewLoading";

RVSSegmentRef pageLoadSegmentOf(NSObject* self) {
    return std::dynamic_pointer_cast<_priv_RVSVexaUITraceSegment>(
        objc_getAssociatedObject(self, kRVSViewLoadingKey).object());
}

void setPageLoadSegment(NSObject* self, const RVSSegmentRef& segment) {
    objc_setAssociatedObject(self, kRVSViewLoadingKey, segment ? platform::Value(segment) : platform::Value(),
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

RVSSegmentRef newPageLoadSegment(const std::string& name, double startMs) {
    auto segment = _priv_RVSVexaUITraceSegment::init();
    segment->setSegmentName(name + "#viewLoading");
    segment->setThreadInfomationOfCurrentThread();
    segment->setStartTime(startMs);
    segment->setEntryTime(0);
    return segment;
}

// Moves the segment's marks to the origin of `base`, keeping its length.
void reexpress(_priv_RVSVexaUITraceSegment& segment, const _priv_RVSVexaUITraceSegment& base) {
    const int32_t length = segment.exitTime() - segment.entryTime();
    const auto offset = static_cast<int32_t>(segment.startTime() - base.startTime());
    segment.setEntryTime(offset);
    segment.setExitTime(offset + length);
}

// The phase's interaction closes: a child of the interaction still open around it, if any.
void closeLifeCycleSegment(const RVSSegmentRef& segment, double endMs) {
    segment->setExitTime(static_cast<int32_t>(endMs - segment->startTime()));
    auto& stack = _priv_RVSVexaInterfaceEventLogger::shareObject().theStack();
    stack.pop(segment);
    if (auto top = stack.peer()) {
        reexpress(*segment, *top);
        top->addChildSegment(segment);
    }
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

// The names a phase of a controller class is traced under, made once per class name and
// phase and kept for as long as the process runs, as a traced call's names must be: every
// life-cycle call of every screen asks for them.
const RVSTraceNames& phaseNames(const std::string& name, SEL sel) {
    // A walk through the app's screens asks for a few dozen: a thread looks in the last
    // ones it asked for first, without the lock.
    struct Seen {
        SEL sel = nullptr;
        const RVSTraceNames* names = nullptr;
    };
    thread_local RecentlySeen<Seen, 32> seen;
    if (const Seen* entry = seen.find([&](const Seen& e) { return e.sel == sel && e.names->className == name; })) {
        return *entry->names;
    }
    static std::mutex mutex;  // guards made; nothing is called under it but the making
    static auto& made = *new std::map<SEL, std::map<std::string, const RVSTraceNames*, std::less<>>>;
    const RVSTraceNames* names;
    {
        std::lock_guard guard(mutex);
        auto& ofPhase = made[sel];
        if (auto found = ofPhase.find(name); found != ofPhase.end()) {
            names = found->second;
        } else {
            names = new RVSTraceNames(
                RVSMakeTraceNames(std::nullopt, RVSTraceCategory_ViewLifeCycle, name, sel_getName(sel)));
            ofPhase.emplace(name, names);
        }
    }
    seen.add({sel, names});
    return *names;
}

struct PhaseRun {
    RVSTraceRecord record;  // nullptr while tracing is refused
    RVSSegmentRef interaction;
    double endMs = 0;
};

// One traced run of the phase's body with the assistant on top of the stack and its
// interaction segment open.
template <class... A>
PhaseRun tracedPhase(NSObject* self, SEL sel, IMP saved, Class superclass, const RVSAssistantRef& assistant,
                     const std::string& name, A... args) {
    auto stack = RVSUIAssistantStack();
    if (stack) stack->push(assistant);
    const int64_t now = hookNowMs();
    if (assistant->startTime == 0) assistant->setStartTime(now);
    PhaseRun run;
    const RVSTraceNames& names = phaseNames(name, sel);
    run.record = RVSTraceBegin(names, RVSCurrentControllerRecord(), now);
    run.interaction = RVSOpenInteractionSegment(names.key);  // "<class>#<phase>"
    try {
        if (saved) callImp(saved, self, sel, args...);
        else msgSendSuper(self, superclass, sel, args...);
    } catch (...) {
        RVSTraceEnd(run.record);
        _priv_RVSVexaInterfaceEventLogger::shareObject().theStack().pop(run.interaction);
        if (stack) stack->pop();
        throw;
    }
    RVSTraceEnd(run.record);
    run.endMs = static_cast<double>(hookNowMs());
    closeLifeCycleSegment(run.interaction, run.endMs);
    if (stack) stack->pop();
    return run;
}

int64_t hookEndTimeOf(const RVSTraceRecord& record) { return record ? record->mach_tm2 : 0; }

// The phase that ends its window: the assistant gets the call's end and goes to the buffer.
template <class... A>
PhaseRun closingPhase(NSObject* self, SEL sel, IMP saved, Class superclass, const RVSAssistantRef& assistant,
                      const std::string& name, const std::string& key, A... args) {
    PhaseRun run;
    try {
        run = tracedPhase(self, sel, saved, superclass, assistant, name, args...);
    } catch (...) {
        RVSControllerAssistantDictionary().removeObjectForKey(key);
        throw;
    }
    assistant->finishTime = hookEndTimeOf(run.record);
    _priv_RVSVEXA_VCSBuffer::sharedObj().addObj(assistant);
    RVSControllerAssistantDictionary().removeObjectForKey(key);
    return run;
}

// A page whose phases together took stutterValue < sum < 120000 ms is a slow page.
void noteSlowPage(NSObject* self, const std::string& name, const RVSSegmentRef& pageLoad, double endMs) {
    int64_t sum = 0;
    for (const auto& phase : pageLoad->childSegments()) sum += phase->exitTime() - phase->entryTime();
    if (!RVSIsSlowInteraction(static_cast<double>(sum))) return;
    auto* controller = dynamic_cast<UIViewController*>(self);
    auto event = _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(
        pageLoad->startTime(), endMs, RVSInterfaceEvent_ScreenLoading, name,
        controller ? controller->title() : std::string(), name + "#viewLoading");
    event->setRootSegment(pageLoad);
    event->setAddInfo(RVSCustomDataJSONString());
    _priv_RVSVexaInterfaceEventLogger::shareObject().addInterfaceEvent(event);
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
    auto run = closingPhase(self, sel, saved, superclass, assistant, name, key);
    auto pageLoad = newPageLoadSegment(name, run.interaction->startTime());
    reexpress(*run.interaction, *pageLoad);
    pageLoad->addChildSegment(run.interaction);
    setPageLoadSegment(self, pageLoad);
}

void _priv_RVSUIHookMatrix::rvs_jump_viewWillAppear(NSObject* self, SEL sel, IMP saved, Class superclass,
                                                    bool animated) {
    if (passedToSuperclass(self, sel, saved, superclass, animated)) return;
    const std::string name = class_getName(self->klass());
    const auto address = reinterpret_cast<int64_t>(self);
    noteCurrentController(name, address);
    auto assistant = newPhaseAssistant(name, address);
    RVSControllerAssistantDictionary().setObject(assistant, hookPhaseKey(address, "appear"));
    _priv_RVSVEXA_VCSBuffer::sharedObj().moveOtherToMain(address);
    assistant->setStartTime(hookNowMs());
    // The assistant stays open in the dictionary until viewDidAppear: ends.
    auto run = tracedPhase(self, sel, saved, superclass, assistant, name, animated);
    auto pageLoad = pageLoadSegmentOf(self);
    if (!pageLoad) {
        pageLoad = newPageLoadSegment(name, run.interaction->startTime());
        setPageLoadSegment(self, pageLoad);
    }
    reexpress(*run.interaction, *pageLoad);
    pageLoad->addChildSegment(run.interaction);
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
    auto run = closingPhase(self, sel, saved, superclass, assistant, name, key, animated);
    auto pageLoad = pageLoadSegmentOf(self);
    if (!pageLoad) pageLoad = newPageLoadSegment(name, run.interaction->startTime());
    reexpress(*run.interaction, *pageLoad);
    pageLoad->addChildSegment(run.interaction);
    pageLoad->setExitTime(static_cast<int32_t>(run.endMs - pageLoad->startTime()));
    noteSlowPage(self, name, pageLoad, run.endMs);
    setPageLoadSegment(self, nullptr);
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
    blockingMember(Kind::ClassMethod, "imageNamed:", rvs::RVSTraceCategory_Image, false),
    blockingMember(Kind::ClassMethod, "initWithContentsOfFile:", rvs::RVSTraceCategory_Image, false),
    blockingMember(Kind::ClassMethod, "initWithData:", rvs::RVSTraceCategory_Image, false),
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
