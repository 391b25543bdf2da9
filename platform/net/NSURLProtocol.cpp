/*
 * Keeps the process-wide list of protocol classes, builds protocol instances and carries their
 * reports back to the loader. Calls go through messages, so a subclass can replace an
 * implementation that the registration tables bind here. A report travels from a client method
 * through its message to an Impl method, which packs it into a kind and two values for the sink.
 * The class list is shared under a mutex with an atomic count beside it. Blocks for protocol work
 * are queued on one thread that is started on first use.
 */
#include "platform/net/NSURLProtocol.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"

namespace {

// Writers change the list and store its count under this one lock, so the two agree whenever the
// lock is free.
std::mutex registryMutex;  // guards registry
std::vector<Class> registry;  // oldest first
std::atomic<size_t> registered{0};  // registry's size, for a look without the lock

// Walks the superclass chain from cls itself, so NSURLProtocol passes as well as its direct and
// indirect subclasses. A null class ends the loop at once and gives false.
bool isProtocolClass(Class cls) {
    for (Class c = cls; c; c = class_getSuperclass(c))
        if (c == NSURLProtocol::staticClass()) return true;
    return false;
}

}  // namespace

// --- client -------------------------------------------------------------------

std::shared_ptr<NSURLProtocolClient> NSURLProtocolClient::create(Sink sink) {
    auto c = std::make_shared<NSURLProtocolClient>();
    c->sink_ = std::move(sink);
    return c;
}

// Later reports find no sink and are discarded. A report that copied the sink before this call
// still runs to its end, since drop does not wait for it; what the sink captures must outlive
// that.
void NSURLProtocolClient::drop() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
}

// Runs the sink on the calling thread. The error pointer is only lent for the call: in the failure
// path it may point to a local, so a sink that keeps the error has to copy it.
void NSURLProtocolClient::emit(int kind, const platform::Value& a, const platform::Value& b, const NSError* error) {
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        // The copy lets the sink run without the lock. Called under it, a sink that calls drop()
        // would lock the same non-recursive mutex twice.
        sink = sink_;
    }
    if (sink) sink(kind, a, b, error);
}

void NSURLProtocolClient::didReceiveResponse(NSURLProtocol* protocol, const std::shared_ptr<NSURLResponse>& response,
                                             NSURLCacheStoragePolicy policy) {
    // The policy goes out as a long because that is the parameter type of didReceiveResponseImpl.
    msgSend(this, QV_SEL("URLProtocol:didReceiveResponse:cacheStoragePolicy:"), protocol, response,
            static_cast<long>(policy));
}
void NSURLProtocolClient::didLoadData(NSURLProtocol* protocol, const std::string& data) {
    msgSend(this, QV_SEL("URLProtocol:didLoadData:"), protocol, data);
}
void NSURLProtocolClient::didFinishLoading(NSURLProtocol* protocol) {
    msgSend(this, QV_SEL("URLProtocolDidFinishLoading:"), protocol);
}
void NSURLProtocolClient::didFailWithError(NSURLProtocol* protocol, const NSError& error) {
    msgSend(this, QV_SEL("URLProtocol:didFailWithError:"), protocol, &error);
}
void NSURLProtocolClient::wasRedirectedToRequest(NSURLProtocol* protocol, const std::shared_ptr<NSURLRequest>& request,
                                                 const std::shared_ptr<NSURLResponse>& redirectResponse) {
    msgSend(this, QV_SEL("URLProtocol:wasRedirectedToRequest:redirectResponse:"), protocol, request, redirectResponse);
}
void NSURLProtocolClient::cachedResponseIsValid(NSURLProtocol* protocol,
                                                const std::shared_ptr<NSCachedURLResponse>& cached) {
    msgSend(this, QV_SEL("URLProtocol:cachedResponseIsValid:"), protocol, cached);
}

void NSURLProtocolClient::didReceiveResponseImpl(NSObject*, const std::shared_ptr<NSURLResponse>& response, long policy) {
    // The policy takes the second value slot as a 64-bit integer, so the sink must read it back as
    // one and not as the enum.
    emit(Response, response, static_cast<int64_t>(policy), nullptr);
}
void NSURLProtocolClient::didLoadDataImpl(NSObject*, const std::string& data) { emit(Data, data, {}, nullptr); }
void NSURLProtocolClient::didFinishLoadingImpl(NSObject*) { emit(Finished, {}, {}, nullptr); }
void NSURLProtocolClient::didFailWithErrorImpl(NSObject*, const NSError* error) {
    // A message sent with a null error still reaches the sink as a failure with an error attached.
    // The fallback lives until emit returns, which is long enough for the sink's call.
    NSError fallback = NSError(NSURLErrorDomain, NSURLErrorUnknown);
    emit(Failed, {}, {}, error ? error : &fallback);
}
void NSURLProtocolClient::wasRedirectedImpl(NSObject*, const std::shared_ptr<NSURLRequest>& request,
                                            const std::shared_ptr<NSURLResponse>& response) {
    emit(Redirected, request, response, nullptr);
}
void NSURLProtocolClient::cachedResponseIsValidImpl(NSObject*, const std::shared_ptr<NSCachedURLResponse>& cached) {
    emit(CachedValid, cached, {}, nullptr);
}

QV_REGISTER_CLASS(NSURLProtocolClient, NSObject,
    QV_METHOD("URLProtocol:didReceiveResponse:cacheStoragePolicy:", didReceiveResponseImpl),
    QV_METHOD("URLProtocol:didLoadData:", didLoadDataImpl),
    QV_METHOD("URLProtocolDidFinishLoading:", didFinishLoadingImpl),
    QV_METHOD("URLProtocol:didFailWithError:", didFailWithErrorImpl),
    QV_METHOD("URLProtocol:wasRedirectedToRequest:redirectResponse:", wasRedirectedImpl),
    QV_METHOD("URLProtocol:cachedResponseIsValid:", cachedResponseIsValidImpl),
    QV_PROTOCOL("NSURLProtocolClient"))

// --- protocol -----------------------------------------------------------------

std::vector<Class> NSURLProtocol::registeredClasses() {
    // Most loads run where no class is registered.
    if (registered.load(std::memory_order_acquire) == 0) return {};
    // The early return above may miss a registration that is just happening on another thread;
    // that load then goes on as if it had come first.
    std::lock_guard lock(registryMutex);
    // Reversed copy, newest first: registering A and then B gives B, A. Callers walk their own
    // snapshot, so a class may register or unregister meanwhile without disturbing them.
    return std::vector<Class>(registry.rbegin(), registry.rend());
}

// Gives nullptr when no instance can be created. Otherwise the result is what the init message
// returns, not the object allocated here, so a subclass's own initializer has the last word.
std::shared_ptr<NSURLProtocol> NSURLProtocol::initWithRequest(Class cls, const std::shared_ptr<NSURLRequest>& request,
                                                              const std::shared_ptr<NSCachedURLResponse>& cachedResponse,
                                                              const std::shared_ptr<NSURLProtocolClient>& client) {
    auto object = class_createInstance(cls, 0);
    if (!object) return nullptr;
    return msgSend<std::shared_ptr<NSURLProtocol>>(object, QV_SEL("initWithRequest:cachedResponse:client:"), request,
                                                   cachedResponse, client);
}

// The base class takes no request; a subclass must override this message to be chosen.
bool NSURLProtocol::canInitWithRequestImpl(Class, const std::shared_ptr<NSURLRequest>&) { return false; }

std::shared_ptr<NSURLRequest> NSURLProtocol::canonicalRequestImpl(Class, const std::shared_ptr<NSURLRequest>& request) {
    return request;
}

// Two requests match when they are the same object, which includes two nulls, or when their
// absolute URL strings are equal. Method, headers and body do not count: a GET and a POST to one
// URL are equivalent. Two different requests without URLs are not.
bool NSURLProtocol::requestIsCacheEquivalentImpl(Class, const std::shared_ptr<NSURLRequest>& a,
                                                 const std::shared_ptr<NSURLRequest>& b) {
    if (a == b) return true;
    return a && b && a->URL() && b->URL() && a->URL()->absoluteString() == b->URL()->absoluteString();
}

bool NSURLProtocol::registerClassImpl(Class, Class cls) {
    if (!cls || !isProtocolClass(cls)) return false;
    std::lock_guard lock(registryMutex);
    // Erasing first keeps each class in the list once and makes a repeated registration the
    // newest: A, B and then A again leaves B, A, so A is asked first.
    std::erase(registry, cls);
    registry.push_back(cls);
    registered.store(registry.size(), std::memory_order_release);
    return true;
}

// A class that is not in the list leaves it unchanged. Instances already created are not touched.
void NSURLProtocol::unregisterClassImpl(Class, Class cls) {
    std::lock_guard lock(registryMutex);
    std::erase(registry, cls);
    registered.store(registry.size(), std::memory_order_release);
}

// A null request reads as one without the property, and the two calls below ignore it, so callers
// need no check of their own.
platform::Value NSURLProtocol::propertyForKeyImpl(Class, const std::string& key,
                                                  const std::shared_ptr<NSURLRequest>& request) {
    return request ? request->propertyForKey(key) : platform::Value();
}

void NSURLProtocol::setPropertyImpl(Class, platform::Value value, const std::string& key,
                                    const std::shared_ptr<NSURLRequest>& request) {
    if (request) request->setPropertyForKey(std::move(value), key);
}

void NSURLProtocol::removePropertyImpl(Class, const std::string& key, const std::shared_ptr<NSURLRequest>& request) {
    if (request) request->removePropertyForKey(key);
}

// Holds shared references to all three arguments. A subclass that overrides this message has to
// pass it on here, or request(), cachedResponse() and client() stay null.
std::shared_ptr<NSURLProtocol> NSURLProtocol::initWithRequestImpl(
    const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSCachedURLResponse>& cachedResponse,
    const std::shared_ptr<NSURLProtocolClient>& client) {
    request_ = request;
    cachedResponse_ = cachedResponse;
    client_ = client;
    return std::static_pointer_cast<NSURLProtocol>(self());
}

QV_REGISTER_CLASS(NSURLProtocol, NSObject,
    QV_CLASS_METHOD("canInitWithRequest:", canInitWithRequestImpl),
    QV_CLASS_METHOD("canonicalRequestForRequest:", canonicalRequestImpl),
    QV_CLASS_METHOD("requestIsCacheEquivalent:toRequest:", requestIsCacheEquivalentImpl),
    QV_CLASS_METHOD("registerClass:", registerClassImpl),
    QV_CLASS_METHOD("unregisterClass:", unregisterClassImpl),
    QV_CLASS_METHOD("propertyForKey:inRequest:", propertyForKeyImpl),
    QV_CLASS_METHOD("setProperty:forKey:inRequest:", setPropertyImpl),
    QV_CLASS_METHOD("removePropertyForKey:inRequest:", removePropertyImpl),
    QV_METHOD("initWithRequest:cachedResponse:client:", initWithRequestImpl),
    QV_METHOD("startLoading", startLoadingImpl),
    QV_METHOD("stopLoading", stopLoadingImpl))

namespace platform::net {

// Queues the block on the protocol thread's run loop. The first call also starts the thread and
// blocks until its loop is known; other callers arriving meanwhile wait on the static's
// initialization.
void runOnProtocolThread(std::function<void()> block) {
    static const std::shared_ptr<NSRunLoop> loop = [] {
        // The promise is shared because std::function needs a copyable lambda and a promise can
        // only be moved.
        auto ready = std::make_shared<std::promise<std::shared_ptr<NSRunLoop>>>();
        auto future = ready->get_future();
        static std::shared_ptr<NSThread> thread;
        thread = NSThread::initWithBlock([ready] {
            auto current = NSRunLoop::currentRunLoop();
            // A source that never fires keeps the default mode alive between loads.
            auto keepAlive = NSRunLoopSource::create(0, [] {});
            // Must precede runMode: a mode with no source returns at once, and the loop below
            // would spin.
            current->addSource(keepAlive, NSDefaultRunLoopMode);
            ready->set_value(current);
            // runMode returns after handling a source, so it is entered again for as long as the
            // process lives.
            for (;;) current->runMode(NSDefaultRunLoopMode, platform::kDistantFuture);
        });
        thread->setName("qvmo.urlprotocol");
        thread->start();
        return future.get();
    }();
    loop->performBlock(std::move(block));
}

}  // namespace platform::net
