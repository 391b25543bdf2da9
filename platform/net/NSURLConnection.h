// NSURLConnection: the older loading interface: synchronous and asynchronous
// class-level sends, and delegate-driven connections that deliver the classic
// callbacks on the run loop and modes they are scheduled in.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSOperationQueue.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

namespace platform::net {
// Declared only, as a shared_ptr member does not need the full type; users of this header are
// spared the transfer's own.
class URLTransfer;
}

using NSURLConnectionCompletionHandler = std::function<void(
    const std::shared_ptr<NSURLResponse>& response, const std::string& data, const std::optional<NSError>& error)>;

// A connection is used once: create it, choose a run loop or queue, start it, and let it finish or
// cancel it. When started it holds a reference to itself, so the caller may drop its pointer and
// the delegate still hears the outcome. The delegate is held strongly until the end, so one that
// owns its connection is released only when that connection ends or is cancelled.
class NSURLConnection : public NSObject {
    QV_OBJECT(NSURLConnection)
public:
    NSURLConnection() = default;

    // The handler runs on `queue` (main when none) with the reply or the error.
    static void sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                        const std::shared_ptr<NSOperationQueue>& queue,
                                        NSURLConnectionCompletionHandler handler) {
        // On failure the handler gets a null response and empty data along with the error.
        msgSend(staticClass(), QV_SEL("sendAsynchronousRequest:queue:completionHandler:"), request, queue,
                std::move(handler));
    }
    // Blocks the caller; nullopt on failure. The out-pointers may be null.
    static std::optional<std::string> sendSynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                                             std::shared_ptr<NSURLResponse>* response,
                                                             std::optional<NSError>* error) {
        // Do not call it where blocking matters: the wait has no time limit of its own and ends
        // only when the transfer completes.
        return msgSend<std::optional<std::string>>(staticClass(),
                                                   QV_SEL("sendSynchronousRequest:returningResponse:error:"), request,
                                                   response, error);
    }
    // A started connection delivering to the current run loop's default mode.
    static std::shared_ptr<NSURLConnection> connectionWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                                  const std::shared_ptr<NSObject>& delegate) {
        return msgSend<std::shared_ptr<NSURLConnection>>(staticClass(), QV_SEL("connectionWithRequest:delegate:"),
                                                         request, delegate);
    }
    // Makes the object and then sends it the initialiser message. The caller gets what the message
    // returns, so a hook may hand back another connection.
    static std::shared_ptr<NSURLConnection> initWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                            const std::shared_ptr<NSObject>& delegate) {
        return msgSend<std::shared_ptr<NSURLConnection>>(std::make_shared<NSURLConnection>(),
                                                         QV_SEL("initWithRequest:delegate:"), request, delegate);
    }
    // With startImmediately false nothing is scheduled or sent, which leaves room to call
    // scheduleInRunLoop or setDelegateQueue before start().
    static std::shared_ptr<NSURLConnection> initWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                            const std::shared_ptr<NSObject>& delegate,
                                                            bool startImmediately) {
        return msgSend<std::shared_ptr<NSURLConnection>>(std::make_shared<NSURLConnection>(),
                                                         QV_SEL("initWithRequest:delegate:startImmediately:"), request,
                                                         delegate, startImmediately);
    }

    // Before start: where the delegate hears from the connection.
    void scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const NSRunLoopMode& mode);
    // Removes only an exact pair of loop and mode; the loop's other modes stay scheduled.
    void unscheduleFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const NSRunLoopMode& mode);
    // A queue takes precedence over the scheduled run loops; nullptr brings those back into use.
    void setDelegateQueue(std::shared_ptr<NSOperationQueue> queue);

    // Works once; further calls, and a call after cancel(), do nothing.
    void start() { msgSend(this, QV_SEL("start")); }
    // No delegate callback follows a cancel.
    void cancel() { msgSend(this, QV_SEL("cancel")); }
    // The copy made at initialisation, or null if the connection was made without a request.
    std::shared_ptr<NSURLRequest> originalRequest() const;
    // Differs from originalRequest() once the delegate has replaced the request or the transfer
    // has moved on to another.
    std::shared_ptr<NSURLRequest> currentRequest() const;

protected:
    static void sendAsynchronousImpl(Class self, const std::shared_ptr<NSURLRequest>& request,
                                     const std::shared_ptr<NSOperationQueue>& queue,
                                     const NSURLConnectionCompletionHandler& handler);
    static std::optional<std::string> sendSynchronousImpl(Class self, const std::shared_ptr<NSURLRequest>& request,
                                                          std::shared_ptr<NSURLResponse>* response,
                                                          std::optional<NSError>* error);
    static std::shared_ptr<NSURLConnection> connectionWithRequestImpl(Class self,
                                                                      const std::shared_ptr<NSURLRequest>& request,
                                                                      const std::shared_ptr<NSObject>& delegate);
    std::shared_ptr<NSURLConnection> initImpl(const std::shared_ptr<NSURLRequest>& request,
                                              const std::shared_ptr<NSObject>& delegate);
    std::shared_ptr<NSURLConnection> initStartImpl(const std::shared_ptr<NSURLRequest>& request,
                                                   const std::shared_ptr<NSObject>& delegate, bool startImmediately);
    void startImpl();
    void cancelImpl();
    // The registered forms go through the public getters and so take the lock as well.
    std::shared_ptr<NSURLRequest> originalRequestMessage() { return originalRequest(); }
    std::shared_ptr<NSURLRequest> currentRequestMessage() { return currentRequest(); }

private:
    using Executor = std::function<void(std::function<void()>)>;
    // Picks where callbacks run: the queue if set, else the first scheduled loop, else the current
    // one. The result holds its own copies, so it needs no lock when used.
    Executor executor();
    // Creates and starts the transfer for the request the delegate approved. Reached at most once,
    // since started_ lets startImpl through only once.
    void begin(std::shared_ptr<NSURLRequest> request);
    // Drops the delegate, the transfer and the reference to itself; the caller must not hold
    // mutex_.
    void finish();

    mutable std::mutex mutex_;  // guards the fields below
    // original_ stays as initialised, while current_ follows the delegate's changes and redirects.
    std::shared_ptr<NSURLRequest> original_, current_;
    std::shared_ptr<NSObject> delegate_;  // kept until the connection ends
    // In the order they were added, which matters because the first loop is the one used.
    std::vector<std::pair<std::shared_ptr<NSRunLoop>, NSRunLoopMode>> schedules_;
    std::shared_ptr<NSOperationQueue> queue_;
    // Set from begin() until finish(). While it is null, cancelImpl has nothing to stop and ends
    // the connection itself.
    std::shared_ptr<platform::net::URLTransfer> transfer_;
    std::shared_ptr<NSURLConnection> keepAlive_;  // a started connection lives until it ends
    // Neither goes back to false, so a connection cannot be started again.
    bool started_ = false, cancelled_ = false;
};
