// The connection delegate wrappers. Each takes the message's arguments as the connection
// boxed them (argument 0 is the connection), records into the transaction that start
// attached to the connection, and sends the same arguments on to the app's delegate
// (attached to the generated object under kRVSConnectionDelegateKey), inside a
// category-6 trace item unless that delegate is a URL protocol (the inner connection of
// the older URL protocol is recorded but not traced). They run where the connection
// delivers its callbacks: its run loop and modes, or its delegate queue.
#include "RVSAppAgent/net/_priv_RVSVexaAllMethodsDlgt_urlCon.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/net/RVSPrivateRequest.h"
#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/runtime/NSException.h"

namespace rvs {

namespace urlconn_delegates {

using platform::Args;
using platform::Value;
using TxPtr = std::shared_ptr<_priv_RVSHTTPTransaction>;
using Request = std::shared_ptr<NSURLRequest>;

constexpr const char* kConnectionProtocols[] = {"NSURLConnectionDelegate", "NSURLConnectionDataDelegate",
                                                "NSURLConnectionDownloadDelegate"};

template <class T>
std::shared_ptr<T> argObject(const Args& args, size_t i) {
    return i < args.size() ? std::dynamic_pointer_cast<T>(args[i].object()) : nullptr;
}
const NSError* argError(const Args& args, size_t i) {
    if (i >= args.size()) return nullptr;
    const platform::RawPointer* p = args[i].pointerValue();
    return p && p->type && *p->type == typeid(NSError*) ? static_cast<const NSError*>(p->ptr) : nullptr;
}
int64_t argInteger(const Args& args, size_t i) {
    const int64_t* n = i < args.size() ? args[i].integerValue() : nullptr;
    return n ? *n : 0;
}

std::shared_ptr<NSObject> appDelegateOf(NSObject* self) {
    return objc_getAssociatedObject(self, kRVSConnectionDelegateKey).object();
}

std::string urlText(const Request& request) {
    return request && request->URL() ? request->URL()->absoluteString() : std::string();
}

// The wrappers' view of one call: the connection of argument 0 and what hangs on it.
struct ConnectionCall {
    std::shared_ptr<NSURLConnection> connection;
    TxPtr tx;
    std::shared_ptr<NSObject> delegate;

    ConnectionCall(NSObject* self, const Args& args)
        : connection(argObject<NSURLConnection>(args, 0)),
          tx(RVSAttachedTransaction(connection.get(), kRVSConnectionTransactionKey)),
          delegate(appDelegateOf(self)) {}
    Request current() const { return connection ? connection->currentRequest() : nullptr; }
    Request original() const { return connection ? connection->originalRequest() : nullptr; }
    // The recording gate: a connection whose request is the agent's own is not recorded.
    bool records(const Request& concerned) const { return connection && !RVSIsPrivateRequest(concerned.get()); }
    // The trace gate: an app delegate that is not a URL protocol.
    bool traces() const { return delegate && !delegate->isKindOfClass(NSURLProtocol::staticClass()); }
    void detach() const { RVSAttachTransaction(connection.get(), kRVSConnectionTransactionKey, nullptr); }
    std::optional<int32_t> libraryId() const {
        return RVSAttachedLibClassId(connection.get(), kRVSConnectionLibClassKey);
    }
    // Only where an app delegate answers: the result is its, or nothing.
    Value callApp(SEL cmd, Args& args) const {
        if (delegate && delegate->respondsToSelector(cmd)) return objc_msgSendv(delegate.get(), cmd, args);
        return {};
    }
    bool appAnswers(SEL cmd) const { return delegate && delegate->respondsToSelector(cmd); }
};

// The trace item around the app's callback, with the keys every traced callback writes.
class CallbackTrace {
public:
    CallbackTrace(const ConnectionCall& call, SEL cmd) {
        if (!call.traces()) return;
        scope_.emplace(object_getClassName(call.delegate.get()), sel_getName(cmd),
                       static_cast<int64_t>(RVSSessionNowMs()));
        if (!*scope_) return;
        scope_->setURLOf(call.original());
        if (auto node = RVSAttachedTraceNode(call.connection.get())) scope_->set("nid", *node);
    }
    void set(const std::string& key, platform::PlistValue value) {
        if (scope_) scope_->set(key, std::move(value));
    }

private:
    std::optional<RVSNetworkTraceScope> scope_;
};

void closeSegment(const ConnectionCall& call) {
    if (auto segment = RVSAttachedSegment(call.connection.get())) RVSCloseRootChildSegment(*segment, call.tx);
    RVSAttachSegment(call.connection.get(), std::nullopt);
}

// The end of the connection's record by a finish or failure callback: a cancel on another
// thread may have ended it first, and then the callback neither writes nor lists it again,
// nor reads it for the segment. Without a record the segment closes without figures.
template <class Outcome>
bool endConnectionRecord(const ConnectionCall& call, Outcome&& outcome) {
    if (!call.tx) {
        closeSegment(call);
        return false;
    }
    const bool ended = RVSEndTransaction(call.tx, [&] {
        closeSegment(call);
        outcome();
    });
    if (ended) call.detach();
    return ended;
}

// --- the recording wrappers ----------------------------------------------------------

Value willSendRequest(NSObject* self, SEL cmd, Args& args) {
    ConnectionCall call(self, args);
    auto request = argObject<NSURLRequest>(args, 1);
    auto redirect = argObject<NSURLResponse>(args, 2);
    auto txData = RVSResponseTraceData(redirect, request ? std::optional(request->headerFields().dictionary())
                                                         : std::nullopt);
    if (call.records(request)) {
        RVSDebugLog(3, "RVSURLConnectionProtocol:willSendRequest,url=%s", urlText(request));
        const double t = RVSSessionNowMs();
        if (call.tx) {
            if (auto id = call.libraryId()) call.tx->libClassId = *id;
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(redirect);
            if (http && (http->statusCode() == 302 || http->statusCode() == 301)) {
                const bool ended = RVSEndTransaction(call.tx, [&] {
                    const double t2 = RVSSessionNowMs();
                    call.tx->updateWithResponse(http, t2);
                    call.tx->setAppData(txData);
                    call.tx->finishAt(t2);
                });
                RVSDebugLog(3, "RVSURLConnectionProtocol:willSendRequest:发生跳转 跳转后的url为:%s", urlText(request));
                // A cancel that ended the record meanwhile ended the connection's recording.
                call.tx = ended ? _priv_RVSHTTPTransaction::init() : nullptr;
                if (call.tx) {
                    call.tx->libClassId = call.libraryId().value_or(0);
                    RVSAttachTransaction(call.connection.get(), kRVSConnectionTransactionKey, call.tx);
                }
            }
            if (call.tx) call.tx->startWithIP(std::nullopt, -1, t, request);
        } else {
            RVSDebugLog(3, "RVSURLConnectionProtocol:willSendRequest:缺失对象");
        }
    }
    if (call.traces()) RVSAttachTraceNode(call.connection.get(), RVSNextTraceSegmentId());
    CallbackTrace trace(call, cmd);
    trace.set("bytesSent", request && request->HTTPBody() ? static_cast<int64_t>(request->HTTPBody()->size()) : 0);
    if (txData) trace.set("txData", *txData);
    if (call.appAnswers(cmd)) return call.callApp(cmd, args);
    return Value(std::static_pointer_cast<NSObject>(request));
}

Value didReceiveResponse(NSObject* self, SEL cmd, Args& args) {
    ConnectionCall call(self, args);
    auto response = argObject<NSURLResponse>(args, 1);
    const Request current = call.current();
    const auto txData = RVSReplyTraceData(response, current);
    if (call.records(current)) {
        if (call.tx) {
            call.tx->updateWithResponse(response, RVSSessionNowMs());
            call.tx->setAppData(txData);
        } else {
            RVSDebugLog(3, "RVSURLConnectionProtocol:didReceiveResponse:缺失对象");
        }
        RVSDebugLog(3, "RVSURLConnectionProtocol:didReceiveResponse,url=%s", urlText(current));
    }
    CallbackTrace trace(call, cmd);
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response))
        trace.set("httpStatus", static_cast<int64_t>(http->statusCode()));
    if (txData) trace.set("txData", *txData);
    return call.callApp(cmd, args);
}

Value didSendBodyData(NSObject* self, SEL cmd, Args& args) {
    ConnectionCall call(self, args);
    const Request current = call.current();
    if (call.records(current)) {
        const int64_t written = argInteger(args, 2), expected = argInteger(args, 3);
        RVSDebugLog(3, "RVSURLConnectionProtocol:didSendBodyData,url=%s,%d of %d already been sent.", urlText(current),
                    RVSSaturatedSize(written), RVSSaturatedSize(expected));
        if (call.tx) call.tx->updateSendSize(RVSSaturatedSize(written));
        else RVSDebugLog(3, "RVSURLConnectionProtocol:didSendBodyData:缺失对象");
    }
    return call.callApp(cmd, args);
}

Value didReceiveData(NSObject* self, SEL cmd, Args& args) {
    ConnectionCall call(self, args);
    const Request current = call.current();
    const std::string* data = args.size() > 1 ? args[1].stringValue() : nullptr;
    const int64_t length = data ? static_cast<int64_t>(data->size()) : 0;
    if (call.records(current)) {
        if (call.tx) call.tx->updateWithReceiveData(data ? std::optional<std::string>(*data) : std::nullopt);
        else RVSDebugLog(3, "RVSURLConnectionProtocol:didReceiveData:缺失对象");
        RVSDebugLog(3, "RVSURLConnectionProtocol:didReceiveData,url=%s,sizeOfData=%d", urlText(current),
                    RVSSaturatedSize(length));
    }
    CallbackTrace trace(call, cmd);
    trace.set("bytesReceived", length);
    // An exception of the app's here would end the load half-way: it is dropped.
    try {
        call.callApp(cmd, args);
    } catch (const NSException& e) {
        RVSDebugLog(3, "RVSURLConnectionProtocol:didReceiveData:exception:%s", e.reason());
    }
    return {};
}

Value didFinishLoading(NSObject* self, SEL cmd, Args& args) {
    ConnectionCall call(self, args);
    const Request current = call.current();
    RVSRemoveRecordedMark(current);
    if (call.records(current)) {
        if (!call.tx) RVSDebugLog(3, "RVSURLConnectionProtocol:connectionDidFinishLoading:缺失对象");
        endConnectionRecord(call, [&] { call.tx->finishAt(RVSSessionNowMs()); });
        RVSDebugLog(3, "RVSURLConnectionProtocol:connectionDidFinishLoading,url=%s,---finished!.", urlText(current));
    }
    CallbackTrace trace(call, cmd);
    return call.callApp(cmd, args);
}

Value didFail(NSObject* self, SEL cmd, Args& args) {
    ConnectionCall call(self, args);
    const Request current = call.current();
    const NSError* error = argError(args, 1);
    RVSRemoveRecordedMark(current);
    const double t = RVSSessionNowMs();
    if (call.records(current)) {
        if (!call.tx) RVSDebugLog(3, "RVSURLConnectionProtocol:didFailWithError:缺失对象");
        // A cancel that ended the record first has reported the connection's end.
        bool reported = false;
        if (call.tx && error) {
            reported = !endConnectionRecord(call, [&] {
                call.tx->updateWithError(*error);
                call.tx->finishAt(t);
            });
        } else {
            closeSegment(call);
        }
        if (error && !reported) {
            _priv_RVSErrorManager::sharedErrorManager().logErrorWithError(*error, current,
                                                                          call.tx ? call.tx->ip : std::nullopt);
            RVSDebugLog(1, "RVSURLConnectionProtocol:NSURLConnection.didFailWithError:%s", error->localizedDescription());
        }
    }
    CallbackTrace trace(call, cmd);
    trace.set("errorCode", error ? static_cast<int64_t>(error->code()) : 0);
    return call.callApp(cmd, args);
}

const std::map<std::string, RVSWrapperBody>& recordingWrappers() {
    static const std::map<std::string, RVSWrapperBody> wrappers = {
        {kRVSConnectionAlwaysWrapped[0], willSendRequest}, {kRVSConnectionAlwaysWrapped[1], didReceiveResponse},
        {kRVSConnectionAlwaysWrapped[2], didReceiveData},  {kRVSConnectionAlwaysWrapped[3], didSendBodyData},
        {kRVSConnectionAlwaysWrapped[4], didFinishLoading}, {kRVSConnectionAlwaysWrapped[5], didFail},
    };
    return wrappers;
}

}  // namespace urlconn_delegates

Class RVSConnectionDelegateHolderClass() {
    // Every other method of the protocols, the download ones included, is passed on.
    static const Class holder = RVSMakeWrapperHolderClass(
        "_priv_RVSVexaAllMethodsDlgt_urlCon",
        std::vector<const char*>(std::begin(urlconn_delegates::kConnectionProtocols),
                                 std::end(urlconn_delegates::kConnectionProtocols)),
        urlconn_delegates::recordingWrappers(), kRVSConnectionDelegateKey);
    return holder;
}

Class RVSConnectionDelegateClass(const std::shared_ptr<NSObject>& delegate) {
    if (!delegate) return nullptr;
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const char* protocol : urlconn_delegates::kConnectionProtocols) {
        const auto listed = RVSProtocolMethodNames(objc_getProtocol(protocol));
        if (!listed) continue;
        for (const std::string& name : *listed) {
            if (delegate->respondsToSelector(sel_registerName(name.c_str()))) add(name);
        }
    }
    for (const char* name : kRVSConnectionAlwaysWrapped) add(name);
    const char* className = object_getClassName(delegate.get());
    if (!className || !*className) return nullptr;
    const std::string generated = std::string("RVSDelegate_") + className;
    return RVSMakeDelegateProxyClass(RVSConnectionDelegateHolderClass(), names, {}, generated.c_str());
}

}  // namespace rvs
