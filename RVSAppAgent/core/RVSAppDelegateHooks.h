// The hooks that let an agent started from the process entry do its launch work: the
// application's setDelegate: is replaced, and the first delegate's launch method with it.
#pragma once

#include <memory>

class NSObject;

namespace rvs {

// Exchanges UIApplication's setDelegate: with the agent's; once per process.
void RVSHookApplicationSetDelegate();
// Works on the delegate's class: its launch method (or the older one) runs the agent's
// launch work first; a class with neither gets the agent's as its launch method.
void RVSHookAppDelegate(const std::shared_ptr<NSObject>& delegate);
// The launch work: crash capture put back in front (another library may have replaced
// it during launch) when the agent is enabled with the crash feature.
void RVSDoLaunchWork();

}  // namespace rvs
