// What the URL-session replacements and the delegate wrappers share: the objects they
// attach to a task, the hand-over of a finished transaction, and the network trace item
// around the app's own code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/PropertyList.h"

class NSURLRequest;

namespace rvs {

// Wall-clock milliseconds since 1970.
double RVSSessionNowMs();

// The task's transaction; nullptr when none is attached.
std::shared_ptr<_priv_RVSHTTPTransaction> RVSTaskTransaction(NSObject* task);
// Attaches tx (retained); nullptr detaches.
void RVSSetTaskTransaction(NSObject* task, std::shared_ptr<_priv_RVSHTTPTransaction> tx);
// The library id the URL protocol attached; nothing when none.
std::optional<int32_t> RVSTaskLibClassId(NSObject* task);
// The task's trace node id, attached at resume; nothing before.
std::optional<int64_t> RVSTaskTraceNode(NSObject* task);

// The interaction segment the resume wrapper opened for the task (its id is the root's);
// nothing outside an interaction.
void RVSSetTaskSegment(NSObject* task, const std::optional<RVSRootChildSegment>& segment);
std::optional<RVSRootChildSegment> RVSTaskSegment(NSObject* task);

// Set by the completion handler's wrapper once it recorded the task: the session tells a
// generated delegate of the same end, which must not record it again.
void RVSMarkRecordedByHandler(NSObject* task);
bool RVSRecordedByHandler(NSObject* task);

// Gives a finished transaction to the agent's transaction list (nothing before the start).
void RVSHandOverTransaction(const std::shared_ptr<_priv_RVSHTTPTransaction>& tx);

// Sizes of the session layer are 64-bit; the record keeps 32 bits, saturated.
int32_t RVSSaturatedSize(int64_t bytes);

// A category-6 trace item, "Network/<class>#<selector>", open for the scope's life: it
// ends when the scope does, also when the app's code throws through it. Nothing is
// traced where RVSTraceBegin declines (agent off, background, the agent's own threads).
class RVSNetworkTraceScope {
public:
    // The names are read only when an item opens.
    RVSNetworkTraceScope(const char* className, const char* methodName, int64_t startMs);
    ~RVSNetworkTraceScope() {
        if (record_) end();
    }
    RVSNetworkTraceScope(const RVSNetworkTraceScope&) = delete;
    RVSNetworkTraceScope& operator=(const RVSNetworkTraceScope&) = delete;

    // Whether an item is open: without one, nothing need be made for it.
    explicit operator bool() const { return record_ && record_->traceItem; }
    void set(const std::string& key, platform::PlistValue value);
    // "url" and "host" of the request's URL.
    void setURLOf(const std::shared_ptr<NSURLRequest>& request) {
        if (record_) setURLOfOpen(request);
    }

private:
    void end();
    void setURLOfOpen(const std::shared_ptr<NSURLRequest>& request);
    RVSTraceRecord record_;
};

}  // namespace rvs
