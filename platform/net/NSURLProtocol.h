// NSURLProtocol: classes that answer requests themselves, consulted before the
// network for every request of sessions and connections, and their client.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/net/NSURLCache.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

// Declared ahead because the client's methods take protocol pointers, while the protocol class in
// turn holds a client.
class NSURLProtocol;

// The loading system's side of a protocol instance: what the protocol tells it.
// Each call is a message ("URLProtocol:didLoadData:" and friends).
class NSURLProtocolClient : public NSObject {
    QV_OBJECT(NSURLProtocolClient)
public:
    using Sink = std::function<void(int kind, const platform::Value& a, const platform::Value& b, const NSError* error)>;
    // The kind tells the sink how to read its arguments. Response carries the response in a and
    // the cache policy in b; Data the bytes in a; Redirected the new request in a and the redirect
    // response in b; CachedValid the cached response in a. Finished leaves both empty, and Failed
    // uses only error.
    enum Kind { Response, Data, Finished, Failed, Redirected, CachedValid };
    // Calls reach `sink` until it is dropped.
    static std::shared_ptr<NSURLProtocolClient> create(Sink sink);
    // May be called from inside the sink and more than once.
    void drop();

    // These public calls only send the message; the matching Impl method below does the work. A
    // class that answers the message differently therefore sees calls made from C++ too.
    void didReceiveResponse(NSURLProtocol* protocol, const std::shared_ptr<NSURLResponse>& response,
                            NSURLCacheStoragePolicy policy);
    void didLoadData(NSURLProtocol* protocol, const std::string& data);
    void didFinishLoading(NSURLProtocol* protocol);
    // Takes a reference, so C++ callers always supply an error; only a directly sent message can
    // bring a null one to didFailWithErrorImpl.
    void didFailWithError(NSURLProtocol* protocol, const NSError& error);
    void wasRedirectedToRequest(NSURLProtocol* protocol, const std::shared_ptr<NSURLRequest>& request,
                                const std::shared_ptr<NSURLResponse>& redirectResponse);
    void cachedResponseIsValid(NSURLProtocol* protocol, const std::shared_ptr<NSCachedURLResponse>& cached);

protected:
    // The Impl methods ignore the protocol argument and the sink is not told which instance spoke.
    // A sink that serves several protocols must get that from its own captures.
    void didReceiveResponseImpl(NSObject* protocol, const std::shared_ptr<NSURLResponse>& response, long policy);
    void didLoadDataImpl(NSObject* protocol, const std::string& data);
    void didFinishLoadingImpl(NSObject* protocol);
    void didFailWithErrorImpl(NSObject* protocol, const NSError* error);
    void wasRedirectedImpl(NSObject* protocol, const std::shared_ptr<NSURLRequest>& request,
                           const std::shared_ptr<NSURLResponse>& response);
    void cachedResponseIsValidImpl(NSObject* protocol, const std::shared_ptr<NSCachedURLResponse>& cached);

private:
    void emit(int kind, const platform::Value& a, const platform::Value& b, const NSError* error);
    // Needed because drop() may come from another thread than the reports.
    std::mutex mutex_;  // guards sink_
    Sink sink_;
};

// Base for classes that load requests themselves. It declines every request and loads nothing, so
// a useful subclass overrides at least canInitWithRequest:, startLoading and stopLoading and
// reports progress through client().
class NSURLProtocol : public NSObject {
    QV_OBJECT(NSURLProtocol)
public:
    NSURLProtocol() = default;

    // A class (a subclass of NSURLProtocol) for every request of the process;
    // the last registered is asked first. False for other classes.
    static bool registerClass(Class cls) { return msgSend<bool>(staticClass(), QV_SEL("registerClass:"), cls); }
    // Stops the class from being listed for later loads; one that took its list earlier may still
    // use it.
    static void unregisterClass(Class cls) { msgSend(staticClass(), QV_SEL("unregisterClass:"), cls); }
    // A copy in the order of asking, newest first; empty when nothing is registered.
    static std::vector<Class> registeredClasses();

    // Gives an empty Value both for a missing key and for a null request, so the two cannot be
    // told apart here.
    static platform::Value propertyForKey(const std::string& key, const std::shared_ptr<NSURLRequest>& request) {
        return msgSend<platform::Value>(staticClass(), QV_SEL("propertyForKey:inRequest:"), key, request);
    }
    // Writes into the request's own property bag, which also works on an immutable request. Copies
    // made afterwards carry the property, so a protocol can mark a request it has handled and
    // recognise it when it comes round again.
    static void setProperty(platform::Value value, const std::string& key, const std::shared_ptr<NSURLRequest>& request) {
        msgSend(staticClass(), QV_SEL("setProperty:forKey:inRequest:"), std::move(value), key, request);
    }
    static void removePropertyForKey(const std::string& key, const std::shared_ptr<NSURLRequest>& request) {
        msgSend(staticClass(), QV_SEL("removePropertyForKey:inRequest:"), key, request);
    }

    // What the loading system asks a protocol class.
    static bool canInitWithRequest(Class cls, const std::shared_ptr<NSURLRequest>& request) {
        // Sent to cls and not to NSURLProtocol, so the subclass's override answers.
        return msgSend<bool>(cls, QV_SEL("canInitWithRequest:"), request);
    }
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(Class cls,
                                                                    const std::shared_ptr<NSURLRequest>& request) {
        return msgSend<std::shared_ptr<NSURLRequest>>(cls, QV_SEL("canonicalRequestForRequest:"), request);
    }
    // A new instance of cls, set up through "initWithRequest:cachedResponse:client:".
    static std::shared_ptr<NSURLProtocol> initWithRequest(Class cls, const std::shared_ptr<NSURLRequest>& request,
                                                          const std::shared_ptr<NSCachedURLResponse>& cachedResponse,
                                                          const std::shared_ptr<NSURLProtocolClient>& client);

    // These accessors return references to the members, valid only while the protocol lives; copy
    // the pointer to keep the object longer.
    const std::shared_ptr<NSURLRequest>& request() const { return request_; }
    const std::shared_ptr<NSCachedURLResponse>& cachedResponse() const { return cachedResponse_; }
    const std::shared_ptr<NSURLProtocolClient>& client() const { return client_; }
    // Goes out as a message so that a subclass's own version runs.
    void startLoading() { msgSend(this, QV_SEL("startLoading")); }
    void stopLoading() { msgSend(this, QV_SEL("stopLoading")); }

protected:
    static bool canInitWithRequestImpl(Class self, const std::shared_ptr<NSURLRequest>& request);
    static std::shared_ptr<NSURLRequest> canonicalRequestImpl(Class self, const std::shared_ptr<NSURLRequest>& request);
    // Has no C++ wrapper above; it is reached through the message
    // requestIsCacheEquivalent:toRequest:.
    static bool requestIsCacheEquivalentImpl(Class self, const std::shared_ptr<NSURLRequest>& a,
                                             const std::shared_ptr<NSURLRequest>& b);
    static bool registerClassImpl(Class self, Class cls);
    static void unregisterClassImpl(Class self, Class cls);
    static platform::Value propertyForKeyImpl(Class self, const std::string& key,
                                              const std::shared_ptr<NSURLRequest>& request);
    static void setPropertyImpl(Class self, platform::Value value, const std::string& key,
                                const std::shared_ptr<NSURLRequest>& request);
    static void removePropertyImpl(Class self, const std::string& key, const std::shared_ptr<NSURLRequest>& request);
    std::shared_ptr<NSURLProtocol> initWithRequestImpl(const std::shared_ptr<NSURLRequest>& request,
                                                       const std::shared_ptr<NSCachedURLResponse>& cachedResponse,
                                                       const std::shared_ptr<NSURLProtocolClient>& client);
    // Empty on purpose for the base class: starting it reports nothing to the client, not even an
    // end.
    void startLoadingImpl() {}
    void stopLoadingImpl() {}

private:
    // Filled by initWithRequestImpl and null before it.
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<NSCachedURLResponse> cachedResponse_;
    std::shared_ptr<NSURLProtocolClient> client_;
};

namespace platform::net {

// Runs a block on the thread where protocols load: one thread with a run loop
// that runs its default mode for the life of the process.
void runOnProtocolThread(std::function<void()> block);

}  // namespace platform::net
