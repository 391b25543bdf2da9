// The request-library hooks. _priv_RVSPreacherClass holds everything grafted: the six
// accessors, which answer through the library's own methods, and the ten "rvs_"
// replacements, copied into the request class and exchanged with the library's steps, so
// that a replacement reaches the library's body by sending its own "rvs_" selector. All
// state of one request lives in its associated objects: the current transaction, the
// trace node id and the interaction segment. The library may run its steps on any
// thread; the segment opens only when the start runs on the main thread.
#include "RVSAppAgent/net/RVSRequestLibraryHooks.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/net/RVSRequestMessages.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionRecording.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/TextUtil.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Message.h"
#include "platform/runtime/NSException.h"

namespace rvs {

namespace {

using LibTxPtr = std::shared_ptr<_priv_RVSHTTPTransaction>;

constexpr char kConnTransactionKey[] = "m_ConnAssociatedKey";

// Grafted in this order; the first that the class already has stops the install.
constexpr const char* kGraftedProperties[] = {"URL", "statusCode"};
constexpr const char* kGraftedMethods[] = {"allHeaderFields", "HTTPBody", "allHTTPHeaderFields", "HTTPMethod"};
// Replaced in this order.
constexpr const char* kReplacedSteps[] = {
    "startRequest",  "requestReceivedResponseHeaders:", "requestFinished",      "failWithError:",
    "cancel",        "passOnReceivedData:",             "updateDownloadProgress", "updateUploadProgress",
    "performRedirect", "buildRequestHeaders",
};

// What the installs exchanged, so that it can be exchanged again.
RVSExchangedPairs& libraryInstalledSteps() {
    static auto* steps = new RVSExchangedPairs;
    return *steps;
}

LibTxPtr requestTransaction(NSObject* request) { return RVSAttachedTransaction(request, kConnTransactionKey); }

void setRequestTransaction(NSObject* request, LibTxPtr tx) {
    objc_setAssociatedObject(request, kConnTransactionKey, platform::Value(std::move(tx)), OBJC_ASSOCIATION_RETAIN);
}

double libraryNowMs() { return RVSSessionNowMs(); }


std::string libraryURLText(NSObject* request) {
    auto url = RVSMessageURL(request);
    return url ? url->absoluteString() : std::string();
}

size_t dataLength(const platform::Value& data) {
    const auto* text = data.stringValue();
    return text ? text->size() : 0;
}

// sel: a QV_SEL, interned once per call site rather than looked up by name at each ask.
platform::Value askLibrary(NSObject* request, SEL sel) {
    platform::Args none;
    return objc_msgSendv(request, sel, none);
}

// A number the library answers (a status, a byte count), which comes back without
// boxing; 0 for an answer that is no number.
int64_t askLibraryNumber(NSObject* request, SEL sel) {
    try {
        return msgSend<int64_t>(request, sel);
    } catch (const NSException&) {
        return 0;
    }
}

// The status as the grafted `statusCode` answers it, asked of the library itself: the
// steps read it on every chunk.
int64_t libraryStatusCode(NSObject* request) {
    return static_cast<int32_t>(askLibraryNumber(request, QV_SEL("responseStatusCode")));
}

// The URL as the grafted `URL` answers it, asked of the library itself; nullptr for an
// answer that is no URL.
std::shared_ptr<NSURL> libraryURL(NSObject* request) {
    platform::Value answer = askLibrary(request, QV_SEL("url"));
    std::shared_ptr<NSObject>* held = answer.takeableObject();
    NSURL* url = held ? platform::rt::castObject<NSURL>(held->get()) : nullptr;
    return url ? std::shared_ptr<NSURL>(std::move(*held), url) : nullptr;
}

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// The headers the library hands its step (what it answers for `responseHeaders` from
// then on); nullptr for no dictionary.
const platform::PlistDictionary* headerDictionaryOf(const platform::Value& dictionary) {
    // The value holds the dictionary while the step runs.
    const auto* box = platform::rt::castObject<NSJSONValue>(dictionary.object().get());
    return box ? box->value.dictionaryValue() : nullptr;
}

// The text fields of those headers, in the dictionary's order.
HeaderLines headerLinesOf(const platform::PlistDictionary& fields) {
    HeaderLines lines;
    lines.reserve(fields.size());
    for (const auto& [name, value] : fields)
        if (const auto* text = value.stringValue()) lines.emplace_back(name, *text);
    return lines;
}

// What the headers step reads of those headers, in one walk of their text fields: the
// values of Content-Type and Content-Length as a reply made of them answers them, and
// whether the trace reply header is among them.
struct HeaderStepFields {
    const std::string* contentType = nullptr;
    const std::string* contentLength = nullptr;
    bool repeated = false;  // one of the two names twice, ignoring case: a reply joins the values
    bool carriesTraceData = false;
};

HeaderStepFields headerStepFieldsOf(const platform::PlistDictionary& fields) {
    static constexpr std::string_view kType = "Content-Type", kLength = "Content-Length";
    // Most replies spell the names so: an exact match settles those without folding.
    auto named = [](const std::string& name, std::string_view wanted) {
        return name.size() == wanted.size() && (name == wanted || platform::equalsIgnoringCase(name, wanted));
    };
    HeaderStepFields found;
    auto take = [&found](const std::string*& slot, const std::string* text) {
        found.repeated = found.repeated || slot;
        if (!slot) slot = text;
    };
    for (const auto& [name, value] : fields) {
        const std::string* text = value.stringValue();
        if (!text) continue;
        if (named(name, kType)) {
            take(found.contentType, text);
        } else if (named(name, kLength)) {
            take(found.contentLength, text);
        } else if (!found.carriesTraceData && strcasecmp(name.c_str(), kRVSTraceReplyHeader) == 0) {
            found.carriesTraceData = true;
        }
    }
    return found;
}

// The reply the record takes, made of what the grafted accessors would answer without a
// message to each of them; none before a status.
std::shared_ptr<NSURLResponse> libraryReply(NSObject* request, int64_t status, const platform::PlistDictionary* fields) {
    if (status == 0) return nullptr;
    return NSHTTPURLResponse::initWithURL(libraryURL(request), static_cast<long>(status), "HTTP/1.1",
                                          fields ? headerLinesOf(*fields) : HeaderLines{});
}

// The headers step's reply into the record. A reply object is made only where the record
// keeps it (a status of 400 or more) or where it would join repeated values: a request
// otherwise paid for a copy of every header and the object around them.
void takeLibraryReply(_priv_RVSHTTPTransaction& tx, NSObject* request, const platform::PlistDictionary* fields,
                      const HeaderStepFields& found, double t) {
    const int64_t status = libraryStatusCode(request);
    if (status == 0 || status >= 400 || found.repeated) {
        tx.updateWithResponse(libraryReply(request, status, fields), t);
        return;
    }
    tx.updateWithReplyParts(static_cast<long>(status), libraryURL(request), found.contentType, found.contentLength, t);
}

// A number in 0..2147483647: a 32-bit random value with its top bit cleared.
unsigned long libraryTraceRandom() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator() & 0x7fffffffu;
}

LibTxPtr startRequestTransaction(NSObject* request, double t) {
    auto tx = _priv_RVSHTTPTransaction::init();
    tx->libClassId = kRVSRequestLibraryLibClassId;
    setRequestTransaction(request, tx);
    // The URL and method as the grafted `URL` and `HTTPMethod` answer them, asked of the
    // library itself.
    const auto url = libraryURL(request);
    const platform::Value method = askLibrary(request, QV_SEL("requestMethod"));
    const auto* methodText = method.stringValue();
    tx->startWithIP(std::nullopt, -1, t, platform::rt::retainedObject(request), url,
                    methodText ? std::optional<std::string>(*methodText) : std::nullopt);
    return tx;
}

// Runs the library's own step (its "rvs_" selector) inside a category-6 trace item with
// the request's URL and host, the step's keys and the request's trace node id. The item
// ends also when the step throws, and the exception goes on.
// startMs: the step's start, when the step read the clock already.
template <class Fill, class Step>
void tracedLibraryStep(NSObject* request, const char* method, Fill&& fill, Step&& step,
                       std::optional<double> startMs = std::nullopt) {
    RVSNetworkTraceScope trace(request, method, startMs);
    if (trace) {
        if (auto url = RVSMessageURL(request)) {
            trace.set("url", url->absoluteString());
            trace.set("host", url->host());
        }
        fill(trace);
        if (const auto node = RVSTaskTraceNode(request)) trace.set("nid", static_cast<long long>(*node));
    }
    step();
}

void noStepKeys(RVSNetworkTraceScope&) {}

// The reply's trace data for the request; most replies carry none, and the request's
// headers are asked for only when the reply does.
template <class Lines>
std::optional<std::string> libraryTraceData(const std::optional<Lines>& replyHeaders, NSObject* request) {
    if (!replyHeaders) return std::nullopt;
    const bool carried = std::any_of(replyHeaders->begin(), replyHeaders->end(), [](const auto& field) {
        return strcasecmp(field.first.c_str(), kRVSTraceReplyHeader) == 0;
    });
    if (!carried) return std::nullopt;
    return RVSResponseTraceData(std::optional<RVSHeaderMap>(std::in_place, replyHeaders->begin(), replyHeaders->end()),
                                RVSMessageRequestHeaders(request));
}

// Closes the request's interaction segment under its root, when the root is still open.
void closeRequestSegment(NSObject* request, const LibTxPtr& tx) {
    // Requests started off the main thread have none: nothing to read or clear.
    if (objc_getAssociatedObject(request, kRVSSegmentItemKey).isNil()) return;
    if (const auto segment = RVSTaskSegment(request)) RVSCloseRootChildSegment(*segment, tx);
    RVSSetTaskSegment(request, std::nullopt);
}

// The end of the request's record by its finish or failure: a cancel's failure on another
// thread may race the finish, and only the first end writes, reads for the segment, lists
// and empties the slot. Without a record the segment closes without figures.
template <class Outcome>
bool endRequestTransaction(NSObject* request, const LibTxPtr& tx, Outcome&& outcome) {
    if (!tx) {
        closeRequestSegment(request, nullptr);
        return false;
    }
    const bool ended = RVSEndTransaction(tx, [&] {
        closeRequestSegment(request, tx);
        outcome();
    });
    if (ended) setRequestTransaction(request, nullptr);
    return ended;
}

}  // namespace

// The source of every graft: the accessors, the replacements and, as placeholders, the
// library's own methods that they are written against (never grafted).
class _priv_RVSPreacherClass : public NSObject {
    QV_OBJECT(_priv_RVSPreacherClass)
public:
    // --- placeholders of the library's methods
    std::shared_ptr<NSObject> copyWithZone(const platform::Value&) { return nullptr; }
    platform::Value nothing() { return platform::Value(); }
    int64_t zero() { return 0; }
    void addRequestHeaderValue(const platform::Value&, const platform::Value&) {}

    // --- accessors
    static platform::Value URL(NSObject* self) { return askLibrary(self, QV_SEL("url")); }
    static int64_t statusCode(NSObject* self) { return libraryStatusCode(self); }
    static platform::Value allHeaderFields(NSObject* self) { return askLibrary(self, QV_SEL("responseHeaders")); }
    static platform::Value HTTPBody(NSObject* self) { return askLibrary(self, QV_SEL("postBody")); }
    static platform::Value HTTPBodyStream(NSObject* self) { return askLibrary(self, QV_SEL("postBodyReadStream")); }
    static platform::Value allHTTPHeaderFields(NSObject* self) { return askLibrary(self, QV_SEL("requestHeaders")); }
    static platform::Value HTTPMethod(NSObject* self) { return askLibrary(self, QV_SEL("requestMethod")); }

    // --- replacements
    static void rvsBuildRequestHeaders(NSObject* self) {
        const auto config = _priv_RVSConfig::sharedConfig().values();
        if (config->quvarel_id_secret && (config->features & kRVSFeatureTraceHeader) != 0) {
            std::string value = *config->quvarel_id_secret + ";c=2;r=" + std::to_string(libraryTraceRandom());
            msgSend(self, QV_SEL("addRequestHeader:value:"), std::string(kRVSTraceRequestHeader), std::move(value));
        }
        msgSend(self, QV_SEL("rvs_buildRequestHeaders"));
    }

    static void rvsStartRequest(NSObject* self) {
        if (RVSDebugLogEnabled()) {
            const auto headers = RVSMessageRequestHeaders(self);
            std::string listed;
            for (const auto& [name, value] : headers.value_or(RVSHeaderMap{})) listed += name + ": " + value + "; ";
            RVSDebugLog(3, "startRequest:%p url:%s headers:%s", static_cast<const void*>(self), libraryURLText(self),
                        listed);
        }
        const double t = libraryNowMs();
        startRequestTransaction(self, t);
        if (NSThread::isMainThread()) {
            static const std::string name = std::string("Network/") + kRVSRequestLibraryClassName + "#startRequest";
            if (auto segment = RVSOpenRootChildSegment(name)) {
                segment->segment->setSegment_id(segment->rootId);
                RVSSetTaskSegment(self, segment);
            }
        }
        objc_setAssociatedObject(self, kRVSTraceNodeKey, platform::Value(RVSNextTraceSegmentId()),
                                 OBJC_ASSOCIATION_RETAIN);
        tracedLibraryStep(
            self, "startRequest",
            [self](RVSNetworkTraceScope& trace) {
                trace.set("bytesSent", static_cast<long long>(dataLength(askLibrary(self, QV_SEL("postBody")))));
            },
            [self] { msgSend(self, QV_SEL("rvs_startRequest")); }, t);
    }

    static void rvsRequestReceivedResponseHeaders(NSObject* self, const platform::Value& headers) {
        const double t = libraryNowMs();
        const LibTxPtr tx = requestTransaction(self);
        const platform::PlistDictionary* fields = headerDictionaryOf(headers);
        const HeaderStepFields found = fields ? headerStepFieldsOf(*fields) : HeaderStepFields{};
        const auto appData =
            found.carriesTraceData ? libraryTraceData(std::optional(headerLinesOf(*fields)), self) : std::nullopt;
        if (tx) {
            if (_priv_RVSConfig::sharedConfig().sdk_enabled()) takeLibraryReply(*tx, self, fields, found, t);
            tx->setAppData(appData);
        }
        if (RVSDebugLogEnabled())
            RVSDebugLog(3, "requestReceivedResponseHeaders:%p status:%lld", static_cast<const void*>(self),
                        static_cast<long long>(libraryStatusCode(self)));
        tracedLibraryStep(
            self, "requestReceivedResponseHeaders:",
            [self, &appData](RVSNetworkTraceScope& trace) {
                trace.set("httpStatus", static_cast<long long>(libraryStatusCode(self)));
                if (appData) trace.set("txData", *appData);
            },
            [self, &headers] { msgSend(self, QV_SEL("rvs_requestReceivedResponseHeaders:"), headers); }, t);
    }

    static void rvsRequestFinished(NSObject* self) {
        const double t = libraryNowMs();
        const LibTxPtr tx = requestTransaction(self);
        endRequestTransaction(self, tx, [&] {
            if (tx->tm_dur_firstP < 0) tx->updateWithResponseOf(platform::rt::retainedObject(self), t);
            tx->finishAt(t);
        });
        if (RVSDebugLogEnabled())
            RVSDebugLog(3, "requestFinished:%p url:%s", static_cast<const void*>(self), libraryURLText(self));
        tracedLibraryStep(
            self, "requestFinished",
            [self](RVSNetworkTraceScope& trace) {
                trace.set("bytesReceived", static_cast<long long>(dataLength(askLibrary(self, QV_SEL("rawResponseData")))));
                trace.set("httpStatus", static_cast<long long>(libraryStatusCode(self)));
            },
            [self] { msgSend(self, QV_SEL("rvs_requestFinished")); }, t);
    }

    static void rvsFailWithError(NSObject* self, const NSError* error) {
        const double t = libraryNowMs();
        const LibTxPtr tx = requestTransaction(self);
        const int64_t status = libraryStatusCode(self);
        const bool ended = endRequestTransaction(self, tx, [&] {
            tx->finishAt(t);
            // An authentication challenge closes the record without taking the error into it.
            if (error && status != 401 && status != 407) tx->updateWithError(*error);
        });
        // A request whose record another end (a cancel's failure, the finish) reported first
        // is not reported again.
        if (error && status < 200 && (!tx || ended)) {
            _priv_RVSErrorManager::sharedErrorManager().logErrorWithError(
                *error, RVSRequestOfObject(platform::rt::retainedObject(self)), tx ? tx->ip : std::nullopt);
        }
        RVSDebugLog(3, "failWithError:%p code:%ld", static_cast<const void*>(self), error ? error->code() : 0L);
        tracedLibraryStep(
            self, "failWithError:",
            [error](RVSNetworkTraceScope& trace) {
                trace.set("errorCode", static_cast<long long>(error ? error->code() : 0));
            },
            [self, error] { msgSend(self, QV_SEL("rvs_failWithError:"), error); }, t);
    }

    static void rvsCancel(NSObject* self) {
        msgSend(self, QV_SEL("rvs_cancel"));
        RVSDebugLog(3, "cancel:%p", static_cast<const void*>(self));
    }

    static void rvsPassOnReceivedData(NSObject* self, const platform::Value& data) {
        if (const auto* bytes = data.stringValue(); bytes && libraryStatusCode(self) != 0) {
            if (const LibTxPtr tx = requestTransaction(self)) tx->updateWithReceivedBody(*bytes);
            RVSDebugLog(3, "passOnReceivedData:%zu", bytes->size());
        }
        msgSend(self, QV_SEL("rvs_passOnReceivedData:"), data);
    }

    static void rvsUpdateDownloadProgress(NSObject* self) {
        if (libraryStatusCode(self) != 0) {
            const int64_t count = askLibraryNumber(self, QV_SEL("totalBytesRead"));
            if (count != 0) {
                const int32_t size = RVSSaturatedSize(count);
                if (const LibTxPtr tx = requestTransaction(self)) tx->updateWithTotalReceiveSize(size);
                RVSDebugLog(3, "updateDownloadProgress:%lld", static_cast<long long>(count));
            }
        }
        tracedLibraryStep(self, "updateDownloadProgress", noStepKeys,
                          [self] { msgSend(self, QV_SEL("rvs_updateDownloadProgress")); });
    }

    static void rvsUpdateUploadProgress(NSObject* self) {
        try {
            const int64_t count = askLibraryNumber(self, QV_SEL("totalBytesSent"));
            if (const LibTxPtr tx = requestTransaction(self)) tx->updateSendSize(RVSSaturatedSize(count));
            RVSDebugLog(3, "updateUploadProgress:%lld", static_cast<long long>(count));
        } catch (const NSException& exception) {
            RVSDebugLog(3, "rvs_updateUploadProgress:exception=%s", std::string(exception.what()));
        }
        tracedLibraryStep(self, "updateUploadProgress", noStepKeys,
                          [self] { msgSend(self, QV_SEL("rvs_updateUploadProgress")); });
    }

    static void rvsPerformRedirect(NSObject* self) {
        const int64_t status = libraryStatusCode(self);
        if (status != 302 && status != 301) {
            msgSend(self, QV_SEL("rvs_performRedirect"));
            return;
        }
        const LibTxPtr tx = requestTransaction(self);
        const bool ended = RVSEndTransaction(tx, [&] {
            const double t = libraryNowMs();
            tx->updateWithResponseOf(platform::rt::retainedObject(self), t);
            tx->setAppData(libraryTraceData(RVSMessageReplyHeaders(self), self));
            tx->finishAt(t);
        });
        // A cancel that ended the record meanwhile ended the request's recording.
        if (tx && !ended) {
            msgSend(self, QV_SEL("rvs_performRedirect"));
            return;
        }
        auto redirect = std::dynamic_pointer_cast<NSURL>(askLibrary(self, QV_SEL("redirectURL")).object());
        const auto target = redirect ? std::optional(redirect->absoluteString()) : std::nullopt;
        RVSDebugLog(3, "performRedirect:发生重定向，冲定向url为：%s", target.value_or(""));
        const LibTxPtr next = startRequestTransaction(self, libraryNowMs());
        next->setUrl(target);
        msgSend(self, QV_SEL("rvs_performRedirect"));
    }
};

void RVSInstallRequestLibraryHooksOn(const char* className) {
    (void)NSObject::newInstance(_priv_RVSPreacherClass::staticClass());
    RVSDebugLog(3, "request library: looking for %s", std::string(className));
    Class target = objc_getClass(className);
    if (!target) {
        RVSDebugLog(3, "request library: %s does not exist", std::string(className));
        return;
    }
    RVSDebugLog(3, "request library: %s exists", std::string(className));
    Class source = _priv_RVSPreacherClass::staticClass();
    for (const char* name : kGraftedProperties)
        if (!RVSAddPropertyFromClass(source, target, name)) return;
    for (const char* name : kGraftedMethods)
        if (!RVSAddMethodIfAbsent(source, target, name)) return;
    for (const char* name : kReplacedSteps) {
        RVSSwizzleWithPrefixedMethod(source, target, name);
        libraryInstalledSteps().add(target, sel_registerName(name), sel_registerName(RVSPrefixedName(name).c_str()));
    }
}

void RVSInstallRequestLibraryHooks() { RVSInstallRequestLibraryHooksOn(kRVSRequestLibraryClassName); }

void RVSExchangeRequestLibraryHooks() { libraryInstalledSteps().exchangeAll(); }

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::_priv_RVSPreacherClass, "_priv_RVSPreacherClass", NSObject,
                     QV_PROTOCOL("NSCopying"),
                     QV_PROPERTY("redirectURL", "T@\"NSURL\",R,N,V_redirectURL"),
                     QV_PROPERTY("URL", "T@\"NSURL\",R,N"),
                     QV_PROPERTY("statusCode", "Tq,R,N"),
                     QV_METHOD("copyWithZone:", copyWithZone),
                     QV_METHOD("rawResponseData", nothing),
                     QV_METHOD("url", nothing),
                     QV_METHOD("redirectURL", nothing),
                     QV_METHOD("responseHeaders", nothing),
                     QV_METHOD("responseStatusCode", zero),
                     QV_METHOD("addRequestHeader:value:", addRequestHeaderValue),
                     QV_METHOD("postBody", nothing),
                     QV_METHOD("requestHeaders", nothing),
                     QV_METHOD("requestMethod", nothing),
                     QV_METHOD("postBodyReadStream", nothing),
                     QV_METHOD("totalBytesRead", zero),
                     QV_METHOD("totalBytesSent", zero),
                     QV_RECEIVER_METHOD("URL", URL),
                     QV_RECEIVER_METHOD("statusCode", statusCode),
                     QV_RECEIVER_METHOD("allHeaderFields", allHeaderFields),
                     QV_RECEIVER_METHOD("HTTPBody", HTTPBody),
                     QV_RECEIVER_METHOD("HTTPBodyStream", HTTPBodyStream),
                     QV_RECEIVER_METHOD("allHTTPHeaderFields", allHTTPHeaderFields),
                     QV_RECEIVER_METHOD("HTTPMethod", HTTPMethod),
                     QV_RECEIVER_METHOD("rvs_buildRequestHeaders", rvsBuildRequestHeaders),
                     QV_RECEIVER_METHOD("rvs_startRequest", rvsStartRequest),
                     QV_RECEIVER_METHOD("rvs_requestReceivedResponseHeaders:", rvsRequestReceivedResponseHeaders),
                     QV_RECEIVER_METHOD("rvs_requestFinished", rvsRequestFinished),
                     QV_RECEIVER_METHOD("rvs_failWithError:", rvsFailWithError),
                     QV_RECEIVER_METHOD("rvs_cancel", rvsCancel),
                     QV_RECEIVER_METHOD("rvs_passOnReceivedData:", rvsPassOnReceivedData),
                     QV_RECEIVER_METHOD("rvs_updateDownloadProgress", rvsUpdateDownloadProgress),
                     QV_RECEIVER_METHOD("rvs_updateUploadProgress", rvsUpdateUploadProgress),
                     QV_RECEIVER_METHOD("rvs_performRedirect", rvsPerformRedirect))
