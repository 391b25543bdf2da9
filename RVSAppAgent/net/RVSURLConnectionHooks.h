// The agent's URL-connection interception: the two class-level sends, both initialisers,
// start and cancel of NSURLConnection exchanged for replacements, and the generated
// delegate classes ("RVSDelegate_<class>") that record delegate-driven connections.
#pragma once

#include <memory>

#include "platform/runtime/NSObject.h"

namespace rvs {

// Keys of the objects attached to a connection; the key is the address of the text, so
// other layers (the URL protocol) attach under these very arrays. The trace node and the
// segment go under the session's keys (RVSURLSessionHooks.h), which have the same texts.
inline constexpr char kRVSConnectionTransactionKey[] = "m_ConnAssociatedKey";
inline constexpr char kRVSConnectionLibClassKey[] = "libClassName";
// The app's delegate behind a generated delegate object.
inline constexpr char kRVSConnectionDelegateKey[] = "rvs_oldDelegate";

// The asynchronous send is exchanged from this system version on; the rest always.
inline constexpr double kRVSURLConnectionAsyncSendSystemVersion = 7.0;

// Copies the replacements into NSURLConnection and exchanges them; a second call finds
// them already copied and exchanges nothing.
void RVSInstallURLConnectionHooks();
// The generated delegate class for the app's delegate ("RVSDelegate_<class>"), made once
// per class name; nullptr for no delegate or when the class cannot be made. It answers
// the six recording callbacks and every connection-delegate method the delegate answers.
Class RVSConnectionDelegateClass(const std::shared_ptr<NSObject>& delegate);
// Exchanges every installed pair again: the first call takes the hooks out, the next puts
// them back. For measuring the hooks' cost in one process.
void RVSExchangeURLConnectionHooks();

}  // namespace rvs
