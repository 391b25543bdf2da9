// One intercepted HTTP request as the agent records it, shared by pointer between the
// interception layers, the notifications, an open hang record and the transaction list;
// and the small functions that every interception layer shares.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"

class NSError;
class NSURL;
class NSURLRequest;
class NSMutableURLRequest;
class NSURLResponse;

namespace rvs {

inline constexpr const char* kRVSHTTPActionStartNotification = "rvs_on_httpActionStart";
inline constexpr const char* kRVSHTTPActionFinishNotification = "rvs_on_httpActionFinish";
inline constexpr const char* kRVSTraceRequestHeader = "X-Quvarel-Id";
inline constexpr const char* kRVSTraceReplyHeader = "X-Quvarel-Tx-Data";
inline constexpr const char* kRVSAgentSetProperty = "RVSAgentSet";
// The configuration's feature bit that turns the cross-application trace header on.
inline constexpr uint32_t kRVSFeatureTraceHeader = 0x20;
// Reply data of the trace header comes from any server: it is cut before it is kept.
inline constexpr size_t kRVSMaxAppDataLength = 1024;
inline constexpr size_t kRVSActionFields = 15;

// A duration in milliseconds as the payload carries it: truncated toward zero after
// clamping to the 32-bit range; NaN gives 0.
int32_t RVSDurationMs(double ms);

// What an upload renders of a finished transaction, with what the list's checks read:
// the list keeps this in place of the whole record, which would hold the heap longer.
struct RVSActionRow {
    std::optional<std::string> url, urlParams, ip, appData;
    std::optional<std::string> contentType;  // read only by the text of a record left out
    double tm_pnt_send = -1.0, tm_dur_end = -1.0, tm_dur_dns = -1.0, tm_dur_cnnct = -1.0, tm_dur_firstP = -1.0,
           tm_dur_ssl = -1.0;
    int32_t httpMethodNumber = 0, libClassId = 0, statusCode = 0, errCode = 0, sendSize = 0, receiveSize = 0,
            contentLength = 0;
    bool useContentLength = false;

    // Appends the 15-position action row.
    void addIntoArray(platform::PlistArray& rows) const;
    std::string getText() const;
};

class _priv_RVSHTTPTransaction : public NSObject, public RVSANRRequest {
    QV_OBJECT(_priv_RVSHTTPTransaction)
public:
    // Provided, not defaulted: every member has its own initializer, and make_shared would
    // otherwise clear the whole object before running them.
    _priv_RVSHTTPTransaction() {}
    static std::shared_ptr<_priv_RVSHTTPTransaction> init() { return std::make_shared<_priv_RVSHTTPTransaction>(); }
    // A text that many records hold the same (a URL called over and over, a content
    // type): records share one copy instead of each allocating and freeing its own. Null
    // for none.
    using SharedText = std::shared_ptr<const std::string>;

    // Durations in ms, -1 = not measured; time points in ms since 1970. The fields are
    // written through the methods below, under the record's lock, so that an open hang
    // record can read them from its watchdog; the writing thread reads them without it.
    double tm_dur_cnnct = -1.0;
    double tm_dur_dns = -1.0;
    double tm_dur_firstP = -1.0;
    double tm_dur_end = -1.0;
    double tm_dur_ssl = -1.0;
    double tm_pnt_send = -1.0;
    int32_t sendSize = 0;
    int32_t receiveSize = 0;
    int32_t headerSize = 0;
    int32_t dataSize = 0;
    int32_t statusCode = 0;
    int32_t errCode = 0;  // the status when 400 or more, else the agent's network error code
    std::optional<std::string> errText;
    std::optional<std::string> ip;
    int32_t contentLength = 0;
    std::shared_ptr<NSObject> anyObj;  // the request given at start
    bool useContentLength = false;
    int32_t netType = 0;
    std::shared_ptr<NSURLResponse> response;   // kept only for a status of 400 or more
    std::optional<std::string> responseData;   // last chunk while failing, or the whole body
    std::optional<std::string> urlParams;
    std::shared_ptr<NSObject> dataBody;
    int32_t httpMethodNumber = 0;
    int32_t libClassId = 0;
    int32_t threadId = 0;
    bool isFileURL = false;
    std::shared_ptr<NSURLRequest> request;

    // The URL is masked whenever it is set: nothing that copies it later (hang records,
    // trace items, segments, uploads) can carry a secret of its query.
    std::optional<std::string> url() const;
    // The same text without a copy: requests of one URL on one thread share it. Null for none.
    SharedText maskedUrl() const;
    void setUrl(std::optional<std::string> url);
    // The same for a URL the caller keeps: nothing is copied but the masked text.
    void setMaskedUrlOf(std::string_view url);
    // The URL has seven bytes or more and no "http:", "https:" or "ftp:" in its first
    // six, case ignored: not a transfer the list keeps. Set with the URL.
    bool urlNamesNoTransfer() const { return urlNamesNoTransfer_.load(std::memory_order_relaxed); }
    std::optional<std::string> appData() const;
    // Cut to kRVSMaxAppDataLength characters.
    void setAppData(std::optional<std::string> data);
    // Set from socket-hook threads while the request runs.
    std::shared_ptr<NSObject> socketItem() const { return socketItem_.load(); }
    void setSocketItem(std::shared_ptr<NSObject> item) { socketItem_.store(std::move(item)); }

    // Every mutating operation does nothing while the configuration is disabled.
    // Posts kRVSHTTPActionStartNotification on this thread and joins an open hang record
    // when the request has a URL.
    void startWithIP(std::optional<std::string> ipAddress, double dnsTime, double timePoint,
                     std::shared_ptr<NSObject> requestObject);
    // The same for another library's request whose URL and method the caller has read
    // already (what the object answers to `URL` and `HTTPMethod`).
    void startWithIP(std::optional<std::string> ipAddress, double dnsTime, double timePoint,
                     std::shared_ptr<NSObject> requestObject, const std::shared_ptr<NSURL>& requestURL,
                     const std::optional<std::string>& method);
    // A task's resume: startWithIP with no address and no lookup time, then `request` and
    // `libClassId` set, unless the record's end was claimed. A task resumed after its end
    // (inside the app's handler, or from another thread) thus leaves the record as it was
    // handed over and posts no start; a resume before the end starts it again. A resume
    // on another thread while one starts the record is skipped. Returns whether it started.
    bool startForResume(double timePoint, std::shared_ptr<NSURLRequest> taskRequest, int32_t libraryId);
    // The one way a record's end begins, whichever of its ends comes first (a finish, a
    // failure, a cancel, a redirect, on any thread): true for the first call only, whose
    // thread then writes the outcome and hands the record over (RVSEndTransaction). From
    // then on no resume starts it, and updates from any other thread do nothing: a cancel
    // racing the finish cannot write into a record the list is storing. Waits while a
    // resume on another thread is starting it, so that start's writes come before the
    // caller's reads: an observer of the start notification must not end the record it
    // is told of.
    bool claimEnd();
    // Called by the thread that claimed the end once it has handed the record over: no
    // thread writes it through the methods below from then on (the list's own writes while
    // it stores the record aside). A thread that ends and another that starts later may
    // share an id.
    void closeToWriters();
    void updateWithResponse(const std::shared_ptr<NSURLResponse>& reply, double timePoint);
    // The same for an HTTP reply of status 1 to 399 that another library hands over in parts
    // (its URL, and the values of its Content-Type and Content-Length, null for none), so
    // that no reply object is made for it: a record keeps the object of a status of 400 or
    // more, which goes through updateWithResponse. For a record started with that library's
    // request object, whose URL object is never the reply's.
    void updateWithReplyParts(long status, const std::shared_ptr<NSURL>& url, const std::string* contentType,
                              const std::string* contentLength, double timePoint);
    // The same for a reply of any kind: another library's object (its request, standing for
    // the reply) answers URL, statusCode and allHeaderFields through messages.
    void updateWithResponseOf(const std::shared_ptr<NSObject>& reply, double timePoint);
    void updateWithReceiveData(const std::optional<std::string>& data);
    // The same for a body the caller keeps: copied only when it is an error body.
    void updateWithReceivedBody(std::string_view data);
    void updateWithTotalReceiveData(std::optional<std::string> data);
    void updateWithTotalReceiveSize(int32_t size);
    void updateSendSize(int32_t size);
    // A cancelled authentication (905) keeps the code of a 200 reply.
    void updateWithError(const NSError& error);
    void finishAt(double timePoint);
    // Times measured below the URL layer (the socket hooks, a task's metrics); a time not
    // given stays as it is.
    struct MeasuredTimes {
        std::optional<double> dns, connect, tls, firstPacket;
    };
    void takeMeasuredTimes(const MeasuredTimes& times);
    void setIP(std::optional<std::string> address);
    // Set by the list while it stores the record.
    void setUrlParams(std::optional<std::string> params);
    // The row as it stands; without the content type when asked.
    RVSActionRow actionRow(bool withContentType = true) const;
    std::optional<std::string> contentType() const { return contentType_ ? std::optional(*contentType_) : std::nullopt; }
    // The row's texts in place (null for none), in the order url, urlParams, ip, appData,
    // contentType.
    using RowTexts = std::array<const std::string*, 5>;
    // Hands the row's figures (its texts left out) and its texts, read in place under
    // the record's lock, to read; read must not touch the record.
    template <class Read>
    decltype(auto) readRow(Read&& read) const {
        std::lock_guard guard(mutex_);
        return read(rowFiguresLocked(), RowTexts{url_.get(), urlParams ? &*urlParams : nullptr, ip ? &*ip : nullptr,
                                                 appData_ ? &*appData_ : nullptr, contentType_.get()});
    }
    // Appends the 15-position action row.
    void addIntoArray(platform::PlistArray& rows) const { actionRow(false).addIntoArray(rows); }
    std::string getText() const { return actionRow().getText(); }
    void clear();

    RVSANRRequestFigures anrFigures() const override;

private:
    RVSActionRow rowFiguresLocked() const;
    // Under mutex_: whether this thread may write the record (none but the thread that
    // claimed its end may, once it is claimed).
    bool writableLocked() const;
    // The reply's share of the record once its parts are read (http: the status and the two
    // header values are the reply's); kept is the reply object a status of 400 or more keeps.
    // startedWithRequest: anyObj may be a platform request whose URL object the reply shares.
    void takeReply(bool http, long status, const std::string* typeText, const std::string* lengthText,
                   const NSURL* url, double timePoint, const std::shared_ptr<NSURLResponse>* kept,
                   bool startedWithRequest);
    // The start's work once the request's URL and method are known.
    void startAt(std::optional<std::string> ipAddress, double dnsTime, double timePoint,
                 std::shared_ptr<NSObject> requestObject, const std::shared_ptr<NSURL>& requestURL,
                 int32_t methodNumber);
    // An open hang record reads the record from its watchdog while the request runs.
    // Guards the row's figures and texts, life_'s move to kEnded and ender_; nothing is
    // called under it.
    mutable std::mutex mutex_;
    SharedText url_;
    std::optional<std::string> appData_;
    SharedText contentType_;  // written only before the record is handed over
    std::atomic<bool> urlNamesNoTransfer_{false};
    std::atomic<std::shared_ptr<NSObject>> socketItem_;
    // Where the record stands between resumes and its end; only startForResume and
    // claimEnd change it.
    enum Life : uint8_t { kOpen, kStarting, kEnded };
    std::atomic<uint8_t> life_{kOpen};
    std::thread::id ender_;  // the thread that claimed the end
};

// GET 0, POST 1, PUT 2, DELETE 3, HEAD 4, TRACE 5, OPTIONS 6 in any case, any other
// name (the empty one included) 7, none 0.
int32_t RVSHTTPMethodNumber(const std::optional<std::string>& method);
// The same for a method that is there (a request's own).
int32_t RVSHTTPMethodNumberOf(std::string_view method);

// Adds the trace header when the configuration has an identifier and the feature bit:
// to a mutable request itself (nullptr back), else to a mutable copy that the caller
// sends instead. nullptr also when no header is added.
std::shared_ptr<NSMutableURLRequest> RVSAddTraceHeader(const std::shared_ptr<NSURLRequest>& request);

// The reply's trace data when it answers the request's trace header (contains its
// "r=" value); nothing otherwise or when either side is missing.
using RVSHeaderMap = std::map<std::string, std::string>;
std::optional<std::string> RVSResponseTraceData(const std::shared_ptr<NSObject>& reply,
                                                const std::optional<RVSHeaderMap>& requestHeaders);
std::optional<std::string> RVSResponseTraceData(const std::optional<RVSHeaderMap>& replyHeaders,
                                                const std::optional<RVSHeaderMap>& requestHeaders);
// The same answer read from the two objects' own header fields, without copying them.
std::optional<std::string> RVSReplyTraceData(const std::shared_ptr<NSObject>& reply,
                                             const std::shared_ptr<NSURLRequest>& request);

// True for no request and for one no interception layer has marked as being recorded.
bool RVSIsUntrackedRequest(const std::shared_ptr<NSURLRequest>& request);

// The protocol's required instance method names, then its optional ones, each group in
// declaration order; nothing for no protocol.
std::optional<std::vector<std::string>> RVSProtocolMethodNames(Protocol* protocol);

template <class T>
T RVSValueOrDefault(const std::optional<T>& value, T fallback) {
    return value ? *value : std::move(fallback);
}
template <class T>
std::shared_ptr<T> RVSValueOrDefault(const std::shared_ptr<T>& value, std::shared_ptr<T> fallback) {
    return value ? value : std::move(fallback);
}

}  // namespace rvs
