/*
 * Runs URL loads as tasks that belong to a session. A session method makes a task, gives it a
 * private copy of the request, sets its kind and completion handler, and attaches a URLTransfer
 * whose handlers come from TaskEvents. Resuming the task registers it as running and starts the
 * transfer; the handlers then record progress in the task and report to the completion handler or
 * the delegate. Completion takes the task out of the session, and an invalidated session says
 * goodbye to its delegate once no task is running. Session and task each guard their shared fields
 * with their own mutex, while state, counters and the current request are read without it.
 */
#include "platform/net/NSURLSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLTransfer.h"
#include "platform/runtime/NSException.h"

// The concrete classes the session makes. Each declares resume again and
// passes it to its superclass, so resume has bodies at more than one level.
class QVURLSessionLocalDataTask : public NSURLSessionDataTask {
    QV_OBJECT(QVURLSessionLocalDataTask)
protected:
    // NSURLSessionDataTask registers no resume of its own, so the message travels on up to
    // NSURLSessionTask::resumeImpl, which does the work.
    void resumeImpl() { msgSendSuper(this, NSURLSessionDataTask::staticClass(), QV_SEL("resume")); }
};
class QVURLSessionLocalUploadTask : public NSURLSessionUploadTask {
    QV_OBJECT(QVURLSessionLocalUploadTask)
protected:
    void resumeImpl() { msgSendSuper(this, NSURLSessionUploadTask::staticClass(), QV_SEL("resume")); }
};
class QVURLSessionLocalDownloadTask : public NSURLSessionDownloadTask {
    QV_OBJECT(QVURLSessionLocalDownloadTask)
protected:
    void resumeImpl() { msgSendSuper(this, NSURLSessionDownloadTask::staticClass(), QV_SEL("resume")); }
};

namespace {

// Shared by all sessions, so an identifier is unique across the process and not just within one
// session's tasks_. Atomic because tasks may be made on several threads.
std::atomic<uint64_t> nextTaskIdentifier{1};

using platform::rt::ProtocolMethod;

// The delegate protocols, with their methods in declaration order.
const Protocol* const kSessionDelegate = platform::rt::defineProtocol(
    "NSURLSessionDelegate", {{"URLSession:didBecomeInvalidWithError:", "v@:@@^v", false},
                             {"URLSession:didReceiveChallenge:completionHandler:", "v@:@@@?", false},
                             {"URLSessionDidFinishEventsForBackgroundURLSession:", "v@:@", false}});
const Protocol* const kTaskDelegate = platform::rt::defineProtocol(
    "NSURLSessionTaskDelegate",
    {{"URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:", "v@:@@@@@?", false},
     {"URLSession:task:didReceiveChallenge:completionHandler:", "v@:@@@@?", false},
     {"URLSession:task:needNewBodyStream:", "v@:@@@?", false},
     {"URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:", "v@:@@qqq", false},
     {"URLSession:task:didFinishCollectingMetrics:", "v@:@@@", false},
     {"URLSession:task:didCompleteWithError:", "v@:@@^v", false}});
const Protocol* const kDataDelegate = platform::rt::defineProtocol(
    "NSURLSessionDataDelegate",
    {{"URLSession:dataTask:didReceiveResponse:completionHandler:", "v@:@@@@?", false},
     {"URLSession:dataTask:didBecomeDownloadTask:", "v@:@@@", false},
     {"URLSession:dataTask:didBecomeStreamTask:", "v@:@@@", false},
     {"URLSession:dataTask:didReceiveData:", "v@:@@@", false},
     {"URLSession:dataTask:willCacheResponse:completionHandler:", "v@:@@@@?", false}});
const Protocol* const kDownloadDelegate = platform::rt::defineProtocol(
    "NSURLSessionDownloadDelegate",
    {{"URLSession:downloadTask:didFinishDownloadingToURL:", "v@:@@@", true},
     {"URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:", "v@:@@qqq", false},
     {"URLSession:downloadTask:didResumeAtOffset:expectedTotalBytes:", "v@:@@qq", false}});

// A null delegate counts as not responding, so callers can pass the result of a weak lock()
// without a test of their own.
bool responds(const std::shared_ptr<NSObject>& delegate, SEL sel) {
    return delegate && delegate->respondsToSelector(sel);
}

// Puts the body on a copy, which leaves the request that the task shows as its original untouched.
// A null request stays null.
std::shared_ptr<NSURLRequest> withBody(const std::shared_ptr<NSURLRequest>& request, std::string body) {
    if (!request) return nullptr;
    auto copy = request->mutableCopy();
    copy->setHTTPBody(std::move(body));
    return copy;
}

// Made once per session and then shared, as const, by the transfers of all its tasks. It is a
// snapshot: a header or time-out changed in the configuration afterwards does not reach it.
std::shared_ptr<const platform::net::TransferSettings> transferSettings(const NSURLSessionConfiguration& c) {
    auto settings = std::make_shared<platform::net::TransferSettings>();
    settings->protocolClasses = c.protocolClasses;
    settings->cookieStorage = c.HTTPCookieStorage;
    settings->shouldSetCookies = c.HTTPShouldSetCookies;
    settings->cache = c.URLCache;
    for (const auto& [k, v] : c.HTTPAdditionalHeaders) settings->additionalHeaders.set(k, v);
    settings->resourceTimeout = c.timeoutIntervalForResource;
    return settings;
}

// mkstemp replaces the X's in place with a unique suffix, and creates and opens the file, so path
// must be writable and the name is known only after the call. On failure the descriptor is
// negative and the returned path empty; callers test either.
std::string makeDownloadFile(int* fd) {
    std::string dir = NSTemporaryDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string path = dir + "qvmo-download-XXXXXX";
    *fd = mkstemp(path.data());
    return *fd < 0 ? std::string() : path;
}

}  // namespace

// Builds a task's transfer handlers: they run on the session's delegate queue,
// and the transfer keeps the task alive while they do.
struct TaskEvents {
    // The handlers capture a bare task pointer; this turns it into the shared reference that
    // delegate messages carry.
    static std::shared_ptr<NSURLSessionTask> strong(NSURLSessionTask* task) {
        return std::static_pointer_cast<NSURLSessionTask>(task->self());
    }

    // Chooses the handlers from kind_ and dataCompletion_ as they are at this moment. Both must
    // therefore be set before attach calls this; a kind set later would leave a download with the
    // handlers of a data task.
    static platform::net::TransferHandlers make(const std::shared_ptr<NSURLSessionTask>& owner) {
        NSURLSessionTask* task = owner.get();
        platform::net::TransferHandlers h;
        h.owner = owner;
        h.willRedirect = [task](std::shared_ptr<NSHTTPURLResponse> response, std::shared_ptr<NSURLRequest> next,
                                std::function<void(std::shared_ptr<NSURLRequest>)> decide) {
            auto delegate = task->delegate_.lock();
            SEL sel = QV_SEL("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:");
            // Without a delegate method the redirect is followed with the proposed request.
            // Otherwise the load waits for the delegate to call the handler, which is decide
            // itself.
            if (!responds(delegate, sel)) return decide(next);
            msgSend(delegate, sel, task->session(), strong(task), response, next, NSURLSessionRedirectHandler(decide));
        };
        // A completion handler or a download takes every reply: the delegate is not asked.
        if (task->dataCompletion_ || task->kind_ == NSURLSessionTask::Kind::Download) {
            h.tookResponse = [task](std::shared_ptr<NSURLResponse> response) { takeResponse(*task, response); };
        } else {
            h.didReceiveResponse = [task](std::shared_ptr<NSURLResponse> response, std::function<void(bool)> decide) {
                // The response is recorded before the delegate is asked, so task->response()
                // already answers inside the delegate method.
                takeResponse(*task, response);
                auto delegate = task->delegate_.lock();
                SEL sel = QV_SEL("URLSession:dataTask:didReceiveResponse:completionHandler:");
                if (!responds(delegate, sel)) return decide(true);
                // Only NSURLSessionResponseCancel turns into false; each other disposition lets
                // the load go on.
                msgSend(delegate, sel, task->session(), strong(task), response,
                        NSURLSessionResponseDispositionHandler(
                            [decide](NSURLSessionResponseDisposition d) { decide(d != NSURLSessionResponseCancel); }));
            };
        }
        h.didReceiveData = [task](const std::string& data) {
            // += yields the new sum, so total already includes this chunk: after 1000 bytes, a
            // chunk of 500 reports 500 written and 1500 in total.
            int64_t total = task->received_ += static_cast<int64_t>(data.size());
            if (task->kind_ == NSURLSessionTask::Kind::Download) {
                // A failed or short write does not stop the transfer. It sets a flag, and complete
                // later turns that into NSURLErrorCannotWriteToFile instead of handing over a
                // damaged file.
                if (task->downloadFd_ >= 0 && ::write(task->downloadFd_, data.data(), data.size()) !=
                                                  static_cast<ssize_t>(data.size()))
                    task->downloadFailed_ = true;
                auto delegate = task->delegate_.lock();
                SEL sel = QV_SEL("URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:");
                // A download with a completion handler gets no progress messages, even if the
                // delegate has the method.
                if (!task->downloadCompletion_ && responds(delegate, sel))
                    msgSend(delegate, sel, task->session(), strong(task), static_cast<int64_t>(data.size()), total,
                            task->expectedToReceive_.load());
            } else if (task->dataCompletion_) {
                // Gathers the whole body in memory, as the completion handler gets it in one
                // piece.
                task->body_ += data;
            } else {
                auto delegate = task->delegate_.lock();
                SEL sel = QV_SEL("URLSession:dataTask:didReceiveData:");
                if (responds(delegate, sel)) msgSend(delegate, sel, task->session(), strong(task), data);
            }
        };
        h.didSendBodyData = [task](int64_t bytes, int64_t total, int64_t expected) {
            // The counters are stored before the message goes out, so a delegate that reads them
            // from the task sees the same numbers as its arguments.
            task->sent_ = total;
            task->expectedToSend_ = expected;
            auto delegate = task->delegate_.lock();
            SEL sel = QV_SEL("URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:");
            if (responds(delegate, sel)) msgSend(delegate, sel, task->session(), strong(task), bytes, total, expected);
        };
        h.currentRequestChanged = [task](std::shared_ptr<NSURLRequest> request) {
            // publishCurrentRequest needs its writers kept apart; readers of the current request
            // don't take this lock.
            std::lock_guard lock(task->mutex_);
            task->publishCurrentRequest(std::move(request));
        };
        h.didComplete = [task](std::optional<NSError> error, std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
            complete(strong(task), std::move(error), std::move(metrics));
        };
        return h;
    }

    // Records the response under the lock, because response() may be called from other threads.
    // For a download it also opens the file, which has to exist before the first chunk arrives.
    static void takeResponse(NSURLSessionTask& task, const std::shared_ptr<NSURLResponse>& response) {
        {
            std::lock_guard lock(task.mutex_);
            task.response_ = response;
        }
        // Stays -1 when the length is unknown, and progress messages pass that on as the expected
        // total.
        task.expectedToReceive_ = response->expectedContentLength();
        if (task.kind_ == NSURLSessionTask::Kind::Download) openDownload(task);
    }

    static void openDownload(NSURLSessionTask& task) {
        if (task.downloadFd_ >= 0) {
            ::ftruncate(task.downloadFd_, 0);
            return;
        }
        task.downloadPath_ = makeDownloadFile(&task.downloadFd_);
        // Nothing is reported yet: the flag waits for complete, which makes an error of it.
        if (task.downloadFd_ < 0) task.downloadFailed_ = true;
    }

    // Ends a task in a fixed order: settle the file and the error, publish the result, hand over
    // the download, send metrics, call the completion handler, send didCompleteWithError, and
    // finally leave the session. Delegates may rely on that order, and the session must come last
    // so that its invalidation message is queued after these callbacks have been made.
    static void complete(const std::shared_ptr<NSURLSessionTask>& task, std::optional<NSError> error,
                         std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
        // Held for the whole method, so the session outlives the callbacks and the release of
        // runningSession_ at the end.
        auto session = task->session();
        auto delegate = task->delegate_.lock();
        std::shared_ptr<NSURLResponse> response;
        bool download = task->kind_ == NSURLSessionTask::Kind::Download;
        if (download && task->downloadFd_ >= 0) {
            ::close(task->downloadFd_);
            // Marks the descriptor as closed. Otherwise the destructor would close the number
            // again, which by then might belong to another file.
            task->downloadFd_ = -1;
        }
        // Entered when a write or open failed, or when no response ever opened a file. A transfer
        // that already has an error keeps it, and no file is made for it.
        if (download && !error && (task->downloadFailed_ || task->downloadPath_.empty())) {
            if (task->downloadPath_.empty() && !task->downloadFailed_) {
                int fd = -1;
                task->downloadPath_ = makeDownloadFile(&fd);  // an empty body still gives a file
                if (fd >= 0) ::close(fd);
            }
            // Covers both the earlier failure and a file that could not be made just above. The
            // error carries the current URL, or an empty string if there is none.
            if (task->downloadPath_.empty() || task->downloadFailed_) {
                std::shared_ptr<NSURLRequest> current = task->currentRequest();
                error = platform::urlError(NSURLErrorCannotWriteToFile,
                                           current && current->URL() ? current->URL()->absoluteString() : std::string());
            }
        }
        {
            std::lock_guard lock(task->mutex_);
            response = task->response_;
            task->error_ = error;
        }
        // Set after response_ and error_ are in place, so a thread that sees the completed state
        // also finds the final result.
        task->state_ = NSURLSessionTaskStateCompleted;
        if (download && !error) {
            auto location = NSURL::fileURLWithPath(task->downloadPath_);
            SEL sel = QV_SEL("URLSession:downloadTask:didFinishDownloadingToURL:");
            // The completion handler takes the delegate's place here. The later call for downloads
            // needs an error, so the handler runs once, for success or for failure.
            if (task->downloadCompletion_) task->downloadCompletion_(location, response, std::nullopt);
            else if (responds(delegate, sel)) msgSend(delegate, sel, session, task, location);
        }
        // The temporary file lasts only until the call above returns. A receiver that wants to
        // keep it must move or copy it, or open it, before returning; if it was moved, there is
        // nothing left to unlink.
        if (!task->downloadPath_.empty()) ::unlink(task->downloadPath_.c_str());
        SEL metricsSel = QV_SEL("URLSession:task:didFinishCollectingMetrics:");
        if (responds(delegate, metricsSel)) msgSend(delegate, metricsSel, session, task, metrics);
        if (task->dataCompletion_) {
            // Moved to a local, so the handler and what it captured are released as soon as this
            // block ends.
            auto completion = std::move(task->dataCompletion_);
            // On error the handler gets neither body nor response, even if a response had arrived;
            // task->response() still returns that one.
            if (error) completion(std::string(), nullptr, error);
            else completion(task->body_, response, std::nullopt);
        } else if (task->downloadCompletion_ && error) {
            task->downloadCompletion_(nullptr, nullptr, error);
        }
        task->dataCompletion_ = nullptr;
        // A handler often captures its own task. Dropping it here breaks that circle, which would
        // otherwise keep the task alive.
        task->downloadCompletion_ = nullptr;
        task->body_.clear();
        SEL doneSel = QV_SEL("URLSession:task:didCompleteWithError:");
        // Sent with or without a completion handler, and with a null error on success. The pointer
        // refers to a local, so the delegate must copy the error if it wants it later.
        if (responds(delegate, doneSel)) {
            const NSError* e = error ? &*error : nullptr;
            msgSend(delegate, doneSel, session, task, e);
        }
        // Gives up the session's hold on the task. The task parameter still keeps it alive for the
        // lines below.
        if (session) session->taskCompleted(task.get());
        std::lock_guard lock(task->mutex_);
        task->runningSession_.reset();
    }
};

// --- configuration ---------------------------------------------------------------

std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::defaultSessionConfiguration() {
    auto c = std::make_shared<NSURLSessionConfiguration>();
    c->URLCache = NSURLCache::sharedURLCache();
    c->HTTPCookieStorage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    return c;
}

// Makes a fresh cache and cookie storage, so nothing is shared with the default configuration.
// Sessions made from the same ephemeral configuration do share these two, since copy() copies the
// pointers.
std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::ephemeralSessionConfiguration() {
    auto c = std::make_shared<NSURLSessionConfiguration>();
    c->URLCache = std::make_shared<NSURLCache>();
    c->HTTPCookieStorage = std::make_shared<NSHTTPCookieStorage>();
    return c;
}

// Copies property by property, and each session works on such a copy. A property added to the
// class must be added here too, or sessions would silently run with its default.
std::shared_ptr<NSURLSessionConfiguration> NSURLSessionConfiguration::copy() const {
    auto c = std::make_shared<NSURLSessionConfiguration>();
    c->timeoutIntervalForRequest = timeoutIntervalForRequest;
    c->timeoutIntervalForResource = timeoutIntervalForResource;
    c->HTTPAdditionalHeaders = HTTPAdditionalHeaders;
    c->protocolClasses = protocolClasses;
    c->URLCache = URLCache;
    c->HTTPCookieStorage = HTTPCookieStorage;
    c->HTTPShouldSetCookies = HTTPShouldSetCookies;
    c->requestCachePolicy = requestCachePolicy;
    c->HTTPMaximumConnectionsPerHost = HTTPMaximumConnectionsPerHost;
    c->identifier = identifier;
    return c;
}

QV_REGISTER_CLASS(NSURLSessionConfiguration, NSObject)

// --- tasks -----------------------------------------------------------------------

NSURLSessionTask::~NSURLSessionTask() {
    // Cleans up after a task that is let go before complete has run, when the descriptor may still
    // be open and the temporary file still on disk.
    if (downloadFd_ >= 0) ::close(downloadFd_);
    if (!downloadPath_.empty()) ::unlink(downloadPath_.c_str());
}

std::shared_ptr<NSURLRequest> NSURLSessionTask::originalRequest() const { return original_; }

// Takes no lock, so it can be called while mutex_ is held, as resumeImpl does. The acquire load
// pairs with the release store in publishCurrentRequest: whoever sees the pointer also sees the
// finished request behind it. Before anything is published the result is null.
std::shared_ptr<NSURLRequest> NSURLSessionTask::currentRequest() const {
    const std::shared_ptr<NSURLRequest>* current = current_.load(std::memory_order_acquire);
    return current ? *current : nullptr;
}

// Makes a new current request visible to readers that hold no lock. A published entry is never
// changed or removed, so a reader may still copy from an older one: after two redirects
// firstRequest_ and two history entries exist, and current_ points at the newest. Writers must not
// overlap; prepareTask runs before the task is handed out, and the transfer's handler holds
// mutex_.
void NSURLSessionTask::publishCurrentRequest(std::shared_ptr<NSURLRequest> request) {
    if (!current_.load(std::memory_order_relaxed)) {
        firstRequest_ = std::move(request);
        current_.store(&firstRequest_, std::memory_order_release);
        return;
    }
    currentHistory_.push_front(std::move(request));
    current_.store(&currentHistory_.front(), std::memory_order_release);
}

// Returns a copy made under the lock, as the transfer's handlers may replace the response at the
// same time.
std::shared_ptr<NSURLResponse> NSURLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<NSError> NSURLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string NSURLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void NSURLSessionTask::setTaskDescription(std::string text) {
    std::lock_guard lock(mutex_);
    description_ = std::move(text);
}

// Acts on a suspended task only, so resuming twice is harmless. The first resume registers the
// task and starts the transfer; after a later suspend it merely lets the transfer go on.
void NSURLSessionTask::resumeImpl() {
    if (state_ != NSURLSessionTaskStateSuspended) return;
    state_ = NSURLSessionTaskStateRunning;
    bool first;
    auto session = this->session();
    std::shared_ptr<NSURLRequest> sendRequest;
    {
        std::lock_guard lock(mutex_);
        // started_ is tested and set under one lock, so the transfer is started once.
        first = !started_;
        started_ = true;
        if (first) runningSession_ = session;
        if (first && uploadBody_) {
            // The body moves out of the task into a copy of the request that is used just for
            // sending; originalRequest() and currentRequest() don't show it. Tasks without a kept
            // body pass a null request to start.
            sendRequest = withBody(currentRequest(), std::move(*uploadBody_));
            uploadBody_.reset();
        }
    }
    if (first) {
        // Must come before start. If a quick transfer completed first, taskCompleted would find
        // nothing running, and the late registration would leave an entry that holds back
        // invalidation for good.
        if (session) session->taskStarted(std::static_pointer_cast<NSURLSessionTask>(self()));
        transfer_->start(std::move(sendRequest));
    } else {
        transfer_->setSuspended(false);
    }
}

void NSURLSessionTask::suspendImpl() {
    NSURLSessionTaskState expected = NSURLSessionTaskStateRunning;
    // The exchange succeeds only from Running, so a suspend that arrives late cannot overwrite a
    // cancelled or completed state.
    if (state_.compare_exchange_strong(expected, NSURLSessionTaskStateSuspended)) transfer_->setSuspended(true);
}

// Works on running and suspended tasks alike. A repeated cancel, or one after completion, returns
// early.
void NSURLSessionTask::cancelImpl() {
    auto s = state_.load();
    if (s == NSURLSessionTaskStateCompleted || s == NSURLSessionTaskStateCanceling) return;
    state_ = NSURLSessionTaskStateCanceling;
    transfer_->cancel();
}

QV_REGISTER_CLASS(NSURLSessionTask, NSObject,
    QV_METHOD("resume", resumeImpl),
    QV_METHOD("cancel", cancelImpl),
    QV_METHOD("suspend", suspendImpl),
    QV_METHOD("taskIdentifier", taskIdentifierMessage),
    QV_METHOD("originalRequest", originalRequestMessage),
    QV_METHOD("currentRequest", currentRequestMessage),
    QV_METHOD("response", responseMessage),
    QV_METHOD("state", stateMessage),
    QV_METHOD("countOfBytesReceived", countOfBytesReceivedMessage),
    QV_METHOD("countOfBytesSent", countOfBytesSentMessage))
QV_REGISTER_CLASS(NSURLSessionDataTask, NSURLSessionTask)
QV_REGISTER_CLASS(NSURLSessionUploadTask, NSURLSessionDataTask)
QV_REGISTER_CLASS(NSURLSessionDownloadTask, NSURLSessionTask)
QV_REGISTER_CLASS(QVURLSessionLocalDataTask, NSURLSessionDataTask, QV_METHOD("resume", resumeImpl))
QV_REGISTER_CLASS(QVURLSessionLocalUploadTask, NSURLSessionUploadTask, QV_METHOD("resume", resumeImpl))
QV_REGISTER_CLASS(QVURLSessionLocalDownloadTask, NSURLSessionDownloadTask, QV_METHOD("resume", resumeImpl))

// --- session ---------------------------------------------------------------------

std::shared_ptr<NSURLSession> NSURLSession::sharedSessionImpl(Class self) {
    // A function-local static, so the session is made on the first call, safely even with several
    // threads, and lives until the process ends. It has no delegate and uses the main queue.
    static const std::shared_ptr<NSURLSession> shared =
        sessionWithConfigurationImpl(self, NSURLSessionConfiguration::defaultSessionConfiguration(), nullptr, nullptr);
    return shared;
}

std::shared_ptr<NSURLSession> NSURLSession::sessionWithConfigurationImpl(
    Class, const std::shared_ptr<NSURLSessionConfiguration>& configuration, const std::shared_ptr<NSObject>& delegate,
    const std::shared_ptr<NSOperationQueue>& queue) {
    auto s = std::make_shared<NSURLSession>();
    // The copy shields the session from changes the caller makes later. It must exist before the
    // next line, which derives the transfer settings from it.
    s->configuration_ = configuration ? configuration->copy() : NSURLSessionConfiguration::defaultSessionConfiguration();
    s->settings_ = transferSettings(*s->configuration_);
    s->delegate_.store(delegate, std::memory_order_relaxed);
    s->queue_ = queue ? queue : NSOperationQueue::mainQueue();
    return s;
}

// Becomes null once the session has queued its invalidation message, as finishInvalidationIfDone
// takes the delegate out.
std::shared_ptr<NSObject> NSURLSession::delegate() const { return delegate_.load(std::memory_order_acquire); }

std::string NSURLSession::sessionDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void NSURLSession::setSessionDescription(std::string text) {
    std::lock_guard lock(mutex_);
    description_ = std::move(text);
}

// Lists tasks that still exist, including those not yet resumed. Unstarted tasks are held weakly,
// so one that its caller has dropped is left out.
std::vector<std::shared_ptr<NSURLSessionTask>> NSURLSession::allTasks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NSURLSessionTask>> out;
    for (const auto& [id, entry] : tasks_)
        if (auto t = entry.made.lock()) out.push_back(t);
    return out;
}

void NSURLSession::prepareTask(NSURLSessionTask& task, std::shared_ptr<NSURLRequest> request) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that guards the flag when the session is invalidated, so the
        // delegate read below is not one that has already been taken out.
        if (invalidated_)
            NSException::raise(NSInternalInconsistencyException, "Task created in a session that has been invalidated");
        task.delegate_ = delegate_.load(std::memory_order_relaxed);
    }
    task.identifier_ = nextTaskIdentifier++;
    task.session_ = std::static_pointer_cast<NSURLSession>(self());
    if (request) {
        // The task works on its own copy; the configuration's defaults fill what the request leaves open.
        // A request left at the default time-out takes the configuration's.
        auto copy = request->mutableCopy();
        // With 30 in the configuration, a request at 60 or 0 gets 30, while one at 10 keeps 10.
        // The test looks at the value alone, so a 60 set by hand counts as the default.
        if (copy->timeoutInterval() <= 0 || copy->timeoutInterval() == 60)
            copy->setTimeoutInterval(configuration_->timeoutIntervalForRequest);
        if (copy->cachePolicy() == NSURLRequestUseProtocolCachePolicy)
            copy->setCachePolicy(configuration_->requestCachePolicy);
        request = copy;
    }
    // At first the original and the current request are the same object, which is why later
    // changes are made on copies. A null request leaves both null.
    task.original_ = request;
    task.publishCurrentRequest(std::move(request));
}

// First half of making a task. The caller then sets kind, handler and body and calls attach; until
// that is done there is no transfer_ for resume to start.
template <class Concrete>
std::shared_ptr<Concrete> NSURLSession::makeTask(std::shared_ptr<NSURLRequest> request) {
    auto task = std::make_shared<Concrete>();
    prepareTask(*task, std::move(request));
    return task;
}

// From here the session holds the task strongly, so it runs to its end even if the caller keeps no
// reference. Testing entry.running first keeps a task from being counted twice.
void NSURLSession::taskStarted(const std::shared_ptr<NSURLSessionTask>& task) {
    std::lock_guard lock(mutex_);
    TaskEntry& entry = tasks_[task->identifier_];
    entry.made = task;
    if (!entry.running) ++running_;
    entry.running = task;
}

void NSURLSession::taskCompleted(NSURLSessionTask* task) {
    std::shared_ptr<NSURLSessionTask> running;  // let go after the lock: it may be the last hold
    {
        std::lock_guard lock(mutex_);
        auto it = tasks_.find(task->identifier_);
        if (it != tasks_.end()) {
            running = std::move(it->second.running);
            // Counts down only for a task that was registered as running; one that never started
            // had not raised the count.
            if (running) --running_;
            tasks_.erase(it);
        }
        if (!invalidated_) return;
    }
    // Called after the lock is released, because it takes mutex_ itself.
    finishInvalidationIfDone();
}

// Sends the last delegate message once the session is invalidated and idle. Both invalidating
// methods and each completion afterwards come here: with two tasks running, the first call sees 2,
// the next 1, and the one that sees 0 delivers. Tasks never resumed are not counted and don't
// delay it.
void NSURLSession::finishInvalidationIfDone() {
    std::shared_ptr<NSObject> delegate;
    {
        std::lock_guard lock(mutex_);
        if (!invalidated_ || invalidationDelivered_ || running_ != 0) return;
        // Set under the lock that guards the test, so two threads arriving together cannot both
        // deliver.
        invalidationDelivered_ = true;
        // Ends the session's hold on its delegate. The block below keeps both alive until the
        // message has been sent.
        delegate = delegate_.exchange(nullptr, std::memory_order_acq_rel);
    }
    auto self = std::static_pointer_cast<NSURLSession>(this->self());
    queue_->addOperationWithBlock([self, delegate] {
        SEL sel = QV_SEL("URLSession:didBecomeInvalidWithError:");
        const NSError* none = nullptr;
        if (responds(delegate, sel)) msgSend(delegate, sel, self, none);
    });
}

// Lets running tasks finish but makes prepareTask raise for new ones. With nothing running, the
// delegate is told right away through the queue.
void NSURLSession::finishTasksAndInvalidateImpl() {
    {
        std::lock_guard lock(mutex_);
        if (this == sharedSessionImpl(staticClass()).get()) return;  // the shared session lives on
        invalidated_ = true;
    }
    finishInvalidationIfDone();
}

void NSURLSession::invalidateAndCancelImpl() {
    if (this == sharedSessionImpl(staticClass()).get()) return;
    std::vector<std::shared_ptr<NSURLSessionTask>> tasks = allTasks();
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }
    // Cancelled without holding the lock, as a completion that follows calls taskCompleted, which
    // needs it. The vector keeps each task alive meanwhile.
    for (auto& t : tasks) t->cancel();
    // Delivers now if nothing was running; otherwise the completion of the last running task does
    // it.
    finishInvalidationIfDone();
}

// Second half of making a task: binds it to its transfer. A failure known beforehand is handed to
// the transfer, so the caller still gets a task and learns of the error through the usual
// callbacks.
void NSURLSession::attach(const std::shared_ptr<NSURLSessionTask>& task, std::optional<NSError> failure) {
    platform::net::TransferOptions options;
    options.failure = std::move(failure);
    // A completion handler takes the reply whole; only upload progress would be seen sooner.
    // Metrics go only to a delegate that takes them.
    auto delegate = task->delegate_.lock();
    options.collectMetrics = responds(delegate, QV_SEL("URLSession:task:didFinishCollectingMetrics:"));
    // True for a data or upload task with a completion handler, unless the delegate wants upload
    // progress, which has to arrive while the body is being sent.
    options.deliverWhenFinished =
        task->dataCompletion_ && task->kind_ != NSURLSessionTask::Kind::Download &&
        !responds(delegate, QV_SEL("URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:"));
    options.queue = queue_;
    task->transfer_ = platform::net::URLTransfer::create(task->original_, settings_, nullptr, TaskEvents::make(task),
                                                         std::move(options));
    std::lock_guard lock(mutex_);
    // Listed only after transfer_ is set. A task that invalidateAndCancel finds through allTasks
    // can therefore be cancelled straight away.
    tasks_[task->identifier_].made = task;
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskImpl(const std::shared_ptr<NSURLRequest>& request) {
    // Through the handler variant, so that what watches that message sees these tasks too.
    return dataTaskWithRequest(request, nullptr);
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskCompletionImpl(
    const std::shared_ptr<NSURLRequest>& request, const NSURLSessionDataTaskCompletionHandler& completion) {
    auto task = makeTask<QVURLSessionLocalDataTask>(request);
    task->dataCompletion_ = completion;
    attach(task);
    return task;
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskURLImpl(const std::shared_ptr<NSURL>& url) {
    // A null URL still gives a task, built on an empty request, so callers need no null test on
    // the result.
    return dataTaskWithRequest(url ? NSURLRequest::requestWithURL(url) : std::make_shared<NSURLRequest>());
}

std::shared_ptr<NSURLSessionDataTask> NSURLSession::dataTaskURLCompletionImpl(
    const std::shared_ptr<NSURL>& url, const NSURLSessionDataTaskCompletionHandler& completion) {
    return dataTaskWithRequest(url ? NSURLRequest::requestWithURL(url) : std::make_shared<NSURLRequest>(), completion);
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskImpl(const std::shared_ptr<NSURLRequest>& request) {
    auto task = makeTask<QVURLSessionLocalDownloadTask>(request);
    // Must come before attach, where the choice of handlers depends on it.
    task->kind_ = NSURLSessionTask::Kind::Download;
    attach(task);
    return task;
}

std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskCompletionImpl(
    const std::shared_ptr<NSURLRequest>& request, const NSURLSessionDownloadTaskCompletionHandler& completion) {
    auto task = makeTask<QVURLSessionLocalDownloadTask>(request);
    task->kind_ = NSURLSessionTask::Kind::Download;
    task->downloadCompletion_ = completion;
    attach(task);
    return task;
}

// Expects JSON with a "url" string and optionally a "method" string. Data that doesn't parse to a
// dictionary, or has no such url, leaves request null; the task is made all the same and given
// NSURLErrorBadURL.
std::shared_ptr<NSURLSessionDownloadTask> NSURLSession::downloadTaskResumeImpl(
    const std::string& resumeData, const NSURLSessionDownloadTaskCompletionHandler& completion) {
    auto data = NSJSONSerialization::JSONObjectWithData(resumeData);
    std::shared_ptr<NSMutableURLRequest> request;
    if (const auto* dict = data.dictionaryValue()) {
        auto url = dict->find("url");
        if (url != dict->end() && url->second.isString()) {
            request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(*url->second.stringValue()));
            auto method = dict->find("method");
            if (method != dict->end() && method->second.isString()) request->setHTTPMethod(*method->second.stringValue());
        }
    }
    auto task = makeTask<QVURLSessionLocalDownloadTask>(request);
    task->kind_ = NSURLSessionTask::Kind::Download;
    task->downloadCompletion_ = completion;
    attach(task, request && request->URL() ? std::nullopt : std::optional(platform::urlError(NSURLErrorBadURL)));
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadDataImpl(const std::shared_ptr<NSURLRequest>& request,
                                                                     const std::string& data) {
    return uploadDataCompletionImpl(request, data, nullptr);
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadDataCompletionImpl(
    const std::shared_ptr<NSURLRequest>& request, const std::string& data,
    const NSURLSessionDataTaskCompletionHandler& completion) {
    auto task = makeTask<QVURLSessionLocalUploadTask>(request);
    task->kind_ = NSURLSessionTask::Kind::Upload;
    task->dataCompletion_ = completion;
    // Kept on the task, not in its request, until the first resume moves it into the request that
    // is sent.
    task->uploadBody_ = data;
    attach(task);
    return task;
}

std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadFileImpl(const std::shared_ptr<NSURLRequest>& request,
                                                                     const std::shared_ptr<NSURL>& file) {
    return uploadFileCompletionImpl(request, file, nullptr);
}

// Reads the whole file now, in pieces of 64 KB, so later changes to it don't affect the upload,
// and the body takes up memory until it is sent.
std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadFileCompletionImpl(
    const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSURL>& file,
    const NSURLSessionDataTaskCompletionHandler& completion) {
    auto task = makeTask<QVURLSessionLocalUploadTask>(request);
    task->kind_ = NSURLSessionTask::Kind::Upload;
    task->dataCompletion_ = completion;
    std::optional<std::string> body;
    if (file && file->isFileURL()) {
        if (FILE* f = std::fopen(file->path().c_str(), "rb")) {
            // Makes an empty file an empty body. Without this it would look like a file that could
            // not be opened, which leaves body unset.
            body.emplace();
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) body->append(buffer, n);
            std::fclose(f);
        }
    }
    std::string url = request && request->URL() ? request->URL()->absoluteString() : std::string();
    task->uploadBody_ = std::move(body);
    // Tests uploadBody_, so the move above has to come first. The error names the request's URL,
    // not the file's.
    attach(task, task->uploadBody_ ? std::nullopt : std::optional(platform::urlError(NSURLErrorFileDoesNotExist, url)));
    return task;
}

// Sets no uploadBody_, so the first resume passes a null request to start and the transfer works
// from the one given in attach.
std::shared_ptr<NSURLSessionUploadTask> NSURLSession::uploadStreamImpl(const std::shared_ptr<NSURLRequest>& request) {
    auto task = makeTask<QVURLSessionLocalUploadTask>(request);
    task->kind_ = NSURLSessionTask::Kind::Upload;
    attach(task);
    return task;
}

QV_REGISTER_CLASS(NSURLSession, NSObject,
    QV_CLASS_METHOD("sharedSession", sharedSessionImpl),
    QV_CLASS_METHOD("sessionWithConfiguration:delegate:delegateQueue:", sessionWithConfigurationImpl),
    QV_METHOD("dataTaskWithRequest:", dataTaskImpl),
    QV_METHOD("dataTaskWithRequest:completionHandler:", dataTaskCompletionImpl),
    QV_METHOD("dataTaskWithURL:", dataTaskURLImpl),
    QV_METHOD("dataTaskWithURL:completionHandler:", dataTaskURLCompletionImpl),
    QV_METHOD("downloadTaskWithRequest:", downloadTaskImpl),
    QV_METHOD("downloadTaskWithRequest:completionHandler:", downloadTaskCompletionImpl),
    QV_METHOD("downloadTaskWithResumeData:completionHandler:", downloadTaskResumeImpl),
    QV_METHOD("uploadTaskWithRequest:fromData:", uploadDataImpl),
    QV_METHOD("uploadTaskWithRequest:fromData:completionHandler:", uploadDataCompletionImpl),
    QV_METHOD("uploadTaskWithRequest:fromFile:", uploadFileImpl),
    QV_METHOD("uploadTaskWithRequest:fromFile:completionHandler:", uploadFileCompletionImpl),
    QV_METHOD("uploadTaskWithStreamedRequest:", uploadStreamImpl),
    QV_METHOD("finishTasksAndInvalidate", finishTasksAndInvalidateImpl),
    QV_METHOD("invalidateAndCancel", invalidateAndCancelImpl),
    QV_METHOD("delegate", delegateMessage),
    QV_METHOD("configuration", configurationMessage),
    QV_METHOD("delegateQueue", delegateQueueMessage))
