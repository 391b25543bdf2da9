// How long the engine lets one run of page code go on, measured once a process as a page
// sees it: the bound the web-view tests' verdicts are taken against.
#pragma once

#include <chrono>

#include "platform/kits/ScriptContext.h"

namespace qvtest {

inline double measuredRunLimit() {
    static const double limit = [] {
        const auto context = platform::ScriptContext::make("about:blank");
        if (!context) return 0.0;
        const auto start = std::chrono::steady_clock::now();
        context->evaluate("for (;;) {}");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }();
    return limit;
}

}  // namespace qvtest
