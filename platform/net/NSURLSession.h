// NSURLSession: sessions with a configuration, a delegate (kept until the
// session is invalidated) and a delegate queue (main by default); data,
// download and upload tasks whose creation and resume are messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSOperationQueue.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/NSURLSessionTaskMetrics.h"

namespace platform::net {
class URLTransfer;
struct TransferSettings;
}

enum NSURLSessionTaskState : long {
    NSURLSessionTaskStateRunning = 0,
    NSURLSessionTaskStateSuspended = 1,
    NSURLSessionTaskStateCanceling = 2,
    NSURLSessionTaskStateCompleted = 3,
};

enum NSURLSessionResponseDisposition : long {
    NSURLSessionResponseCancel = 0,
    NSURLSessionResponseAllow = 1,
    NSURLSessionResponseBecomeDownload = 2,
};

// Block types of the creation methods and delegate callbacks. A replacement
// that wraps a block must use the same type.
using NSURLSessionDataTaskCompletionHandler = std::function<void(
    const std::string& data, const std::shared_ptr<NSURLResponse>& response, const std::optional<NSError>& error)>;
using NSURLSessionDownloadTaskCompletionHandler = std::function<void(
    const std::shared_ptr<NSURL>& location, const std::shared_ptr<NSURLResponse>& response,
    const std::optional<NSError>& error)>;
using NSURLSessionResponseDispositionHandler = std::function<void(NSURLSessionResponseDisposition)>;
using NSURLSessionRedirectHandler = std::function<void(std::shared_ptr<NSURLRequest>)>;

class NSURLSessionConfiguration : public NSObject {
    QV_OBJECT(NSURLSessionConfiguration)
public:
    // Shared cookie store and URL cache.
    static std::shared_ptr<NSURLSessionConfiguration> defaultSessionConfiguration();
    // A cookie store and cache of its own, in memory.
    static std::shared_ptr<NSURLSessionConfiguration> ephemeralSessionConfiguration();
    std::shared_ptr<NSURLSessionConfiguration> copy() const;

    double timeoutIntervalForRequest = 60;
    double timeoutIntervalForResource = 7 * 24 * 3600;
    std::map<std::string, std::string> HTTPAdditionalHeaders;
    // Protocol classes asked before the registered ones, in this order.
    std::vector<Class> protocolClasses;
    std::shared_ptr<NSURLCache> URLCache;
    std::shared_ptr<NSHTTPCookieStorage> HTTPCookieStorage;
    bool HTTPShouldSetCookies = true;
    NSURLRequestCachePolicy requestCachePolicy = NSURLRequestUseProtocolCachePolicy;
    long HTTPMaximumConnectionsPerHost = 6;
    std::string identifier;
};

class NSURLSession;

class NSURLSessionTask : public NSObject {
    QV_OBJECT(NSURLSessionTask)
public:
    NSURLSessionTask() = default;
    ~NSURLSessionTask() override;

    void resume() { msgSend(this, QV_SEL("resume")); }
    // Completes the task with -999 (its completion handler once, with no reply).
    void cancel() { msgSend(this, QV_SEL("cancel")); }
    void suspend() { msgSend(this, QV_SEL("suspend")); }

    uint64_t taskIdentifier() const { return identifier_; }
    std::shared_ptr<NSURLRequest> originalRequest() const;
    std::shared_ptr<NSURLRequest> currentRequest() const;
    std::shared_ptr<NSURLResponse> response() const;
    NSURLSessionTaskState state() const { return state_.load(); }
    std::optional<NSError> error() const;
    int64_t countOfBytesReceived() const { return received_.load(); }
    int64_t countOfBytesSent() const { return sent_.load(); }
    int64_t countOfBytesExpectedToSend() const { return expectedToSend_.load(); }
    int64_t countOfBytesExpectedToReceive() const { return expectedToReceive_.load(); }
    std::string taskDescription() const;
    void setTaskDescription(std::string text);
    std::shared_ptr<NSURLSession> session() const { return session_.lock(); }

protected:
    void resumeImpl();
    void cancelImpl();
    void suspendImpl();
    uint64_t taskIdentifierMessage() { return identifier_; }
    std::shared_ptr<NSURLRequest> originalRequestMessage() { return originalRequest(); }
    std::shared_ptr<NSURLRequest> currentRequestMessage() { return currentRequest(); }
    std::shared_ptr<NSURLResponse> responseMessage() { return response(); }
    long stateMessage() { return state_.load(); }
    int64_t countOfBytesReceivedMessage() { return received_.load(); }
    int64_t countOfBytesSentMessage() { return sent_.load(); }

private:
    friend class NSURLSession;
    friend struct TaskEvents;
    enum class Kind { Data, Upload, Download };
    // Caller holds mutex_, or the task is not handed out yet.
    void publishCurrentRequest(std::shared_ptr<NSURLRequest> request);

    Kind kind_ = Kind::Data;
    uint64_t identifier_ = 0;
    std::weak_ptr<NSURLSession> session_;
    // While the task runs it keeps its session (which keeps the task) alive.
    std::shared_ptr<NSURLSession> runningSession_;  // guarded by mutex_
    std::weak_ptr<NSObject> delegate_;  // the session's, held weakly
    std::atomic<NSURLSessionTaskState> state_{NSURLSessionTaskStateSuspended};
    std::atomic<int64_t> received_{0}, sent_{0}, expectedToSend_{0}, expectedToReceive_{-1};
    bool started_ = false;  // guarded by mutex_
    std::shared_ptr<platform::net::URLTransfer> transfer_;
    // Set before the task is handed out and never again: read without a lock.
    std::shared_ptr<NSURLRequest> original_;
    // The current request, read with an acquire load and no lock. A redirect publishes
    // its request with a release store; every one published stays (firstRequest_, currentHistory_)
    // until the task ends, so a reader that loaded the pointer just before a redirect
    // still copies a live request. A task sees at most a few redirects.
    std::atomic<const std::shared_ptr<NSURLRequest>*> current_{nullptr};

    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<NSURLRequest> firstRequest_;  // the first one published
    std::forward_list<std::shared_ptr<NSURLRequest>> currentHistory_;  // those after it
    // An upload's body, kept apart until the first resume: the transfer then sends the
    // current request as it is at that moment, with what was set on it since creation.
    std::optional<std::string> uploadBody_;
    std::shared_ptr<NSURLResponse> response_;
    std::optional<NSError> error_;
    std::string description_;

    // Touched on the delegate queue only:
    NSURLSessionDataTaskCompletionHandler dataCompletion_;
    NSURLSessionDownloadTaskCompletionHandler downloadCompletion_;
    std::string body_;  // kept for a data completion handler
    std::string downloadPath_;
    int downloadFd_ = -1;
    bool downloadFailed_ = false;
};

class NSURLSessionDataTask : public NSURLSessionTask {
    QV_OBJECT(NSURLSessionDataTask)
};

class NSURLSessionUploadTask : public NSURLSessionDataTask {
    QV_OBJECT(NSURLSessionUploadTask)
};

class NSURLSessionDownloadTask : public NSURLSessionTask {
    QV_OBJECT(NSURLSessionDownloadTask)
};

class NSURLSession : public NSObject {
    QV_OBJECT(NSURLSession)
public:
    NSURLSession() = default;

    // Default configuration, no delegate, main queue.
    static std::shared_ptr<NSURLSession> sharedSession() {
        return msgSend<std::shared_ptr<NSURLSession>>(staticClass(), QV_SEL("sharedSession"));
    }
    // The configuration is copied; a nil queue means the main queue.
    static std::shared_ptr<NSURLSession> sessionWithConfiguration(
        const std::shared_ptr<NSURLSessionConfiguration>& configuration,
        const std::shared_ptr<NSObject>& delegate = nullptr, const std::shared_ptr<NSOperationQueue>& queue = nullptr) {
        return msgSend<std::shared_ptr<NSURLSession>>(staticClass(),
                                                      QV_SEL("sessionWithConfiguration:delegate:delegateQueue:"),
                                                      configuration, delegate, queue);
    }

    // A copy: the session goes on with the configuration it was made with.
    std::shared_ptr<NSURLSessionConfiguration> configuration() const { return configuration_->copy(); }
    // nullptr once the session has been invalidated and told its delegate.
    std::shared_ptr<NSObject> delegate() const;
    std::shared_ptr<NSOperationQueue> delegateQueue() const { return queue_; }
    std::string sessionDescription() const;
    void setSessionDescription(std::string text);

    // Task creation: every variant is a message (the URL variants and the
    // handler-less data variant go through "dataTaskWithRequest:completionHandler:").
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(const std::shared_ptr<NSURLRequest>& request) {
        return msgSend<std::shared_ptr<NSURLSessionDataTask>>(this, QV_SEL("dataTaskWithRequest:"), request);
    }
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                              NSURLSessionDataTaskCompletionHandler completion) {
        return msgSend<std::shared_ptr<NSURLSessionDataTask>>(this, QV_SEL("dataTaskWithRequest:completionHandler:"),
                                                              request, std::move(completion));
    }
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithURL(const std::shared_ptr<NSURL>& url) {
        return msgSend<std::shared_ptr<NSURLSessionDataTask>>(this, QV_SEL("dataTaskWithURL:"), url);
    }
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithURL(const std::shared_ptr<NSURL>& url,
                                                          NSURLSessionDataTaskCompletionHandler completion) {
        return msgSend<std::shared_ptr<NSURLSessionDataTask>>(this, QV_SEL("dataTaskWithURL:completionHandler:"), url,
                                                              std::move(completion));
    }
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequest(const std::shared_ptr<NSURLRequest>& request) {
        return msgSend<std::shared_ptr<NSURLSessionDownloadTask>>(this, QV_SEL("downloadTaskWithRequest:"), request);
    }
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithRequest(
        const std::shared_ptr<NSURLRequest>& request, NSURLSessionDownloadTaskCompletionHandler completion) {
        return msgSend<std::shared_ptr<NSURLSessionDownloadTask>>(
            this, QV_SEL("downloadTaskWithRequest:completionHandler:"), request, std::move(completion));
    }
    // Resume data is what a download's URL and method were ({"url": ..., "method": ...}).
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskWithResumeData(
        const std::string& resumeData, NSURLSessionDownloadTaskCompletionHandler completion) {
        return msgSend<std::shared_ptr<NSURLSessionDownloadTask>>(
            this, QV_SEL("downloadTaskWithResumeData:completionHandler:"), resumeData, std::move(completion));
    }
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromData(const std::shared_ptr<NSURLRequest>& request,
                                                                          const std::string& data) {
        return msgSend<std::shared_ptr<NSURLSessionUploadTask>>(this, QV_SEL("uploadTaskWithRequest:fromData:"),
                                                                request, data);
    }
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromData(
        const std::shared_ptr<NSURLRequest>& request, const std::string& data,
        NSURLSessionDataTaskCompletionHandler completion) {
        return msgSend<std::shared_ptr<NSURLSessionUploadTask>>(
            this, QV_SEL("uploadTaskWithRequest:fromData:completionHandler:"), request, data, std::move(completion));
    }
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromFile(const std::shared_ptr<NSURLRequest>& request,
                                                                          const std::shared_ptr<NSURL>& file) {
        return msgSend<std::shared_ptr<NSURLSessionUploadTask>>(this, QV_SEL("uploadTaskWithRequest:fromFile:"),
                                                                request, file);
    }
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithRequestFromFile(
        const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSURL>& file,
        NSURLSessionDataTaskCompletionHandler completion) {
        return msgSend<std::shared_ptr<NSURLSessionUploadTask>>(
            this, QV_SEL("uploadTaskWithRequest:fromFile:completionHandler:"), request, file, std::move(completion));
    }
    // The body comes from the request's body stream.
    std::shared_ptr<NSURLSessionUploadTask> uploadTaskWithStreamedRequest(const std::shared_ptr<NSURLRequest>& request) {
        return msgSend<std::shared_ptr<NSURLSessionUploadTask>>(this, QV_SEL("uploadTaskWithStreamedRequest:"),
                                                                request);
    }

    // No new tasks; once the running ones end the delegate hears
    // URLSession:didBecomeInvalidWithError: and is released.
    void finishTasksAndInvalidate() { msgSend(this, QV_SEL("finishTasksAndInvalidate")); }
    // The same after cancelling the running tasks.
    void invalidateAndCancel() { msgSend(this, QV_SEL("invalidateAndCancel")); }
    // Tasks made and not yet completed.
    std::vector<std::shared_ptr<NSURLSessionTask>> allTasks() const;

protected:
    static std::shared_ptr<NSURLSession> sharedSessionImpl(Class self);
    static std::shared_ptr<NSURLSession> sessionWithConfigurationImpl(
        Class self, const std::shared_ptr<NSURLSessionConfiguration>& configuration,
        const std::shared_ptr<NSObject>& delegate, const std::shared_ptr<NSOperationQueue>& queue);
    std::shared_ptr<NSURLSessionDataTask> dataTaskImpl(const std::shared_ptr<NSURLRequest>& request);
    std::shared_ptr<NSURLSessionDataTask> dataTaskCompletionImpl(const std::shared_ptr<NSURLRequest>& request,
                                                                 const NSURLSessionDataTaskCompletionHandler& completion);
    std::shared_ptr<NSURLSessionDataTask> dataTaskURLImpl(const std::shared_ptr<NSURL>& url);
    std::shared_ptr<NSURLSessionDataTask> dataTaskURLCompletionImpl(const std::shared_ptr<NSURL>& url,
                                                                    const NSURLSessionDataTaskCompletionHandler& completion);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskImpl(const std::shared_ptr<NSURLRequest>& request);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskCompletionImpl(
        const std::shared_ptr<NSURLRequest>& request, const NSURLSessionDownloadTaskCompletionHandler& completion);
    std::shared_ptr<NSURLSessionDownloadTask> downloadTaskResumeImpl(
        const std::string& resumeData, const NSURLSessionDownloadTaskCompletionHandler& completion);
    std::shared_ptr<NSURLSessionUploadTask> uploadDataImpl(const std::shared_ptr<NSURLRequest>& request,
                                                           const std::string& data);
    std::shared_ptr<NSURLSessionUploadTask> uploadDataCompletionImpl(const std::shared_ptr<NSURLRequest>& request,
                                                                     const std::string& data,
                                                                     const NSURLSessionDataTaskCompletionHandler& completion);
    std::shared_ptr<NSURLSessionUploadTask> uploadFileImpl(const std::shared_ptr<NSURLRequest>& request,
                                                           const std::shared_ptr<NSURL>& file);
    std::shared_ptr<NSURLSessionUploadTask> uploadFileCompletionImpl(const std::shared_ptr<NSURLRequest>& request,
                                                                     const std::shared_ptr<NSURL>& file,
                                                                     const NSURLSessionDataTaskCompletionHandler& completion);
    std::shared_ptr<NSURLSessionUploadTask> uploadStreamImpl(const std::shared_ptr<NSURLRequest>& request);
    void finishTasksAndInvalidateImpl();
    void invalidateAndCancelImpl();
    std::shared_ptr<NSObject> delegateMessage() { return delegate(); }
    std::shared_ptr<NSURLSessionConfiguration> configurationMessage() { return configuration(); }
    std::shared_ptr<NSOperationQueue> delegateQueueMessage() { return queue_; }

private:
    friend struct TaskEvents;
    friend class NSURLSessionTask;
    template <class Concrete>
    std::shared_ptr<Concrete> makeTask(std::shared_ptr<NSURLRequest> request);
    void prepareTask(NSURLSessionTask& task, std::shared_ptr<NSURLRequest> request);
    // Gives the task its transfer, which sends the task's own request.
    void attach(const std::shared_ptr<NSURLSessionTask>& task, std::optional<NSError> failure = std::nullopt);
    void taskCompleted(NSURLSessionTask* task);
    void taskStarted(const std::shared_ptr<NSURLSessionTask>& task);
    void finishInvalidationIfDone();

    // Set at creation and never again: read without a lock. Nobody outside holds
    // configuration_, so the settings made from it once serve every task.
    std::shared_ptr<NSURLSessionConfiguration> configuration_;
    std::shared_ptr<const platform::net::TransferSettings> settings_;
    std::shared_ptr<NSOperationQueue> queue_;
    // Until invalidation is delivered; changed only under mutex_, read without it: the
    // task hooks ask for it with every request.
    std::atomic<std::shared_ptr<NSObject>> delegate_;
    mutable std::mutex mutex_;  // guards the fields below
    std::string description_;
    bool invalidated_ = false, invalidationDelivered_ = false;
    struct TaskEntry {
        std::weak_ptr<NSURLSessionTask> made;
        std::shared_ptr<NSURLSessionTask> running;  // set from its resume on
    };
    std::map<uint64_t, TaskEntry> tasks_;  // made, not completed
    size_t running_ = 0;                   // entries with a running task
};
