/*
 * Keeps replies to GET requests in memory, bounded by a byte capacity. A lookup, store or removal
 * first turns its request into a key; a map holds the entries by key and a list holds the same
 * keys in the order they were stored. Storing adds to a running total of sizes and then drops
 * entries from the old end until the total fits. One mutex per cache guards map, list and total
 * together, and a separate one guards the shared cache pointer.
 */
#include "platform/net/NSURLCache.h"

#include <algorithm>
#include <string_view>

namespace {

// GET requests only, keyed by the URL without its fragment.
std::optional<std::string_view> cacheKey(const std::shared_ptr<NSURLRequest>& request) {
    if (!request || !request->URL() || request->HTTPMethod() != "GET") return std::nullopt;
    // The view points into the URL's own text, so it holds only as long as the request keeps that
    // URL. Without a '#', find gives npos and the whole text is the key; "x/y?q=1#top" gives
    // "x/y?q=1".
    std::string_view text = request->URL()->absoluteString();
    return text.substr(0, text.find('#'));
}

// The flat 512 makes an empty body count too, so the default capacity of 4194304 holds at most
// 8192 entries. Adding and subtracting must both go through here, or usage_ drifts.
size_t entrySize(const NSCachedURLResponse& entry) { return entry.data().size() + 512; }

std::mutex sharedMutex;  // guards sharedCache
std::shared_ptr<NSURLCache> sharedCache;

}  // namespace

std::shared_ptr<NSCachedURLResponse> NSCachedURLResponse::initWithResponse(std::shared_ptr<NSURLResponse> response,
                                                                           std::string data,
                                                                           platform::PlistDictionary userInfo,
                                                                           NSURLCacheStoragePolicy storagePolicy) {
    auto c = std::make_shared<NSCachedURLResponse>();
    c->response_ = std::move(response);
    c->data_ = std::move(data);
    c->userInfo_ = std::move(userInfo);
    c->policy_ = storagePolicy;
    return c;
}

QV_REGISTER_CLASS(NSCachedURLResponse, NSObject)

std::shared_ptr<NSURLCache> NSURLCache::initWithMemoryCapacity(size_t memoryCapacity) {
    auto c = std::make_shared<NSURLCache>();
    c->capacity_ = memoryCapacity;
    return c;
}

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCache() {
    std::lock_guard lock(sharedMutex);
    if (!sharedCache) sharedCache = std::make_shared<NSURLCache>();
    return sharedCache;
}

void NSURLCache::setSharedURLCache(std::shared_ptr<NSURLCache> cache) {
    std::lock_guard lock(sharedMutex);
    sharedCache = std::move(cache);
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequestImpl(
    const std::shared_ptr<NSURLRequest>& request) {
    auto key = cacheKey(request);
    if (!key) return nullptr;
    std::lock_guard lock(mutex_);
    // A lookup leaves order_ alone, so an entry's age counts from its last store, not its last
    // use.
    auto it = entries_.find(*key);
    return it == entries_.end() ? nullptr : it->second.response;
}

void NSURLCache::storeCachedResponseImpl(const std::shared_ptr<NSCachedURLResponse>& cached,
                                         const std::shared_ptr<NSURLRequest>& request) {
    auto key = cacheKey(request);
    if (!key || !cached || cached->storagePolicy() == NSURLCacheStorageNotAllowed) return;
    std::lock_guard lock(mutex_);
    // Such an entry would push out all the others and then itself, so it is refused before
    // anything changes.
    if (entrySize(*cached) > capacity_) return;
    if (auto it = entries_.find(*key); it != entries_.end()) {
        // A store again makes the entry the newest.
        usage_ -= entrySize(*it->second.response);
        it->second.response = cached;
        order_.splice(order_.end(), order_, it->second.order);
    } else {
        // The list needs the address of the key inside the map node, so the entry goes in first
        // and gets its list position after. Map nodes do not move, so the address holds until the
        // entry is erased.
        it = entries_.emplace(std::string(*key), Entry{cached, {}}).first;
        it->second.order = order_.insert(order_.end(), &it->first);
    }
    usage_ += entrySize(*cached);
    evictLocked();
}

void NSURLCache::removeCachedResponseForRequestImpl(const std::shared_ptr<NSURLRequest>& request) {
    auto key = cacheKey(request);
    if (!key) return;
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(*key); it != entries_.end()) {
        usage_ -= entrySize(*it->second.response);
        // The list position is read from the map entry, so this must come before the entry is
        // erased.
        order_.erase(it->second.order);
        entries_.erase(it);
    }
}

void NSURLCache::removeAllCachedResponsesImpl() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    order_.clear();
    usage_ = 0;
}

void NSURLCache::evictLocked() {
    // With capacity 2000 and three bodies of 400 bytes, usage is 2736; dropping the oldest leaves
    // 1824 and the loop stops.
    while (usage_ > capacity_ && !order_.empty()) {
        auto it = entries_.find(*order_.front());
        usage_ -= entrySize(*it->second.response);
        order_.pop_front();
        entries_.erase(it);
    }
}

size_t NSURLCache::memoryCapacity() const { return capacity_.load(std::memory_order_relaxed); }

void NSURLCache::setMemoryCapacity(size_t bytes) {
    std::lock_guard lock(mutex_);
    capacity_ = bytes;
    evictLocked();
}

size_t NSURLCache::currentMemoryUsage() const {
    std::lock_guard lock(mutex_);
    return usage_;
}

QV_REGISTER_CLASS(NSURLCache, NSObject,
    QV_METHOD("cachedResponseForRequest:", cachedResponseForRequestImpl),
    QV_METHOD("storeCachedResponse:forRequest:", storeCachedResponseImpl),
    QV_METHOD("removeCachedResponseForRequest:", removeCachedResponseForRequestImpl),
    QV_METHOD("removeAllCachedResponses", removeAllCachedResponsesImpl))
