/*
 * Loads requests through URLTransfer in two ways. The class-level sends go through loadWhole,
 * which gathers the reply and hands it over in one call. A delegate connection goes from
 * initStartImpl to startImpl, which shows the delegate the request, and on to begin, whose
 * handlers turn the transfer's events into delegate messages. Both give the transfer an executor
 * that decides where callbacks run. The connection's state sits behind mutex_, which is released
 * before the delegate is called, so a callback may call back into the connection; finish() lets go
 * of everything at the end.
 */
#include "platform/net/NSURLConnection.h"

#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURLError.h"
#include "platform/net/URLTransfer.h"

namespace {

// Connections use the shared cookie store and cache and the registered protocols.
platform::net::TransferSettings connectionSettings() {
    platform::net::TransferSettings s;
    // Looked up anew for each transfer, so a store or cache shared later reaches the loads created
    // after it.
    s.cookieStorage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    s.cache = NSURLCache::sharedURLCache();
    return s;
}

platform::net::TransferOptions connectionOptions(bool whole) {
    platform::net::TransferOptions o;
    o.collectMetrics = false;  // a connection hands none on
    // loadWhole passes true, since its caller sees nothing before the end; begin passes false, as
    // a delegate follows the load piece by piece.
    o.deliverWhenFinished = whole;
    return o;
}

// The second strings are Objective-C type encodings: return type, receiver "@", selector ":", then
// the arguments. "v@:@^v" returns nothing and takes an object and a pointer, which matches the
// const NSError* that begin passes with this message.
const Protocol* const kConnectionDelegate = platform::rt::defineProtocol(
    "NSURLConnectionDelegate",
    {{"connection:didFailWithError:", "v@:@^v", false},
     {"connectionShouldUseCredentialStorage:", "B@:@", false},
     {"connection:willSendRequestForAuthenticationChallenge:", "v@:@@", false}});
const Protocol* const kConnectionDataDelegate = platform::rt::defineProtocol(
    "NSURLConnectionDataDelegate",
    {{"connection:willSendRequest:redirectResponse:", "@@:@@@", false},
     {"connection:didReceiveResponse:", "v@:@@", false},
     {"connection:didReceiveData:", "v@:@@", false},
     {"connection:needNewBodyStream:", "@@:@@", false},
     {"connection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite:", "v@:@qqq", false},
     {"connection:willCacheResponse:", "@@:@@", false},
     {"connectionDidFinishLoading:", "v@:@", false}});
const Protocol* const kConnectionDownloadDelegate = platform::rt::defineProtocol(
    "NSURLConnectionDownloadDelegate",
    {{"connection:didWriteData:totalBytesWritten:expectedTotalBytes:", "v@:@qqq", false},
     {"connectionDidResumeDownloading:totalBytesWritten:expectedTotalBytes:", "v@:@qq", false},
     {"connectionDidFinishDownloading:destinationURL:", "v@:@@", true}});

// False for a null delegate too, which callers rely on: finish() clears the delegate, and a
// handler may still run after that.
bool responds(const std::shared_ptr<NSObject>& delegate, SEL sel) {
    return delegate && delegate->respondsToSelector(sel);
}

// A load whose reply is gathered whole and handed to `done` on the executor.
void loadWhole(const std::shared_ptr<NSURLRequest>& request, platform::net::URLTransfer::Executor executor,
               std::function<void(std::shared_ptr<NSURLResponse>, std::string, std::optional<NSError>)> done) {
    // One handler fills these and another reads them, so the closures share them through pointers
    // rather than each holding a copy.
    auto response = std::make_shared<std::shared_ptr<NSURLResponse>>();
    auto body = std::make_shared<std::string>();
    platform::net::TransferHandlers h;
    h.didReceiveResponse = [response](std::shared_ptr<NSURLResponse> r, std::function<void(bool)> decide) {
        *response = std::move(r);
        decide(true);
    };
    h.didReceiveData = [body](const std::string& data) { *body += data; };
    // The transfer keeps itself alive through its own completion handler until it ends.
    auto self = std::make_shared<std::shared_ptr<platform::net::URLTransfer>>();
    h.didComplete = [response, body, done, self](std::optional<NSError> error, std::shared_ptr<NSURLSessionTaskMetrics>) {
        // After an error the caller gets no response and no data, even if part of the reply had
        // arrived.
        if (error) done(nullptr, std::string(), std::move(error));
        else done(*response, std::move(*body), std::nullopt);
        // Breaks the ring of transfer, handler and this pointer; without it the transfer would
        // never be freed.
        self->reset();
    };
    auto transfer = platform::net::URLTransfer::create(request ? request->copy() : nullptr, connectionSettings(),
                                                       std::move(executor), std::move(h), connectionOptions(true));
    *self = transfer;
    // Started only once *self is set. If completion came first, its reset would find nothing and
    // the later assignment would close the ring for good.
    transfer->start();
}

}  // namespace

void NSURLConnection::sendAsynchronousImpl(Class, const std::shared_ptr<NSURLRequest>& request,
                                           const std::shared_ptr<NSOperationQueue>& queue,
                                           const NSURLConnectionCompletionHandler& handler) {
    auto q = queue ? queue : NSOperationQueue::mainQueue();
    loadWhole(request, [q](std::function<void()> block) { q->addOperationWithBlock(std::move(block)); },
              [handler](std::shared_ptr<NSURLResponse> response, std::string data, std::optional<NSError> error) {
                  // Without a handler the load still runs and its result is dropped.
                  if (handler) handler(response, data, error);
              });
}

std::optional<std::string> NSURLConnection::sendSynchronousImpl(Class, const std::shared_ptr<NSURLRequest>& request,
                                                                std::shared_ptr<NSURLResponse>* response,
                                                                std::optional<NSError>* error) {
    struct Result {
        std::shared_ptr<NSURLResponse> response;
        std::string data;
        std::optional<NSError> error;
    };
    auto result = std::make_shared<Result>();
    auto done = dispatch_semaphore_create(0);
    // The caller's thread is about to block, so the callbacks need a queue of their own. On the
    // main queue, a call from the main thread would wait for a block that could not run until it
    // returned.
    auto queue = dispatch_queue_create("NSURLConnection.synchronous");
    loadWhole(request, [queue](std::function<void()> block) { dispatch_async(queue, std::move(block)); },
              [result, done](std::shared_ptr<NSURLResponse> r, std::string data, std::optional<NSError> e) {
                  result->response = std::move(r);
                  result->data = std::move(data);
                  result->error = std::move(e);
                  // Signalled last, because the waiting caller reads the result as soon as it
                  // wakes.
                  dispatch_semaphore_signal(done);
              });
    dispatch_semaphore_wait(done, DISPATCH_TIME_FOREVER);
    if (response) *response = result->response;
    if (error) *error = result->error;
    // nullopt stands for failure only; a reply with an empty body returns an empty string. On
    // failure *response has already been set to null.
    if (result->error) return std::nullopt;
    return std::move(result->data);
}

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequestImpl(
    Class, const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSObject>& delegate) {
    return initWithRequest(request, delegate);
}

std::shared_ptr<NSURLConnection> NSURLConnection::initImpl(const std::shared_ptr<NSURLRequest>& request,
                                                           const std::shared_ptr<NSObject>& delegate) {
    // Sent as a message rather than called directly, so an override of the longer initialiser also
    // sees connections made with the short one.
    return msgSend<std::shared_ptr<NSURLConnection>>(this, QV_SEL("initWithRequest:delegate:startImmediately:"),
                                                     request, delegate, true);
}

std::shared_ptr<NSURLConnection> NSURLConnection::initStartImpl(const std::shared_ptr<NSURLRequest>& request,
                                                                const std::shared_ptr<NSObject>& delegate,
                                                                bool startImmediately) {
    {
        std::lock_guard lock(mutex_);
        // Both start as the same copy; only current_ is replaced later, by begin and by the
        // transfer's currentRequestChanged.
        original_ = current_ = request ? request->copy() : nullptr;
        delegate_ = delegate;
    }
    auto self = std::static_pointer_cast<NSURLConnection>(this->self());
    if (startImmediately) {
        // Must come before start(), since scheduleInRunLoop does nothing once the connection has
        // started. Both take mutex_ themselves, hence the closed block above.
        scheduleInRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
        start();
    }
    return self;
}

void NSURLConnection::scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const NSRunLoopMode& mode) {
    std::lock_guard lock(mutex_);
    // Ignored after the start. A repeated pair is ignored as well, so that executor() does not
    // list a mode twice.
    if (started_) return;
    for (const auto& s : schedules_)
        if (s.first == runLoop && s.second == mode) return;
    schedules_.emplace_back(runLoop, mode);
}

void NSURLConnection::unscheduleFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const NSRunLoopMode& mode) {
    std::lock_guard lock(mutex_);
    std::erase_if(schedules_, [&](const auto& s) { return s.first == runLoop && s.second == mode; });
}

void NSURLConnection::setDelegateQueue(std::shared_ptr<NSOperationQueue> queue) {
    std::lock_guard lock(mutex_);
    // executor() is asked twice, by startImpl for the first callback and by begin for the
    // transfer. A queue set while the delegate handles the first willSendRequest therefore still
    // serves the rest of the load.
    queue_ = std::move(queue);
}

std::shared_ptr<NSURLRequest> NSURLConnection::originalRequest() const {
    std::lock_guard lock(mutex_);
    return original_;
}

std::shared_ptr<NSURLRequest> NSURLConnection::currentRequest() const {
    std::lock_guard lock(mutex_);
    return current_;
}

NSURLConnection::Executor NSURLConnection::executor() {
    std::lock_guard lock(mutex_);
    if (queue_) {
        auto q = queue_;
        return [q](std::function<void()> block) { q->addOperationWithBlock(std::move(block)); };
    }
    std::shared_ptr<NSRunLoop> loop;
    std::vector<NSRunLoopMode> modes;
    for (const auto& [l, m] : schedules_) {
        // The first scheduled loop wins and gathers all its modes. Given (A, m1), (B, m1), (A,
        // m2), the callbacks go to A in m1 and m2, and B gets none.
        if (!loop) loop = l;
        if (l == loop) modes.push_back(m);
    }
    // With nothing scheduled, the loop of the thread asking for the executor is used.
    if (!loop) {
        loop = NSRunLoop::currentRunLoop();
        modes = {NSDefaultRunLoopMode};
    }
    return [loop, modes](std::function<void()> block) { loop->performInModes(modes, std::move(block)); };
}

void NSURLConnection::startImpl() {
    std::shared_ptr<NSURLRequest> request;
    {
        std::lock_guard lock(mutex_);
        // A second start does nothing, and neither does a start after a cancel.
        if (started_ || cancelled_) return;
        started_ = true;
        request = current_;
        keepAlive_ = std::static_pointer_cast<NSURLConnection>(self());
    }
    // Outside the block above, because executor() locks mutex_ itself.
    auto exec = executor();
    auto self = std::static_pointer_cast<NSURLConnection>(this->self());
    // The delegate sees the request once before it goes out and may change or drop it.
    exec([self, request] {
        std::shared_ptr<NSObject> delegate;
        {
            std::lock_guard lock(self->mutex_);
            // The connection was cancelled after start() but before this block ran. cancelImpl
            // found no transfer then and has already called finish().
            if (self->cancelled_) return;
            delegate = self->delegate_;
        }
        auto toSend = request;
        SEL sel = QV_SEL("connection:willSendRequest:redirectResponse:");
        // The null response tells the delegate that this is the first request; a redirect passes
        // the response that caused it.
        if (responds(delegate, sel))
            toSend = msgSend<std::shared_ptr<NSURLRequest>>(delegate, sel, self, request, std::shared_ptr<NSURLResponse>());
        // A delegate that returns null ends the connection quietly: neither the failure nor the
        // finish message follows.
        if (!toSend) return self->finish();
        self->begin(toSend);
    });
}

void NSURLConnection::begin(std::shared_ptr<NSURLRequest> request) {
    // The connection owns the transfer and the transfer owns these handlers, so a strong pointer
    // here would form a ring. keepAlive_ holds the connection during the load, and delegateOf
    // hands out a strong pointer that lasts through each callback.
    std::weak_ptr<NSURLConnection> weak = std::static_pointer_cast<NSURLConnection>(self());
    auto delegateOf = [weak]() -> std::pair<std::shared_ptr<NSURLConnection>, std::shared_ptr<NSObject>> {
        auto c = weak.lock();
        if (!c) return {};
        std::lock_guard lock(c->mutex_);
        return {c, c->delegate_};
    };
    platform::net::TransferHandlers h;
    h.willRedirect = [delegateOf](std::shared_ptr<NSHTTPURLResponse> response, std::shared_ptr<NSURLRequest> next,
                                  std::function<void(std::shared_ptr<NSURLRequest>)> decide) {
        auto [c, delegate] = delegateOf();
        SEL sel = QV_SEL("connection:willSendRequest:redirectResponse:");
        // A delegate without this method gets the redirect followed unchanged.
        if (!responds(delegate, sel)) return decide(next);
        decide(msgSend<std::shared_ptr<NSURLRequest>>(delegate, sel, c, next, std::shared_ptr<NSURLResponse>(response)));
    };
    h.didReceiveResponse = [delegateOf](std::shared_ptr<NSURLResponse> response, std::function<void(bool)> decide) {
        auto [c, delegate] = delegateOf();
        SEL sel = QV_SEL("connection:didReceiveResponse:");
        if (responds(delegate, sel)) msgSend(delegate, sel, c, response);
        // The delegate is told but not asked; to stop the load here it must call cancel().
        decide(true);
    };
    h.didReceiveData = [delegateOf](const std::string& data) {
        auto [c, delegate] = delegateOf();
        SEL sel = QV_SEL("connection:didReceiveData:");
        if (responds(delegate, sel)) msgSend(delegate, sel, c, data);
    };
    h.didSendBodyData = [delegateOf](int64_t bytes, int64_t total, int64_t expected) {
        auto [c, delegate] = delegateOf();
        SEL sel = QV_SEL("connection:didSendBodyData:totalBytesWritten:totalBytesExpectedToWrite:");
        if (responds(delegate, sel)) msgSend(delegate, sel, c, bytes, total, expected);
    };
    h.currentRequestChanged = [weak](std::shared_ptr<NSURLRequest> request) {
        if (auto c = weak.lock()) {
            std::lock_guard lock(c->mutex_);
            c->current_ = std::move(request);
        }
    };
    h.didComplete = [delegateOf](std::optional<NSError> error, std::shared_ptr<NSURLSessionTaskMetrics>) {
        auto [c, delegate] = delegateOf();
        if (!c) return;
        // The delegate may throw; the connection still lets go of itself and its delegate.
        struct FinishOnExit {
            std::shared_ptr<NSURLConnection> connection;
            ~FinishOnExit() { connection->finish(); }
        } finishing{c};
        // The flag is read again here, since a cancel may have come from another thread or an
        // earlier callback. A cancelled load then ends without a message, though finish() still
        // runs.
        bool cancelled;
        {
            std::lock_guard lock(c->mutex_);
            cancelled = c->cancelled_;
        }
        if (!cancelled) {
            if (error) {
                SEL sel = QV_SEL("connection:didFailWithError:");
                // Points into this handler's own argument, so a delegate that wants the error
                // later must copy it during the call.
                const NSError* e = &*error;
                if (responds(delegate, sel)) msgSend(delegate, sel, c, e);
            } else {
                SEL sel = QV_SEL("connectionDidFinishLoading:");
                if (responds(delegate, sel)) msgSend(delegate, sel, c);
            }
        }
    };
    auto transfer = platform::net::URLTransfer::create(request, connectionSettings(), executor(), std::move(h),
                                                       connectionOptions(false));
    {
        std::lock_guard lock(mutex_);
        current_ = request;
        // This check and the assignment below share one lock with cancelImpl, so a cancel falls on
        // one side or the other. If it came first, it found no transfer and called finish(), and
        // this transfer is dropped unstarted; if it comes later, it sees transfer_ and cancels
        // that.
        if (cancelled_) return;
        transfer_ = transfer;
    }
    transfer->start();
}

void NSURLConnection::finish() {
    // Declared before the lock so that it is destroyed after it. The last reference may go here,
    // and the connection must not be destroyed while its own mutex is held. Running finish() twice
    // does no harm, as the second call finds the pointers empty.
    std::shared_ptr<NSURLConnection> keep;
    std::lock_guard lock(mutex_);
    delegate_.reset();
    transfer_.reset();
    keep = std::move(keepAlive_);  // released after the lock
}

void NSURLConnection::cancelImpl() {
    std::shared_ptr<platform::net::URLTransfer> transfer;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        transfer = transfer_;
    }
    // With a transfer, the clean-up is left to its didComplete handler. Without one, because the
    // load has not begun or is already over, no such handler will come, so finish() is called
    // here. Both calls are made outside the lock, which finish() takes itself.
    if (transfer) transfer->cancel();
    else finish();
}

// The names must match the selectors the header's wrappers send. Scheduling and setDelegateQueue
// are not listed: they are plain calls that no hook sees.
QV_REGISTER_CLASS(NSURLConnection, NSObject,
    QV_CLASS_METHOD("sendAsynchronousRequest:queue:completionHandler:", sendAsynchronousImpl),
    QV_CLASS_METHOD("sendSynchronousRequest:returningResponse:error:", sendSynchronousImpl),
    QV_CLASS_METHOD("connectionWithRequest:delegate:", connectionWithRequestImpl),
    QV_METHOD("initWithRequest:delegate:", initImpl),
    QV_METHOD("initWithRequest:delegate:startImmediately:", initStartImpl),
    QV_METHOD("start", startImpl),
    QV_METHOD("cancel", cancelImpl),
    QV_METHOD("originalRequest", originalRequestMessage),
    QV_METHOD("currentRequest", currentRequestMessage))
