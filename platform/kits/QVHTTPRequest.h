// The request class of the outside HTTP request-library kind: each request object runs
// its own exchange over the platform's libcurl loader, below the URL session, connection
// and protocol layers, and calls its own steps as messages while the exchange proceeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/NSURL.h"
#include "platform/runtime/NSObject.h"

class NSJSONValue;

inline constexpr const char* kQVHTTPRequestErrorDomain = "QVHTTPRequestErrorDomain";

// Codes of kQVHTTPRequestErrorDomain.
enum QVHTTPRequestErrorCode : long {
    QVHTTPRequestConnectionFailure = 1,
    QVHTTPRequestTimedOut = 2,
    QVHTTPRequestAuthentication = 3,  // a 401 or 407 reply
    QVHTTPRequestCancelled = 4,
    QVHTTPRequestHostNotFound = 5,
    QVHTTPRequestUnableToCreate = 6,  // no URL, or one the loader cannot send
    QVHTTPRequestTooManyRedirects = 7,
};

// Steps, each a message (so a replacement really runs), in the order of one exchange:
// buildRequestHeaders, startRequest, requestReceivedResponseHeaders:, then
// passOnReceivedData: and updateDownloadProgress per block, updateUploadProgress as the
// body goes out; a 301 or 302 with a Location runs performRedirect (the next exchange to
// redirectURL, without startRequest again); the end is requestFinished, or failWithError:
// for a transport failure, a 401 or 407, or cancel. The steps after startRequest run on
// the loader's thread; the blocks run where the end step runs.
class QVHTTPRequest : public NSObject {
    QV_OBJECT(QVHTTPRequest)
public:
    using Block = std::function<void(const std::shared_ptr<QVHTTPRequest>&)>;
    // At most this many redirects, then a failure with QVHTTPRequestTooManyRedirects.
    static constexpr int kRedirectLimit = 5;

    QVHTTPRequest() = default;
    ~QVHTTPRequest() override;
    static std::shared_ptr<QVHTTPRequest> requestWithURL(std::shared_ptr<NSURL> url);

    // Before the start.
    void setRequestMethod(std::string method);
    void setPostBody(std::optional<std::string> body);
    void setTimeOutSeconds(double seconds);
    void setCompletionBlock(Block block);
    void setFailedBlock(Block block);

    // Sends buildRequestHeaders and startRequest; the exchange goes on without the caller.
    void startAsynchronous();

    // What the request has come to (read after a block ran).
    std::optional<NSError> error() const;
    std::string responseString() const;
    bool isFinished() const;

    // The message bodies.
    std::shared_ptr<NSURL> urlMessage();
    std::string requestMethodMessage();
    // Header dictionaries travel as NSJSONValue objects holding a dictionary of strings.
    std::shared_ptr<NSJSONValue> requestHeadersMessage();
    void addRequestHeaderMessage(const std::string& name, const std::string& value);
    std::optional<std::string> postBodyMessage();
    std::shared_ptr<NSObject> postBodyReadStreamMessage();
    int32_t responseStatusCodeMessage();
    std::shared_ptr<NSJSONValue> responseHeadersMessage();
    std::optional<std::string> rawResponseDataMessage();
    int64_t totalBytesReadMessage();
    int64_t totalBytesSentMessage();
    std::shared_ptr<NSURL> redirectURLMessage();
    void buildRequestHeadersMessage();
    void startRequestMessage();
    void requestReceivedResponseHeadersMessage(const std::shared_ptr<NSJSONValue>& headers);
    void passOnReceivedDataMessage(const std::string& data);
    void updateDownloadProgressMessage() {}
    void updateUploadProgressMessage() {}
    void performRedirectMessage();
    void requestFinishedMessage();
    void failWithErrorMessage(const NSError* error);
    void cancelMessage();

    struct Exchange;

private:
    friend struct Exchange;
    // Sends the current URL's exchange; fails the request when the loader cannot take it.
    void sendExchange();
    void fail(long code, const std::string& description);
    void heardResponse(long status, const platform::PlistDictionary& headers);
    void heardData(std::string chunk);
    void heardSent(int64_t total);
    void heardEnd(const std::optional<NSError>& loaderError);
    void end(std::optional<NSError> error);

    mutable std::mutex mutex_;  // guards the fields below; no message is sent and no block runs under it
    std::shared_ptr<NSURL> url_, redirectURL_;
    std::string method_ = "GET";
    platform::PlistDictionary requestHeaders_, responseHeaders_;
    std::optional<std::string> postBody_, responseData_;
    double timeout_ = 60;
    int32_t status_ = 0;
    int64_t bytesRead_ = 0, bytesSent_ = 0;
    int redirects_ = 0;
    uint64_t exchangeId_ = 0;  // the running exchange (its sink holds the request), 0 for none
    std::optional<NSError> error_;
    bool finished_ = false;
    Block completion_, failed_;
};
