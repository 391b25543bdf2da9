// The holder of the URL-connection delegate wrappers: each generated delegate class
// ("RVSDelegate_<class>") copies them under the platform's delegate selectors. A
// recording wrapper records the event into the connection's transaction, then sends the
// same message with the same arguments to the app's delegate attached to the generated
// object, inside a trace item unless that delegate is a URL protocol.
#pragma once

#include "platform/runtime/NSObject.h"

namespace rvs {

// Every generated class has these, whatever the app's delegate answers.
inline constexpr const char* kRVSConnectionAlwaysWrapped[] = {
    "connection:willSendRequest:redirectResponse:",
    "connection:didReceiveResponse:",
    "connection:didReceiveData:",
    "connection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite:",
    "connectionDidFinishLoading:",
    "connection:didFailWithError:",
};

// The class "_priv_RVSVexaAllMethodsDlgt_urlCon" with a "rvs_" wrapper for every method
// of the three connection delegate protocols (those not recording pass the message on:
// nil or NO when the app's delegate does not answer), and forwardingTargetForSelector:
// answering the attached app delegate. Made on first use.
Class RVSConnectionDelegateHolderClass();

}  // namespace rvs
