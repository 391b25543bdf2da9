// The message forwarder installed on another vendor's code-injection class, when the host
// names one: that class's objects then pass "rvs_sendSynchronousRequest:returningResponse:error:"
// on to NSURLConnection, whose exchanged method of that name is the platform's send.
#pragma once

#include "platform/runtime/NSObject.h"

namespace rvs {

inline constexpr const char* kRVSForwardedSelector = "rvs_sendSynchronousRequest:returningResponse:error:";

// The class "_priv_RVSForwardMessage", whose class message install: calls RVSInstallForwardMessage.
Class _priv_RVSForwardMessageClass();
// The class named with RVSSetCodeInjectionClassName, when it exists; nullptr otherwise.
Class RVSCodeInjectionClass();

// Puts the forwarder's methodSignatureForSelector: and forwardInvocation: on cls: added
// where cls has none of its own, exchanged with its own otherwise. Nothing for nullptr.
void RVSInstallForwardMessage(Class cls);

}  // namespace rvs
