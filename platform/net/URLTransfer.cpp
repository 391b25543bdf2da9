/*
 * Carries one URL request through its hops (a network exchange, a protocol's load or a cache
 * answer, and again for each redirect followed) and reports to the handlers. What a hop produces
 * becomes events in one queue under mutex_, and a single drain at a time, claimed through
 * draining_, pops them and runs the handlers without the lock. Starting a hop, cancelling and
 * ending all raise hop_, and events that carry an older number are dropped, so late reports of a
 * stopped source have no effect. While a decision is pending (waiting_) or the transfer is
 * suspended, the queue fills but is not drained. Completion happens at most once: endLocked sets
 * done_ and the handlers are moved out before the last one runs.
 */
#include "platform/net/URLTransfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <shared_mutex>

#include "platform/foundation/Clock.h"
#include "platform/net/NSURLError.h"

namespace platform::net {

// One step of the transfer, queued by a source, a handler's answer or the transfer itself, and
// taken up by handle. Which fields count depends on the kind; the rest keep their defaults.
struct URLTransfer::Event {
    enum Kind { Start, Response, Data, Sent, Finished, ProtocolRedirect, ResponseDecision, RedirectDecision, Cancel };
    Kind kind = Start;
    // The hop the event belongs to. It must equal hop_ when the event is queued, or the event is
    // dropped.
    uint64_t hop = 0;
    std::shared_ptr<NSURLResponse> response;
    std::shared_ptr<NSURLRequest> request;
    std::string data;
    // For Sent, the bytes sent so far and the bytes expected; for a protocol's Response, b holds
    // its cache storage policy.
    int64_t a = 0, b = 0;
    // Boxed: most events have neither, and a small event keeps the queue's
    // storage in the allocator's fast sizes.
    std::unique_ptr<NSError> error;
    std::unique_ptr<HopTimings> timings;
    // Such a response sets its own cache policy and skips the cookie storage and the redirect
    // check, since a protocol reports redirects as events of their own.
    bool fromProtocol = false;
    bool finalResponse = false;  // never taken as a redirect
    bool synthetic = false;      // a finish made here, with no metrics of its own
    bool allow = true;
};

namespace {

int64_t nowMs() { return platform::Clock::current().nowMs(); }

std::string failingURL(const std::shared_ptr<NSURLRequest>& request) {
    return request && request->URL() ? request->URL()->absoluteString() : std::string();
}

// A 3xx without a Location, or one outside these five codes such as 304, is an ordinary response
// and goes to the handlers as it is.
bool isRedirect(const NSHTTPURLResponse& r) {
    long s = r.statusCode();
    return (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && r.valueForHTTPHeaderField("Location");
}

// The request a redirect leads to, as the platform forms it: 303, and 301/302
// after a POST, turn into a GET without body.
std::shared_ptr<NSURLRequest> redirectedRequest(const NSURLRequest& current, const NSHTTPURLResponse& response) {
    auto location = response.valueForHTTPHeaderField("Location");
    if (!location) return nullptr;
    // A relative Location is resolved against the URL of the request that was redirected, not the
    // first one of the task.
    auto url = NSURL::URLWithStringRelativeToURL(*location, current.URL());
    if (!url) return nullptr;
    auto next = current.mutableCopy();
    next->setURL(url);
    long s = response.statusCode();
    const std::string& method = current.HTTPMethod();
    // 307 and 308 keep method and body, and so does a 301 or 302 after anything but POST: a PUT
    // answered with 302 stays a PUT, a POST becomes a GET. A HEAD stays a HEAD even after 303. The
    // two headers describe the dropped body, so they go with it.
    if ((s == 303 && method != "HEAD") || ((s == 301 || s == 302) && method == "POST")) {
        next->setHTTPMethod("GET");
        next->setHTTPBody(std::nullopt);
        next->setValue(std::nullopt, "Content-Type");
        next->setValue(std::nullopt, "Content-Length");
    }
    return next;
}

}  // namespace

// Collects a hop's events as the loader's round hears them (only the thread holding the
// loader's lock calls in, so they need no lock of their own); the round's commit hands
// them to the transfer in one step, and its flush submits the drain that claimed.
class CurlSink : public HopSink {
public:
    CurlSink(std::weak_ptr<URLTransfer> transfer, uint64_t hop, std::shared_ptr<NSURL> url, bool timed)
        : transfer_(std::move(transfer)), hop_(hop), url_(std::move(url)), timed_(timed) {}

    void hopResponse(long status, std::string version, std::vector<std::pair<std::string, std::string>> headers) override {
        add(URLTransfer::Event::Response).response =
            NSHTTPURLResponse::initWithURL(url_, status, std::move(version), std::move(headers));
    }
    void hopData(std::string chunk) override { add(URLTransfer::Event::Data).data = std::move(chunk); }
    void hopSent(int64_t totalSent, int64_t totalExpected) override {
        URLTransfer::Event& e = add(URLTransfer::Event::Sent);
        e.a = totalSent;
        e.b = totalExpected;
    }
    // Remembers the finish for the coming commit, which tells the transfer that the loader no
    // longer knows this exchange. Timings are kept only when metrics are collected.
    void hopFinished(std::optional<NSError> error, HopTimings timings) override {
        finished_ = true;
        URLTransfer::Event& e = add(URLTransfer::Event::Finished);
        if (error) e.error = std::make_unique<NSError>(std::move(*error));
        if (timed_) e.timings = std::make_unique<HopTimings>(std::move(timings));
    }

    // Hands the round's events over under one lock of the transfer. If the transfer is gone or has
    // moved to another hop the batch is thrown away; clearing also empties whatever commit left
    // behind.
    void hopCommit() override {
        if (pending_.empty()) return;
        auto t = transfer_.lock();
        if (t && t->commit(pending_, hop_, finished_)) claimed_.store(true, std::memory_order_relaxed);
        pending_.clear();
    }
    // Runs without the loader's lock, so possibly while another round commits.
    void hopFlush() override {
        // The exchange takes the claim exactly once, so two flushes cannot submit two drains for
        // one claim.
        if (!claimed_.exchange(false, std::memory_order_acq_rel)) return;
        if (auto t = transfer_.lock()) t->submitDrain();
    }

private:
    // Made in place in the round's batch.
    URLTransfer::Event& add(URLTransfer::Event::Kind kind) {
        URLTransfer::Event& e = pending_.emplace_back();
        e.kind = kind;
        e.hop = hop_;
        return e;
    }
    // Weak, so that an exchange in the loader does not keep its transfer alive.
    std::weak_ptr<URLTransfer> transfer_;
    uint64_t hop_;
    std::shared_ptr<NSURL> url_;
    bool timed_;
    // Under the loader's lock:
    EventQueue<URLTransfer::Event> pending_;
    bool finished_ = false;
    std::atomic<bool> claimed_{false};  // a commit claimed a drain that no flush has submitted
};


URLTransfer::URLTransfer(TransferHandlers&& handlers) : handlers_(std::move(handlers)) {}

std::shared_ptr<URLTransfer> URLTransfer::create(std::shared_ptr<NSURLRequest> request, TransferSettings settings,
                                                 Executor executor, TransferHandlers handlers, TransferOptions options) {
    return create(std::move(request), std::make_shared<const TransferSettings>(std::move(settings)), std::move(executor),
                  std::move(handlers), std::move(options));
}

// Builds a transfer that has not started; nothing is sent before start. Null settings stand for
// one shared set of defaults.
std::shared_ptr<URLTransfer> URLTransfer::create(std::shared_ptr<NSURLRequest> request,
                                                 std::shared_ptr<const TransferSettings> settings, Executor executor,
                                                 TransferHandlers handlers, TransferOptions options) {
    static const auto defaults = std::make_shared<const TransferSettings>();
    // A local subclass, so that make_shared can reach a constructor that only the class and its
    // heirs call.
    struct Made : URLTransfer {
        explicit Made(TransferHandlers&& handlers) : URLTransfer(std::move(handlers)) {}
    };
    // Read before the handlers are moved, which would empty the weak pointer. An owner that is
    // unset or already gone counts as none, and drain then runs without asking for one.
    const bool owned = !handlers.owner.expired();
    auto t = std::static_pointer_cast<URLTransfer>(std::make_shared<Made>(std::move(handlers)));
    t->original_ = t->current_ = std::move(request);
    t->settings_ = settings ? std::move(settings) : defaults;
    t->options_ = std::move(options);
    t->executor_ = std::move(executor);
    t->owned_ = owned;
    return t;
}

// Starts the first hop on the caller's thread; a second call, or one after the end, does nothing.
// A request given here replaces the one from create, both as original and as current.
void URLTransfer::start(std::shared_ptr<NSURLRequest> sendRequest) {
    uint64_t hop;
    {
        std::lock_guard lock(mutex_);
        if (started_ || done_) return;
        started_ = true;
        if (sendRequest) original_ = current_ = std::move(sendRequest);
        // A drain is at work and owns the hop's unguarded fields, so the start has to wait its
        // turn in the queue.
        if (draining_) {
            Event e;
            e.kind = Event::Start;
            e.hop = hop_;
            events_.push_back(std::move(e));
            return;
        }
        // The load goes out from the caller's thread at once, even while the
        // executor is busy; what it reports still runs through the executor.
        draining_ = true;
        // Begun here, so that a cancel from now on finds the hop to stop.
        hop = ++hop_;
        events_.clear();
    }
    taskStartMs_ = nowMs();
    startHop(hop);
    std::lock_guard lock(mutex_);
    // Gives the claim back and schedules what was queued in the meantime, such as a failure found
    // by startHop or a cancel from another thread.
    draining_ = false;
    scheduleLocked();
}

void URLTransfer::cancel() {
    std::lock_guard lock(mutex_);
    if (done_) return;
    // The new number makes everything the old source still reports stale. The Cancel event below
    // is queued under it and so passes.
    ++hop_;
    events_.clear();
    // Both would hold back the drain: a suspended transfer, or one whose handler never answers,
    // must still be able to report its cancellation. A late answer finds waiting_ cleared and is
    // ignored.
    waiting_ = suspended_ = false;
    stopSourceLocked();
    Event e;
    e.kind = Event::Cancel;
    e.hop = hop_;
    events_.push_back(std::move(e));
    scheduleLocked();
}

void URLTransfer::setSuspended(bool suspended) {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
    scheduleLocked();
}

bool URLTransfer::isComplete() const {
    std::lock_guard lock(mutex_);
    return done_;
}

// Queues one event, or drops it when the transfer has ended or moved on. The front is for events
// that must come before those already waiting, as in deliverAsFinal.
void URLTransfer::push(Event&& event, bool front, bool schedule) {
    std::lock_guard lock(mutex_);
    if (done_ || event.hop != hop_) return;
    // The loader has already let a finished exchange go: nothing to cancel later.
    if (event.kind == Event::Finished) {
        curlId_ = 0;
        finishedHop_ = event.hop;
    }
    if (front) events_.push_front(std::move(event));
    else events_.push_back(std::move(event));
    if (schedule) scheduleLocked();
}

// Takes a round's batch and returns true when the caller now owes a submitDrain. It does not
// submit itself, because it runs under the loader's lock; CurlSink does so in its flush.
bool URLTransfer::commit(EventQueue<Event>& batch, uint64_t hop, bool finished) {
    std::lock_guard lock(mutex_);
    if (done_ || hop != hop_) return false;
    // The loader has already let a finished exchange go: nothing to cancel later.
    if (finished) {
        curlId_ = 0;
        finishedHop_ = hop;
    }
    if (events_.empty()) {
        events_.swap(batch);  // most often: the queue takes the batch's storage as it is
    } else {
        while (!batch.empty()) events_.push_back(batch.pop_front());
    }
    // With deliverWhenFinished the batch stays queued and no drain is claimed here until the hop's
    // finish has come in, so one drain can deliver the whole exchange.
    if (options_.deliverWhenFinished && finishedHop_ != hop_) return false;
    return claimDrainLocked();
}

// Must follow a successful claim: draining_ is already true and stays so until the submitted drain
// returns.
void URLTransfer::submitDrain() {
    // The block holds the transfer, which holds the queue: it needs no wrapper of the queue's.
    if (options_.queue) {
        dispatch_async(options_.queue->underlyingQueue(), [self = shared_from_this()] {
            NSOperationQueue::RunningScope running(self->options_.queue.get());
            self->drain();
        });
    } else {
        executor_([self = shared_from_this()] { self->drain(); });
    }
}

// Takes a handler's answer. waiting_ lets just the first one through; a second answer, or one for
// a hop that has since been left, is dropped. It goes to the front, since body data may have
// queued up behind the question.
void URLTransfer::resolve(Event event) {
    std::lock_guard lock(mutex_);
    if (done_ || event.hop != hop_ || !waiting_) return;
    waiting_ = false;
    events_.push_front(std::move(event));
    scheduleLocked();
}

// Makes the caller responsible for exactly one drain. If a claim is never submitted, draining_
// stays true and nothing more is delivered; a second drain would run handlers at the same time and
// out of order.
bool URLTransfer::claimDrainLocked() {
    if (draining_ || waiting_ || suspended_ || events_.empty() || done_) return false;
    draining_ = true;
    return true;
}

void URLTransfer::scheduleLocked() {
    // Submits with mutex_ still held, so the executor has to queue the block: run inline, it would
    // enter drain under the lock.
    if (claimDrainLocked()) submitDrain();
}

// Runs queued events until none is left or something holds them back. The lock covers the pop but
// not the handling, so handlers may call cancel or setSuspended, and sources may keep queuing.
void URLTransfer::drain() {
    std::shared_ptr<void> owner;  // alive while its handlers run
    if (owned_ && !(owner = handlers_.owner.lock())) return abandon();
    for (;;) {
        std::unique_lock lock(mutex_);
        // Tested afresh before each event, because the one just handled may have asked a question,
        // ended the transfer or led to a suspension. The claim is given up under the same lock as
        // the test, so an event queued right after it can claim a new drain.
        if (done_ || waiting_ || suspended_ || events_.empty()) {
            draining_ = false;
            return;
        }
        Event e = events_.pop_front();
        lock.unlock();
        try {
            handle(e);
        } catch (...) {
            // A throwing handler must not leave the claim behind, or no later event would be
            // delivered.
            std::lock_guard relock(mutex_);
            draining_ = false;
            throw;
        }
    }
}

// Takes one event, on the thread that holds the drain claim. Fields such as pendingRedirect_,
// cacheBuffer_ and redirects_ are used without the lock because of that claim.
void URLTransfer::handle(Event& e) {
    switch (e.kind) {
        case Event::Start:
            taskStartMs_ = nowMs();
            startHop();
            break;
        case Event::Response: {
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(e.response);
            if (!e.fromProtocol && !e.finalResponse && http) {
                // Cookies are stored before the redirect check, so a redirect that sets one has it
                // sent with the next hop.
                if (settings_->cookieStorage && settings_->shouldSetCookies && current_->HTTPShouldHandleCookies())
                    settings_->cookieStorage->storeCookiesFromResponse(*http, *current_->URL());
                if (isRedirect(*http)) {
                    // Held back rather than delivered: whether it is followed is settled at the
                    // hop's finish. Until then its body collects in redirectBody_, to be delivered
                    // if the redirect is not followed.
                    pendingRedirect_ = http;
                    redirectBody_.clear();
                    return;
                }
            }
            hopResponse_ = e.response;
            if (e.fromProtocol) {
                cachePolicy_ = static_cast<NSURLCacheStoragePolicy>(e.b);
            } else {
                bool cacheable = http && current_->HTTPMethod() == "GET" && http->statusCode() >= 200 &&
                                 http->statusCode() < 300 &&
                                 http->valueForHTTPHeaderField("Cache-Control").value_or("").find("no-store") ==
                                     std::string::npos;
                cachePolicy_ = cacheable ? NSURLCacheStorageAllowed : NSURLCacheStorageNotAllowed;
            }
            // A body above a twentieth of the cache is not kept.
            if (settings_->cache && cachePolicy_ != NSURLCacheStorageNotAllowed)
                cacheLimit_ = settings_->cache->memoryCapacity() / 20;
            deliverResponse(e.response);
            break;
        }
        case Event::ResponseDecision:
            // Permission needs no action: resolve has already cleared waiting_, and the drain goes
            // on with the body.
            if (!e.allow) complete(platform::urlError(NSURLErrorCancelled, failingURL(current_)));
            break;
        case Event::Data:
            if (pendingRedirect_) {
                redirectBody_ += e.data;
                break;
            }
            if (settings_->cache && !cacheOverflow_ && cachePolicy_ != NSURLCacheStorageNotAllowed) {
                // With a capacity of 20,000 bytes the limit is 1,000: after 600 buffered bytes a
                // chunk of 400 still fits, one of 500 gives the buffer up. The handlers get the
                // data either way, and cacheOverflow_ keeps the later chunks from being taken for
                // a whole body.
                if (cacheBuffer_.size() + e.data.size() > cacheLimit_) {
                    cacheOverflow_ = true;
                    cacheBuffer_.clear();
                } else {
                    cacheBuffer_ += e.data;
                }
            }
            if (handlers_.didReceiveData) handlers_.didReceiveData(e.data);
            break;
        case Event::Sent:
            // The source reports running totals, the handler also wants the step: totals of 400
            // and then 1000 give steps of 400 and 600.
            if (handlers_.didSendBodyData) handlers_.didSendBodyData(e.a - sentSoFar_, e.a, e.b);
            sentSoFar_ = e.a;
            break;
        case Event::Finished: {
            // Comes before the branches below, since the metrics take the redirect response from
            // pendingRedirect_, which they may move away. A finish made here adds none: the
            // exchange behind it was already counted, or there was none.
            if (!e.synthetic)
                finishHopMetrics(e.timings.get(),
                                 e.timings || e.fromProtocol ? NSURLSessionTaskMetricsResourceFetchTypeNetworkLoad
                                                             : NSURLSessionTaskMetricsResourceFetchTypeLocalCache);
            // An error outweighs a redirect already received: a hop that broke off is not
            // followed.
            if (e.error) {
                complete(std::move(*e.error));
            } else if (pendingRedirect_) {
                auto next = redirectedRequest(*current_, *pendingRedirect_);
                if (!next) {
                    auto r = std::move(pendingRedirect_);
                    // Moving the response out has left pendingRedirect_ null, so the data event
                    // queued by this call reaches the handlers instead of redirectBody_.
                    deliverAsFinal(std::move(r), std::move(redirectBody_));
                } else if (redirects_ >= settings_->maxRedirects) {
                    complete(platform::urlError(NSURLErrorHTTPTooManyRedirects, failingURL(current_)));
                } else {
                    decideRedirect(pendingRedirect_, std::move(next));
                }
            } else {
                storeInCache();
                complete(std::nullopt);
            }
            break;
        }
        case Event::ProtocolRedirect: {
            finishHopMetrics(nullptr, NSURLSessionTaskMetricsResourceFetchTypeNetworkLoad);
            {
                std::lock_guard lock(mutex_);
                // The protocol has handed over to another request, so it is stopped and its hop
                // left at once. The decision is then asked under the new number, which nothing
                // from the old protocol carries.
                stopSourceLocked();
                ++hop_;
                events_.clear();
            }
            pendingRedirect_ = std::dynamic_pointer_cast<NSHTTPURLResponse>(e.response);
            redirectBody_.clear();
            if (!e.request) {
                complete(platform::urlError(NSURLErrorBadServerResponse, failingURL(current_)));
                break;
            }
            decideRedirect(pendingRedirect_, e.request);
            break;
        }
        case Event::RedirectDecision:
            if (e.request) {
                ++redirects_;
                current_ = e.request;
                // Cleared before the next hop starts, or its data would be collected as the body
                // of this redirect.
                pendingRedirect_.reset();
                redirectBody_.clear();
                if (handlers_.currentRequestChanged) handlers_.currentRequestChanged(current_);
                startHop();
            } else if (pendingRedirect_) {
                // The handler refused the redirect, so the redirect response itself, with the body
                // collected so far, becomes the task's result.
                auto r = std::move(pendingRedirect_);
                deliverAsFinal(std::move(r), std::move(redirectBody_));
            } else {
                complete(std::nullopt);
            }
            break;
        case Event::Cancel:
            complete(platform::urlError(NSURLErrorCancelled, failingURL(current_)));
            break;
    }
}

// Replays a complete response through the queue, so that it takes the same path as a live one,
// including the wait for the handler's answer. finalResponse keeps a redirect status from being
// followed again.
void URLTransfer::deliverAsFinal(std::shared_ptr<NSURLResponse> response, std::string body) {
    uint64_t hop;
    {
        std::lock_guard lock(mutex_);
        hop = hop_;
    }
    Event finish;
    finish.kind = Event::Finished;
    finish.hop = hop;
    finish.synthetic = true;
    // Each event goes to the front, so they are pushed in reverse: finish, data, response come out
    // as response, data, finish. An empty body makes no data event.
    push(std::move(finish), true);
    if (!body.empty()) {
        Event data;
        data.kind = Event::Data;
        data.hop = hop;
        data.data = std::move(body);
        push(std::move(data), true);
    }
    Event r;
    r.kind = Event::Response;
    r.hop = hop;
    r.response = std::move(response);
    r.finalResponse = true;
    push(std::move(r), true);
}

// Asks the handler whether to go on, and holds the queue until it answers. tookResponse is told
// without being asked, and with neither handler the body simply follows.
void URLTransfer::deliverResponse(std::shared_ptr<NSURLResponse> response) {
    if (handlers_.tookResponse) return handlers_.tookResponse(std::move(response));
    if (!handlers_.didReceiveResponse) return;
    uint64_t hop;
    {
        std::lock_guard lock(mutex_);
        // Set before the handler is called, since it may answer at once or from another thread.
        waiting_ = true;
        decidingInline_ = true;
        hop = hop_;
    }
    auto self = shared_from_this();
    handlers_.didReceiveResponse(std::move(response), [self, hop](bool allow) {
        {
            // Answered while the handler still runs: taken up as soon as it returns.
            std::lock_guard lock(self->mutex_);
            // Spares the inline answer a trip through the queue. An answer after the handler's
            // return finds decidingInline_ false and goes through resolve.
            if (self->decidingInline_ && hop == self->hop_ && self->waiting_ && !self->done_) {
                self->waiting_ = false;
                self->inlineAllow_ = allow;
                return;
            }
        }
        Event d;
        d.kind = Event::ResponseDecision;
        d.hop = hop;
        d.allow = allow;
        self->resolve(std::move(d));
    });
    bool decided, allow;
    {
        std::lock_guard lock(mutex_);
        decidingInline_ = false;
        // A cancel clears waiting_ too, but it also raises hop_: without the comparison it would
        // pass for an answer, and inlineAllow_ would be read though nobody set it.
        decided = !waiting_ && hop == hop_ && !done_;
        allow = inlineAllow_;
    }
    if (decided && !allow) complete(platform::urlError(NSURLErrorCancelled, failingURL(current_)));
}

// Asks the handler which request to follow, null meaning none. Unlike a response decision, an
// inline answer goes through the queue too: the running drain finds it at the front next. Without
// a handler or a response, the proposed request is taken.
void URLTransfer::decideRedirect(std::shared_ptr<NSHTTPURLResponse> response, std::shared_ptr<NSURLRequest> next) {
    uint64_t hop;
    {
        std::lock_guard lock(mutex_);
        waiting_ = true;
        hop = hop_;
    }
    auto self = shared_from_this();
    auto decide = [self, hop](std::shared_ptr<NSURLRequest> request) {
        Event d;
        d.kind = Event::RedirectDecision;
        d.hop = hop;
        d.request = std::move(request);
        self->resolve(std::move(d));
    };
    if (handlers_.willRedirect && response) handlers_.willRedirect(std::move(response), std::move(next), decide);
    else decide(std::move(next));
}

// Begins a hop for current_. A caller that has already raised hop_ passes the number; 0 takes a
// new one here and drops what the last hop left queued. The caller must hold the drain claim.
void URLTransfer::startHop(uint64_t hop) {
    if (hop == 0) {
        std::lock_guard lock(mutex_);
        hop = ++hop_;
        events_.clear();
    }
    hopRequest_ = current_;
    hopResponse_.reset();
    if (options_.collectMetrics) hopStartMs_ = nowMs();
    cacheBuffer_.clear();
    cacheOverflow_ = false;
    cachePolicy_ = NSURLCacheStorageNotAllowed;
    sentSoFar_ = 0;
    if (options_.failure) {
        failHop(*options_.failure);
        return;
    }
    if (!current_ || !current_->URL()) {
        failHop(platform::urlError(NSURLErrorBadURL));
        return;
    }
    // Protocol classes are asked before the scheme and host are checked, so they can serve URLs
    // that the loader could not.
    if (startProtocolHop(hop)) return;
    auto policy = current_->cachePolicy();
    if (settings_->cache && current_->HTTPMethod() == "GET" &&
        (policy == NSURLRequestReturnCacheDataElseLoad || policy == NSURLRequestReturnCacheDataDontLoad)) {
        if (auto cached = settings_->cache->cachedResponseForRequest(current_)) {
            deliverAsFinal(cached->response(), cached->data());
            return;
        }
        // This policy forbids the network, so a miss is an error; the other one falls through to
        // the load.
        if (policy == NSURLRequestReturnCacheDataDontLoad) {
            failHop(platform::urlError(NSURLErrorResourceUnavailable, failingURL(current_)));
            return;
        }
    }
    const std::string& scheme = current_->URL()->scheme();
    if (scheme != "http" && scheme != "https") {
        failHop(platform::urlError(NSURLErrorUnsupportedURL, failingURL(current_)));
        return;
    }
    if (current_->URL()->host().empty()) {
        failHop(platform::urlError(NSURLErrorBadURL, failingURL(current_)));
        return;
    }
    startCurlHop(hop);
}

// Reports the failure as an event, not by completing here: startHop may be running on the thread
// that called start, while handlers belong on the executor.
void URLTransfer::failHop(NSError error) {
    Event e;
    e.kind = Event::Finished;
    e.synthetic = true;
    e.error = std::make_unique<NSError>(std::move(error));
    {
        std::lock_guard lock(mutex_);
        e.hop = hop_;
    }
    push(std::move(e));
}

// Translates a protocol client's call into events of the given hop. What a and b hold depends on
// the kind, and the unboxed types have to match it.
void URLTransfer::protocolEvent(uint64_t hop, int kind, const platform::Value& a, const platform::Value& b,
                                const NSError* error) {
    using C = NSURLProtocolClient;
    Event e;
    e.hop = hop;
    e.fromProtocol = true;
    switch (kind) {
        case C::Response:
            e.kind = Event::Response;
            e.response = platform::rt::unbox<std::shared_ptr<NSURLResponse>>(a);
            e.b = platform::rt::unbox<int64_t>(b);
            break;
        case C::Data:
            e.kind = Event::Data;
            e.data = platform::rt::unbox<std::string>(a);
            break;
        case C::Finished:
            e.kind = Event::Finished;
            break;
        case C::Failed:
            e.kind = Event::Finished;
            e.error = std::make_unique<NSError>(error ? *error : platform::urlError(NSURLErrorUnknown));
            break;
        case C::Redirected:
            e.kind = Event::ProtocolRedirect;
            e.request = platform::rt::unbox<std::shared_ptr<NSURLRequest>>(a);
            e.response = platform::rt::unbox<std::shared_ptr<NSURLResponse>>(b);
            break;
        case C::CachedValid: {
            auto cached = platform::rt::unbox<std::shared_ptr<NSCachedURLResponse>>(a);
            if (!cached) return;
            // A cached response that the protocol declares valid is played as response, data and
            // finish. Its policy keeps it from being stored a second time.
            Event r;
            r.kind = Event::Response;
            r.hop = hop;
            r.fromProtocol = true;
            r.response = cached->response();
            r.b = NSURLCacheStorageNotAllowed;
            push(std::move(r));
            Event d;
            d.kind = Event::Data;
            d.hop = hop;
            d.data = cached->data();
            push(std::move(d));
            e.kind = Event::Finished;
            break;
        }
        default:
            return;
    }
    push(std::move(e));
}

// Offers the request to the settings' classes first, then to registered ones not yet listed.
// Returns true when a protocol took the hop, false when the caller should go on with cache and
// loader.
bool URLTransfer::startProtocolHop(uint64_t hop) {
    std::vector<Class> classes = settings_->protocolClasses;
    for (Class c : NSURLProtocol::registeredClasses())
        if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
    for (Class cls : classes) {
        if (!NSURLProtocol::canInitWithRequest(cls, current_)) continue;
        auto canonical = NSURLProtocol::canonicalRequestForRequest(cls, current_);
        if (!canonical) canonical = current_;
        std::weak_ptr<URLTransfer> weak = shared_from_this();
        auto client = NSURLProtocolClient::create(
            [weak, hop](int kind, const platform::Value& a, const platform::Value& b, const NSError* error) {
                if (auto self = weak.lock()) self->protocolEvent(hop, kind, a, b, error);
            });
        auto cached = settings_->cache ? settings_->cache->cachedResponseForRequest(canonical) : nullptr;
        auto protocol = NSURLProtocol::initWithRequest(cls, canonical, cached, client);
        if (!protocol) continue;
        {
            std::lock_guard lock(mutex_);
            // A cancel may have come while the protocol was being made, when stopSourceLocked
            // could not find it yet. The hop still counts as taken, so that no other load starts
            // in its place.
            if (hop != hop_ || done_) {
                client->drop();
                return true;
            }
            protocol_ = protocol;
            client_ = client;
        }
        // Started only once protocol_ and client_ are set, so a cancel from here on finds what to
        // stop.
        runOnProtocolThread([protocol] { protocol->startLoading(); });
        return true;
    }
    return false;
}

void URLTransfer::startCurlHop(uint64_t hop) {
    HopRequest r;
    r.method = current_->HTTPMethod();
    const std::string& absolute = current_->URL()->absoluteString();
    // The fragment stays with the client: "/page#top" is asked for as "/page". Without a '#', find
    // gives npos and substr keeps the whole string.
    r.url = absolute.substr(0, absolute.find('#'));
    for (const auto& field : current_->headerFields().fields()) r.headers.push_back(field);
    for (const auto& [k, v] : settings_->additionalHeaders.fields())
        if (!current_->valueForHTTPHeaderField(k)) r.headers.emplace_back(k, v);
    if (settings_->cookieStorage && settings_->shouldSetCookies && current_->HTTPShouldHandleCookies() &&
        !current_->valueForHTTPHeaderField("Cookie")) {
        auto cookies = settings_->cookieStorage->cookiesForURL(*current_->URL());
        if (!cookies.empty()) r.headers.emplace_back("Cookie", NSHTTPCookie::requestHeaderValue(cookies));
    }
    if (current_->HTTPBody()) {
        r.body = current_->HTTPBody();
    } else if (auto stream = current_->HTTPBodyStream()) {
        // A stream can be read just once, but a redirect that keeps the body sends it again: the
        // bytes are read whole on the first need and kept for later hops.
        if (!streamBody_) {
            stream->open();
            streamBody_ = stream->readAll();
            stream->close();
        }
        r.body = streamBody_;
    }
    r.timeoutSeconds = current_->timeoutInterval();
    r.timed = options_.collectMetrics;
    if (settings_->resourceTimeout > 0) {
        // The first hop starts with the task: none of its time is spent yet.
        double spent = redirects_ == 0 ? 0 : static_cast<double>(nowMs() - taskStartMs_) / 1000.0;
        // The resource timeout covers the whole task: of 60 seconds with 45.5 spent on earlier
        // hops, 14.5 are left, and a request timeout of 30 is cut to that. The floor keeps an
        // exhausted budget positive, and a request without a timeout gets what is left.
        double left = settings_->resourceTimeout - spent;
        left = std::max(left, 0.001);
        r.timeoutSeconds = r.timeoutSeconds > 0 ? std::min(r.timeoutSeconds, left) : left;
    }
    auto sink = std::make_shared<CurlSink>(weak_from_this(), hop, current_->URL(), options_.collectMetrics);
    // Called without mutex_, because events may be committed before it returns the id.
    uint64_t id = CurlLoader::shared().start(std::move(r), std::move(sink));
    std::lock_guard lock(mutex_);
    // The exchange may have ended already, even been delivered: nothing to cancel then.
    if (finishedHop_ == hop) return;
    // If the transfer was cancelled before the id was known, stopSourceLocked had nothing to
    // cancel, so the exchange is stopped here.
    if (hop == hop_ && !done_) curlId_ = id;
    else CurlLoader::shared().cancel(id);
}

// Records one transaction for the hop just ended. Without timings, as for a protocol's load, it
// has just the start and end dates taken from this side's clock.
void URLTransfer::finishHopMetrics(const HopTimings* t, NSURLSessionTaskMetricsResourceFetchType type) {
    if (!options_.collectMetrics) return;
    auto m = std::make_shared<NSURLSessionTaskTransactionMetrics>();
    m->request = hopRequest_;
    m->response = hopResponse_ ? hopResponse_ : std::static_pointer_cast<NSURLResponse>(pendingRedirect_);
    m->resourceFetchType = type;
    int64_t start = t ? t->startMs : hopStartMs_;
    using OptionalDate = NSURLSessionTaskTransactionMetrics::OptionalDate;
    // Turns seconds since the start into a date in milliseconds: 0.0254 after 1000 gives 1025. A
    // negative value means the phase has no date.
    auto at = [start](double seconds) -> OptionalDate {
        if (seconds < 0) return std::nullopt;
        return platform::Date{start + static_cast<int64_t>(std::llround(seconds * 1000))};
    };
    m->fetchStartDate = platform::Date{start};
    if (t) {
        m->reusedConnection = t->reusedConnection;
        if (!t->reusedConnection) {
            m->domainLookupStartDate = platform::Date{start};
            m->domainLookupEndDate = at(t->nameLookup).value_or(platform::Date{start});
            m->connectStartDate = m->domainLookupEndDate;
            // The connect phase includes the TLS handshake. With lookup at 0.010, connect at 0.030
            // and appConnect at 0.080, connecting runs from 10 to 80 ms and its secure part from
            // 30 to 80. Without TLS, appConnect is not above 0 and the phase ends at connect. A
            // reused connection gets none of these dates.
            m->connectEndDate = at(t->appConnect > 0 ? t->appConnect : t->connect);
            if (t->appConnect > 0) {
                m->secureConnectionStartDate = at(t->connect);
                m->secureConnectionEndDate = at(t->appConnect);
            }
        }
        m->requestStartDate = at(t->preTransfer);
        m->requestEndDate = at(t->preTransfer);
        m->responseStartDate = at(t->startTransfer);
        m->responseEndDate = at(t->total);
        m->networkProtocolName = t->protocolName;
        m->remoteAddress = t->remoteAddress;
        m->remotePort = t->remotePort;
        m->countOfRequestHeaderBytesSent = t->requestHeaderBytes;
        m->countOfRequestBodyBytesSent = t->requestBodyBytes;
        m->countOfResponseHeaderBytesReceived = t->responseHeaderBytes;
        m->countOfResponseBodyBytesReceived = t->responseBodyBytes;
    }
    if (!m->responseEndDate) m->responseEndDate = platform::Date{nowMs()};
    metrics_.push_back(std::move(m));
}

void URLTransfer::storeInCache() {
    // A protocol may finish without having sent a response, and then there is nothing to store the
    // data under.
    if (!settings_->cache || cacheOverflow_ || cachePolicy_ == NSURLCacheStorageNotAllowed || !hopResponse_) return;
    // Needed besides the policy: a protocol chooses its own and may allow storage for other
    // methods.
    if (current_->HTTPMethod() != "GET") return;
    settings_->cache->storeCachedResponse(
        NSCachedURLResponse::initWithResponse(hopResponse_, std::move(cacheBuffer_), {}, cachePolicy_), current_);
}

// Stops whichever source the hop has. Ids and pointers are cleared as they are used, so a second
// call does nothing. The protocol is stopped through the same runOnProtocolThread that started it.
void URLTransfer::stopSourceLocked() {
    if (curlId_) CurlLoader::shared().cancel(curlId_);
    curlId_ = 0;
    if (client_) client_->drop();
    client_.reset();
    if (protocol_) {
        auto p = std::move(protocol_);
        runOnProtocolThread([p] { p->stopLoading(); });
    }
}

// Returns true to one caller only, which alone may go on to complete or abandon the transfer.
// Raising hop_ shuts out whatever the source still reports.
bool URLTransfer::endLocked() {
    if (done_) return false;
    done_ = true;
    ++hop_;
    events_.clear();
    stopSourceLocked();
    return true;
}

// Ends the transfer without a completion, because the owner that the handlers serve is gone.
void URLTransfer::abandon() {
    {
        std::lock_guard lock(mutex_);
        draining_ = false;
        if (!endLocked()) return;
    }
    // Done outside the lock: destroying what the handlers captured runs foreign code, which may
    // call back into the transfer.
    handlers_ = {};
}

namespace {

// Once the process begins to exit no completion is delivered: handlers (the app's and
// the agent's wrappers) would run on this thread while the static destructors run on
// the main one. Deliveries in progress may finish first, for a bounded time, since one
// may wait for the main thread. Never destroyed, and made at the first delivery, so its
// exit handler runs before the destructors of everything made before it.
struct ExitGate {
    // Held shared by each completion while it runs, and taken exclusively at exit.
    std::shared_timed_mutex mutex;
    std::atomic<bool> closed{false};
};

ExitGate& exitGate() {
    static ExitGate* gate = [] {
        auto* made = new ExitGate;
        std::atexit([] {
            // Closed first, so that no new completion begins while the lock below waits for those
            // in progress. The lock is never released: once it is held, later attempts fail at the
            // try.
            exitGate().closed = true;
            (void)exitGate().mutex.try_lock_for(std::chrono::seconds(2));
        });
        return made;
    }();
    return *gate;
}

}  // namespace

void URLTransfer::complete(std::optional<NSError> error) {
    ExitGate& gate = exitGate();
    // Tried, not waited for, so a thread cannot block here during exit. It is held until
    // didComplete returns, which is what the exit handler waits for.
    std::shared_lock delivering(gate.mutex, std::try_to_lock);
    if (!delivering.owns_lock() || gate.closed) return;
    std::shared_ptr<NSURLSessionTaskMetrics> metrics;
    if (options_.collectMetrics) {
        metrics = std::make_shared<NSURLSessionTaskMetrics>();
        metrics->transactionMetrics = std::move(metrics_);
        metrics->taskIntervalStart = platform::Date{taskStartMs_};
        metrics->taskIntervalDuration = static_cast<double>(nowMs() - taskStartMs_) / 1000.0;
        metrics->redirectCount = redirects_;
    }
    {
        std::lock_guard lock(mutex_);
        // Another path has already ended the transfer, so this outcome is dropped.
        if (!endLocked()) return;
    }
    // Moved out whole (a moved std::function is left empty here): dropped once the last has run.
    TransferHandlers handlers = std::move(handlers_);
    // Runs without mutex_, with done_ already set, so the handler may query or cancel the
    // transfer.
    if (handlers.didComplete) handlers.didComplete(std::move(error), std::move(metrics));
}

}  // namespace platform::net
