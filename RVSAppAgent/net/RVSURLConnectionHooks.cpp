// The URL-connection hooks. The replacements live in _priv_NSURLConnection_RVS and are
// copied into NSURLConnection under their "rvs_" names, then exchanged: a replacement
// reaches the platform's body by sending its own "rvs_" selector. The class-level sends
// record the whole exchange themselves (the asynchronous one in a wrapper of the app's
// handler, on the app's queue). The initialisers put a generated delegate object
// (_priv_RVSVexaAllMethodsDlgt_urlCon) between the connection and the app's delegate;
// start attaches the transaction and segment that the generated delegate records into,
// and cancel lists the transaction with error 905.
//
// The "RVSAgentSet" marker goes on a copy that the platform is given, never on the app's
// request object: the platform keeps or sends that copy, so every layer below sees the
// request as recorded, and the app's object stays unmarked for its next send.
#include "RVSAppAgent/net/RVSURLConnectionHooks.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexaAllMethodsDlgt_urlCon.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLError.h"

namespace rvs {

namespace urlconn_hooks {

using TxPtr = std::shared_ptr<_priv_RVSHTTPTransaction>;
using Request = std::shared_ptr<NSURLRequest>;

constexpr const char* kAsyncSend = "sendAsynchronousRequest:queue:completionHandler:";
constexpr const char* kSyncSend = "sendSynchronousRequest:returningResponse:error:";
constexpr const char* kInit = "initWithRequest:delegate:";
constexpr const char* kInitStart = "initWithRequest:delegate:startImmediately:";
constexpr const char* kStart = "start";
constexpr const char* kCancel = "cancel";
// A cancel by the app is recorded as this agent error.
constexpr long kCanceledErrorCode = 905;

// What the installation exchanged, so that it can be exchanged again.
RVSExchangedPairs& installed() {
    static auto* pairs = new RVSExchangedPairs;
    return *pairs;
}

Class metaclassOf(Class cls) { return object_getClass(platform::rt::classAsObject(cls)); }
SEL rvsSel(const char* name) { return sel_registerName(RVSPrefixedName(name).c_str()); }

bool enabled() { return _priv_RVSConfig::sharedConfig().sdk_enabled(); }

bool tracked(const Request& request) {
    return enabled() && !RVSIsPrivateRequest(request.get()) && RVSIsUntrackedRequest(request);
}

// The app's request, or a copy carrying the trace header in its place.
Request withTraceHeader(Request request) {
    if (auto copy = RVSAddTraceHeader(request)) return copy;
    return request;
}

// The copy the platform is given: marked as recorded, so that nested calls and the URL
// protocols leave it alone.
Request markedCopy(const Request& request) {
    if (!request) return nullptr;
    auto copy = request->copy();
    RVSMarkRecordedRequest(copy);
    return copy;
}

std::string headersText(const Request& request) {
    std::string text;
    if (request) {
        for (const auto& [name, value] : request->headerFields().fields()) text += name + ": " + value + "\n";
    }
    return text;
}

std::string urlText(const Request& request) {
    return request && request->URL() ? request->URL()->absoluteString() : std::string();
}

int64_t bodyLength(const Request& request) {
    return request && request->HTTPBody() ? static_cast<int64_t>(request->HTTPBody()->size()) : 0;
}

std::optional<RVSRootChildSegment> openSegment(const char* selector) {
    if (!NSThread::isMainThread()) return std::nullopt;  // segments open only there: no name made elsewhere
    return RVSOpenRootChildSegment(std::string("Network/NSURLConnection#") + selector);
}

// One class-level send, from the replacement to the end of the app's handler.
struct SendContext {
    TxPtr tx = _priv_RVSHTTPTransaction::init();
    Class cls = nullptr;
    const char* selector = "";
    Request request;  // the app's (with the trace header when it is mutable)
    double startMs = 0;
    std::optional<RVSRootChildSegment> segment;
    // The app's handler, held here so that the wrapper holds one pointer: each copy of it
    // on its way to the queue copies no handler.
    NSURLConnectionCompletionHandler app;
};

// Records a reply or error into the send's transaction and lists it; the trace item gets
// the figures. Not for a reply that is not HTTP without an error.
void recordSend(SendContext& ctx, RVSNetworkTraceScope& trace, const std::shared_ptr<NSURLResponse>& response,
                const std::optional<std::string>& data, const std::optional<NSError>& error, double endMs,
                const char* debugError, const char* debugEnd) {
    const int64_t sent = bodyLength(ctx.request);
    trace.set("bytesSent", sent);
    auto txData = RVSReplyTraceData(response, ctx.request);
    if (txData) trace.set("txData", *txData);
    if (error) {
        trace.set("errorCode", static_cast<int64_t>(error->code()));
        ctx.tx->updateWithError(*error);
        _priv_RVSErrorManager::sharedErrorManager().logErrorWithError(*error, ctx.request, ctx.tx->ip);
        RVSDebugLog(3, debugError, error->localizedDescription());
    } else {
        const int64_t received = data ? static_cast<int64_t>(data->size()) : 0;
        ctx.tx->updateWithResponse(response, endMs);
        ctx.tx->updateSendSize(RVSSaturatedSize(sent));
        ctx.tx->updateWithReceiveData(data);
        ctx.tx->setAppData(std::move(txData));
        trace.set("httpStatus", static_cast<int64_t>(std::static_pointer_cast<NSHTTPURLResponse>(response)->statusCode()));
        trace.set("bytesReceived", received);
        if (RVSDebugLogEnabled()) RVSDebugLog(3, debugEnd, urlText(ctx.request), RVSSaturatedSize(received));
    }
    RVSEndTransaction(ctx.tx, [&] {
        ctx.tx->finishAt(endMs);
        if (ctx.segment) RVSCloseRootChildSegment(*ctx.segment, ctx.tx);
    });
}

bool isHTTPReply(const std::shared_ptr<NSURLResponse>& response) {
    return platform::rt::castObject<NSHTTPURLResponse>(response.get()) != nullptr;
}

// The start of a class-level send: transaction, marker (on the copy returned), segment.
Request beginSend(SendContext& ctx, Class cls, const char* selector, Request& request) {
    request = withTraceHeader(std::move(request));
    ctx.cls = cls;
    ctx.selector = selector;
    ctx.request = request;
    ctx.startMs = RVSSessionNowMs();
    ctx.tx->startWithIP(std::nullopt, -1, ctx.startMs, request);
    auto marked = markedCopy(request);
    ctx.segment = openSegment(selector);
    return marked;
}

// The generated delegate for the app's, with the app's attached; nullptr for none.
std::shared_ptr<NSObject> wrapDelegate(const std::shared_ptr<NSObject>& delegate) {
    Class cls = RVSConnectionDelegateClass(delegate);
    if (!cls) return nullptr;
    auto wrapper = class_createInstance(cls, 0);
    if (wrapper)
        objc_setAssociatedObject(wrapper.get(), kRVSConnectionDelegateKey, platform::Value(delegate),
                                 OBJC_ASSOCIATION_RETAIN);
    return wrapper;
}


// The platform's asynchronous send as its class registered it while the image loaded,
// before anything could exchange it.
const IMP kPlatformAsyncSendImp =
    method_getImplementation(class_getInstanceMethod(metaclassOf(NSURLConnection::staticClass()), sel_registerName(kAsyncSend)));

// The replacements; never instantiated.
class _priv_NSURLConnection_RVS : public NSURLConnection {
    QV_OBJECT(_priv_NSURLConnection_RVS)
public:
    static void rvsSendAsync(Class self, const Request& request, const std::shared_ptr<NSOperationQueue>& queue,
                             const NSURLConnectionCompletionHandler& handler) {
        if (!tracked(request)) return sendAsyncOn(self, request, queue, handler);
        if (RVSDebugLogEnabled()) RVSDebugLog(3, "NSURLConnection:rvs_sendAsynchronousRequest:start:%s", urlText(request));
        auto ctx = std::make_shared<SendContext>();
        ctx->app = handler;
        Request app = request;
        Request marked = beginSend(*ctx, self, kAsyncSend, app);
        NSURLConnectionCompletionHandler wrapper = [ctx](const std::shared_ptr<NSURLResponse>& response,
                                                         const std::string& data, const std::optional<NSError>& error) {
            RVSNetworkTraceScope trace(class_getName(ctx->cls), ctx->selector, static_cast<int64_t>(ctx->startMs));
            trace.setURLOf(ctx->request);
            if (!error && !isHTTPReply(response)) {
                if (ctx->app) ctx->app(response, data, std::nullopt);
                return;
            }
            recordSend(*ctx, trace, response, error ? std::nullopt : std::optional<std::string>(data), error,
                       RVSSessionNowMs(), "NSURLConnection:rvs_sendAsynchronousRequest:end:error=%s",
                       "NSURLConnection:rvs_sendAsynchronousRequest:url:%s end:sizeOfData=%d");
            if (ctx->app) ctx->app(response, data, error);
        };
        sendAsyncOn(self, marked, queue, wrapper);
    }

    static std::optional<std::string> rvsSendSync(Class self, const Request& request,
                                                  std::shared_ptr<NSURLResponse>* response,
                                                  std::optional<NSError>* error) {
        static const SEL own = rvsSel(kSyncSend);
        if (!tracked(request)) return msgSend<std::optional<std::string>>(self, own, request, response, error);
        SendContext ctx;
        Request app = request;
        RVSDebugLog(3, "NSURLConnection:rvs_sendSynchronousRequest:start:%s", urlText(request));
        std::optional<RVSNetworkTraceScope> trace;
        Request marked = beginSend(ctx, self, kSyncSend, app);
        trace.emplace(class_getName(self), kSyncSend, static_cast<int64_t>(RVSSessionNowMs()));
        trace->setURLOf(ctx.request);
        std::shared_ptr<NSURLResponse> gotResponse;
        std::optional<NSError> gotError;
        auto data = msgSend<std::optional<std::string>>(self, own, marked, &gotResponse, &gotError);
        const double end = RVSSessionNowMs();
        if (response) *response = gotResponse;
        if (error) *error = gotError;
        if (gotError || isHTTPReply(gotResponse)) {
            recordSend(ctx, *trace, gotResponse, data, gotError, end,
                       "NSURLConnection:rvs_sendSynchronousRequest:end:error=%s",
                       "NSURLConnection:rvs_sendSynchronousRequest:url:%s end:sizeOfData=%d");
        }
        // The item covers the blocking call only.
        trace.reset();
        return data;
    }

    static std::shared_ptr<NSURLConnection> rvsInit(NSURLConnection* self, const Request& request,
                                                    const std::shared_ptr<NSObject>& delegate) {
        static const SEL own = rvsSel(kInit);
        if (!tracked(request)) return msgSend<std::shared_ptr<NSURLConnection>>(self, own, request, delegate);
        auto [marked, wrapped] = prepareInit(request, delegate, "NSURLConnection:rvs_initWithRequest......url=%s\nheaders=%s\n");
        return msgSend<std::shared_ptr<NSURLConnection>>(self, own, marked, wrapped);
    }

    static std::shared_ptr<NSURLConnection> rvsInitStart(NSURLConnection* self, const Request& request,
                                                         const std::shared_ptr<NSObject>& delegate,
                                                         bool startImmediately) {
        static const SEL own = rvsSel(kInitStart);
        if (!tracked(request))
            return msgSend<std::shared_ptr<NSURLConnection>>(self, own, request, delegate, startImmediately);
        auto [marked, wrapped] =
            prepareInit(request, delegate, "NSURLConnection:rvs_initWithRequestIm......url=%s\nheaders=%s\n");
        return msgSend<std::shared_ptr<NSURLConnection>>(self, own, marked, wrapped, startImmediately);
    }

    static void rvsStart(NSURLConnection* self) {
        static const SEL own = rvsSel(kStart);
        if (enabled()) {
            if (RVSDebugLogEnabled()) RVSDebugLog(3, "NSURLConnection:rvs_start......%s\n", urlText(self->currentRequest()));
            RVSAttachTransaction(self, kRVSConnectionTransactionKey, _priv_RVSHTTPTransaction::init());
            if (auto segment = openSegment(kStart)) {
                segment->segment->setSegment_id(segment->rootId);
                RVSAttachSegment(self, segment);
            }
        }
        msgSend(self, own);
    }

    static void rvsCancel(NSURLConnection* self) {
        static const SEL own = rvsSel(kCancel);
        if (enabled()) {
            const double t = RVSSessionNowMs();
            RVSDebugLog(3, "NSURLConnection:rvs_cancel......\n");
            // The finish or failure callback may be ending the record on the connection's
            // thread: only the first end reports it.
            const TxPtr tx = RVSAttachedTransaction(self, kRVSConnectionTransactionKey);
            const bool ended = RVSEndTransaction(tx, [&] {
                const NSError error(NSURLErrorDomain, kCanceledErrorCode,
                                    {{"NSLocalizedDescription", std::string("connection was canceled")}});
                _priv_RVSErrorManager::sharedErrorManager().logErrorWithError(error, self->currentRequest(), tx->ip);
                tx->updateWithError(error);
                tx->finishAt(t);
            });
            if (ended) RVSAttachTransaction(self, kRVSConnectionTransactionKey, nullptr);
        }
        msgSend(self, own);
    }

private:
    // The platform's asynchronous send (its "rvs_" selector): where that reaches the
    // platform's own body, the body is called as that implementation calls it, without
    // boxing the arguments for the message.
    static void sendAsyncOn(Class self, const Request& request, const std::shared_ptr<NSOperationQueue>& queue,
                            const NSURLConnectionCompletionHandler& handler) {
        static const SEL own = rvsSel(kAsyncSend);
        NSObject* receiver = platform::rt::classAsObject(self);
        const IMP imp = RVSOwnImp(receiver, own);
        if (imp == kPlatformAsyncSendImp) return sendAsynchronousImpl(self, request, queue, handler);
        callImp(imp, receiver, own, request, queue, handler);
    }

    // The request the platform is given (a marked copy) and the delegate (the generated
    // wrapper, or the app's nil).
    static std::pair<Request, std::shared_ptr<NSObject>> prepareInit(Request request,
                                                                     const std::shared_ptr<NSObject>& delegate,
                                                                     const char* debugLine) {
        request = withTraceHeader(std::move(request));
        if (RVSDebugLogEnabled()) RVSDebugLog(3, debugLine, urlText(request), headersText(request));
        auto wrapped = wrapDelegate(delegate);
        return {markedCopy(request), wrapped ? wrapped : delegate};
    }
};

void RVSInstallURLConnectionHooksImpl() {
    Class source = _priv_NSURLConnection_RVS::staticClass();
    Class target = NSURLConnection::staticClass();
    for (const char* name : {kStart, kCancel, kInit, kInitStart}) {
        if (!RVSAddMethodIfAbsent(source, target, RVSPrefixedName(name))) return;
    }
    for (const char* name : {kAsyncSend, kSyncSend}) {
        if (!RVSAddMethodIfAbsent(metaclassOf(source), metaclassOf(target), RVSPrefixedName(name))) return;
    }
    Class meta = objc_getMetaClass("NSURLConnection");
    if (!meta) return;
    RVSDebugLog(3, "SWIZZLE NSURLConnection class:%s", class_getName(meta));
    std::vector<std::pair<Class, const char*>> steps;
    if (std::strtod(_priv_RVSDevice::systemVersion().c_str(), nullptr) >= kRVSURLConnectionAsyncSendSystemVersion)
        steps.emplace_back(meta, kAsyncSend);
    steps.emplace_back(meta, kSyncSend);
    Class cls = objc_getClass("NSURLConnection");
    for (const char* name : {kStart, kCancel, kInit, kInitStart}) steps.emplace_back(cls, name);
    for (const auto& [on, name] : steps) installed().swizzle(on, sel_registerName(name), rvsSel(name));
}

void RVSExchangeURLConnectionHooksImpl() { installed().exchangeAll(); }

}  // namespace urlconn_hooks

void RVSInstallURLConnectionHooks() { urlconn_hooks::RVSInstallURLConnectionHooksImpl(); }
void RVSExchangeURLConnectionHooks() { urlconn_hooks::RVSExchangeURLConnectionHooksImpl(); }

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::urlconn_hooks::_priv_NSURLConnection_RVS, "_priv_NSURLConnection_RVS", NSURLConnection,
                     QV_CLASS_METHOD("rvs_sendAsynchronousRequest:queue:completionHandler:", rvsSendAsync),
                     QV_CLASS_METHOD("rvs_sendSynchronousRequest:returningResponse:error:", rvsSendSync),
                     QV_RECEIVER_METHOD("rvs_initWithRequest:delegate:", rvsInit),
                     QV_RECEIVER_METHOD("rvs_initWithRequest:delegate:startImmediately:", rvsInitStart),
                     QV_RECEIVER_METHOD("rvs_start", rvsStart),
                     QV_RECEIVER_METHOD("rvs_cancel", rvsCancel))
