// The agent's URL-session interception: the session's creation methods and factory
// exchanged for replacements, resume wrapped on the concrete task classes, and the
// generated delegate classes that record delegate-driven tasks.
#pragma once

#include <memory>

#include "platform/runtime/NSObject.h"

namespace rvs {

// Keys of the objects attached to a task; the key is the address of the text, so other
// layers (the URL protocol) attach under these very arrays.
inline constexpr char kRVSSessionTransactionKey[] = "m_SessAssociatedKey";
inline constexpr char kRVSTraceNodeKey[] = "m_traceAssociatedKey";
inline constexpr char kRVSSegmentItemKey[] = "rvs_setSegmentItem";
inline constexpr char kRVSSessionLibClassKey[] = "Session_libClassName";
// The app's delegate behind a generated delegate object.
inline constexpr char kRVSSessionDelegateKey[] = "rvs_NSURLSession_delegate";

// The hooks are installed from this system version on.
inline constexpr double kRVSURLSessionHooksSystemVersion = 8.0;

// Installs the resume hook and exchanges the ten creation methods; a second call finds
// the replacements already copied and exchanges nothing.
void RVSInstallURLSessionHooks();
// Wraps resume on every class of the concrete task chains that declares it.
void RVSInstallTaskResumeHook();
// The generated delegate class for the app's delegate ("RVSSessionDelegate_<class>"),
// made once per class name; nullptr for no delegate or when the class cannot be made.
Class RVSSessionDelegateClass(const std::shared_ptr<NSObject>& delegate);
// Exchanges every installed pair again: the first call takes the hooks out, the next
// puts them back. For measuring the hooks' cost in one process.
void RVSExchangeURLSessionHooks();

}  // namespace rvs
