// NSNotificationCenter: named notifications with an optional sender and user info,
// delivered synchronously on the posting thread (or on the observer's queue).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"

// A runtime object, so that a target's selector can receive it as its argument.
class NSNotification : public NSObject {
    QV_OBJECT(NSNotification)
public:
    NSNotification(std::string name, std::shared_ptr<NSObject> object, platform::PlistDictionary userInfo = {})
        : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}
    static std::shared_ptr<NSNotification> notificationWithName(std::string name, std::shared_ptr<NSObject> object,
                                                                platform::PlistDictionary userInfo = {}) {
        return std::make_shared<NSNotification>(std::move(name), std::move(object), std::move(userInfo));
    }

    const std::string& name() const { return name_; }
    const std::shared_ptr<NSObject>& object() const { return object_; }
    const platform::PlistDictionary& userInfo() const { return userInfo_; }

private:
    std::string name_;
    std::shared_ptr<NSObject> object_;
    platform::PlistDictionary userInfo_;
};

namespace platform {
// What addObserverForName returns; hand it to removeObserver to stop the observation.
class NotificationToken {};
}  // namespace platform

class NSNotificationCenter {
public:
    using Block = std::function<void(const NSNotification&)>;

    static std::shared_ptr<NSNotificationCenter> defaultCenter();
    NSNotificationCenter();

    // An empty name observes every name; a null object observes every sender (matched
    // by identity, not kept alive). With a queue the block runs there and the post
    // waits for it; without one it runs on the posting thread.
    std::shared_ptr<platform::NotificationToken> addObserverForName(const std::string& name,
                                                                    const std::shared_ptr<NSObject>& object,
                                                                    dispatch_queue_t queue, Block block);
    // Observations made for `owner` (any stable address, e.g. a screen) until it removes them.
    void addObserver(const void* owner, const std::string& name, const std::shared_ptr<NSObject>& object, Block block);
    // Sends `selector` with the notification to the observer, held weakly: an observer
    // that is gone is skipped. removeObserver(observer.get()) ends it.
    void addObserver(const std::shared_ptr<NSObject>& observer, SEL selector, const std::string& name,
                     const std::shared_ptr<NSObject>& object);
    void removeObserver(const std::shared_ptr<platform::NotificationToken>& token);
    // Every observation of the owner.
    void removeObserver(const void* owner);
    // The owner's observations of `name` (all names when empty) from `object` (all when null).
    void removeObserver(const void* owner, const std::string& name, const std::shared_ptr<NSObject>& object);

    // An observer removed during the post is not called afterwards; one added during
    // the post first sees the next post.
    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, const std::shared_ptr<NSObject>& object = nullptr,
                              platform::PlistDictionary userInfo = {});
    // Whether a post of `name` would reach an observer now (from any sender): a poster
    // whose notification is costly to make can leave it out when nobody listens.
    bool hasObserverForName(const std::string& name);

    // A name that a poster asks about over and over: the answer is kept with it until
    // observers next come or go, so most questions take no lock and walk no list.
    class ObservedName {
    public:
        explicit ObservedName(std::string name) : name_(std::move(name)) {}
        const std::string& name() const { return name_; }

    private:
        friend class NSNotificationCenter;
        std::string name_;
        // The generation of the observers it was found in, times two, plus whether one
        // takes the name; 0 before the first answer. Generations are unique across centres.
        std::atomic<uint64_t> answer_{0};
    };
    bool hasObserverForName(ObservedName& name);
    // Posts only when hasObserverForName(name): nothing is made for nobody.
    void postNotificationName(ObservedName& name, const std::shared_ptr<NSObject>& object);

private:
    struct Entry {
        const void* owner;
        // Kept so that its address, the owner above, is not reused while the observation lasts.
        std::shared_ptr<platform::NotificationToken> token;
        std::string name;
        const NSObject* object;
        dispatch_queue_t queue;
        Block block;
        std::atomic<bool> removed{false};

        // Whether a post of postedName reaches this observation, whoever sends it.
        bool takes(const std::string& postedName) const;
    };
    using List = std::vector<std::shared_ptr<Entry>>;

    std::shared_ptr<const List> snapshot();
    void deliver(const List& list, const NSNotification& notification);

    void add(std::shared_ptr<Entry> entry);
    void removeIf(const std::function<bool(const Entry&)>& match);

    std::mutex mutex_;  // guards entries_ and the writes of generation_
    // Copied on change, so that a post walks a stable list without holding the lock.
    std::shared_ptr<const List> entries_;
    // Taken anew from a process-wide count with every change of entries_.
    std::atomic<uint64_t> generation_;
};
