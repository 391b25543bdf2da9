// The session URL protocol. startLoading runs on the loading system's protocol thread;
// the inner task's callbacks come back on that thread, in the modes recorded at the start,
// through the demultiplexer. The inner task carries the transaction the URL-session hooks
// attached and the library id the request header named; its end is recorded by the
// generated delegate in front of the demultiplexer, except after a 304 that the cache
// answers, which this protocol records itself and then cancels.
#include "RVSAppAgent/net/_priv_RVSURLProtocol_Session.h"

#include "RVSAppAgent/net/RVSURLProtocolLoading.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "platform/net/NSURLError.h"

namespace rvs {

std::shared_ptr<_priv_RVSVexaURLSessionDemux> _priv_RVSURLProtocol_Session::share_rvs_Sesssion() {
    // Lives for the process: every re-issued request of every launch stage shares it.
    static const std::shared_ptr<_priv_RVSVexaURLSessionDemux> demux = [] {
        auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
        configuration->requestCachePolicy = NSURLRequestReloadIgnoringLocalCacheData;
        configuration->protocolClasses = {staticClass()};
        return _priv_RVSVexaURLSessionDemux::initWithConfiguration(configuration);
    }();
    return demux;
}

bool _priv_RVSURLProtocol_Session::canInitWithRequestImpl(Class, const std::shared_ptr<NSURLRequest>& request) {
    return RVSProtocolCanInitWithRequest(request);
}

void _priv_RVSURLProtocol_Session::startLoadingImpl() {
    auto reissue = RVSProtocolBeginLoading(this, kRVSSessionLibClassHeader);
    if (!reissue) return;
    modes_ = reissue->modes;
    dataTask_ = share_rvs_Sesssion()->dataTaskWithRequest(reissue->request, self(), modes_);
    if (!dataTask_) return;
    objc_setAssociatedObject(dataTask_.get(), kRVSSessionLibClassKey, platform::Value(int64_t{reissue->libraryId}),
                             OBJC_ASSOCIATION_RETAIN);
    dataTask_->resume();
}

void _priv_RVSURLProtocol_Session::stopLoadingImpl() {
    if (!dataTask_) return;
    RVSProtocolDropFlag(request());
    dataTask_->cancel();
    dataTask_ = nullptr;
}

void _priv_RVSURLProtocol_Session::redirectImpl(NSURLSession*, NSURLSessionTask* task,
                                                const std::shared_ptr<NSHTTPURLResponse>& response,
                                                const std::shared_ptr<NSURLRequest>& next,
                                                const NSURLSessionRedirectHandler&) {
    // The handler is never called: the client follows the redirect with a load of its own.
    if (!response) return;
    RVSProtocolReportRedirect(this, next, response, [task] {
        if (task) task->cancel();
    });
}

void _priv_RVSURLProtocol_Session::responseImpl(NSURLSession*, NSURLSessionTask* task,
                                                const std::shared_ptr<NSURLResponse>& response,
                                                const NSURLSessionResponseDispositionHandler& decide) {
    if (!task) return;
    curr_response_ = response;
    NSURLCacheStoragePolicy policy;
    if (RVSProtocolAnswerFromCache(this, response, task->currentRequest(), &policy)) {
        finishNotModified(task, response);
        if (decide) decide(NSURLSessionResponseCancel);
        return;
    }
    client()->didReceiveResponse(this, response, policy);
    if (decide) decide(NSURLSessionResponseAllow);
}

void _priv_RVSURLProtocol_Session::finishNotModified(NSURLSessionTask* task,
                                                     const std::shared_ptr<NSURLResponse>& response) {
    auto tx = RVSTaskTransaction(task);
    if (!tx) return;
    RVSEndTransaction(tx, [&] {
        // The cancel that follows ends the task too: its delegate must not list it again.
        RVSMarkRecordedByHandler(task);
        if (auto id = RVSTaskLibClassId(task)) tx->libClassId = *id;
        const double now = RVSSessionNowMs();
        tx->updateWithResponse(response, now);
        tx->setAppData(RVSReplyTraceData(task->response(), task->currentRequest()));
        tx->finishAt(now);
    });
}

void _priv_RVSURLProtocol_Session::dataImpl(NSURLSession*, NSURLSessionTask*, const std::string& data) {
    client()->didLoadData(this, data);
}

void _priv_RVSURLProtocol_Session::completeImpl(NSURLSession*, NSURLSessionTask* task, const NSError* error) {
    if (error) {
        if (!(error->domain() == NSURLErrorDomain && error->code() == NSURLErrorCancelled))
            client()->didFailWithError(this, *error);
        return;
    }
    RVSProtocolFinishLoading(this, curr_response_, task ? task->currentRequest() : nullptr);
}

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::_priv_RVSURLProtocol_Session, "_priv_RVSURLProtocol_Session", NSURLProtocol,
    QV_CLASS_METHOD("canInitWithRequest:", canInitWithRequestImpl),
    QV_METHOD("startLoading", startLoadingImpl),
    QV_METHOD("stopLoading", stopLoadingImpl),
    QV_METHOD("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:", redirectImpl),
    QV_METHOD("URLSession:dataTask:didReceiveResponse:completionHandler:", responseImpl),
    QV_METHOD("URLSession:dataTask:didReceiveData:", dataImpl),
    QV_METHOD("URLSession:task:didCompleteWithError:", completeImpl))
