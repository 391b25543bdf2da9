#include "RVSAppAgent/net/RVSURLSessionRecording.h"

#include <cstdlib>
#include <limits>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "platform/foundation/Clock.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Message.h"

namespace rvs {

double RVSSessionNowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

std::shared_ptr<_priv_RVSHTTPTransaction> RVSAttachedTransaction(NSObject* object, const void* key) {
    if (!object) return nullptr;
    // The answer is a copy: its reference is taken over rather than counted once more.
    platform::Value value = objc_getAssociatedObject(object, key);
    std::shared_ptr<NSObject>* attached = value.takeableObject();
    auto* tx = attached ? platform::rt::castObject<_priv_RVSHTTPTransaction>(attached->get()) : nullptr;
    return tx ? std::shared_ptr<_priv_RVSHTTPTransaction>(std::move(*attached), tx) : nullptr;
}

void RVSAttachTransaction(NSObject* object, const void* key, std::shared_ptr<_priv_RVSHTTPTransaction> tx) {
    if (object) objc_setAssociatedObject(object, key, platform::Value(std::move(tx)), OBJC_ASSOCIATION_RETAIN);
}

std::optional<int32_t> RVSAttachedLibClassId(NSObject* object, const void* key) {
    if (!object) return std::nullopt;
    const platform::Value id = objc_getAssociatedObject(object, key);
    if (const int64_t* n = id.integerValue()) return static_cast<int32_t>(*n);
    return std::nullopt;
}

std::optional<int64_t> RVSAttachedTraceNode(NSObject* object) {
    if (!object) return std::nullopt;
    const platform::Value id = objc_getAssociatedObject(object, kRVSTraceNodeKey);
    if (const int64_t* n = id.integerValue()) return *n;
    return std::nullopt;
}

void RVSAttachTraceNode(NSObject* object, int64_t node) {
    if (object) objc_setAssociatedObject(object, kRVSTraceNodeKey, platform::Value(node), OBJC_ASSOCIATION_RETAIN);
}

std::shared_ptr<_priv_RVSHTTPTransaction> RVSTaskTransaction(NSObject* task) {
    return RVSAttachedTransaction(task, kRVSSessionTransactionKey);
}

void RVSSetTaskTransaction(NSObject* task, std::shared_ptr<_priv_RVSHTTPTransaction> tx) {
    RVSAttachTransaction(task, kRVSSessionTransactionKey, std::move(tx));
}

std::optional<int32_t> RVSTaskLibClassId(NSObject* task) { return RVSAttachedLibClassId(task, kRVSSessionLibClassKey); }

namespace {
// The start of the segment's root, which its exit is measured from.
constexpr char kSegmentRootStartKey[] = "rvs_segmentRootStart";
constexpr char kRecordedByHandlerKey[] = "rvs_recordedByHandler";
}  // namespace

void RVSAttachSegment(NSObject* object, const std::optional<RVSRootChildSegment>& segment) {
    if (!object) return;
    objc_setAssociatedObject(object, kRVSSegmentItemKey, segment ? platform::Value(segment->segment) : platform::Value(),
                             OBJC_ASSOCIATION_RETAIN);
    objc_setAssociatedObject(object, kSegmentRootStartKey,
                             segment ? platform::Value(segment->rootStart) : platform::Value(), OBJC_ASSOCIATION_RETAIN);
}

std::optional<RVSRootChildSegment> RVSAttachedSegment(NSObject* object) {
    if (!object) return std::nullopt;
    auto segment = std::dynamic_pointer_cast<_priv_RVSVexaUITraceSegment>(
        objc_getAssociatedObject(object, kRVSSegmentItemKey).object());
    const platform::Value start = objc_getAssociatedObject(object, kSegmentRootStartKey);
    const double* rootStart = start.doubleValue();
    if (!segment || !rootStart) return std::nullopt;
    return RVSRootChildSegment{segment, segment->Segment_id(), *rootStart};
}

void RVSMarkRecordedByHandler(NSObject* task) {
    if (task) objc_setAssociatedObject(task, kRecordedByHandlerKey, platform::Value(true), OBJC_ASSOCIATION_RETAIN);
}

bool RVSRecordedByHandler(NSObject* task) {
    if (!task) return false;
    const platform::Value mark = objc_getAssociatedObject(task, kRecordedByHandlerKey);
    return mark.boolValue() && *mark.boolValue();
}

void RVSMarkRecordedRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (request) request->setPropertyForKey(platform::Value(std::string("1")), kRVSAgentSetProperty);
}

void RVSRemoveRecordedMark(const std::shared_ptr<NSURLRequest>& request) {
    if (request && !request->propertyForKey(kRVSAgentSetProperty).isNil()) request->removePropertyForKey(kRVSAgentSetProperty);
}

Class RVSMakeWrapperHolderClass(const char* name, const std::vector<const char*>& protocols,
                                const std::map<std::string, RVSWrapperBody>& recording, const void* delegateKey) {
    Class holder = objc_allocateClassPair(objc_getClass("NSObject"), name, 0);
    if (!holder) return objc_getClass(name);
    for (const char* protocolName : protocols) {
        Protocol* protocol = objc_getProtocol(protocolName);
        if (!protocol) continue;
        for (bool required : {true, false}) {
            unsigned count = 0;
            objc_method_description* list = protocol_copyMethodDescriptionList(protocol, required, true, &count);
            for (unsigned i = 0; i < count; ++i) {
                const std::string selector = sel_getName(list[i].name);
                auto found = recording.find(selector);
                RVSWrapperBody body = found != recording.end() ? found->second : nullptr;
                class_addMethod(holder, sel_registerName(("rvs_" + selector).c_str()),
                                platform::rt::boxedImp([body, delegateKey](NSObject* self, SEL cmd, platform::Args& args) {
                                    if (body) return body(self, cmd, args);
                                    auto delegate = objc_getAssociatedObject(self, delegateKey).object();
                                    if (delegate && delegate->respondsToSelector(cmd))
                                        return objc_msgSendv(delegate.get(), cmd, args);
                                    return platform::Value();
                                }),
                                list[i].types);
            }
            std::free(list);
        }
        class_addProtocol(holder, protocol);
    }
    class_addMethod(holder, sel_registerName("forwardingTargetForSelector:"),
                    imp_implementationWithBlock([delegateKey](NSObject* self, SEL) {
                        return objc_getAssociatedObject(self, delegateKey).object();
                    }),
                    "@@::");
    objc_registerClassPair(holder);
    return holder;
}

IMP RVSOwnImp(NSObject* self, SEL own) {
    struct Seen {
        Class isa = nullptr;
        SEL sel = nullptr;
        uint64_t generation = 0;
        IMP imp = nullptr;
    };
    constexpr size_t kSeen = 4;
    thread_local Seen seen[kSeen];
    thread_local size_t next = 0;
    Class isa = object_getClass(self);
    // Read before the lookup: a change meanwhile leaves an older generation beside it.
    const uint64_t generation = objc_methodGeneration();
    for (const Seen& entry : seen) {
        if (entry.isa == isa && entry.sel == own && entry.generation == generation) return entry.imp;
    }
    IMP imp = class_getMethodImplementation(isa, own);
    seen[next++ % kSeen] = {isa, own, generation, imp};
    return imp;
}

void RVSHandOverTransaction(const std::shared_ptr<_priv_RVSHTTPTransaction>& tx) {
    if (auto list = RVSAgentState::transactionList()) list->logHTTPWithTranItem(tx);
    if (tx) tx->closeToWriters();
}

int32_t RVSSaturatedSize(int64_t bytes) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(bytes > kMax ? kMax : bytes < kMin ? kMin : bytes);
}

RVSNetworkTraceScope::RVSNetworkTraceScope(const char* className, const char* methodName, int64_t startMs) {
    // The trace core declines without a current controller: then no texts are made.
    if (auto controller = RVSCurrentControllerRecord()) begin(std::move(controller), className, methodName, startMs);
}

RVSNetworkTraceScope::RVSNetworkTraceScope(const NSObject* object, const char* methodName,
                                           std::optional<double> startMs) {
    if (auto controller = RVSCurrentControllerRecord())
        begin(std::move(controller), object_getClassName(object), methodName,
              static_cast<int64_t>(startMs ? *startMs : RVSSessionNowMs()));
}

void RVSNetworkTraceScope::begin(RVSControllerRecord controller, const char* className, const char* methodName,
                                 int64_t startMs) {
    record_ = RVSTraceBegin(std::string("Network/"), RVSTraceCategory_Network, std::string(className ? className : ""),
                            std::string(methodName ? methodName : ""), std::move(controller), startMs);
}

void RVSNetworkTraceScope::end() { RVSTraceEnd(record_); }

void RVSNetworkTraceScope::set(const std::string& key, platform::PlistValue value) {
    if (record_ && record_->traceItem) record_->traceItem->setOtherData(key, std::move(value));
}

void RVSNetworkTraceScope::setURLOfOpen(const std::shared_ptr<NSURLRequest>& request) {
    if (!request || !request->URL()) return;
    set("url", request->URL()->absoluteString());
    set("host", request->URL()->host());
}

}  // namespace rvs
