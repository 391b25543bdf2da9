#include "RVSAppAgent/ui/RVSDispatch.h"

#include <mutex>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "platform/foundation/NSThread.h"

namespace rvs {
namespace {

std::mutex gTracerMutex;  // guards gTracer
std::shared_ptr<RVSDispatchTracer> gTracer;

std::shared_ptr<RVSDispatchTracer> activeTracer() {
    if (!RVSAgentState::uiTracing()) return nullptr;
    std::lock_guard guard(gTracerMutex);
    return gTracer;
}

// The block the queue runs: the caller's block inside the tracer's bookkeeping.
dispatch_block_t wrap(std::shared_ptr<void> record, dispatch_block_t block) {
    return [record = std::move(record), block = std::move(block)] {
        auto tracer = activeTracer();
        if (!tracer) {
            if (block) block();
            return;
        }
        struct Cleanup {
            std::shared_ptr<RVSDispatchTracer> tracer;
            const std::shared_ptr<void>& record;
            std::shared_ptr<void> assistant;
            ~Cleanup() {
                if (assistant && record) tracer->blockFinished(record, assistant);
                NSThread::currentThread()->threadDictionary().erase(kRVSSubThreadAssistantKey);
            }
        } cleanup{tracer, record, tracer->blockStarting(record)};
        if (block) block();
    };
}

}  // namespace

void RVSSetDispatchTracer(std::shared_ptr<RVSDispatchTracer> tracer) {
    std::lock_guard guard(gTracerMutex);
    gTracer = std::move(tracer);
}

void RVSDispatchAsync(const dispatch_queue_t& queue, dispatch_block_t block) {
    auto tracer = activeTracer();
    auto record = tracer ? tracer->traceBegin("dispatch_async") : nullptr;
    dispatch_async(queue, wrap(record, std::move(block)));
    if (tracer) tracer->traceEnd(record);
}

void RVSDispatchSync(const dispatch_queue_t& queue, const dispatch_block_t& block) {
    auto tracer = activeTracer();
    auto record = tracer ? tracer->traceBegin("dispatch_sync") : nullptr;
    dispatch_sync(queue, wrap(record, block));
    if (tracer) tracer->traceEnd(record);
}

}  // namespace rvs
