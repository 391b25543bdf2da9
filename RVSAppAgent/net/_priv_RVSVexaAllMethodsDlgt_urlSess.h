// The holder of the URL-session delegate wrappers: each generated delegate class
// ("RVSSessionDelegate_<class>") copies them under the platform's delegate selectors.
// A wrapper records the event into the task's transaction, then sends the same message
// with the same arguments to the app's delegate attached to the generated object.
#pragma once

#include "platform/runtime/NSObject.h"

namespace rvs {

// Every generated class has these, whatever the app's delegate answers.
inline constexpr const char* kRVSSessionAlwaysWrapped[] = {
    "URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:",
    "URLSession:task:didCompleteWithError:",
    "URLSession:dataTask:didReceiveResponse:completionHandler:",
    "URLSession:dataTask:didReceiveData:",
    "URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:",
    "URLSession:downloadTask:didFinishDownloadingToURL:",
};
// And this one from the system version that has task metrics.
inline constexpr const char* kRVSSessionMetricsSelector = "URLSession:task:didFinishCollectingMetrics:";
inline constexpr double kRVSSessionMetricsSystemVersion = 10.0;

// The class "_priv_RVSVexaAllMethodsDlgt_urlSess" with a "rvs_" wrapper for every method
// of the four session delegate protocols, and forwardingTargetForSelector: answering
// the attached app delegate. Made on first use.
Class RVSSessionDelegateHolderClass();

}  // namespace rvs
