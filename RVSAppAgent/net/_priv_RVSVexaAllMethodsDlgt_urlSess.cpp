// The session delegate wrappers. Each takes the message's arguments as the session boxed
// them, records what matters for timing, sizes and outcome into the task's transaction,
// and sends the same arguments on to the app's delegate (attached to the generated
// object under kRVSSessionDelegateKey). The callbacks in which the app handles the reply
// run inside a category-6 trace item. They run on the session's delegate queue.
#include "RVSAppAgent/net/_priv_RVSVexaAllMethodsDlgt_urlSess.h"

#include <sys/stat.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/net/NSURLSession.h"

namespace rvs {

namespace {

using platform::Args;
using platform::Value;
using TxPtr = std::shared_ptr<_priv_RVSHTTPTransaction>;

// The outside HTTP client's session manager is sent the reply callback even when it
// says it does not answer it. Our kit makes sessions without a delegate, so in practice
// the rule never applies.
constexpr const char* kOutsideClientSessionManager = "QVHTTPSessionManager";

// --- the boxed arguments -------------------------------------------------------------

template <class T>
std::shared_ptr<T> objectArg(const Args& args, size_t i) {
    return i < args.size() ? std::dynamic_pointer_cast<T>(args[i].object()) : nullptr;
}
const NSError* errorArg(const Args& args, size_t i) {
    if (i >= args.size()) return nullptr;
    const platform::RawPointer* p = args[i].pointerValue();
    return p && p->type && *p->type == typeid(NSError*) ? static_cast<const NSError*>(p->ptr) : nullptr;
}
int64_t integerArg(const Args& args, size_t i) {
    const int64_t* n = i < args.size() ? args[i].integerValue() : nullptr;
    return n ? *n : 0;
}

std::shared_ptr<NSObject> appDelegateOf(NSObject* self) {
    return objc_getAssociatedObject(self, kRVSSessionDelegateKey).object();
}

void forward(NSObject* self, SEL cmd, Args& args) {
    auto delegate = appDelegateOf(self);
    if (delegate && delegate->respondsToSelector(cmd)) objc_msgSendv(delegate.get(), cmd, args);
}

std::string urlText(const std::shared_ptr<NSURLRequest>& request) {
    return request && request->URL() ? request->URL()->absoluteString() : std::string();
}

// The wrappers' view of one call: the task of argument 1 and what hangs on it.
struct TaskCall {
    std::shared_ptr<NSURLSessionTask> task;
    TxPtr tx;

    explicit TaskCall(const Args& args)
        : task(objectArg<NSURLSessionTask>(args, 1)), tx(RVSTaskTransaction(task.get())) {}
    std::shared_ptr<NSURLRequest> current() const { return task ? task->currentRequest() : nullptr; }
    std::shared_ptr<NSURLRequest> original() const { return task ? task->originalRequest() : nullptr; }
    std::shared_ptr<NSURLResponse> response() const { return task ? task->response() : nullptr; }
    std::optional<std::string> replyTraceData(const std::shared_ptr<NSObject>& reply) const {
        return RVSReplyTraceData(reply, current());
    }
    void takeLibraryId() const {
        if (auto id = RVSTaskLibClassId(task.get())) tx->libClassId = *id;
    }
    bool privateRequest() const { return RVSIsPrivateRequest(current()); }
    void detach() const { RVSSetTaskTransaction(task.get(), nullptr); }
};

bool enabled() { return _priv_RVSConfig::sharedConfig().sdk_enabled(); }

// The trace item around the app's callback: only when an app delegate is attached.
class DelegateTrace {
public:
    DelegateTrace(NSObject* self, SEL cmd, const TaskCall& call, int64_t startMs) {
        auto delegate = appDelegateOf(self);
        if (!delegate) return;
        scope_.emplace(object_getClassName(delegate.get()), sel_getName(cmd), startMs);
        scope_->setURLOf(call.original());
        if (auto node = RVSTaskTraceNode(call.task.get())) scope_->set("nid", *node);
    }
    void set(const std::string& key, platform::PlistValue value) {
        if (scope_) scope_->set(key, std::move(value));
    }

private:
    std::optional<RVSNetworkTraceScope> scope_;
};

int64_t nowForTrace(double nowMs) { return static_cast<int64_t>(nowMs); }

// --- the recording wrappers ----------------------------------------------------------

// Ends the task's record with the 301 or 302 that moves it; false when another end came first.
bool endWithRedirect(const TaskCall& call, const std::shared_ptr<NSHTTPURLResponse>& reply) {
    return RVSEndTransaction(call.tx, [&] {
        const auto txData = call.replyTraceData(reply);
        call.takeLibraryId();
        call.tx->updateWithResponse(reply, RVSSessionNowMs());
        call.tx->setAppData(txData);
        call.tx->finishAt(RVSSessionNowMs());
    });
}

Value redirect(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    auto reply = objectArg<NSHTTPURLResponse>(args, 2);
    auto next = objectArg<NSURLRequest>(args, 3);
    if (!call.tx) {
        RVSDebugLog(3, "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler: 对象缺失");
    } else if (reply && (reply->statusCode() == 301 || reply->statusCode() == 302) && endWithRedirect(call, reply)) {
        RVSDebugLog(3, "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:发生跳转，跳转后的url为：%s",
                    urlText(next));
        auto fresh = _priv_RVSHTTPTransaction::init();
        fresh->startWithIP(std::nullopt, -1, RVSSessionNowMs(), next);
        fresh->libClassId = 1;
        RVSSetTaskTransaction(call.task.get(), fresh);
    }
    forward(self, cmd, args);
    return {};
}

// The size a progress callback reports (its counts: this step, so far, expected), logged
// with the callback's debug line. A streamed body or a reply without Content-Length has
// no expected total (-1): what went so far is the size then.
int32_t progressSize(const Args& args, const char* debugFormat) {
    const int64_t step = integerArg(args, 2), total = integerArg(args, 3), expected = integerArg(args, 4);
    RVSDebugLog(3, debugFormat, static_cast<long long>(step), static_cast<long long>(total),
                static_cast<long long>(expected));
    return RVSSaturatedSize(expected >= 0 ? expected : total);
}

Value sentBodyData(NSObject* self, SEL cmd, Args& args) {
    if (enabled()) {
        TaskCall call(args);
        const int32_t size = progressSize(
            args, "rvs_URLSession:task:didSendBodyData:%lld totalBytesSent:%lld totalBytesExpectedToSend:%lld ");
        if (call.tx) call.tx->updateSendSize(size);
        else RVSDebugLog(3, "rvs_URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend: 缺失对象");
    }
    forward(self, cmd, args);
    return {};
}

Value completed(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    if (!enabled() || call.privateRequest() || RVSRecordedByHandler(call.task.get())) {
        forward(self, cmd, args);
        return {};
    }
    // Another end (the URL protocol's answer from its cache) has reported the task.
    if (call.tx && !call.tx->claimEnd()) {
        forward(self, cmd, args);
        return {};
    }
    const NSError* error = errorArg(args, 2);
    const double now = RVSSessionNowMs();
    const auto txData = call.replyTraceData(call.response());
    if (error) {
        RVSDebugLog(3, "rvs_URLSession:task:didCompleteWithError: %s===url:%s", error->localizedDescription(),
                    urlText(call.original()));
    }
    // A task that never resumed has nothing to report.
    const bool started = call.tx && call.tx->tm_pnt_send > 0;
    // Closed once the transaction is finished, so that the segment's map has its outcome,
    // and before it is handed over, when the list may be storing it on another thread.
    auto closeSegment = [&] {
        if (auto segment = RVSTaskSegment(call.task.get())) {
            RVSCloseRootChildSegment(*segment, started ? call.tx : nullptr);
            RVSSetTaskSegment(call.task.get(), std::nullopt);
        }
    };
    if (call.tx && !started) {
        call.detach();
    } else if (call.tx) {
        call.takeLibraryId();
        if (error) {
            call.tx->updateWithError(*error);
        } else {
            call.tx->updateWithResponse(call.response(), now);
            call.tx->setAppData(txData);
        }
        call.tx->finishAt(now);
        closeSegment();
        RVSHandOverTransaction(call.tx);
        if (error) call.detach();
    } else if (error) {
        RVSDebugLog(3, "rvs_URLSession:task:didCompleteWithError: 对象缺失");
    }
    closeSegment();
    if (error && (!call.tx || started)) {
        _priv_RVSErrorManager::sharedErrorManager().logErrorWithError(*error, call.current(),
                                                                      call.tx ? call.tx->ip : std::nullopt);
    }
    DelegateTrace trace(self, cmd, call, nowForTrace(RVSSessionNowMs()));
    trace.set("errorCode", error ? error->code() : 0);
    if (txData) trace.set("txData", *txData);
    forward(self, cmd, args);
    return {};
}

Value receivedResponse(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    auto reply = objectArg<NSURLResponse>(args, 2);
    const double now = RVSSessionNowMs();
    const auto txData = call.replyTraceData(reply);
    if (call.tx) {
        call.tx->updateWithResponse(reply, now);
        call.tx->setAppData(txData);
    } else {
        RVSDebugLog(3, "URLSessiondataTask:didReceiveResponse:对象缺失！");
    }
    RVSDebugLog(3, "URLSessiondataTask:didReceiveResponse:url:%s", urlText(call.original()));
    DelegateTrace trace(self, cmd, call, nowForTrace(now));
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(reply)) trace.set("httpStatus", http->statusCode());
    if (txData) trace.set("txData", *txData);
    auto delegate = appDelegateOf(self);
    if (delegate && (object_getClassName(delegate.get()) == std::string(kOutsideClientSessionManager) ||
                     delegate->respondsToSelector(cmd))) {
        objc_msgSendv(delegate.get(), cmd, args);
    } else if (const platform::BlockValue* block = args.size() > 3 ? args[3].blockValue() : nullptr) {
        // Without the app's answer the task would wait for ever: the reply is allowed.
        if (auto* decide = block->get<void(NSURLSessionResponseDisposition)>(); decide && *decide)
            (*decide)(NSURLSessionResponseAllow);
    }
    return {};
}

Value receivedData(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    const std::string* data = args.size() > 2 ? args[2].stringValue() : nullptr;
    const int64_t length = data ? static_cast<int64_t>(data->size()) : 0;
    if (call.tx) call.tx->updateWithReceiveData(data ? std::optional<std::string>(*data) : std::nullopt);
    else RVSDebugLog(3, "rvs_URLSession:dataTask:didReceiveData: 对象缺失");
    RVSDebugLog(3, "rvs_URLSession:dataTask:didReceiveData: url=%s  sizeOfData=%d", urlText(call.original()),
                RVSSaturatedSize(length));
    DelegateTrace trace(self, cmd, call, nowForTrace(RVSSessionNowMs()));
    trace.set("bytesReceived", length);
    forward(self, cmd, args);
    return {};
}

Value wroteData(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    const int32_t size = progressSize(
        args, "rvs_URLSession:downloadTask:didWriteData:%lld totalBytesWritten:%lld totalBytesExpectedToWrite:%lld ");
    if (call.tx) call.tx->updateWithTotalReceiveSize(size);
    else RVSDebugLog(3, "rvs_URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite: 对象缺失");
    forward(self, cmd, args);
    return {};
}

int64_t fileSize(const std::shared_ptr<NSURL>& location) {
    struct stat info {};
    if (!location || !location->isFileURL() || ::stat(location->path().c_str(), &info) != 0) return -1;
    return info.st_size;
}

Value finishedDownload(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    if (!enabled() || call.privateRequest()) {
        forward(self, cmd, args);
        return {};
    }
    const auto txData = call.replyTraceData(call.response());
    if (call.tx) {
        const bool ended = RVSEndTransaction(call.tx, [&] {
            // The file holds what arrived, announced or not.
            if (const int64_t size = fileSize(objectArg<NSURL>(args, 2)); size >= 0)
                call.tx->updateWithTotalReceiveSize(RVSSaturatedSize(size));
            call.tx->finishAt(RVSSessionNowMs());
            call.tx->updateWithResponse(call.response(), RVSSessionNowMs());
            call.tx->setAppData(txData);
        });
        if (ended) call.detach();
    } else {
        RVSDebugLog(3, "rvs_URLSession:downloadTask:didFinishDownloadingToURL:缺失对象");
    }
    RVSDebugLog(3, "rvs_URLSession:downloadTask:didFinishDownloadingToURL:,url=%s,---finished!.", urlText(call.current()));
    DelegateTrace trace(self, cmd, call, nowForTrace(RVSSessionNowMs()));
    if (txData) trace.set("txData", *txData);
    forward(self, cmd, args);
    return {};
}

// Milliseconds between two dates when both exist; a negative span counts as 0.
std::optional<double> spanMs(const std::optional<platform::Date>& start, const std::optional<platform::Date>& end) {
    if (!start || !end) return std::nullopt;
    return static_cast<double>(std::max<int64_t>(0, end->ms - start->ms));
}

Value collectedMetrics(NSObject* self, SEL cmd, Args& args) {
    TaskCall call(args);
    auto metrics = objectArg<NSURLSessionTaskMetrics>(args, 2);
    if (RVSAgentState::hasFeature(RVSOption_Socket) && call.tx && metrics) {
        const std::string url = urlText(call.current());
        for (const auto& m : metrics->transactionMetrics) {
            if (!m || urlText(m->request) != url || url.empty()) continue;
            call.tx->takeMeasuredTimes({spanMs(m->domainLookupStartDate, m->domainLookupEndDate),
                                        spanMs(m->connectStartDate, m->connectEndDate),
                                        spanMs(m->secureConnectionStartDate, m->secureConnectionEndDate),
                                        std::nullopt});
            RVSDebugLog(3, "URLSession:task:didFinishCollectingMetrics: URL为：%s", url);
        }
    }
    forward(self, cmd, args);
    return {};
}

const std::map<std::string, RVSWrapperBody>& recordingWrappers() {
    static const std::map<std::string, RVSWrapperBody> wrappers = {
        {"URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:", redirect},
        {"URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:", sentBodyData},
        {"URLSession:task:didCompleteWithError:", completed},
        {"URLSession:dataTask:didReceiveResponse:completionHandler:", receivedResponse},
        {"URLSession:dataTask:didReceiveData:", receivedData},
        {"URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:", wroteData},
        {"URLSession:downloadTask:didFinishDownloadingToURL:", finishedDownload},
        {"URLSession:task:didFinishCollectingMetrics:", collectedMetrics},
    };
    return wrappers;
}

}  // namespace

Class RVSSessionDelegateHolderClass() {
    // Every other method of the protocols is passed on as it came.
    static const Class holder = RVSMakeWrapperHolderClass(
        "_priv_RVSVexaAllMethodsDlgt_urlSess",
        {"NSURLSessionDelegate", "NSURLSessionTaskDelegate", "NSURLSessionDataDelegate", "NSURLSessionDownloadDelegate"},
        recordingWrappers(), kRVSSessionDelegateKey);
    return holder;
}

}  // namespace rvs
