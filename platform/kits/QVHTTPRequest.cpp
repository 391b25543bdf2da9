// One request runs as a chain of loader exchanges: the sink of each exchange holds the
// request until its end, turns the loader's events into the request's steps (messages,
// sent with no lock held) and, for a redirect, the step starts the next exchange from
// the loader's thread. Certificate checks are the loader's: always on, with the
// platform's extra authority file.
#include "platform/kits/QVHTTPRequest.h"

#include <strings.h>

#include <functional>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/net/CurlLoader.h"
#include "platform/net/NSURLError.h"

namespace {

// The library's code for a failure the loader reports in the URL-loading domain.
long libraryErrorCode(const NSError& loaderError) {
    // Codes without a case of their own are reported as a connection failure.
    switch (loaderError.code()) {
        case NSURLErrorTimedOut: return QVHTTPRequestTimedOut;
        case NSURLErrorCannotFindHost: return QVHTTPRequestHostNotFound;
        case NSURLErrorCancelled: return QVHTTPRequestCancelled;
        case NSURLErrorBadURL:
        case NSURLErrorUnsupportedURL: return QVHTTPRequestUnableToCreate;
        default: return QVHTTPRequestConnectionFailure;
    }
}

// HTTP header names ignore case but the dictionary's keys do not, hence the scan: "location" is
// found when asked for "Location".
const std::string* libraryHeaderNamed(const platform::PlistDictionary& headers, const char* name) {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name) == 0) return value.stringValue();
    return nullptr;
}

// Other 3xx statuses, such as 307, are not followed and end as ordinary finished responses.
bool isLibraryRedirectStatus(int32_t status) { return status == 301 || status == 302; }

bool isLibraryAuthenticationStatus(int32_t status) { return status == 401 || status == 407; }

}  // namespace

// The loader calls a sink with its own lock held, where no step may run (a step may start
// the next exchange): the events wait here and go on as steps in hopFlush, in order.
struct QVHTTPRequest::Exchange : platform::net::HopSink {
    explicit Exchange(std::shared_ptr<QVHTTPRequest> r) : request(std::move(r)) {}
    void hopResponse(long status, std::string, std::vector<std::pair<std::string, std::string>> headers) override {
        platform::PlistDictionary fields;
        // When a name comes twice with the same spelling, the later value replaces the earlier
        // one.
        for (auto& [name, value] : headers) fields[name] = platform::PlistValue(std::move(value));
        add([status, fields = std::move(fields)](QVHTTPRequest& r) { r.heardResponse(status, fields); });
    }
    void hopData(std::string chunk) override {
        add([chunk = std::move(chunk)](QVHTTPRequest& r) mutable { r.heardData(std::move(chunk)); });
    }
    void hopSent(int64_t totalSent, int64_t) override {
        add([totalSent](QVHTTPRequest& r) { r.heardSent(totalSent); });
    }
    void hopFinished(std::optional<NSError> error, platform::net::HopTimings) override {
        // Marks this event as the last one, which lets hopFlush give up the request.
        add([error = std::move(error)](QVHTTPRequest& r) { r.heardEnd(error); }, true);
    }
    void hopFlush() override {
        std::vector<std::function<void(QVHTTPRequest&)>> due;
        std::shared_ptr<QVHTTPRequest> held;
        {
            std::lock_guard lock(mutex);
            // Taking the whole list under the lock lets the events run without it, and events
            // added meanwhile wait for the next flush.
            due.swap(events);
            // After the end the reference moves into the local, so the request lives until its
            // last event has run. A later flush finds null and does nothing.
            held = ended ? std::move(request) : request;
        }
        if (held)
            for (auto& event : due) event(*held);
    }

    void add(std::function<void(QVHTTPRequest&)> event, bool last = false) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        ended = ended || last;
    }

    std::mutex mutex;  // guards the fields below; no event runs under it
    std::vector<std::function<void(QVHTTPRequest&)>> events;
    bool ended = false;
    std::shared_ptr<QVHTTPRequest> request;  // let go with the end's events
};

QVHTTPRequest::~QVHTTPRequest() = default;

std::shared_ptr<QVHTTPRequest> QVHTTPRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    auto request = std::make_shared<QVHTTPRequest>();
    request->url_ = std::move(url);
    return request;
}

void QVHTTPRequest::setRequestMethod(std::string method) {
    std::lock_guard lock(mutex_);
    method_ = std::move(method);
}

void QVHTTPRequest::setPostBody(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    // An empty string still counts as a body and gets the default Content-Type; only nullopt means
    // no body. The method is not changed here.
    postBody_ = std::move(body);
}

void QVHTTPRequest::setTimeOutSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    timeout_ = seconds;
}

void QVHTTPRequest::setCompletionBlock(Block block) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void QVHTTPRequest::setFailedBlock(Block block) {
    std::lock_guard lock(mutex_);
    failed_ = std::move(block);
}

void QVHTTPRequest::startAsynchronous() {
    // Headers have to be complete before startRequest, because sendExchange copies them into the
    // exchange. A redirect calls sendExchange directly and does not pass through these two steps.
    msgSend(this, QV_SEL("buildRequestHeaders"));
    msgSend(this, QV_SEL("startRequest"));
}

std::optional<NSError> QVHTTPRequest::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string QVHTTPRequest::responseString() const {
    std::lock_guard lock(mutex_);
    // Returns an empty string both for no data and for an empty body; rawResponseData keeps the
    // two apart.
    return responseData_.value_or("");
}

bool QVHTTPRequest::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// --- message bodies -------------------------------------------------------------------

std::shared_ptr<NSURL> QVHTTPRequest::urlMessage() {
    std::lock_guard lock(mutex_);
    return url_;
}

std::string QVHTTPRequest::requestMethodMessage() {
    std::lock_guard lock(mutex_);
    return method_;
}

std::shared_ptr<NSJSONValue> QVHTTPRequest::requestHeadersMessage() {
    std::lock_guard lock(mutex_);
    return NSJSONValue::with(platform::PlistValue(requestHeaders_));
}

void QVHTTPRequest::addRequestHeaderMessage(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    requestHeaders_[name] = platform::PlistValue(value);
}

std::optional<std::string> QVHTTPRequest::postBodyMessage() {
    std::lock_guard lock(mutex_);
    return postBody_;
}

std::shared_ptr<NSObject> QVHTTPRequest::postBodyReadStreamMessage() { return nullptr; }

int32_t QVHTTPRequest::responseStatusCodeMessage() {
    std::lock_guard lock(mutex_);
    return status_;
}

std::shared_ptr<NSJSONValue> QVHTTPRequest::responseHeadersMessage() {
    std::lock_guard lock(mutex_);
    // A status of 0 means no response has been heard yet, which is also the case between a
    // redirect and its next response.
    if (status_ == 0) return nullptr;
    return NSJSONValue::with(platform::PlistValue(responseHeaders_));
}

std::optional<std::string> QVHTTPRequest::rawResponseDataMessage() {
    std::lock_guard lock(mutex_);
    return responseData_;
}

int64_t QVHTTPRequest::totalBytesReadMessage() {
    std::lock_guard lock(mutex_);
    return bytesRead_;
}

int64_t QVHTTPRequest::totalBytesSentMessage() {
    std::lock_guard lock(mutex_);
    return bytesSent_;
}

std::shared_ptr<NSURL> QVHTTPRequest::redirectURLMessage() {
    std::lock_guard lock(mutex_);
    return redirectURL_;
}

void QVHTTPRequest::buildRequestHeadersMessage() {
    std::lock_guard lock(mutex_);
    // The lookup ignores case, so a "content-type" set by the caller is enough to keep the default
    // out.
    if (postBody_ && !libraryHeaderNamed(requestHeaders_, "Content-Type"))
        requestHeaders_["Content-Type"] = platform::PlistValue(std::string("application/x-www-form-urlencoded"));
}

void QVHTTPRequest::startRequestMessage() { sendExchange(); }

// Decides whether this response is a redirect. heardResponse has already stored the status, and
// the decision stays in redirectURL_, where heardData uses it to drop the body and heardEnd to
// choose the next step.
void QVHTTPRequest::requestReceivedResponseHeadersMessage(const std::shared_ptr<NSJSONValue>& headers) {
    const auto* fields = headers ? headers->value.dictionaryValue() : nullptr;
    const std::string* location = fields ? libraryHeaderNamed(*fields, "Location") : nullptr;
    int32_t status = 0;
    std::shared_ptr<NSURL> base;
    {
        std::lock_guard lock(mutex_);
        status = status_;
        base = url_;
    }
    // Location may be relative: "/b" against a URL with the path "/x/a" gives the path "/b" on the
    // same host.
    auto redirect = isLibraryRedirectStatus(status) && location ? NSURL::URLWithStringRelativeToURL(*location, base)
                                                                : nullptr;
    std::lock_guard lock(mutex_);
    // Also written when there is no redirect, which clears the field.
    redirectURL_ = std::move(redirect);
}

void QVHTTPRequest::passOnReceivedDataMessage(const std::string& data) {
    std::lock_guard lock(mutex_);
    // Created with the first chunk, so a response without data leaves it unset.
    if (!responseData_) responseData_.emplace();
    responseData_->append(data);
}

void QVHTTPRequest::performRedirectMessage() {
    {
        std::lock_guard lock(mutex_);
        url_ = redirectURL_;
        // Must be cleared before the next exchange; otherwise heardData would drop the new body
        // and heardEnd would see another redirect.
        redirectURL_ = nullptr;
        // From here to the byte count, what the redirect response left behind is wiped, so the
        // final response starts clean. The redirect count is kept, since it limits the whole
        // chain.
        status_ = 0;
        responseHeaders_.clear();
        responseData_.reset();
        bytesRead_ = 0;
        ++redirects_;
    }
    sendExchange();
}

void QVHTTPRequest::requestFinishedMessage() { end(std::nullopt); }

void QVHTTPRequest::failWithErrorMessage(const NSError* error) {
    // The error is copied, because fail passes a pointer to a local of its own. A null error
    // becomes a plain connection failure.
    end(error ? *error : NSError(kQVHTTPRequestErrorDomain, QVHTTPRequestConnectionFailure));
}

void QVHTTPRequest::cancelMessage() {
    uint64_t running = 0;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // Taking the id and leaving 0 in one locked step means that a repeated cancel does not
        // stop the same exchange twice.
        std::swap(running, exchangeId_);
    }
    if (running) platform::net::CurlLoader::shared().cancel(running);
    // Ends the request right here on the calling thread. If the loader reports an end for the
    // exchange afterwards, end() ignores it because finished_ is set.
    fail(QVHTTPRequestCancelled, "The request was cancelled");
}

// --- the exchange -----------------------------------------------------------------------

void QVHTTPRequest::sendExchange() {
    // The request's fields are copied under the lock, and the loader is started after it is
    // released.
    platform::net::HopRequest hop;
    {
        std::lock_guard lock(mutex_);
        if (url_) hop.url = url_->absoluteString();
        hop.method = method_;
        // Values that are not strings are left out.
        for (const auto& [name, value] : requestHeaders_)
            if (const auto* text = value.stringValue()) hop.headers.emplace_back(name, *text);
        hop.body = postBody_;
        hop.timeoutSeconds = timeout_;
        hop.timed = false;
    }
    if (hop.url.empty()) {
        // This happens before the loader is involved, so the failed block can run inside
        // startAsynchronous, on the caller's thread.
        fail(QVHTTPRequestUnableToCreate, "Unable to create the request (no URL)");
        return;
    }
    // The exchange gets a strong reference, so the caller need not hold the request while it runs.
    auto self = std::static_pointer_cast<QVHTTPRequest>(NSObject::self());
    const uint64_t id = platform::net::CurlLoader::shared().start(std::move(hop), std::make_shared<Exchange>(self));
    std::lock_guard lock(mutex_);
    // The exchange runs on the loader's thread and may have ended the request before start
    // returned; a finished request takes no id.
    if (!finished_) exchangeId_ = id;
}

// Every failure found here goes out as a failWithError: message, whose handler calls end().
void QVHTTPRequest::fail(long code, const std::string& description) {
    const NSError error(kQVHTTPRequestErrorDomain, code,
                        {{"NSLocalizedDescription", platform::PlistValue(description)}});
    msgSend(this, QV_SEL("failWithError:"), &error);
}

void QVHTTPRequest::heardResponse(long status, const platform::PlistDictionary& headers) {
    {
        // Stored before the message, because its handler reads the status back from the request.
        std::lock_guard lock(mutex_);
        status_ = static_cast<int32_t>(status);
        responseHeaders_ = headers;
    }
    msgSend(this, QV_SEL("requestReceivedResponseHeaders:"), NSJSONValue::with(platform::PlistValue(headers)));
}

void QVHTTPRequest::heardData(std::string chunk) {
    {
        std::lock_guard lock(mutex_);
        // The body of a redirect is not the request's.
        if (redirectURL_) return;
        // Counted before the messages, so a progress handler that asks for totalBytesRead sees
        // this chunk included. The data is passed on before the progress message for the same
        // reason.
        bytesRead_ += static_cast<int64_t>(chunk.size());
    }
    msgSend(this, QV_SEL("passOnReceivedData:"), std::move(chunk));
    msgSend(this, QV_SEL("updateDownloadProgress"));
}

void QVHTTPRequest::heardSent(int64_t total) {
    {
        std::lock_guard lock(mutex_);
        // A repeated total is no progress: after 100, another 100 sends nothing and 250 sends one
        // message.
        if (total == bytesSent_) return;
        bytesSent_ = total;
    }
    msgSend(this, QV_SEL("updateUploadProgress"));
}

void QVHTTPRequest::heardEnd(const std::optional<NSError>& loaderError) {
    int32_t status = 0;
    bool redirect = false, tooMany = false;
    {
        std::lock_guard lock(mutex_);
        // The exchange is over, so a later cancel must not pass its id to the loader.
        exchangeId_ = 0;
        status = status_;
        redirect = redirectURL_ != nullptr;
        // Counts redirects already followed: with a limit of 5, five would be followed and the
        // sixth would fail.
        tooMany = redirects_ >= kRedirectLimit;
    }
    // The order matters: a loader error wins over a redirect already noted, and a redirect is
    // settled before the status is judged. Apart from 401 and 407, error statuses such as 404 or
    // 500 still count as finished, so the completion block has to check the status.
    if (loaderError) {
        fail(libraryErrorCode(*loaderError), loaderError->localizedDescription());
    } else if (redirect && tooMany) {
        fail(QVHTTPRequestTooManyRedirects, "Too many redirects");
    } else if (redirect) {
        msgSend(this, QV_SEL("performRedirect"));
    } else if (isLibraryAuthenticationStatus(status)) {
        fail(QVHTTPRequestAuthentication, "Authentication needed");
    } else {
        msgSend(this, QV_SEL("requestFinished"));
    }
}

// The single exit for success, failure and cancellation. The first call wins, so at most one of
// the two blocks runs, and only once.
void QVHTTPRequest::end(std::optional<NSError> error) {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        error_ = std::move(error);
        // Reads error_, so it must come after the assignment above. Both blocks are then dropped,
        // which frees what they captured, even the request itself.
        block = std::move(error_ ? failed_ : completion_);
        completion_ = nullptr;
        failed_ = nullptr;
    }
    // Runs without the lock, because the block will usually call error() or responseString(),
    // which take it.
    if (block) block(std::static_pointer_cast<QVHTTPRequest>(NSObject::self()));
}

// The steps above are sent by selector, so each string here must match the one used in msgSend,
// colons included.
QV_REGISTER_CLASS(QVHTTPRequest, NSObject,
    QV_METHOD("url", urlMessage),
    QV_METHOD("requestMethod", requestMethodMessage),
    QV_METHOD("requestHeaders", requestHeadersMessage),
    QV_METHOD("addRequestHeader:value:", addRequestHeaderMessage),
    QV_METHOD("postBody", postBodyMessage),
    QV_METHOD("postBodyReadStream", postBodyReadStreamMessage),
    QV_METHOD("responseStatusCode", responseStatusCodeMessage),
    QV_METHOD("responseHeaders", responseHeadersMessage),
    QV_METHOD("rawResponseData", rawResponseDataMessage),
    QV_METHOD("totalBytesRead", totalBytesReadMessage),
    QV_METHOD("totalBytesSent", totalBytesSentMessage),
    QV_METHOD("redirectURL", redirectURLMessage),
    QV_METHOD("buildRequestHeaders", buildRequestHeadersMessage),
    QV_METHOD("startRequest", startRequestMessage),
    QV_METHOD("requestReceivedResponseHeaders:", requestReceivedResponseHeadersMessage),
    QV_METHOD("passOnReceivedData:", passOnReceivedDataMessage),
    QV_METHOD("updateDownloadProgress", updateDownloadProgressMessage),
    QV_METHOD("updateUploadProgress", updateUploadProgressMessage),
    QV_METHOD("performRedirect", performRedirectMessage),
    QV_METHOD("requestFinished", requestFinishedMessage),
    QV_METHOD("failWithError:", failWithErrorMessage),
    QV_METHOD("cancel", cancelMessage))
