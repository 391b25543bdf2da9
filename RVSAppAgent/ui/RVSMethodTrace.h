// The method-trace core: RVSTraceBegin/RVSTraceEnd around every timed call of the host
// app, the choice of the screen the call is charged to, and the shared tracing state.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/ui/_priv_RVSUILogCenter_assistant.h"
#include "platform/runtime/Value.h"

class NSObject;
class NSThread;

namespace rvs {

// Trace categories.
enum RVSTraceCategory : int32_t {
    RVSTraceCategory_ViewLifeCycle = 1,
    RVSTraceCategory_Storage = 3,
    RVSTraceCategory_Image = 4,
    RVSTraceCategory_Json = 5,
    RVSTraceCategory_Network = 6,
    RVSTraceCategory_Dispatch = 8,
    RVSTraceCategory_Custom = 9,
};

// The view controller whose hooked life-cycle method started last. Published whole: the
// main thread replaces it, every thread reads a snapshot.
struct RVSVexaControllerReplacer {
    std::string controllerName;
    int64_t vc_address = 0;
};
using RVSControllerRecord = std::shared_ptr<const RVSVexaControllerReplacer>;
RVSControllerRecord RVSCurrentControllerRecord();
void RVSSetCurrentControllerRecord(RVSControllerRecord record);

// What a traced call is recorded under. A hook that traces the same class and method
// again and again makes it once and passes it on.
struct RVSTraceNames {
    int32_t category = 0;
    std::string className, methodName;
    std::string key;  // the prefix and the class name, "#", the method name
};

// One traced call in flight, from RVSTraceBegin to RVSTraceEnd.
struct _priv_RVSFinishArgumentsHelper {
    bool isOtherStage = false;  // this call opened an after-loading assistant
    int32_t category = 0;
    std::shared_ptr<NSThread> curThread;
    // The class and method names, shared rather than copied: a hook's names live as long
    // as the process.
    std::shared_ptr<const RVSTraceNames> names;
    const std::string& className() const { return names->className; }
    const std::string& methodName() const { return names->methodName; }
    int64_t mach_tm1 = 0, mach_tm2 = 0;  // start and end, ms since 1970
    std::shared_ptr<_priv_RVSTraceItem> traceItem;
    RVSAssistantRef object;  // whose list took the item; none for the other-work list
    std::string threadId;  // with curThread; a record kept in its caller's frame has neither
};
using RVSTraceRecord = std::shared_ptr<_priv_RVSFinishArgumentsHelper>;

RVSTraceNames RVSMakeTraceNames(const std::optional<std::string>& prefix, int32_t category,
                                const std::string& className, const std::string& methodName);

// Nothing when the agent is off, in the background, before the first controller record,
// before the tracing state exists, or on the agent's own threads and queues ("rvs_*").
RVSTraceRecord RVSTraceBegin(const std::optional<std::string>& prefix, int32_t category, const std::string& className,
                             const std::string& methodName, const RVSControllerRecord& controllerRecord,
                             int64_t startTime);
// names: kept for as long as the process runs (the record shares them without a count);
// startTime: the installed clock's time now, which the item's readings take too.
RVSTraceRecord RVSTraceBegin(const RVSTraceNames& names, const RVSControllerRecord& controllerRecord,
                             int64_t startTime);
// Closes and pops the call's item (unless its assistant closed meanwhile) and finishes an
// after-loading assistant it opened. Nothing for no record.
void RVSTraceEnd(const RVSTraceRecord& record);

// RVSTraceBegin under the current controller record and RVSTraceEnd, over a record the
// caller keeps in its own frame: a hook that begins and ends on one thread saves the
// record's allocation and its counts. False when the call is not traced;
// RVSTraceEndInFrame is then not called.
bool RVSTraceBeginInFrame(_priv_RVSFinishArgumentsHelper& record, const RVSTraceNames& names, int64_t startTime);
void RVSTraceEndInFrame(_priv_RVSFinishArgumentsHelper& record);

// A custom item's node (category 9, keyed `key`): RVSTraceBegin without its checks of the
// agent's switch, the background and the thread; off the main thread it always goes to
// the other-work list. Nothing before the tracing state exists.
RVSTraceRecord RVSCustomTraceBegin(const std::string& key, const std::string& className, const std::string& methodName,
                                   int64_t startTime);
// RVSTraceEnd without its checks.
void RVSCustomTraceEnd(const RVSTraceRecord& record);

// "1" for the main thread; the number from the thread's description.
std::string RVSThreadIdString(const NSThread& thread);
// The thread's own name, else "Main thread" or "Worker thread #<id>".
std::string RVSThreadDisplayName(const NSThread& thread, const std::string& threadId);
// Both texts of the calling thread, made once and kept by the thread until it is renamed.
std::shared_ptr<const RVSTraceThreadTexts> RVSCurrentThreadTexts();

// The class the object reports when it is a member of it, else its real class.
Class RVSRealClassOfObject(const std::shared_ptr<NSObject>& object);

// Open screen assistants by "<address>#loading" / "<address>#appear"; main thread.
class RVSAssistantDictionary {
public:
    RVSAssistantRef objectForKey(const std::string& key) const;
    void setObject(RVSAssistantRef assistant, const std::string& key);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    size_t count() const;

private:
    mutable std::mutex mutex_;  // guards entries_
    std::map<std::string, RVSAssistantRef> entries_;
};
RVSAssistantDictionary& RVSControllerAssistantDictionary();

// The assistants of the phases in progress; its top receives main-thread calls.
class RVSAssistantStack {
public:
    void push(RVSAssistantRef assistant);
    RVSAssistantRef pop();
    RVSAssistantRef peer() const;
    bool isEmpty() const;

private:
    mutable std::mutex mutex_;  // guards items_
    std::vector<RVSAssistantRef> items_;
    // items_'s top, set with it: every main-thread call reads it, without the lock.
    std::atomic<RVSAssistantRef> top_;
};

// Creates the assistant stack, the other-work list and the buffer, and installs the
// dispatch tracer; once per process.
void RVSStartUITracing();
// Nothing before RVSStartUITracing.
std::shared_ptr<RVSAssistantStack> RVSUIAssistantStack();
std::shared_ptr<_priv_RVSTraceTreeList> RVSOtherWorkTraceList();

}  // namespace rvs
