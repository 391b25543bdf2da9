// The connection URL protocol. startLoading runs on the loading system's protocol thread
// and schedules the inner connection on that thread's run loop in the modes it records,
// so every callback below runs there too.
#include "RVSAppAgent/net/_priv_RVSURLProtocol.h"

#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "RVSAppAgent/net/RVSURLProtocolLoading.h"

namespace rvs {

bool _priv_RVSURLProtocol::canInitWithRequestImpl(Class, const std::shared_ptr<NSURLRequest>& request) {
    return RVSProtocolCanInitWithRequest(request);
}

void _priv_RVSURLProtocol::startLoadingImpl() {
    auto reissue = RVSProtocolBeginLoading(this, kRVSConnectionLibClassHeader);
    // Without a reissue no inner connection is made; connection_ stays null and a later
    // stopLoading returns at once.
    if (!reissue) return;
    modes_ = reissue->modes;
    // The last argument, false, keeps the connection from starting at once: the run loop modes and
    // the library id must be in place before its first callback.
    connection_ = NSURLConnection::initWithRequest(reissue->request, self(), false);
    if (!connection_) return;
    auto loop = NSRunLoop::currentRunLoop();
    // Scheduled in each recorded mode, because a loop running in a mode the connection was not
    // added to would deliver none of its callbacks.
    for (const auto& mode : modes_) connection_->scheduleInRunLoop(loop, mode);
    // Attached before start, so whatever looks at the connection from its start onwards finds the
    // id.
    objc_setAssociatedObject(connection_.get(), kRVSConnectionLibClassKey,
                             platform::Value(int64_t{reissue->libraryId}), OBJC_ASSOCIATION_RETAIN);
    connection_->start();
}

void _priv_RVSURLProtocol::stopLoadingImpl() {
    // Covers a load that never got a connection and a second stop; in both cases the request's
    // flag is left alone too.
    if (!connection_) return;
    RVSProtocolDropFlag(request());
    connection_->cancel();
    connection_ = nullptr;
}

std::shared_ptr<NSURLRequest> _priv_RVSURLProtocol::willSendRequestImpl(
    NSURLConnection* connection, const std::shared_ptr<NSURLRequest>& request,
    const std::shared_ptr<NSURLResponse>& redirectResponse) {
    // This callback also comes without a redirect, with a null response, when the loading system
    // only normalises the request; that request passes through unreported.
    if (redirectResponse) {
        RVSProtocolReportRedirect(this, request, redirectResponse, [connection] {
            if (connection) connection->cancel();
        });
    }
    return request;
}

void _priv_RVSURLProtocol::responseImpl(NSURLConnection* connection, const std::shared_ptr<NSURLResponse>& response) {
    // Kept before the cache test, which may return early, because finishedImpl hands this response
    // on.
    curr_response_ = response;
    NSURLCacheStoragePolicy policy;
    // A true answer ends the handling here, and the client gets no response from this method.
    // policy has no initial value and is read only after false, so the call must set it in that
    // case.
    if (RVSProtocolAnswerFromCache(this, response, connection ? connection->currentRequest() : nullptr, &policy))
        return;
    client()->didReceiveResponse(this, response, policy);
}

void _priv_RVSURLProtocol::dataImpl(NSURLConnection*, const std::string& data) { client()->didLoadData(this, data); }

void _priv_RVSURLProtocol::finishedImpl(NSURLConnection* connection) {
    // currentRequest is the request after any redirects, which may differ from the one the
    // protocol was created with.
    RVSProtocolFinishLoading(this, curr_response_, connection ? connection->currentRequest() : nullptr);
}

void _priv_RVSURLProtocol::failedImpl(NSURLConnection*, const NSError* error) {
    // The client takes an error by reference, so a missing one is replaced with NSURLErrorUnknown.
    client()->didFailWithError(this, error ? *error : NSError(NSURLErrorDomain, NSURLErrorUnknown));
}

std::shared_ptr<NSCachedURLResponse> _priv_RVSURLProtocol::willCacheImpl(
    NSURLConnection* connection, const std::shared_ptr<NSCachedURLResponse>& proposed) {
    auto current = connection ? connection->currentRequest() : nullptr;
    // Returning null keeps the response out of the cache, so a request that bypasses the local
    // cache does not fill it either. With no connection to ask, the proposed response stands.
    if (current && current->cachePolicy() == NSURLRequestReloadIgnoringLocalCacheData) return nullptr;
    return proposed;
}

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::_priv_RVSURLProtocol, "_priv_RVSURLProtocol", NSURLProtocol,
    QV_CLASS_METHOD("canInitWithRequest:", canInitWithRequestImpl),
    QV_METHOD("startLoading", startLoadingImpl),
    QV_METHOD("stopLoading", stopLoadingImpl),
    QV_METHOD("connection:willSendRequest:redirectResponse:", willSendRequestImpl),
    QV_METHOD("connection:didReceiveResponse:", responseImpl),
    QV_METHOD("connection:didReceiveData:", dataImpl),
    QV_METHOD("connectionDidFinishLoading:", finishedImpl),
    QV_METHOD("connection:didFailWithError:", failedImpl),
    QV_METHOD("connection:willCacheResponse:", willCacheImpl),
    QV_METHOD("dumpAllCaches", dumpAllCachesImpl))
