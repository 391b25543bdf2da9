// One load of a request for a task or a connection: asks the URL protocols,
// else sends it through the loader; applies cookies and the cache; delivers
// redirects itself; and reports every event in order through an executor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/net/CurlLoader.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSOperationQueue.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSessionTaskMetrics.h"

namespace platform::net {

// What every load of a session shares; a session makes it once, its loads keep it.
struct TransferSettings {
    std::vector<Class> protocolClasses;  // asked before the registered ones
    std::shared_ptr<NSHTTPCookieStorage> cookieStorage;  // nullptr: no cookies
    bool shouldSetCookies = true;
    std::shared_ptr<NSURLCache> cache;  // nullptr: no cache
    platform::HTTPHeaderFields additionalHeaders;  // added where the request has none
    double resourceTimeout = 0;  // seconds; 0: none
    int maxRedirects = 16;
};

// What is particular to one load.
struct TransferOptions {
    // Set: each delivery is one block of this queue's, and the executor goes unused.
    std::shared_ptr<NSOperationQueue> queue;
    std::optional<NSError> failure;  // set: the load fails with it at once
    // Nobody looks at the reply before it is whole: the loader's events are
    // handed on once the exchange has ended, in one executor block.
    bool deliverWhenFinished = false;
    // Nobody reads the task's metrics: the loads go untimed and none are made.
    bool collectMetrics = true;
};

// Each runs through the executor, one at a time, in the order of the load.
struct TransferHandlers {
    // Answer the request to follow, or nullptr to take the redirect reply as the
    // final one. Unset: follow.
    std::function<void(std::shared_ptr<NSHTTPURLResponse>, std::shared_ptr<NSURLRequest>,
                       std::function<void(std::shared_ptr<NSURLRequest>)>)>
        willRedirect;
    // Answer false to cancel. Unset: go on.
    std::function<void(std::shared_ptr<NSURLResponse>, std::function<void(bool)>)> didReceiveResponse;
    // In place of didReceiveResponse, for an owner that takes every reply: nothing is
    // asked, and the load goes on without waiting.
    std::function<void(std::shared_ptr<NSURLResponse>)> tookResponse;
    std::function<void(const std::string&)> didReceiveData;
    std::function<void(int64_t bytesSent, int64_t totalSent, int64_t totalExpected)> didSendBodyData;
    std::function<void(std::shared_ptr<NSURLRequest>)> currentRequestChanged;
    // Exactly once; the handlers are dropped afterwards.
    std::function<void(std::optional<NSError>, std::shared_ptr<NSURLSessionTaskMetrics>)> didComplete;
    // Set: the handlers belong to this object. They run only while it lives,
    // and it is kept alive while they run; once it is gone the load stops
    // without a word. Handlers may then hold it by plain pointer.
    std::weak_ptr<void> owner;
};

// A first-in first-out queue that can also put back at the front; its storage
// is kept while it is in use, so that a load's few events cost one allocation.
template <class T>
class EventQueue {
public:
    bool empty() const { return head_ == items_.size(); }
    void clear() {
        items_.clear();
        head_ = 0;
    }
    void push_back(T&& v) { emplace_back() = std::move(v); }
    T& emplace_back() {
        if (items_.capacity() == 0) items_.reserve(4);
        return items_.emplace_back();
    }
    void push_front(T&& v) {
        if (head_ > 0) items_[--head_] = std::move(v);
        else items_.insert(items_.begin(), std::move(v));
    }
    T pop_front() {
        T v = std::move(items_[head_++]);
        if (empty()) clear();
        return v;
    }
    void swap(EventQueue& other) {
        items_.swap(other.items_);
        std::swap(head_, other.head_);
    }

private:
    std::vector<T> items_;
    size_t head_ = 0;
};

class URLTransfer : public std::enable_shared_from_this<URLTransfer> {
public:
    using Executor = std::function<void(std::function<void()>)>;
    static std::shared_ptr<URLTransfer> create(std::shared_ptr<NSURLRequest> request, TransferSettings settings,
                                               Executor executor, TransferHandlers handlers,
                                               TransferOptions options = {});
    // The same with settings shared between loads; nullptr: the defaults.
    static std::shared_ptr<URLTransfer> create(std::shared_ptr<NSURLRequest> request,
                                               std::shared_ptr<const TransferSettings> settings, Executor executor,
                                               TransferHandlers handlers, TransferOptions options = {});

    // The first start sends the request (sendRequest in its place when given, as it is
    // at that moment); later calls do nothing.
    void start(std::shared_ptr<NSURLRequest> sendRequest = nullptr);
    // Stops the load; completes with -999 unless already complete. Any thread.
    void cancel();
    // Holds back delivery (the load itself goes on) until resumed.
    void setSuspended(bool suspended);
    bool isComplete() const;

    struct Event;

protected:
    explicit URLTransfer(TransferHandlers&& handlers);

private:
    void push(Event&& event, bool front = false, bool schedule = true);
    // Takes in one step a hop's events, which the loader's round heard in this order;
    // true when it claimed a drain for the caller to submit.
    bool commit(EventQueue<Event>& batch, uint64_t hop, bool finished);
    void submitDrain();
    // Marks a drain as due when one may run now; the caller then submits it.
    bool claimDrainLocked();
    void scheduleLocked();
    void drain();
    friend class CurlSink;
    void handle(Event& event);
    // hop: one the caller began under the lock; 0: begins one.
    void startHop(uint64_t hop = 0);
    bool startProtocolHop(uint64_t hop);
    void startCurlHop(uint64_t hop);
    void decideRedirect(std::shared_ptr<NSHTTPURLResponse> response, std::shared_ptr<NSURLRequest> next);
    void deliverResponse(std::shared_ptr<NSURLResponse> response);
    void finishHopMetrics(const HopTimings* timings, NSURLSessionTaskMetricsResourceFetchType type);
    void storeInCache();
    void complete(std::optional<NSError> error);
    // Ends the load with error through the executor.
    void failHop(NSError error);
    // Stops the load without calling a handler (their owner is gone).
    void abandon();
    void stopSourceLocked();
    // Marks the load done and stops its source; false when it already was.
    bool endLocked();
    void resolve(Event event);
    void protocolEvent(uint64_t hop, int kind, const platform::Value& a, const platform::Value& b,
                       const NSError* error);
    void deliverAsFinal(std::shared_ptr<NSURLResponse> response, std::string body);

    Executor executor_;
    std::shared_ptr<const TransferSettings> settings_;  // never nullptr
    TransferOptions options_;

    mutable std::mutex mutex_;  // guards the fields down to protocol_
    EventQueue<Event> events_;
    uint64_t hop_ = 0;  // events of other hops are dropped
    bool started_ = false, draining_ = false, waiting_ = false, suspended_ = false, done_ = false;
    // A reply's handler is running: an answer it gives at once needs no event.
    bool decidingInline_ = false, inlineAllow_ = true;
    uint64_t curlId_ = 0;
    uint64_t finishedHop_ = 0;  // the last hop whose exchange reported its end
    std::shared_ptr<NSURLProtocol> protocol_;
    std::shared_ptr<NSURLProtocolClient> client_;

    // Touched only while draining (one executor block at a time):
    TransferHandlers handlers_;
    bool owned_ = false;  // handlers_.owner was set
    std::shared_ptr<NSURLRequest> original_, current_;
    std::optional<std::string> streamBody_;  // a body stream read once
    int redirects_ = 0;
    std::shared_ptr<NSHTTPURLResponse> pendingRedirect_;
    std::string redirectBody_;
    std::shared_ptr<NSURLResponse> hopResponse_;
    std::shared_ptr<NSURLRequest> hopRequest_;
    int64_t hopStartMs_ = 0, taskStartMs_ = 0, sentSoFar_ = 0;
    NSURLCacheStoragePolicy cachePolicy_ = NSURLCacheStorageNotAllowed;
    size_t cacheLimit_ = 0;  // read from the cache at the hop's reply
    std::string cacheBuffer_;
    bool cacheOverflow_ = false;
    std::vector<std::shared_ptr<NSURLSessionTaskTransactionMetrics>> metrics_;
};

}  // namespace platform::net
