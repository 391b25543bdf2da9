#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/RVSRequestMessages.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Redaction.h"
#include "platform/foundation/TextUtil.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Message.h"
#include "platform/runtime/NSException.h"

QV_REGISTER_CLASS_AS(rvs::_priv_RVSHTTPTransaction, "_priv_RVSHTTPTransaction", NSObject)

namespace rvs {

namespace {

bool transactionsEnabled() { return _priv_RVSConfig::sharedConfig().sdk_enabled(); }

// NSString's integerValue: leading blanks, a sign and digits; anything else reads 0.
int32_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::optional<std::string> headerIgnoringCase(const RVSHeaderMap& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (platform::equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

int32_t drawTraceNumber() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int32_t>(0, std::numeric_limits<int32_t>::max() - 1)(generator);
}

}  // namespace

int32_t RVSDurationMs(double ms) {
    if (std::isnan(ms)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(ms, lo, hi));
}

std::optional<std::string> _priv_RVSHTTPTransaction::url() const {
    std::lock_guard guard(mutex_);
    return url_ ? std::optional(*url_) : std::nullopt;
}

_priv_RVSHTTPTransaction::SharedText _priv_RVSHTTPTransaction::maskedUrl() const {
    std::lock_guard guard(mutex_);
    return url_;
}

namespace {
bool hasTransferScheme(const std::string& url) {
    char buffer[6];
    const size_t n = std::min(url.size(), sizeof buffer);
    for (size_t i = 0; i < n; ++i) buffer[i] = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
    const std::string_view head(buffer, n);
    return head.find("http:") != std::string::npos || head.find("https:") != std::string::npos ||
           head.find("ftp:") != std::string::npos;
}

struct MaskedURL {
    _priv_RVSHTTPTransaction::SharedText text;
    bool namesNoTransfer = false;
};

// A request's URL is set at its start and again from its reply, and an app calls the
// same few URLs over and over, in turn: the last few maskings of this thread are reused,
// and shared.
constexpr size_t kKeptMaskedURLs = 4;

const MaskedURL& maskedOnThisThread(std::string_view url) {
    struct Kept {
        std::string given;
        MaskedURL masked;
    };
    thread_local std::array<Kept, kKeptMaskedURLs> kept;
    thread_local size_t next = 0;
    for (const Kept& entry : kept) {
        if (entry.masked.text && entry.given == url) return entry.masked;
    }
    Kept& entry = kept[next];
    next = (next + 1) % kept.size();
    auto masked = std::make_shared<const std::string>(platform::redactSecrets(url));
    entry.masked.namesNoTransfer = masked->size() >= 7 && !hasTransferScheme(*masked);
    entry.masked.text = std::move(masked);
    entry.given = url;
    return entry.masked;
}

// Replies of one app carry a few content types, over and over.
const _priv_RVSHTTPTransaction::SharedText& sharedContentType(const std::string& type) {
    thread_local _priv_RVSHTTPTransaction::SharedText last;
    if (!last || *last != type) last = std::make_shared<const std::string>(type);
    return last;
}

struct ReplyHeaders {
    const std::string* contentType = nullptr;
    const std::string* contentLength = nullptr;
};

// Both fields in one walk of the reply's headers. Names are unique ignoring case within
// a reply, so the first match is the one a lookup by name finds.
ReplyHeaders replyHeadersOf(const platform::HTTPHeaderFields& fields) {
    static constexpr std::string_view kType = "Content-Type", kLength = "Content-Length";
    ReplyHeaders found;
    for (const auto& [name, value] : fields.fields()) {
        if (name.size() == kType.size()) {
            if (!found.contentType && (name == kType || platform::equalsIgnoringCase(name, kType))) found.contentType = &value;
        } else if (name.size() == kLength.size()) {
            if (!found.contentLength && (name == kLength || platform::equalsIgnoringCase(name, kLength)))
                found.contentLength = &value;
        }
    }
    return found;
}
}  // namespace

void _priv_RVSHTTPTransaction::setUrl(std::optional<std::string> url) {
    if (!url) {
        std::lock_guard guard(mutex_);
        url_.reset();
        urlNamesNoTransfer_.store(false, std::memory_order_relaxed);
        return;
    }
    setMaskedUrlOf(*url);
}

void _priv_RVSHTTPTransaction::setMaskedUrlOf(std::string_view url) {
    const MaskedURL& given = maskedOnThisThread(url);
    SharedText masked = given.text;
    std::lock_guard guard(mutex_);
    url_.swap(masked);  // the one replaced is let go outside the lock
    urlNamesNoTransfer_.store(given.namesNoTransfer, std::memory_order_relaxed);
}

bool _priv_RVSHTTPTransaction::writableLocked() const {
    return life_.load(std::memory_order_relaxed) != kEnded || ender_ == std::this_thread::get_id();
}

std::optional<std::string> _priv_RVSHTTPTransaction::appData() const {
    std::lock_guard guard(mutex_);
    return appData_;
}

void _priv_RVSHTTPTransaction::setAppData(std::optional<std::string> data) {
    if (data && platform::utf16Length(*data) > kRVSMaxAppDataLength) {
        data = platform::utf16Substring(*data, 0, kRVSMaxAppDataLength);
    }
    std::lock_guard guard(mutex_);
    if (writableLocked()) appData_ = std::move(data);
}

void _priv_RVSHTTPTransaction::startWithIP(std::optional<std::string> ipAddress, double dnsTime, double timePoint,
                                           std::shared_ptr<NSObject> requestObject) {
    if (!transactionsEnabled()) return;
    const NSURLRequest* urlRequest = platform::rt::castObject<NSURLRequest>(requestObject.get());
    if (!urlRequest && requestObject) {
        // Another library's request answers the same questions through messages.
        auto url = RVSMessageURL(requestObject.get());
        const auto method = RVSMessageHTTPMethod(requestObject.get());
        startWithIP(std::move(ipAddress), dnsTime, timePoint, std::move(requestObject), url, method);
        return;
    }
    const auto requestURL = urlRequest ? urlRequest->URL() : nullptr;
    const int32_t methodNumber = urlRequest ? RVSHTTPMethodNumberOf(urlRequest->HTTPMethod()) : 0;
    startAt(std::move(ipAddress), dnsTime, timePoint, std::move(requestObject), requestURL, methodNumber);
}

void _priv_RVSHTTPTransaction::startWithIP(std::optional<std::string> ipAddress, double dnsTime, double timePoint,
                                           std::shared_ptr<NSObject> requestObject,
                                           const std::shared_ptr<NSURL>& requestURL,
                                           const std::optional<std::string>& method) {
    if (!transactionsEnabled()) return;
    const int32_t methodNumber = requestObject ? RVSHTTPMethodNumber(method) : 0;
    startAt(std::move(ipAddress), dnsTime, timePoint, std::move(requestObject), requestURL, methodNumber);
}

void _priv_RVSHTTPTransaction::startAt(std::optional<std::string> ipAddress, double dnsTime, double timePoint,
                                       std::shared_ptr<NSObject> requestObject,
                                       const std::shared_ptr<NSURL>& requestURL, int32_t methodNumber) {
    const MaskedURL* given = requestURL ? &maskedOnThisThread(requestURL->absoluteString()) : nullptr;
    SharedText masked = given ? given->text : nullptr;
    {
        std::lock_guard guard(mutex_);
        if (!writableLocked()) return;
        anyObj.swap(requestObject);  // the ones replaced are let go outside the lock
        useContentLength = false;
        tm_dur_dns = dnsTime;
        tm_pnt_send = timePoint;
        url_.swap(masked);
        urlNamesNoTransfer_.store(given && given->namesNoTransfer, std::memory_order_relaxed);
        if (ipAddress || ip) ip = std::move(ipAddress);
        httpMethodNumber = methodNumber;
        isFileURL = requestURL && requestURL->isFileURL();
    }
    if (!requestURL) return;
    // The record's own pointer is looked up only for someone who takes it.
    static NSNotificationCenter::ObservedName name(kRVSHTTPActionStartNotification);
    static NSNotificationCenter* const center = NSNotificationCenter::defaultCenter().get();  // never freed
    if (center->hasObserverForName(name))
        center->postNotificationName(name, std::static_pointer_cast<_priv_RVSHTTPTransaction>(NSObject::self()));
    const auto stack = RVSAgentState::anrStack();
    if (!stack) return;
    if (auto record = std::dynamic_pointer_cast<RVSVexa_iOSANREntity>(stack->peer())) {
        const int32_t thread = RVSThreadNumber(NSThread::currentThread()->description());
        {
            std::lock_guard guard(mutex_);
            threadId = thread;
        }
        record->addANRAction(std::static_pointer_cast<_priv_RVSHTTPTransaction>(NSObject::self()));
    }
}

bool _priv_RVSHTTPTransaction::startForResume(double timePoint, std::shared_ptr<NSURLRequest> taskRequest,
                                              int32_t libraryId) {
    uint8_t open = kOpen;
    if (!life_.compare_exchange_strong(open, kStarting, std::memory_order_acquire)) return false;
    // Open again also when the start's notification throws: an end must not wait for ever.
    struct Reopen {
        std::atomic<uint8_t>& life;
        ~Reopen() {
            life.store(kOpen, std::memory_order_release);
            life.notify_all();
        }
    } reopen{life_};
    startWithIP(std::nullopt, -1, timePoint, taskRequest);
    request = std::move(taskRequest);
    libClassId = libraryId;
    return true;
}

bool _priv_RVSHTTPTransaction::claimEnd() {
    for (;;) {
        life_.wait(kStarting, std::memory_order_acquire);
        std::lock_guard guard(mutex_);
        uint8_t seen = kOpen;
        if (life_.compare_exchange_strong(seen, kEnded, std::memory_order_acq_rel, std::memory_order_acquire)) {
            ender_ = std::this_thread::get_id();
            return true;
        }
        if (seen == kEnded) return false;
    }
}

void _priv_RVSHTTPTransaction::closeToWriters() {
    std::lock_guard guard(mutex_);
    if (life_.load(std::memory_order_relaxed) == kEnded) ender_ = std::thread::id();
}

void _priv_RVSHTTPTransaction::updateWithResponse(const std::shared_ptr<NSURLResponse>& reply, double timePoint) {
    if (!transactionsEnabled()) return;
    try {
        const NSHTTPURLResponse* http = platform::rt::castObject<NSHTTPURLResponse>(reply.get());
        const ReplyHeaders headers = http ? replyHeadersOf(http->headerFields()) : ReplyHeaders{};
        takeReply(http != nullptr, http ? http->statusCode() : 0, headers.contentType, headers.contentLength,
                  reply ? reply->URL().get() : nullptr, timePoint, &reply, true);
    } catch (const NSException& exception) {
        platform::logWarning(std::string("logHTTPWithResponse:exception:") + exception.what());
    }
}

void _priv_RVSHTTPTransaction::updateWithReplyParts(long status, const std::shared_ptr<NSURL>& url,
                                                    const std::string* contentType, const std::string* contentLength,
                                                    double timePoint) {
    if (!transactionsEnabled()) return;
    try {
        takeReply(true, status, contentType, contentLength, url.get(), timePoint, nullptr, false);
    } catch (const NSException& exception) {
        platform::logWarning(std::string("logHTTPWithResponse:exception:") + exception.what());
    }
}

void _priv_RVSHTTPTransaction::takeReply(bool http, long status, const std::string* typeText,
                                         const std::string* lengthText, const NSURL* url, double timePoint,
                                         const std::shared_ptr<NSURLResponse>* kept, bool startedWithRequest) {
    // A reply for the URL the record started with (the same object) changes nothing.
    std::shared_ptr<NSObject> started;
    {
        std::lock_guard guard(mutex_);
        // Once another thread ended it, the list may be letting go of the request.
        if (!writableLocked()) return;
        started = anyObj;
    }
    const auto* startedRequest = startedWithRequest ? platform::rt::castObject<NSURLRequest>(started.get()) : nullptr;
    const bool newURL = url && !(startedRequest && startedRequest->URL().get() == url);
    const MaskedURL* given = newURL ? &maskedOnThisThread(url->absoluteString()) : nullptr;
    SharedText masked = given ? given->text : nullptr;
    SharedText type = http && typeText ? sharedContentType(*typeText) : nullptr;
    std::lock_guard guard(mutex_);
    if (!writableLocked()) return;
    if (given) {
        url_.swap(masked);
        urlNamesNoTransfer_.store(given->namesNoTransfer, std::memory_order_relaxed);
    }
    if (tm_pnt_send > 0) {
        tm_dur_firstP = timePoint - tm_pnt_send;
        if (tm_dur_end > 0 && tm_dur_end < tm_dur_firstP) tm_dur_firstP = tm_dur_end;
    }
    headerSize = 16;
    useContentLength = false;
    if (http) {
        if (type) contentType_.swap(type);
        if (lengthText) {
            contentLength = leadingInteger(*lengthText);
            useContentLength = contentLength > 0;
        }
        statusCode = static_cast<int32_t>(status);
        if (statusCode >= 400) {
            errCode = statusCode;
            if (kept) response = *kept;
        }
    }
}

void _priv_RVSHTTPTransaction::updateWithResponseOf(const std::shared_ptr<NSObject>& reply, double timePoint) {
    if (transactionsEnabled()) updateWithResponse(RVSReplyOfObject(reply), timePoint);
}

void _priv_RVSHTTPTransaction::updateWithReceiveData(const std::optional<std::string>& data) {
    if (!transactionsEnabled()) return;
    std::lock_guard guard(mutex_);
    if (!writableLocked()) return;
    dataSize += data ? static_cast<int32_t>(std::min<size_t>(data->size(), std::numeric_limits<int32_t>::max())) : 0;
    if (statusCode >= 400) responseData = data;
}

void _priv_RVSHTTPTransaction::updateWithReceivedBody(std::string_view data) {
    if (!transactionsEnabled()) return;
    std::lock_guard guard(mutex_);
    if (!writableLocked()) return;
    dataSize += static_cast<int32_t>(std::min<size_t>(data.size(), std::numeric_limits<int32_t>::max()));
    if (statusCode >= 400) responseData = std::string(data);
}

void _priv_RVSHTTPTransaction::updateWithTotalReceiveData(std::optional<std::string> data) {
    if (!transactionsEnabled()) return;
    std::lock_guard guard(mutex_);
    if (!writableLocked()) return;
    dataSize = data ? static_cast<int32_t>(std::min<size_t>(data->size(), std::numeric_limits<int32_t>::max())) : 0;
    responseData = std::move(data);
}

void _priv_RVSHTTPTransaction::updateWithTotalReceiveSize(int32_t size) {
    if (!transactionsEnabled()) return;
    std::lock_guard guard(mutex_);
    if (writableLocked()) dataSize = size;
}

void _priv_RVSHTTPTransaction::updateSendSize(int32_t size) {
    if (!transactionsEnabled()) return;
    std::lock_guard guard(mutex_);
    if (writableLocked()) sendSize = size;
}

void _priv_RVSHTTPTransaction::updateWithError(const NSError& error) {
    if (!transactionsEnabled()) return;
    const int32_t code = RVSAgentErrorCode(error);
    std::lock_guard guard(mutex_);
    if (!writableLocked() || (code == 905 && statusCode == 200)) return;
    errCode = code;
}

void _priv_RVSHTTPTransaction::takeMeasuredTimes(const MeasuredTimes& times) {
    std::lock_guard guard(mutex_);
    if (!writableLocked()) return;
    if (times.dns) tm_dur_dns = *times.dns;
    if (times.connect) tm_dur_cnnct = *times.connect;
    if (times.tls) tm_dur_ssl = *times.tls;
    if (times.firstPacket) tm_dur_firstP = *times.firstPacket;
}

void _priv_RVSHTTPTransaction::setIP(std::optional<std::string> address) {
    std::lock_guard guard(mutex_);
    if (writableLocked()) ip.swap(address);
}

void _priv_RVSHTTPTransaction::setUrlParams(std::optional<std::string> params) {
    std::lock_guard guard(mutex_);
    urlParams.swap(params);
}

void _priv_RVSHTTPTransaction::finishAt(double timePoint) {
    if (!transactionsEnabled()) return;
    std::lock_guard guard(mutex_);
    if (!writableLocked()) return;
    if (tm_pnt_send > 0) tm_dur_end = timePoint - tm_pnt_send;
    if (tm_dur_firstP > tm_dur_end) tm_dur_firstP = tm_dur_end;
    if (tm_dur_firstP < 0) tm_dur_firstP = tm_dur_end;
    if (!useContentLength) {
        receiveSize = dataSize;
    } else if (statusCode >= 1 && statusCode <= 399) {
        receiveSize = contentLength;
    } else {
        // A failed reply never reports more than was counted.
        if (dataSize < contentLength) contentLength = dataSize;
        receiveSize = contentLength;
    }
}

RVSActionRow _priv_RVSHTTPTransaction::rowFiguresLocked() const {
    RVSActionRow row;
    row.tm_pnt_send = tm_pnt_send;
    row.tm_dur_end = tm_dur_end;
    row.tm_dur_dns = tm_dur_dns;
    row.tm_dur_cnnct = tm_dur_cnnct;
    row.tm_dur_firstP = tm_dur_firstP;
    row.tm_dur_ssl = tm_dur_ssl;
    row.httpMethodNumber = httpMethodNumber;
    row.libClassId = libClassId;
    row.statusCode = statusCode;
    row.errCode = errCode;
    row.sendSize = sendSize;
    row.receiveSize = receiveSize;
    row.contentLength = contentLength;
    row.useContentLength = useContentLength;
    return row;
}

RVSActionRow _priv_RVSHTTPTransaction::actionRow(bool withContentType) const {
    return readRow([&](const RVSActionRow& figures, const RowTexts& texts) {
        RVSActionRow row = figures;
        auto copy = [](const std::string* text) { return text ? std::optional(*text) : std::nullopt; };
        row.url = copy(texts[0]);
        row.urlParams = copy(texts[1]);
        row.ip = copy(texts[2]);
        row.appData = copy(texts[3]);
        if (withContentType) row.contentType = copy(texts[4]);
        return row;
    });
}

void RVSActionRow::addIntoArray(platform::PlistArray& rows) const {
    const std::string none;
    rows.push_back(platform::PlistArray{
        RVSValueOrDefault(url, none), RVSValueOrDefault(urlParams, none), httpMethodNumber, libClassId,
        RVSValueOrDefault(ip, none), RVSDurationMs(tm_dur_end), RVSDurationMs(tm_dur_dns),
        RVSDurationMs(tm_dur_cnnct), RVSDurationMs(tm_dur_firstP), RVSDurationMs(tm_dur_ssl), statusCode, errCode,
        sendSize, receiveSize, RVSValueOrDefault(appData, none)});
}

std::string RVSActionRow::getText() const {
    auto text = [](const std::optional<std::string>& s) { return s.value_or("(null)"); };
    auto ms = [](double v) { return std::to_string(RVSDurationMs(v)); };
    return "\nurl=" + text(url) + "\nip=" + text(ip) + "\ndnsTime=" + ms(tm_dur_dns) + ",\nconnectTime=" +
           ms(tm_dur_cnnct) + ",\nresponseTime=" + ms(tm_dur_firstP) + ",\ndownloadTime=" + ms(tm_dur_end) +
           ",\nsendSize=" + std::to_string(sendSize) +
           ",\nreceiveSize=" + std::to_string(useContentLength ? contentLength : receiveSize) +
           ",\ncontentLength=" + std::to_string(contentLength) + ",\nstatusCode=" + std::to_string(statusCode) +
           ",\ncontentType=" + text(contentType) + "\n";
}

void _priv_RVSHTTPTransaction::clear() {
    if (!transactionsEnabled()) return;
    setUrl(std::nullopt);
    // Let go outside the lock.
    std::shared_ptr<NSURLResponse> reply;
    std::shared_ptr<NSObject> requestObject;
    std::lock_guard guard(mutex_);
    reply.swap(response);
    requestObject.swap(anyObj);
    responseData.reset();
    errText.reset();
    contentType_.reset();
    urlParams.reset();
}

RVSANRRequestFigures _priv_RVSHTTPTransaction::anrFigures() const {
    RVSANRRequestFigures f;
    std::lock_guard guard(mutex_);
    f.sendTimeMs = tm_pnt_send;
    f.totalMs = tm_dur_end;
    f.url = url_ ? *url_ : std::string();
    f.urlParams = urlParams;
    f.method = httpMethodNumber;
    f.peerIP = ip;
    f.dnsMs = tm_dur_dns;
    f.connectMs = tm_dur_cnnct;
    f.firstPacketMs = tm_dur_firstP;
    f.tlsMs = tm_dur_ssl;
    f.statusCode = statusCode;
    f.errorCode = errCode;
    f.bytesSent = sendSize;
    f.bytesReceived = receiveSize;
    f.crossAppData = appData_;
    f.threadNumber = threadId;
    return f;
}

int32_t RVSHTTPMethodNumber(const std::optional<std::string>& method) {
    return method ? RVSHTTPMethodNumberOf(*method) : 0;
}

int32_t RVSHTTPMethodNumberOf(std::string_view method) {
    static constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "TRACE", "OPTIONS"};
    // Methods mostly come in capitals: an exact match settles those without folding.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kMethods)); ++i) {
        if (method == kMethods[i]) return i;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kMethods)); ++i) {
        if (platform::equalsIgnoringCase(method, kMethods[i])) return i;
    }
    return 7;
}

std::shared_ptr<NSMutableURLRequest> RVSAddTraceHeader(const std::shared_ptr<NSURLRequest>& request) {
    const auto config = _priv_RVSConfig::sharedConfig().values();
    if (!config->quvarel_id_secret || (config->features & kRVSFeatureTraceHeader) == 0 || !request) return nullptr;
    const std::string number = std::to_string(drawTraceNumber());
    std::string value;
    value.reserve(config->quvarel_id_secret->size() + 7 + number.size());
    value.append(*config->quvarel_id_secret).append(";c=2;r=").append(number);
    if (auto* mutableRequest = platform::rt::castObject<NSMutableURLRequest>(request.get())) {
        mutableRequest->setValue(std::move(value), kRVSTraceRequestHeader);
        return nullptr;
    }
    auto copy = request->mutableCopy();
    copy->setValue(std::move(value), kRVSTraceRequestHeader);
    return copy;
}

namespace {

// The reply's trace data when it holds the "r=" value of the request's trace header.
std::optional<std::string> traceDataAnswering(const std::optional<std::string>& id,
                                              const std::optional<std::string>& tx) {
    if (!id || !tx) return std::nullopt;
    const auto at = id->rfind("r=");
    const std::string_view r = at == std::string::npos ? std::string_view(*id) : std::string_view(*id).substr(at + 2);
    return tx->find(r) != std::string::npos ? tx : std::nullopt;
}

}  // namespace

std::optional<std::string> RVSResponseTraceData(const std::optional<RVSHeaderMap>& replyHeaders,
                                                const std::optional<RVSHeaderMap>& requestHeaders) {
    if (!replyHeaders || !requestHeaders) return std::nullopt;
    return traceDataAnswering(headerIgnoringCase(*requestHeaders, kRVSTraceRequestHeader),
                              headerIgnoringCase(*replyHeaders, kRVSTraceReplyHeader));
}

std::optional<std::string> RVSReplyTraceData(const std::shared_ptr<NSObject>& reply,
                                             const std::shared_ptr<NSURLRequest>& request) {
    // Header names are unique ignoring case within a request or a reply, so a lookup
    // finds what a search of the copied fields would.
    if (!reply || !request) return std::nullopt;
    const auto* http = platform::rt::castObject<NSHTTPURLResponse>(reply.get());
    const std::string* tx = http ? http->headerFields().find(kRVSTraceReplyHeader) : nullptr;
    // Most replies carry none: the request's header is not copied for those.
    if (!tx) return std::nullopt;
    return traceDataAnswering(request->valueForHTTPHeaderField(kRVSTraceRequestHeader), *tx);
}

std::optional<std::string> RVSResponseTraceData(const std::shared_ptr<NSObject>& reply,
                                                const std::optional<RVSHeaderMap>& requestHeaders) {
    const auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(reply);
    if (!reply) return std::nullopt;
    return RVSResponseTraceData(http ? std::optional(http->allHeaderFields()) : RVSHeaderMap{}, requestHeaders);
}

bool RVSIsUntrackedRequest(const std::shared_ptr<NSURLRequest>& request) {
    // What the protocol's class message answers, without the message.
    static const std::string key = kRVSAgentSetProperty;
    return !request || request->propertyForKey(key).isNil();
}

std::optional<std::vector<std::string>> RVSProtocolMethodNames(Protocol* protocol) {
    if (!protocol) return std::nullopt;
    std::vector<std::string> names;
    for (bool required : {true, false}) {
        unsigned count = 0;
        objc_method_description* list = protocol_copyMethodDescriptionList(protocol, required, true, &count);
        for (unsigned i = 0; i < count; ++i) names.emplace_back(sel_getName(list[i].name));
        std::free(list);
    }
    return names;
}

}  // namespace rvs
