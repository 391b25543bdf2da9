#include "RVSAppAgent/ui/RVSDispatch.h"

#include <any>
#include <mutex>
#include <optional>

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
        // A sync block on a global or concurrent queue runs inline on the caller's
        // thread: the caller's own entry comes back afterwards.
        auto& dictionary = NSThread::currentThread()->threadDictionary();
        auto saved = dictionary.find(kRVSSubThreadAssistantKey);
        struct Cleanup {
            std::shared_ptr<RVSDispatchTracer> tracer;
            const std::shared_ptr<void>& record;
            std::optional<std::any> callersEntry;
            std::shared_ptr<void> assistant;
            ~Cleanup() {
                if (assistant && record) tracer->blockFinished(record, assistant);
                auto& entries = NSThread::currentThread()->threadDictionary();
                if (callersEntry) entries[kRVSSubThreadAssistantKey] = std::move(*callersEntry);
                else entries.erase(kRVSSubThreadAssistantKey);
            }
        } cleanup{tracer, record,
                  saved == dictionary.end() ? std::nullopt : std::optional<std::any>(saved->second),
                  tracer->blockStarting(record)};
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
