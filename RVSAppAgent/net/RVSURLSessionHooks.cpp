// The URL-session hooks. The creation replacements live in _priv_NSURLSession_RVS and
// are copied into NSURLSession under their "rvs_" names, then exchanged: a replacement
// reaches the platform's body by sending its own "rvs_" selector. A replacement attaches
// a new transaction to the task it returns and, when the app gave a completion handler,
// passes a wrapper that records the result before the app's handler runs (on the
// session's delegate queue). The resume wrapper, installed on each class of the concrete
// task chains that declares resume, starts the transaction at the send point and marks
// the task's own current request, so that the URL protocols leave it alone. The session
// factory puts a generated delegate object (_priv_RVSVexaAllMethodsDlgt_urlSess) between
// the session and the app's delegate.
#include "RVSAppAgent/net/RVSURLSessionHooks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexaAllMethodsDlgt_urlSess.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"

namespace rvs {

namespace {

using TxPtr = std::shared_ptr<_priv_RVSHTTPTransaction>;

constexpr const char* kResume = "resume";
// The platform's session factory and the ten creation methods, in the order of copying.
constexpr const char* kFactory = "sessionWithConfiguration:delegate:delegateQueue:";
constexpr const char* kCreationMethods[] = {
    "dataTaskWithRequest:completionHandler:",       "downloadTaskWithRequest:completionHandler:",
    "downloadTaskWithResumeData:completionHandler:", "uploadTaskWithRequest:fromData:completionHandler:",
    "uploadTaskWithRequest:fromFile:completionHandler:", "downloadTaskWithRequest:",
    "uploadTaskWithRequest:fromFile:",              "uploadTaskWithRequest:fromData:",
};
constexpr const char* kStreamedUpload = "uploadTaskWithStreamedRequest:";
// An error body keeps at most maxOfErrorBody bytes of the reply, taken from its head
// after decoding; this many times that bound is read from a downloaded file for it.
constexpr int64_t kErrorBodyReadFactor = 4;

// What the installation changed, so that it can be exchanged again.
struct InstalledHooks {
    std::mutex mutex;  // guards the fields below; no message is sent under it
    struct Resume {
        Method method;
        IMP kept, wrapper;
    };
    std::vector<Resume> resumes;
    std::set<Class> wrappedClasses;
    RVSExchangedPairs pairs;
};
// Never destroyed: a task may resume on another thread while the process exits.
InstalledHooks& installed() {
    static auto* hooks = new InstalledHooks;
    return *hooks;
}

Class metaclassOf(Class cls) { return object_getClass(platform::rt::classAsObject(cls)); }

// The task that the resume wrapper of this thread is starting: the wrappers of the
// superclasses that the task's resume calls into then only pass the call on, so that one
// resume starts the transaction once.
thread_local const NSObject* tResumingTask = nullptr;

void markAsRecorded(const std::shared_ptr<NSURLRequest>& request) {
    // What the protocol's class message does, without the message.
    static const std::string key = kRVSAgentSetProperty;
    if (request) request->setPropertyForKey(platform::Value(std::string("1")), key);
}

void resumeWrapper(NSObject* task, SEL cmd, IMP kept) {
    if (tResumingTask == task || !_priv_RVSConfig::sharedConfig().sdk_enabled()) {
        callImp(kept, task, cmd);
        return;
    }
    struct Restore {
        const NSObject* previous = tResumingTask;
        ~Restore() { tResumingTask = previous; }
    } restore;
    tResumingTask = task;
    const double t = RVSSessionNowMs();
    // Wrapped only on classes of task chains: the receiver is a task.
    std::shared_ptr<NSURLRequest> current = task ? static_cast<NSURLSessionTask*>(task)->currentRequest() : nullptr;
    if (RVSDebugLogEnabled())
        RVSDebugLog(3, "NSURLSession:start:url:%s", current && current->URL() ? current->URL()->absoluteString() : "");
    // A record that has ended stays as it was handed over (its task resumed again inside
    // the app's handler or from another thread): the list may be storing it right now.
    if (TxPtr tx = RVSTaskTransaction(task)) {
        tx->startForResume(t, current, 1);
    } else {
        RVSDebugLog(3, "resume:缺失对象");
    }
    objc_setAssociatedObject(task, kRVSTraceNodeKey, platform::Value(RVSNextTraceSegmentId()),
                             OBJC_ASSOCIATION_RETAIN);
    if (NSThread::isMainThread()) {  // segments open only there: no name made for other threads
        if (auto segment = RVSOpenRootChildSegment("Network/NSURLSession#resume")) {
            segment->segment->setSegment_id(segment->rootId);
            RVSSetTaskSegment(task, segment);
        }
    }
    markAsRecorded(current);
    callImp(kept, task, cmd);
}

// Wraps resume on each class of cls's chain that declares it and is not wrapped yet.
void wrapResumeChain(Class cls) {
    static const SEL resume = sel_registerName(kResume);
    auto& hooks = installed();
    for (; cls && class_getInstanceMethod(cls, resume); cls = class_getSuperclass(cls)) {
        if (!RVSClassDeclaresMethod(cls, resume)) continue;
        std::lock_guard guard(hooks.mutex);
        if (!hooks.wrappedClasses.insert(cls).second) continue;
        Method method = class_getInstanceMethod(cls, resume);
        IMP kept = method_getImplementation(method);
        IMP wrapper = imp_implementationWithBlock(
            [kept](NSObject* task) { resumeWrapper(task, resume, kept); });
        method_setImplementation(method, wrapper);
        hooks.resumes.push_back({method, kept, wrapper});
    }
}

// --- creation -----------------------------------------------------------------------

struct CreationGate {
    bool testPrivate;
    bool testMarked;
};

bool tracked(const std::shared_ptr<NSURLRequest>& request, CreationGate gate) {
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled()) return false;
    if (gate.testPrivate && RVSIsPrivateRequest(request.get())) return false;
    if (gate.testMarked && !RVSIsUntrackedRequest(request)) return false;
    const auto ignore = RVSAgentState::ignoreBlock();
    return !(ignore && ignore(request));
}

// The request that goes on: the app's (now carrying the trace header when it is mutable)
// or a copy with the header in its place.
void putTraceHeader(std::shared_ptr<NSURLRequest>& request) {
    if (auto copy = RVSAddTraceHeader(request)) request = std::move(copy);
}

// The root segment's name of a creation: made once per creation method rather than once
// per request.
const std::string& creationSegmentName(const char* selector) {
    static const auto& names = *new std::vector<std::string>([] {
        std::vector<std::string> made;
        for (const char* name : kCreationMethods) made.push_back(std::string("Network/NSURLSession#") + name);
        return made;
    }());
    for (size_t i = 0; i < std::size(kCreationMethods); ++i) {
        if (kCreationMethods[i] == selector) return names[i];
    }
    thread_local std::string other;
    other = std::string("Network/NSURLSession#") + selector;
    return other;
}

// One creation with a completion handler, from the replacement to the wrapper's end.
struct CompletionContext {
    TxPtr tx = _priv_RVSHTTPTransaction::init();
    Class sessionClass = nullptr;  // its name is read only for an open trace item
    const char* selector = "";  // one of the static names above
    std::shared_ptr<NSURLRequest> request;  // none for the resume-data variant
    std::weak_ptr<NSURLSessionTask> task;   // set once the platform made it, for a session with a delegate
    bool sessionHasDelegate = false;        // a session's delegate is set once, at its making
    std::optional<RVSRootChildSegment> segment;  // opened at creation inside an interaction
};
// The context with the app's handler: the wrapper holds this one pointer, so each copy
// of it on its way to the task copies no handler.
template <class Handler>
struct HandlerContext : CompletionContext {
    Handler app;
};
template <class Handler>
using ContextPtr = std::shared_ptr<HandlerContext<Handler>>;

// The received body as the wrapper counts it: a data task's whole body (not copied), or
// the size of a downloaded file with only the head of it that an error body can keep.
struct ReceivedBody {
    std::string_view head;
    int64_t size = 0;
    std::string read;  // the head read from a downloaded file
};

void readDownloadHead(const std::shared_ptr<NSURL>& location, bool needBody, ReceivedBody& body) {
    if (!location || !location->isFileURL()) return;
    struct stat info {};
    if (::stat(location->path().c_str(), &info) == 0) body.size = info.st_size;
    if (!needBody || body.size == 0) return;
    const int64_t limit = kErrorBodyReadFactor * _priv_RVSConfig::sharedConfig().maxOfErrorBody();
    if (FILE* f = std::fopen(location->path().c_str(), "rb")) {
        body.read.resize(static_cast<size_t>(std::min(limit, body.size)));
        body.read.resize(std::fread(body.read.data(), 1, body.read.size(), f));
        std::fclose(f);
    }
    body.head = body.read;
}

bool isHTTPReply(const std::shared_ptr<NSURLResponse>& response) {
    return platform::rt::castObject<NSHTTPURLResponse>(response.get()) != nullptr;
}

// The reply's trace data answers the request's trace header: a request without one (the
// header switched off, or a request the app sent as it was) has none, whatever the reply
// carries, and its few fields are looked through before the reply's.
std::optional<std::string> replyTraceData(const std::shared_ptr<NSURLResponse>& response,
                                          const std::shared_ptr<NSURLRequest>& request) {
    if (!request || !request->headerFields().find(kRVSTraceRequestHeader)) return std::nullopt;
    return RVSReplyTraceData(response, request);
}

// The completion wrapper's recording; callApp runs the app's handler with its arguments.
// The record the task's end completes: a delegate that handled a 301 or 302 has listed the
// first one and attached the next.
TxPtr currentTransaction(const CompletionContext& ctx) {
    if (!ctx.sessionHasDelegate) return ctx.tx;
    const auto task = ctx.task.lock();
    TxPtr attached = task ? RVSTaskTransaction(task.get()) : nullptr;
    return attached ? attached : ctx.tx;
}

template <class CallApp>
void completeTask(const CompletionContext& ctx, const ReceivedBody& body, const std::shared_ptr<NSURLResponse>& response,
                  const std::optional<NSError>& error, CallApp&& callApp) {
    const TxPtr tx = currentTransaction(ctx);
    // A resume from here on (the app's handler, another thread) leaves it alone.
    const bool ends = tx->claimEnd();
    // The session tells a generated delegate of this task's end as well: the end is this
    // wrapper's alone.
    if (ctx.sessionHasDelegate) {
        if (auto task = ctx.task.lock()) RVSMarkRecordedByHandler(task.get());
    }
    if (!ends || !(tx->tm_pnt_send > 0)) {
        callApp();
        return;
    }
    const auto& request = ctx.request ? ctx.request : tx->request;
    RVSNetworkTraceScope trace(ctx.sessionClass ? class_getName(ctx.sessionClass) : "", ctx.selector,
                               static_cast<int64_t>(tx->tm_pnt_send));
    trace.setURLOf(request);
    if (!error && !isHTTPReply(response)) {
        callApp();
        return;
    }
    const int64_t bytesSent = ctx.request && ctx.request->HTTPBody() ? ctx.request->HTTPBody()->size() : 0;
    // Made for the record (no error) or for an open item only.
    auto txData = trace || !error ? replyTraceData(response, request) : std::nullopt;
    // The item's texts are made only when an item is open (in an interaction, on its screen).
    if (trace) {
        trace.set("bytesSent", bytesSent);
        if (txData) trace.set("txData", *txData);
    }
    const double now = RVSSessionNowMs();
    if (error) {
        if (trace) trace.set("errorCode", error->code());
        tx->updateWithError(*error);
        _priv_RVSErrorManager::sharedErrorManager().logErrorWithError(*error, request, tx->ip);
        RVSDebugLog(3, "NSURLSession:rvs_dataTaskWithURL:end:error=%s", error->localizedDescription());
    } else {
        tx->updateSendSize(RVSSaturatedSize(bytesSent));
        tx->updateWithResponse(response, now);
        if (txData) tx->setAppData(std::move(txData));  // a record is completed once: none is none already
        tx->updateWithReceivedBody(body.head);
        if (body.size != static_cast<int64_t>(body.head.size())) tx->updateWithTotalReceiveSize(RVSSaturatedSize(body.size));
        if (trace) {
            trace.set("httpStatus", std::static_pointer_cast<NSHTTPURLResponse>(response)->statusCode());
            trace.set("bytesReceived", body.size);
        }
        RVSDebugLog(3, "NSURLSession:rvs_dataTaskWithURL:end:sizeOfData=%d", RVSSaturatedSize(body.size));
    }
    tx->finishAt(now);
    if (ctx.segment) RVSCloseRootChildSegment(*ctx.segment, tx);
    _priv_RVSHTTPTransactionList::StoreLater storeAfterTheApp;
    RVSHandOverTransaction(tx);
    callApp();
}

NSURLSessionDataTaskCompletionHandler wrapDataHandler(ContextPtr<NSURLSessionDataTaskCompletionHandler> ctx) {
    return [ctx = std::move(ctx)](const std::string& data, const std::shared_ptr<NSURLResponse>& response,
                                  const std::optional<NSError>& error) {
        const ReceivedBody body{data, static_cast<int64_t>(data.size()), {}};
        completeTask(*ctx, body, response, error, [&] { ctx->app(data, response, error); });
    };
}

NSURLSessionDownloadTaskCompletionHandler wrapDownloadHandler(
    ContextPtr<NSURLSessionDownloadTaskCompletionHandler> ctx) {
    return [ctx = std::move(ctx)](const std::shared_ptr<NSURL>& location, const std::shared_ptr<NSURLResponse>& response,
                                  const std::optional<NSError>& error) {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        ReceivedBody body;
        readDownloadHead(location, http && http->statusCode() >= 400, body);
        completeTask(*ctx, body, response, error, [&] { ctx->app(location, response, error); });
    };
}

// Creation with a completion handler: Make(request, handler) calls the platform's body.
template <class Task, class Handler, class Wrap, class Make>
std::shared_ptr<Task> createWithHandler(NSURLSession* self, const char* selector, std::shared_ptr<NSURLRequest> request,
                                        bool hasRequest, CreationGate gate, Handler app, Wrap wrap, Make make) {
    if (hasRequest ? !tracked(request, gate) : !_priv_RVSConfig::sharedConfig().sdk_enabled())
        return make(request, std::move(app));
    if (hasRequest) putTraceHeader(request);
    if (!app) {
        auto task = make(request, Handler());
        RVSSetTaskTransaction(task.get(), _priv_RVSHTTPTransaction::init());
        return task;
    }
    auto ctx = std::make_shared<HandlerContext<Handler>>();
    ctx->app = std::move(app);
    ctx->sessionClass = self ? object_getClass(self) : nullptr;
    ctx->sessionHasDelegate = self && self->delegate();
    ctx->selector = selector;
    if (hasRequest) ctx->request = request;
    if (NSThread::isMainThread())  // segments open only there: no name made for other threads
        ctx->segment = RVSOpenRootChildSegment(creationSegmentName(selector));
    TxPtr tx = ctx->tx;
    // The context goes into the wrapper; it is kept here only where the task is read later.
    ContextPtr<Handler> kept = ctx->sessionHasDelegate ? ctx : nullptr;
    auto task = make(request, wrap(std::move(ctx)));
    if (kept) kept->task = task;
    RVSSetTaskTransaction(task.get(), std::move(tx));
    return task;
}

// Creation without a handler: the generated delegate records the task.
template <class Task, class Make>
std::shared_ptr<Task> createForDelegate(std::shared_ptr<NSURLRequest> request, CreationGate gate, Make make) {
    if (!tracked(request, gate)) return make(request);
    putTraceHeader(request);
    auto task = make(request);
    RVSSetTaskTransaction(task.get(), _priv_RVSHTTPTransaction::init());
    return task;
}

SEL rvsSel(const char* name) { return sel_registerName(RVSPrefixedName(name).c_str()); }

// A send of own to self (never nil here: a replacement's receiver) without the second lookup.
template <class R, class... A>
R sendOwn(NSObject* self, SEL own, A&&... args) {
    return callImp<R>(RVSOwnImp(self, own), self, own, std::forward<A>(args)...);
}
template <class R, class... A>
R sendOwn(Class self, SEL own, A&&... args) {
    return sendOwn<R>(platform::rt::classAsObject(self), own, std::forward<A>(args)...);
}

// The platform's data-task creation as its class registered it while the image loaded,
// before anything could exchange it.
const IMP kPlatformDataTaskImp = method_getImplementation(
    class_getInstanceMethod(NSURLSession::staticClass(), sel_registerName(kCreationMethods[0])));

}  // namespace

// The replacements; never instantiated.
class _priv_NSURLSession_RVS : public NSURLSession {
    QV_OBJECT(_priv_NSURLSession_RVS)
public:
    using Request = std::shared_ptr<NSURLRequest>;
    using DataHandler = NSURLSessionDataTaskCompletionHandler;
    using DownloadHandler = NSURLSessionDownloadTaskCompletionHandler;

    static std::shared_ptr<NSURLSession> rvsSession(Class self,
                                                    const std::shared_ptr<NSURLSessionConfiguration>& configuration,
                                                    const std::shared_ptr<NSObject>& delegate,
                                                    const std::shared_ptr<NSOperationQueue>& queue) {
        static const SEL own = rvsSel(kFactory);
        if (_priv_RVSConfig::sharedConfig().sdk_enabled() && delegate) {
            if (Class cls = RVSSessionDelegateClass(delegate)) {
                if (auto proxy = class_createInstance(cls, 0)) {
                    objc_setAssociatedObject(proxy.get(), kRVSSessionDelegateKey, platform::Value(delegate),
                                             OBJC_ASSOCIATION_RETAIN);
                    return sendOwn<std::shared_ptr<NSURLSession>>(self, own, configuration, proxy, queue);
                }
            }
        }
        return sendOwn<std::shared_ptr<NSURLSession>>(self, own, configuration, delegate, queue);
    }

    static std::shared_ptr<NSURLSessionDataTask> rvsData(NSURLSession* self, const Request& request,
                                                         DataHandler handler) {
        static const char* name = kCreationMethods[0];
        static const SEL own = rvsSel(name);
        return createWithHandler<NSURLSessionDataTask>(
            self, name, request, true, {true, true}, std::move(handler), wrapDataHandler,
            [self](const Request& r, DataHandler h) {
                // Where the send would reach the platform's own body, the body is called as
                // that implementation calls it, without boxing the arguments for the message.
                const IMP imp = RVSOwnImp(self, own);
                if (imp == kPlatformDataTaskImp) return (self->*&_priv_NSURLSession_RVS::dataTaskCompletionImpl)(r, h);
                return callImp<std::shared_ptr<NSURLSessionDataTask>>(imp, self, own, r, std::move(h));
            });
    }
    static std::shared_ptr<NSURLSessionDownloadTask> rvsDownload(NSURLSession* self, const Request& request,
                                                                 DownloadHandler handler) {
        static const char* name = kCreationMethods[1];
        static const SEL own = rvsSel(name);
        return createWithHandler<NSURLSessionDownloadTask>(
            self, name, request, true, {false, true}, std::move(handler), wrapDownloadHandler,
            [self](const Request& r, DownloadHandler h) {
                return sendOwn<std::shared_ptr<NSURLSessionDownloadTask>>(self, own, r, std::move(h));
            });
    }
    static std::shared_ptr<NSURLSessionDownloadTask> rvsDownloadResume(NSURLSession* self, const std::string& data,
                                                                       DownloadHandler handler) {
        static const char* name = kCreationMethods[2];
        static const SEL own = rvsSel(name);
        return createWithHandler<NSURLSessionDownloadTask>(
            self, name, nullptr, false, {false, false}, std::move(handler), wrapDownloadHandler,
            [self, &data](const Request&, DownloadHandler h) {
                return sendOwn<std::shared_ptr<NSURLSessionDownloadTask>>(self, own, data, std::move(h));
            });
    }
    static std::shared_ptr<NSURLSessionUploadTask> rvsUploadData(NSURLSession* self, const Request& request,
                                                                 const std::string& data, DataHandler handler) {
        static const SEL own = rvsSel(kCreationMethods[3]);
        return uploadWithHandler(self, kCreationMethods[3], own, request, data, std::move(handler));
    }
    static std::shared_ptr<NSURLSessionUploadTask> rvsUploadFile(NSURLSession* self, const Request& request,
                                                                 const std::shared_ptr<NSURL>& file,
                                                                 DataHandler handler) {
        static const SEL own = rvsSel(kCreationMethods[4]);
        return uploadWithHandler(self, kCreationMethods[4], own, request, file, std::move(handler));
    }
    static std::shared_ptr<NSURLSessionDownloadTask> rvsDownloadPlain(NSURLSession* self, const Request& request) {
        static const SEL own = rvsSel(kCreationMethods[5]);
        return createForDelegate<NSURLSessionDownloadTask>(request, {true, true}, [self](const Request& r) {
            return sendOwn<std::shared_ptr<NSURLSessionDownloadTask>>(self, own, r);
        });
    }
    static std::shared_ptr<NSURLSessionUploadTask> rvsUploadFilePlain(NSURLSession* self, const Request& request,
                                                                      const std::shared_ptr<NSURL>& file) {
        static const SEL own = rvsSel(kCreationMethods[6]);
        return createForDelegate<NSURLSessionUploadTask>(request, {true, true}, [self, &file](const Request& r) {
            return sendOwn<std::shared_ptr<NSURLSessionUploadTask>>(self, own, r, file);
        });
    }
    static std::shared_ptr<NSURLSessionUploadTask> rvsUploadDataPlain(NSURLSession* self, const Request& request,
                                                                      const std::string& data) {
        static const SEL own = rvsSel(kCreationMethods[7]);
        return createForDelegate<NSURLSessionUploadTask>(request, {true, false}, [self, &data](const Request& r) {
            return sendOwn<std::shared_ptr<NSURLSessionUploadTask>>(self, own, r, data);
        });
    }
    static std::shared_ptr<NSURLSessionUploadTask> rvsUploadStream(NSURLSession* self, const Request& request) {
        static const SEL own = rvsSel(kStreamedUpload);
        return createForDelegate<NSURLSessionUploadTask>(request, {true, false}, [self](const Request& r) {
            return sendOwn<std::shared_ptr<NSURLSessionUploadTask>>(self, own, r);
        });
    }

private:
    // The two uploads with a handler: the body (data or file) goes on unchanged.
    template <class Body>
    static std::shared_ptr<NSURLSessionUploadTask> uploadWithHandler(NSURLSession* self, const char* name, SEL own,
                                                                     const Request& request, const Body& body,
                                                                     DataHandler handler) {
        return createWithHandler<NSURLSessionUploadTask>(
            self, name, request, true, {true, false}, std::move(handler), wrapDataHandler,
            [self, own, &body](const Request& r, DataHandler h) {
                return sendOwn<std::shared_ptr<NSURLSessionUploadTask>>(self, own, r, body, std::move(h));
            });
    }
};

void RVSInstallTaskResumeHook() {
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    // The platform makes a task for no URL; each kind has a concrete class of its own.
    std::vector<std::shared_ptr<NSURLSessionTask>> probes = {
        session->dataTaskWithURL(nullptr),
        session->uploadTaskWithRequestFromData(nullptr, std::string()),
        session->downloadTaskWithRequest(nullptr),
    };
    for (const auto& probe : probes) {
        if (probe) wrapResumeChain(object_getClass(probe.get()));
    }
    for (const auto& probe : probes) {
        if (probe) probe->cancel();
    }
    session->finishTasksAndInvalidate();
}

void RVSInstallURLSessionHooks() {
    RVSInstallTaskResumeHook();
    Class source = _priv_NSURLSession_RVS::staticClass();
    Class target = NSURLSession::staticClass();
    struct Step {
        Class from, to;
        const char* name;
    };
    std::vector<Step> steps;
    for (const char* name : kCreationMethods) steps.push_back({source, target, name});
    steps.push_back({metaclassOf(source), metaclassOf(target), kFactory});
    steps.push_back({source, target, kStreamedUpload});
    for (const Step& step : steps) {
        if (!RVSAddMethodIfAbsent(step.from, step.to, RVSPrefixedName(step.name))) return;
    }
    auto& hooks = installed();
    for (const Step& step : steps) hooks.pairs.swizzle(step.to, sel_registerName(step.name), rvsSel(step.name));
}

Class RVSSessionDelegateClass(const std::shared_ptr<NSObject>& delegate) {
    if (!delegate) return nullptr;
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const char* protocol : {"NSURLSessionDelegate", "NSURLSessionTaskDelegate", "NSURLSessionDataDelegate",
                                 "NSURLSessionDownloadDelegate"}) {
        const auto listed = RVSProtocolMethodNames(objc_getProtocol(protocol));
        if (!listed) continue;
        for (const std::string& name : *listed) {
            if (delegate->respondsToSelector(sel_registerName(name.c_str()))) add(name);
        }
    }
    for (const char* name : kRVSSessionAlwaysWrapped) add(name);
    if (std::strtod(_priv_RVSDevice::systemVersion().c_str(), nullptr) >= kRVSSessionMetricsSystemVersion)
        add(kRVSSessionMetricsSelector);
    const char* className = object_getClassName(delegate.get());
    if (!className || !*className) return nullptr;
    const std::string generated = std::string("RVSSessionDelegate_") + className;
    return RVSMakeDelegateProxyClass(RVSSessionDelegateHolderClass(), names, {}, generated.c_str());
}

void RVSExchangeURLSessionHooks() {
    auto& hooks = installed();
    std::lock_guard guard(hooks.mutex);
    for (const auto& r : hooks.resumes) {
        method_setImplementation(r.method, method_getImplementation(r.method) == r.wrapper ? r.kept : r.wrapper);
    }
    hooks.pairs.exchangeAll();
}

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::_priv_NSURLSession_RVS, "_priv_NSURLSession_RVS", NSURLSession,
                     QV_CLASS_METHOD("rvs_sessionWithConfiguration:delegate:delegateQueue:", rvsSession),
                     QV_RECEIVER_METHOD("rvs_dataTaskWithRequest:completionHandler:", rvsData),
                     QV_RECEIVER_METHOD("rvs_downloadTaskWithRequest:completionHandler:", rvsDownload),
                     QV_RECEIVER_METHOD("rvs_downloadTaskWithResumeData:completionHandler:", rvsDownloadResume),
                     QV_RECEIVER_METHOD("rvs_uploadTaskWithRequest:fromData:completionHandler:", rvsUploadData),
                     QV_RECEIVER_METHOD("rvs_uploadTaskWithRequest:fromFile:completionHandler:", rvsUploadFile),
                     QV_RECEIVER_METHOD("rvs_downloadTaskWithRequest:", rvsDownloadPlain),
                     QV_RECEIVER_METHOD("rvs_uploadTaskWithRequest:fromFile:", rvsUploadFilePlain),
                     QV_RECEIVER_METHOD("rvs_uploadTaskWithRequest:fromData:", rvsUploadDataPlain),
                     QV_RECEIVER_METHOD("rvs_uploadTaskWithStreamedRequest:", rvsUploadStream))
