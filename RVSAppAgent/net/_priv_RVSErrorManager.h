// The aggregated list of failed requests between two network uploads: one row per
// (URI, parameters, status, method text) with a counter, taken by the upload and kept
// until a reply confirms it; and the agent's network error codes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyList.h"

class NSError;
class NSException;
class NSURLRequest;
class NSHTTPURLResponse;
namespace platform {
class NotificationToken;
}

namespace rvs {

inline constexpr const char* kRVSErrorQueueLabel = "rvs_serial_queue";
// The error domain of the outside HTTP request library.
inline constexpr const char* kRVSRequestLibraryErrorDomain = "QVHTTPRequestErrorDomain";
inline constexpr const char* kRVSUnsupportedURLKey = "rvs_url";
inline constexpr const char* kRVSUnsupportedBackTraceKey = "rvs_backTrace";
inline constexpr size_t kRVSMaxHeldURLErrors = 10;
inline constexpr size_t kRVSMaxErrorURILength = 1024;
inline constexpr size_t kRVSErrorRowFields = 7;

// The agent's code for a failure: 900 to 908 for the URL-loading codes it groups, the
// request library's codes mapped, anything else unchanged.
int32_t RVSAgentErrorCode(const NSError& error);
// The request URL's text with its secrets masked and its user-info dropped
// (platform::redactSecrets), cut to 1024 characters, file URLs in their local form, without
// the query; nothing for no request or no URL.
std::optional<std::string> RVSRequestURI(const std::shared_ptr<NSURLRequest>& request);
// Compact JSON text; nothing when the value cannot be written.
std::optional<std::string> RVSJSONStringFromObject(const platform::PlistValue& value);
// Each line whose image is loaded, its address rewritten relative to the image's load
// bias; lines of images not loaded are left out.
std::vector<std::string> RVSSymbolicateStackLines(const std::vector<std::string>& lines);
bool RVSStringHasScheme(const std::optional<std::string>& text);

class _priv_RVSErrorManager {
public:
    static _priv_RVSErrorManager& sharedErrorManager();

    // On the caller's thread: an HTTP reply of status 400 or more.
    void logErrorWithHTTPError(const std::shared_ptr<NSURLRequest>& request,
                               const std::shared_ptr<NSHTTPURLResponse>& response,
                               const std::optional<std::string>& responseData, const std::optional<std::string>& ip);
    // Queued: a transport error; a 900 flushes the held URL-creation errors instead.
    void logErrorWithError(const NSError& error, const std::shared_ptr<NSURLRequest>& request,
                           std::optional<std::string> ip = std::nullopt);
    // Queued: an exception raised by a synchronous request, with its call stack.
    void logErrorWithException(const NSException& exception, std::vector<std::string> callStackSymbols,
                               const std::shared_ptr<NSURLRequest>& request);
    // Queued: a URL string that gave no usable URL.
    void logErrorWithError_urlString_stackTrace(const NSError& error, std::optional<std::string> urlString,
                                                std::optional<std::vector<std::string>> stackTrace);
    // At once: holds an error carrying kRVSUnsupportedURLKey and kRVSUnsupportedBackTraceKey
    // (at most 10, the oldest dropped).
    void logUnsupportedURLError(const NSError& error);

    // Moves the current rows into the upload buffer (its first half dropped when full)
    // and returns the buffer.
    platform::PlistArray getUploadErrors();
    // true: the upload got a reply: the buffer and the held errors go.
    void freeUploadErrorsBuf(bool replied);
    // The number of keys recorded since the last take.
    size_t ErrList() const;
    size_t heldURLErrorCount() const;
    void handleMemoryWarning();
    void clearAll();

    // Returns once every recording queued before the call has run.
    void waitForQueuedRecordings();

    // The address that name resolution recorded for a host (the first one a connection
    // used after the lookup); answers nothing until the socket records are in use.
    using RVSHostAddressLookup = std::function<std::optional<std::string>(const std::string& host)>;
    static void setHostAddressLookup(RVSHostAddressLookup lookup);

    static int32_t getNumberWithHttpMethod(const std::optional<std::string>& method);

private:
    struct Row {
        int32_t errCount = 0;
        int32_t httpMethodNumber = 0;
        std::string URI, urlParams, params;
        int64_t statusCode = 0;
        std::optional<std::string> remoteIP;
    };
    _priv_RVSErrorManager();
    ~_priv_RVSErrorManager() = delete;  // lives for the process: queued blocks refer to it

    static std::string getKeyFromURI(const std::string& uri, const std::string& urlParams, int64_t status,
                                     const std::string& method);
    // One locked step: an existing key gains 1, else a new row is filled by `fill` (when
    // error logging is on). Two threads reporting one new key give one row.
    void countOrAdd(const std::string& key, const std::function<void(Row&)>& fill);
    void innerClearLocked(size_t n);
    void recordTransportError(const NSError& error, const std::shared_ptr<NSURLRequest>& request,
                              std::optional<std::string> ip);
    void recordURLCreationError(const NSError& error, const std::optional<std::string>& urlString,
                                const std::optional<std::vector<std::string>>& stackTrace);
    void flushHeldURLErrors();

    mutable std::mutex mutex_;  // guards everything below; never held across a call out of this class
    std::map<std::string, Row> Errors_;
    std::vector<std::string> ErrList_;  // keys in the order first seen
    std::optional<platform::PlistArray> errorUploadBuf_;
    std::deque<NSError> unsupportedErrors_;
    dispatch_queue_t rvs_queue_;
    std::shared_ptr<platform::NotificationToken> memoryToken_;
};

}  // namespace rvs
