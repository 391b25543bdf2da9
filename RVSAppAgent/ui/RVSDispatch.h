// dispatch_async and dispatch_sync as the agent traces them: the same contract as the
// platform calls, and, while UI tracing is on, the dispatch recorded with the work
// its block traces on whichever thread it runs.
#pragma once

#include <memory>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "platform/foundation/Dispatch.h"

namespace rvs {

// The thread-dictionary entry that sends a wrapped block's traced calls to its
// temporary assistant; removed when the block ends.
inline constexpr const char* kRVSSubThreadAssistantKey = "subThreadAssistant";

// What UI tracing contributes; the UI monitoring installs it. Records and assistants
// are its own objects, held opaquely here.
class RVSDispatchTracer {
public:
    virtual ~RVSDispatchTracer() = default;
    // On the dispatching thread: the dispatch's trace record, nullptr when refused.
    virtual std::shared_ptr<void> traceBegin(const char* method) = 0;
    virtual void traceEnd(const std::shared_ptr<void>& record) = 0;
    // On the thread that runs the block, before and after it (record may be nullptr):
    // the temporary assistant, and the hand-over of what it collected to the record.
    virtual std::shared_ptr<void> blockStarting(const std::shared_ptr<void>& record) = 0;
    virtual void blockFinished(const std::shared_ptr<void>& record, const std::shared_ptr<void>& assistant) = 0;
};
void RVSSetDispatchTracer(std::shared_ptr<RVSDispatchTracer> tracer);

// RVSDispatchAsync and RVSDispatchSync are the host's (RVSAppAgentHost.h).

}  // namespace rvs
