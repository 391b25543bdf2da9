// Which list a traced call lands in: the sub-thread assistant of a dispatched block, else
// on the main thread the phase on top of the assistant stack (or a new after-loading
// assistant), else the other-work list. The lists lock themselves; the assistant stack is
// used from the main thread; the controller record is swapped whole under its own lock.
#include "RVSAppAgent/ui/RVSMethodTrace.h"

#include <any>
#include <atomic>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/ui/RVSDispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/Runtime.h"

namespace rvs {
namespace {

constexpr std::string_view kAgentPrefix = "rvs_";

std::mutex gRecordMutex;  // guards gRecord; held only to copy the pointer
RVSControllerRecord gRecord;
// Moves with every new record, so that a thread keeps its own copy of the record until
// the record changes: a traced call then reads it without the lock.
std::atomic<uint64_t> gRecordVersion{0};

// Made once and never replaced or destroyed (a call traced while the process exits
// still finds them), so that a traced call reads them without a lock or a count.
std::mutex gStateMutex;  // serialises their making
std::shared_ptr<RVSAssistantStack>& gStack = *new std::shared_ptr<RVSAssistantStack>;
std::shared_ptr<_priv_RVSTraceTreeList>& gOtherWork = *new std::shared_ptr<_priv_RVSTraceTreeList>;
std::atomic<RVSAssistantStack*> gStackNow{nullptr};
std::atomic<_priv_RVSTraceTreeList*> gOtherWorkNow{nullptr};

bool isAgentName(std::string_view name) { return name.substr(0, kAgentPrefix.size()) == kAgentPrefix; }

// The platform's pool threads have no names: a block of an "rvs_*" queue is agent work too.
bool isAgentWork(bool namedAsAgent) {
    if (namedAsAgent) return true;
    // Outside every queue the label is the main queue's or none, never the agent's.
    if (!platform::ScopedCurrentQueue::current()) return false;
    return isAgentName(dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL));
}

// What a traced call records about its thread and whether the thread is the agent's,
// worked out again only when the thread's name changed (its name generation moved), so
// that a call neither copies nor compares the name.
struct ThreadIdentity {
    std::shared_ptr<NSThread> thread;
    uint64_t nameGeneration = 0;
    uint64_t mainAdoptions = 0;  // NSThread::mainAdoptions() when the thread was last asked for
    bool namedAsAgent = false;
    std::shared_ptr<const RVSTraceThreadTexts> texts;
};

ThreadIdentity& cachedIdentity() {
    thread_local ThreadIdentity cached;
    return cached;
}

// `thread`: the calling thread.
const ThreadIdentity& threadIdentity(const std::shared_ptr<NSThread>& thread) {
    ThreadIdentity& cached = cachedIdentity();
    const uint64_t generation = thread->nameGeneration();
    if (cached.thread != thread || cached.nameGeneration != generation || !cached.texts) {
        // Read after the generation: a rename in between leaves an older generation
        // beside the newer name, and the next call works it out again.
        cached.namedAsAgent = isAgentName(thread->name());
        cached.thread = thread;
        cached.nameGeneration = generation;
        std::string id = RVSThreadIdString(*thread);
        std::string displayName = RVSThreadDisplayName(*thread, id);
        cached.texts = std::make_shared<const RVSTraceThreadTexts>(
            RVSTraceThreadTexts{std::move(id), std::move(displayName)});
    }
    return cached;
}

// The calling thread's identity, from the thread's own note while no thread became the
// main thread and the thread was not renamed since: a traced call then neither asks for
// its thread's object nor reads its name.
const ThreadIdentity& currentThreadIdentity() {
    ThreadIdentity& cached = cachedIdentity();
    const uint64_t adoptions = NSThread::mainAdoptions();
    if (cached.texts && cached.mainAdoptions == adoptions && cached.nameGeneration == cached.thread->nameGeneration()) {
        return cached;
    }
    threadIdentity(NSThread::currentThreadRef());
    cached.mainAdoptions = adoptions;
    return cached;
}

// Whether the calling thread, which began a traced call, now bears an agent's name.
bool currentThreadNamedAsAgent() {
    const ThreadIdentity& cached = cachedIdentity();
    if (!cached.thread) return false;
    if (cached.nameGeneration == cached.thread->nameGeneration()) return cached.namedAsAgent;
    return isAgentName(cached.thread->name());
}

bool threadNamedAsAgent(const std::shared_ptr<NSThread>& thread) {
    const ThreadIdentity& cached = cachedIdentity();
    if (cached.thread == thread && cached.nameGeneration == thread->nameGeneration()) return cached.namedAsAgent;
    return isAgentName(thread->name());
}

RVSAssistantRef subThreadAssistant(NSThread& thread) {
    auto& dictionary = thread.threadDictionary();
    if (dictionary.empty()) return nullptr;
    static const std::string& key = *new std::string(kRVSSubThreadAssistantKey);
    auto entry = dictionary.find(key);
    if (entry == dictionary.end()) return nullptr;
    auto* assistant = std::any_cast<RVSAssistantRef>(&entry->second);
    return assistant ? *assistant : nullptr;
}

// The after-loading window's name for a screen: such windows open on most main-thread
// calls outside a phase, nearly all of them under the screen named last, so the thread
// keeps the last name made.
const RVSSharedText& afterLoadingName(const std::string& controllerName) {
    struct Kept {
        std::string controllerName;
        RVSSharedText name;  // none before the first
    };
    thread_local Kept kept;
    if (kept.name.str().empty() || kept.controllerName != controllerName) {
        kept.controllerName = controllerName;
        kept.name = RVSSharedText("MobileView/Controller/" + controllerName + "#AfterLoading");
    }
    return kept.name;
}

// The main thread's last after-loading window that ended too short to be kept, emptied:
// the next opens in it instead of making an assistant, a list and a tree again.
RVSAssistantRef& spareAfterLoadingWindow() {
    thread_local RVSAssistantRef spare;
    return spare;
}

// Keeps the window for the next when nothing but the ending call holds it (it was not
// handed to the buffer, no call of another thread may end in it) and its list empties.
void keepAfterLoadingWindow(RVSAssistantRef assistant) {
    if (assistant.use_count() != 1 || assistant->UIDataInfo || assistant->traceInfo.use_count() != 1) return;
    if (!assistant->traceInfo->emptyForReuse()) return;
    spareAfterLoadingWindow() = std::move(assistant);
}

RVSAssistantRef openAfterLoadingAssistant(const RVSVexaControllerReplacer& record, int64_t startTime,
                                          RVSAssistantStack& stack) {
    const RVSSharedText& name = afterLoadingName(record.controllerName);
    RVSAssistantRef assistant = std::move(spareAfterLoadingWindow());
    if (assistant) {
        assistant->controllerName = name;
        assistant->finishTime = -1;
        assistant->traceInfo->restartForReuse(name, platform::Clock::current().nowMs());
    } else {
        assistant = _priv_RVSUILogCenter_assistant::initTracesOnly(name);
    }
    assistant->setStartTime(startTime);
    assistant->VC_Address = -record.vc_address;
    assistant->isOther = true;
    stack.push(assistant);
    return assistant;
}

// Kept for as long as the process runs, as a traced call's names must be.
const RVSTraceNames& dispatchNames(const char* method) {
    return *new RVSTraceNames(RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Dispatch, "GCD", method));
}

// Dispatches traced as category-8 items; the block's own calls go to a "temp" assistant
// and end up as the dispatch item's children.
class UIDispatchTracer final : public RVSDispatchTracer {
public:
    std::shared_ptr<void> traceBegin(const char* method) override {
        // Every dispatch is traced: the names of the two the platform sends are made once.
        static const RVSTraceNames& async = dispatchNames("dispatch_async");
        static const RVSTraceNames& sync = dispatchNames("dispatch_sync");
        const int64_t now = platform::Clock::current().nowMs();
        const std::string_view name(method);
        if (name == async.methodName) return RVSTraceBegin(async, RVSCurrentControllerRecord(), now);
        if (name == sync.methodName) return RVSTraceBegin(sync, RVSCurrentControllerRecord(), now);
        return RVSTraceBegin(std::nullopt, RVSTraceCategory_Dispatch, "GCD", method, RVSCurrentControllerRecord(), now);
    }
    void traceEnd(const std::shared_ptr<void>& record) override {
        RVSTraceEnd(std::static_pointer_cast<_priv_RVSFinishArgumentsHelper>(record));
    }
    std::shared_ptr<void> blockStarting(const std::shared_ptr<void>& record) override {
        auto assistant = _priv_RVSUILogCenter_assistant::initWithControllerName("temp");
        if (record) NSThread::currentThread()->threadDictionary()[kRVSSubThreadAssistantKey] = assistant;
        return assistant;
    }
    void blockFinished(const std::shared_ptr<void>& record, const std::shared_ptr<void>& assistant) override {
        auto dispatch = std::static_pointer_cast<_priv_RVSFinishArgumentsHelper>(record);
        auto temp = std::static_pointer_cast<_priv_RVSUILogCenter_assistant>(assistant);
        if (!dispatch || !dispatch->traceItem || !temp) return;
        if (auto tree = temp->traceInfo->treeOfThread(RVSThreadIdString(*NSThread::currentThread()))) {
            dispatch->traceItem->addSubs(tree->root->subList());
        }
    }
};

}  // namespace

namespace {

// The thread's copy of the record, brought up to date; it stays put until the thread
// asks again.
const RVSControllerRecord& controllerRecordOfThread() {
    struct Copy {
        uint64_t version = 0;
        RVSControllerRecord record;
    };
    thread_local Copy copy;
    if (gRecordVersion.load(std::memory_order_acquire) != copy.version) {
        std::lock_guard guard(gRecordMutex);
        copy.record = gRecord;
        copy.version = gRecordVersion.load(std::memory_order_relaxed);
    }
    return copy.record;
}

}  // namespace

RVSControllerRecord RVSCurrentControllerRecord() { return controllerRecordOfThread(); }

std::shared_ptr<const RVSTraceThreadTexts> RVSCurrentThreadTexts() { return currentThreadIdentity().texts; }

void RVSSetCurrentControllerRecord(RVSControllerRecord record) {
    std::lock_guard guard(gRecordMutex);
    gRecord = std::move(record);
    gRecordVersion.fetch_add(1, std::memory_order_release);
}

std::string RVSThreadIdString(const NSThread& thread) {
    return std::to_string(RVSThreadNumber(thread.description()));
}

std::string RVSThreadDisplayName(const NSThread& thread, const std::string& threadId) {
    std::string name = thread.name();
    if (!name.empty()) return name;
    return threadId == kRVSMainThreadId ? "Main thread" : "Worker thread #" + threadId;
}

Class RVSRealClassOfObject(const std::shared_ptr<NSObject>& object) {
    if (!object) return nullptr;
    Class reported = object->klass();
    return object->isMemberOfClass(reported) ? reported : object_getClass(object.get());
}

RVSAssistantRef RVSAssistantDictionary::objectForKey(const std::string& key) const {
    std::lock_guard guard(mutex_);
    auto entry = entries_.find(key);
    return entry == entries_.end() ? nullptr : entry->second;
}

void RVSAssistantDictionary::setObject(RVSAssistantRef assistant, const std::string& key) {
    std::lock_guard guard(mutex_);
    entries_[key] = std::move(assistant);
}

void RVSAssistantDictionary::removeObjectForKey(const std::string& key) {
    std::lock_guard guard(mutex_);
    entries_.erase(key);
}

void RVSAssistantDictionary::removeAllObjects() {
    std::lock_guard guard(mutex_);
    entries_.clear();
}

size_t RVSAssistantDictionary::count() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

RVSAssistantDictionary& RVSControllerAssistantDictionary() {
    // Never destroyed: the background handler may run while the process exits.
    static auto* dictionary = new RVSAssistantDictionary;
    return *dictionary;
}

void RVSAssistantStack::push(RVSAssistantRef assistant) {
    std::lock_guard guard(mutex_);
    top_.store(assistant);
    items_.push_back(std::move(assistant));
}

RVSAssistantRef RVSAssistantStack::pop() {
    std::lock_guard guard(mutex_);
    if (items_.empty()) return nullptr;
    auto top = std::move(items_.back());
    items_.pop_back();
    top_.store(items_.empty() ? nullptr : items_.back());
    return top;
}

RVSAssistantRef RVSAssistantStack::peer() const { return top_.load(); }

bool RVSAssistantStack::isEmpty() const {
    std::lock_guard guard(mutex_);
    return items_.empty();
}

void RVSStartUITracing() {
    // Made before the first traced call: the agent's switch, which the calls read, is
    // kept from the configuration once there is one.
    _priv_RVSConfig::sharedConfig();
    {
        std::lock_guard guard(gStateMutex);
        if (gStack) return;
        gStack = std::make_shared<RVSAssistantStack>();
        gOtherWork = _priv_RVSTraceTreeList::traceTreeListWithViewName("", platform::Clock::current().nowMs());
        gOtherWork->setItemLimit(kRVSOtherWorkItemLimit);
        gOtherWorkNow.store(gOtherWork.get(), std::memory_order_release);
        gStackNow.store(gStack.get(), std::memory_order_release);
    }
    _priv_RVSVEXA_VCSBuffer::sharedObj();
    RVSSetDispatchTracer(std::make_shared<UIDispatchTracer>());
}

std::shared_ptr<RVSAssistantStack> RVSUIAssistantStack() {
    // Once published the owners never change: an aliasing pointer with no count to touch.
    RVSAssistantStack* stack = gStackNow.load(std::memory_order_acquire);
    return stack ? std::shared_ptr<RVSAssistantStack>(std::shared_ptr<void>(), stack) : nullptr;
}

std::shared_ptr<_priv_RVSTraceTreeList> RVSOtherWorkTraceList() {
    _priv_RVSTraceTreeList* list = gOtherWorkNow.load(std::memory_order_acquire);
    return list ? std::shared_ptr<_priv_RVSTraceTreeList>(std::shared_ptr<void>(), list) : nullptr;
}

namespace {

// The agent's switches that let a call be traced, or its trace end.
bool tracingSwitchesOn() { return !RVSAgentState::tracingStopped(); }

// Whether a call may be traced now: the calling thread's identity when it may, else
// none. It holds the thread, which stays the caller's for as long as it runs.
const ThreadIdentity* mayTrace(const RVSControllerRecord& controllerRecord) {
    if (!controllerRecord || !tracingSwitchesOn()) return nullptr;
    const ThreadIdentity& identity = currentThreadIdentity();
    return isAgentWork(identity.namedAsAgent) ? nullptr : &identity;
}

// Pushes the node on the list that takes the calling thread's calls; `subThreads` lets a
// dispatched block's own assistant take it. The record keeps the
// thread and its id only with `keepThread` (a record that may end on another thread).
// False before the tracing state exists.
bool openTraceItem(_priv_RVSFinishArgumentsHelper& record, std::shared_ptr<const RVSTraceNames> names,
                   const RVSVexaControllerReplacer& controller, int64_t startTime, bool subThreads,
                   const ThreadIdentity& identity, bool keepThread) {
    const RVSTraceNames& node = *names;
    RVSAssistantStack* stack = gStackNow.load(std::memory_order_acquire);
    _priv_RVSTraceTreeList* list = gOtherWorkNow.load(std::memory_order_acquire);
    if (!stack || !list) return false;
    const std::shared_ptr<NSThread>& thread = identity.thread;
    const std::string& threadId = identity.texts->threadId;
    if (keepThread) record.threadId = threadId;
    if (auto temp = subThreads ? subThreadAssistant(*thread) : nullptr) {
        record.object = std::move(temp);
    } else if (thread->isMain()) {  // the current thread's object answers as isMainThread() does
        record.object = stack->peer();
        if (!record.object) {
            record.object = openAfterLoadingAssistant(controller, startTime, *stack);
            record.isOtherStage = true;
        }
    }
    if (record.object) list = record.object->traceInfo.get();

    // No other thread sees the item before the list's lock hands it over.
    auto item = _priv_RVSTraceItem::itemOfThread(identity.texts);
    item->time_start.store(startTime, std::memory_order_relaxed);
    item->key = RVSSharedText(names, node.key);
    const RVSTraceReadings readings = RVSTraceReadingsNow();
    item->mem_1.store(readings.memoryMB, std::memory_order_relaxed);
    item->cpu_1.store(readings.cpuPercent, std::memory_order_relaxed);
    item->category = node.category;
    item->classNm = RVSSharedText(names, node.className);
    item->methodNm = RVSSharedText(names, node.methodName);
    list->pushTraceItem(item, threadId);

    if (keepThread) record.curThread = thread;
    record.category = node.category;
    record.names = std::move(names);
    record.mach_tm1 = startTime;
    record.traceItem = std::move(item);
    return true;
}

RVSTraceRecord openTraceRecord(std::shared_ptr<const RVSTraceNames> names, const RVSVexaControllerReplacer& controller,
                               int64_t startTime, bool subThreads, const ThreadIdentity& identity) {
    auto record = std::make_shared<_priv_RVSFinishArgumentsHelper>();
    if (!openTraceItem(*record, std::move(names), controller, startTime, subThreads, identity, true)) {
        return nullptr;
    }
    return record;
}

// The list that took the record's node; none once its window closed.
_priv_RVSTraceTreeList* listOfRecord(const _priv_RVSFinishArgumentsHelper& record) {
    const auto& assistant = record.object;
    if (assistant) return assistant->isClosed ? nullptr : assistant->traceInfo.get();
    return gOtherWorkNow.load(std::memory_order_acquire);
}

// A record kept in its caller's frame ends on its own thread, whose id it need not copy.
const std::string& threadIdOfRecord(const _priv_RVSFinishArgumentsHelper& record) {
    return record.curThread ? record.threadId : cachedIdentity().texts->threadId;
}

// Closes and pops the node unless its window closed meanwhile, and hands on an
// after-loading window that the node opened.
void closeTraceItem(_priv_RVSFinishArgumentsHelper& record) {
    const platform::Clock& clock = platform::Clock::current();
    const int64_t end = clock.nowMs();
    record.mach_tm2 = end;
    if (_priv_RVSTraceTreeList* list = listOfRecord(record)) {
        const RVSTraceReadings readings = RVSTraceReadingsNow();
        list->closeAndPop(threadIdOfRecord(record), record.traceItem, end, readings.memoryMB, readings.cpuPercent);
    }
    const auto& assistant = record.object;
    if (!record.isOtherStage || !assistant) return;
    assistant->finishTime = end;
    if (auto* stack = gStackNow.load(std::memory_order_acquire)) stack->pop();
    if (end - assistant->startTime > _priv_RVSConfig::sharedConfig().afterLoadingThreshold()) {
        assistant->ensureAggregates();
        _priv_RVSVEXA_VCSBuffer::sharedObj().addObj(assistant);
    }
}

// The end of a call that may no longer be traced (the agent went off or to the
// background, or the thread became the agent's): nothing of it is recorded, but neither
// its node nor an after-loading window it opened stays open, or every later call of the
// thread would land inside them and never be seen.
void dropTraceItem(_priv_RVSFinishArgumentsHelper& record) {
    if (_priv_RVSTraceTreeList* list = listOfRecord(record)) {
        list->dropOpen(threadIdOfRecord(record), record.traceItem.get());
    }
    if (!record.isOtherStage || !record.object) return;
    if (auto* stack = gStackNow.load(std::memory_order_acquire)) stack->pop();
}

}  // namespace

RVSTraceNames RVSMakeTraceNames(const std::optional<std::string>& prefix, int32_t category,
                                const std::string& className, const std::string& methodName) {
    return {category, className, methodName, prefix.value_or("") + className + "#" + methodName};
}

RVSTraceRecord RVSTraceBegin(const std::optional<std::string>& prefix, int32_t category, const std::string& className,
                             const std::string& methodName, const RVSControllerRecord& controllerRecord,
                             int64_t startTime) {
    const auto* identity = mayTrace(controllerRecord);
    if (!identity) return nullptr;
    auto names = std::make_shared<const RVSTraceNames>(RVSMakeTraceNames(prefix, category, className, methodName));
    return openTraceRecord(std::move(names), *controllerRecord, startTime, true, *identity);
}

RVSTraceRecord RVSTraceBegin(const RVSTraceNames& names, const RVSControllerRecord& controllerRecord,
                             int64_t startTime) {
    const auto* identity = mayTrace(controllerRecord);
    if (!identity) return nullptr;
    return openTraceRecord(std::shared_ptr<const RVSTraceNames>(std::shared_ptr<void>(), &names), *controllerRecord,
                           startTime, true, *identity);
}

void RVSTraceEnd(const RVSTraceRecord& record) {
    if (!record) return;
    if (!tracingSwitchesOn() || (record->curThread && threadNamedAsAgent(record->curThread))) {
        dropTraceItem(*record);
        return;
    }
    closeTraceItem(*record);
}

bool RVSTraceBeginInFrame(_priv_RVSFinishArgumentsHelper& record, const RVSTraceNames& names, int64_t startTime) {
    // Read in place: nothing below asks for the record again before it is used.
    const RVSControllerRecord& controllerRecord = controllerRecordOfThread();
    const auto* identity = mayTrace(controllerRecord);
    if (!identity) return false;
    return openTraceItem(record, std::shared_ptr<const RVSTraceNames>(std::shared_ptr<void>(), &names),
                         *controllerRecord, startTime, true, *identity, false);
}

void RVSTraceEndInFrame(_priv_RVSFinishArgumentsHelper& record) {
    // Ends on the thread that began it, whose object the thread's identity holds since.
    if (!tracingSwitchesOn() || currentThreadNamedAsAgent()) {
        dropTraceItem(record);
        return;
    }
    closeTraceItem(record);
    // The record goes with its caller's frame: a window it opened and nothing kept can serve again.
    if (record.isOtherStage && record.object) keepAfterLoadingWindow(std::move(record.object));
}

RVSTraceRecord RVSCustomTraceBegin(const std::string& key, const std::string& className, const std::string& methodName,
                                   int64_t startTime) {
    const auto controller = RVSCurrentControllerRecord();
    return openTraceRecord(std::make_shared<const RVSTraceNames>(
                               RVSTraceNames{RVSTraceCategory_Custom, className, methodName, key}),
                           controller ? *controller : RVSVexaControllerReplacer{}, startTime, false,
                           currentThreadIdentity());
}

void RVSCustomTraceEnd(const RVSTraceRecord& record) {
    if (record) closeTraceItem(*record);
}

}  // namespace rvs
