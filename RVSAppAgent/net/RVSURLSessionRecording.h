// What the URL-session and URL-connection replacements and their delegate wrappers
// share: the objects they attach to a task or connection, the hand-over of a finished
// transaction, and the network trace item around the app's own code.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/PropertyList.h"

class NSURLRequest;

namespace rvs {

// Wall-clock milliseconds since 1970.
double RVSSessionNowMs();

// The transaction attached to a task or connection under `key` (the address of one of the
// key texts); nullptr when none is attached.
std::shared_ptr<_priv_RVSHTTPTransaction> RVSAttachedTransaction(NSObject* object, const void* key);
// Attaches tx (retained); nullptr detaches.
void RVSAttachTransaction(NSObject* object, const void* key, std::shared_ptr<_priv_RVSHTTPTransaction> tx);
// The library id the URL protocol attached under `key`; nothing when none.
std::optional<int32_t> RVSAttachedLibClassId(NSObject* object, const void* key);
// The object's trace node id; nothing before one is attached.
std::optional<int64_t> RVSAttachedTraceNode(NSObject* object);
void RVSAttachTraceNode(NSObject* object, int64_t node);

// The interaction segment opened for the object (its id is the root's); nothing outside
// an interaction.
void RVSAttachSegment(NSObject* object, const std::optional<RVSRootChildSegment>& segment);
std::optional<RVSRootChildSegment> RVSAttachedSegment(NSObject* object);

// The same for a task, under the session's keys.
std::shared_ptr<_priv_RVSHTTPTransaction> RVSTaskTransaction(NSObject* task);
void RVSSetTaskTransaction(NSObject* task, std::shared_ptr<_priv_RVSHTTPTransaction> tx);
std::optional<int32_t> RVSTaskLibClassId(NSObject* task);
inline std::optional<int64_t> RVSTaskTraceNode(NSObject* task) { return RVSAttachedTraceNode(task); }
inline void RVSSetTaskSegment(NSObject* task, const std::optional<RVSRootChildSegment>& segment) {
    RVSAttachSegment(task, segment);
}
inline std::optional<RVSRootChildSegment> RVSTaskSegment(NSObject* task) { return RVSAttachedSegment(task); }

// Set by the completion handler's wrapper once it recorded the task: the session tells a
// generated delegate of the same end, which must not record it again.
void RVSMarkRecordedByHandler(NSObject* task);
bool RVSRecordedByHandler(NSObject* task);

// Sets and removes the "RVSAgentSet" marker (what the protocol's class messages do,
// without the messages); nothing for nil.
void RVSMarkRecordedRequest(const std::shared_ptr<NSURLRequest>& request);
void RVSRemoveRecordedMark(const std::shared_ptr<NSURLRequest>& request);

// A holder class of delegate wrappers, registered under `name`: for every instance method
// of the protocols, "rvs_<selector>" runs the recording body the map names for the
// selector, or else sends the message on to the app's delegate attached under
// `delegateKey` (nothing back when it does not answer); forwardingTargetForSelector:
// answers that delegate. The class of that name when it exists already.
using RVSWrapperBody = platform::Value (*)(NSObject* self, SEL cmd, platform::Args& args);
Class RVSMakeWrapperHolderClass(const char* name, const std::vector<const char*>& protocols,
                                const std::map<std::string, RVSWrapperBody>& recording, const void* delegateKey);

// The body a send of `own` to self would reach (the platform's, once exchanged), looked up
// for the receiver's class and kept per thread while no class's methods change, so that
// an override, a second exchange or any other change is seen at the next call. self is
// not nil.
IMP RVSOwnImp(NSObject* self, SEL own);

// Gives a finished transaction, whose end this thread claimed (claimEnd), to the agent's
// transaction list (nothing before the start).
void RVSHandOverTransaction(const std::shared_ptr<_priv_RVSHTTPTransaction>& tx);

// Every path's way to end a record, exactly once whichever of a request's ends comes first
// (its finish, its failure, a cancel or a redirect from another thread): claims the end,
// runs `outcome` (the end's writes into the record and whatever only the end may do), and
// hands the record over. Runs nothing and answers false for no record or one whose end
// another call claimed.
template <class Outcome>
bool RVSEndTransaction(const std::shared_ptr<_priv_RVSHTTPTransaction>& tx, Outcome&& outcome) {
    if (!tx || !tx->claimEnd()) return false;
    outcome();
    RVSHandOverTransaction(tx);
    return true;
}

// Sizes of the session layer are 64-bit; the record keeps 32 bits, saturated.
int32_t RVSSaturatedSize(int64_t bytes);

// A category-6 trace item, "Network/<class>#<selector>", open for the scope's life: it
// ends when the scope does, also when the app's code throws through it. Nothing is
// traced where RVSTraceBegin declines (agent off, background, the agent's own threads).
class RVSNetworkTraceScope {
public:
    // The names are read only when an item opens.
    RVSNetworkTraceScope(const char* className, const char* methodName, int64_t startMs);
    // The class name is the object's; no start is now, read only when an item opens.
    RVSNetworkTraceScope(const NSObject* object, const char* methodName, std::optional<double> startMs);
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
    void begin(RVSControllerRecord controller, const char* className, const char* methodName, int64_t startMs);
    void end();
    void setURLOfOpen(const std::shared_ptr<NSURLRequest>& request);
    RVSTraceRecord record_;
};

}  // namespace rvs
