#include "RVSAppAgent/net/RVSURLSessionRecording.h"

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

std::shared_ptr<_priv_RVSHTTPTransaction> RVSTaskTransaction(NSObject* task) {
    if (!task) return nullptr;
    // The answer is a copy: its reference is taken over rather than counted once more.
    platform::Value value = objc_getAssociatedObject(task, kRVSSessionTransactionKey);
    std::shared_ptr<NSObject>* object = value.takeableObject();
    auto* tx = object ? platform::rt::castObject<_priv_RVSHTTPTransaction>(object->get()) : nullptr;
    return tx ? std::shared_ptr<_priv_RVSHTTPTransaction>(std::move(*object), tx) : nullptr;
}

void RVSSetTaskTransaction(NSObject* task, std::shared_ptr<_priv_RVSHTTPTransaction> tx) {
    if (task) objc_setAssociatedObject(task, kRVSSessionTransactionKey, platform::Value(std::move(tx)),
                                       OBJC_ASSOCIATION_RETAIN);
}

std::optional<int32_t> RVSTaskLibClassId(NSObject* task) {
    if (!task) return std::nullopt;
    const platform::Value id = objc_getAssociatedObject(task, kRVSSessionLibClassKey);
    if (const int64_t* n = id.integerValue()) return static_cast<int32_t>(*n);
    return std::nullopt;
}

std::optional<int64_t> RVSTaskTraceNode(NSObject* task) {
    if (!task) return std::nullopt;
    const platform::Value id = objc_getAssociatedObject(task, kRVSTraceNodeKey);
    if (const int64_t* n = id.integerValue()) return *n;
    return std::nullopt;
}

namespace {
// The start of the segment's root, which its exit is measured from.
constexpr char kSegmentRootStartKey[] = "rvs_segmentRootStart";
constexpr char kRecordedByHandlerKey[] = "rvs_recordedByHandler";
}  // namespace

void RVSSetTaskSegment(NSObject* task, const std::optional<RVSRootChildSegment>& segment) {
    if (!task) return;
    objc_setAssociatedObject(task, kRVSSegmentItemKey, segment ? platform::Value(segment->segment) : platform::Value(),
                             OBJC_ASSOCIATION_RETAIN);
    objc_setAssociatedObject(task, kSegmentRootStartKey, segment ? platform::Value(segment->rootStart) : platform::Value(),
                             OBJC_ASSOCIATION_RETAIN);
}

std::optional<RVSRootChildSegment> RVSTaskSegment(NSObject* task) {
    if (!task) return std::nullopt;
    auto segment = std::dynamic_pointer_cast<_priv_RVSVexaUITraceSegment>(
        objc_getAssociatedObject(task, kRVSSegmentItemKey).object());
    const platform::Value start = objc_getAssociatedObject(task, kSegmentRootStartKey);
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

void RVSHandOverTransaction(const std::shared_ptr<_priv_RVSHTTPTransaction>& tx) {
    if (auto list = RVSAgentState::transactionList()) list->logHTTPWithTranItem(tx);
}

int32_t RVSSaturatedSize(int64_t bytes) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(bytes > kMax ? kMax : bytes < kMin ? kMin : bytes);
}

RVSNetworkTraceScope::RVSNetworkTraceScope(const char* className, const char* methodName, int64_t startMs) {
    // The trace core declines without a current controller: then no texts are made.
    auto controller = RVSCurrentControllerRecord();
    if (!controller) return;
    record_ = RVSTraceBegin(std::string("Network/"), RVSTraceCategory_Network, std::string(className ? className : ""),
                            std::string(methodName ? methodName : ""), controller, startMs);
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
