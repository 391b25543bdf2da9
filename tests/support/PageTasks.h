// Waiting for a page's tasks from a test on the main thread: what the app does with a task's
// answer (the agent's page and error rows) happens on the main queue after the task has run.
#pragma once

#include <memory>

#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptContext.h"

namespace qvtest {

// Runs the main loop until the tasks posted to `context` so far have been answered there:
// their answers come in the order the tasks ran, so a last empty task's answer comes after
// them. False when it did not come within `seconds` (stretched for a slower build).
inline bool pageTasksAnswered(platform::ScriptContext& context, double seconds = 60) {
    auto answered = std::make_shared<bool>(false);
    context.post([](platform::ScriptContext&) {}, [answered](bool) { *answered = true; });
    return NSRunLoop::mainRunLoop()->runUntil([answered] { return *answered; }, seconds);
}

}  // namespace qvtest
