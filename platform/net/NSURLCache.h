// NSURLCache: replies to GET requests kept in memory by URL, with the
// NSCachedURLResponse entries that URL protocols read and stamp.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

// storeCachedResponseImpl turns away only NSURLCacheStorageNotAllowed; the other two are treated
// alike, since this cache keeps its entries in memory anyway.
enum NSURLCacheStoragePolicy : long {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

// There are no setters, and usage_ in NSURLCache relies on that: an entry must count the same when
// it is dropped as when it was stored. To change the user info or policy, make a new entry and
// store it for the same request, which replaces the old one.
class NSCachedURLResponse : public NSObject {
    QV_OBJECT(NSCachedURLResponse)
public:
    static std::shared_ptr<NSCachedURLResponse> initWithResponse(std::shared_ptr<NSURLResponse> response,
                                                                 std::string data, platform::PlistDictionary userInfo = {},
                                                                 NSURLCacheStoragePolicy storagePolicy = NSURLCacheStorageAllowed);
    const std::shared_ptr<NSURLResponse>& response() const { return response_; }
    const std::string& data() const { return data_; }
    const platform::PlistDictionary& userInfo() const { return userInfo_; }
    NSURLCacheStoragePolicy storagePolicy() const { return policy_; }

private:
    std::shared_ptr<NSURLResponse> response_;
    std::string data_;
    platform::PlistDictionary userInfo_;
    NSURLCacheStoragePolicy policy_ = NSURLCacheStorageAllowed;
};

class NSURLCache : public NSObject {
    QV_OBJECT(NSURLCache)
public:
    NSURLCache() = default;
    static std::shared_ptr<NSURLCache> initWithMemoryCapacity(size_t memoryCapacity);
    static std::shared_ptr<NSURLCache> sharedURLCache();
    // nullptr is allowed: the next sharedURLCache() then makes a fresh cache with the default
    // capacity.
    static void setSharedURLCache(std::shared_ptr<NSURLCache> cache);

    // Messages, so that a subclass or a hook sees every use.
    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const std::shared_ptr<NSURLRequest>& request) {
        return msgSend<std::shared_ptr<NSCachedURLResponse>>(this, QV_SEL("cachedResponseForRequest:"), request);
    }
    void storeCachedResponse(const std::shared_ptr<NSCachedURLResponse>& cached,
                             const std::shared_ptr<NSURLRequest>& request) {
        msgSend(this, QV_SEL("storeCachedResponse:forRequest:"), cached, request);
    }
    void removeCachedResponseForRequest(const std::shared_ptr<NSURLRequest>& request) {
        msgSend(this, QV_SEL("removeCachedResponseForRequest:"), request);
    }
    void removeAllCachedResponses() { msgSend(this, QV_SEL("removeAllCachedResponses")); }

    size_t memoryCapacity() const;
    // Lowering the capacity evicts at once. 0 empties the cache and makes later stores fail, since
    // an entry counts at least 512.
    void setMemoryCapacity(size_t bytes);
    size_t currentMemoryUsage() const;

protected:
    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequestImpl(const std::shared_ptr<NSURLRequest>& request);
    void storeCachedResponseImpl(const std::shared_ptr<NSCachedURLResponse>& cached,
                                 const std::shared_ptr<NSURLRequest>& request);
    void removeCachedResponseForRequestImpl(const std::shared_ptr<NSURLRequest>& request);
    void removeAllCachedResponsesImpl();

private:
    // Call with mutex_ held. It does not lock, because its callers are already inside the lock and
    // one thread cannot take a std::mutex twice.
    void evictLocked();

    mutable std::mutex mutex_;  // guards the fields below
    // Written under mutex_; read without it by every cacheable reply.
    std::atomic<size_t> capacity_{4 * 1024 * 1024};
    // The sum of entrySize over entries_, at most capacity_ whenever mutex_ is free.
    size_t usage_ = 0;
    struct Entry {
        std::shared_ptr<NSCachedURLResponse> response;
        // This entry's place in order_, so that a repeated store or a removal needs no search
        // through the list.
        std::list<const std::string*>::iterator order;
    };
    // std::less<> lets find take the string_view key without building a string.
    std::map<std::string, Entry, std::less<>> entries_;
    // The pointers lead into entries_, so an entry and its pointer must go under the same lock.
    std::list<const std::string*> order_;  // the entries' keys, oldest store first
};
