/*
 * Keeps a list of observations and calls the matching blocks when a notification is posted. Each
 * change builds a new list under mutex_ and swaps it in, while a post walks the snapshot it took
 * without the lock, so a block may add, remove or post again. Since old and new lists share their
 * entries, the removed flag also reaches posts that are already under way. Every change also takes
 * a new generation number, which tells an ObservedName whether its stored answer still holds.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>

#include "platform/foundation/ForkLocks.h"

QV_REGISTER_CLASS(NSNotification, NSObject)

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
    // The centre is allocated once and never freed, so it outlasts static destruction and can
    // still be used while the process exits.
    static auto* center = [] {
        auto* made = new std::shared_ptr<NSNotificationCenter>(std::make_shared<NSNotificationCenter>());
        // Any thread posts to it.
        platform::holdAcrossFork(platform::ForkLockRank::NotificationCenter, (*made)->mutex_);
        return made;
    }();
    return *center;
}

namespace {
std::atomic<uint64_t> gNotificationGenerations{0};
// The first generation is 1, so an ObservedName's initial answer of 0 cannot match any centre.
uint64_t nextNotificationGeneration() { return gNotificationGenerations.fetch_add(1) + 1; }
}  // namespace

NSNotificationCenter::NSNotificationCenter()
    : entries_(std::make_shared<const List>()), generation_(nextNotificationGeneration()) {}

std::shared_ptr<platform::NotificationToken> NSNotificationCenter::addObserverForName(
    const std::string& name, const std::shared_ptr<NSObject>& object, dispatch_queue_t queue, Block block) {
    auto token = std::make_shared<platform::NotificationToken>();
    auto entry = std::make_shared<Entry>();
    entry->owner = token.get();
    // The entry in the list shares the token, so a caller that drops its copy does not end the
    // observation.
    entry->token = token;
    entry->name = name;
    entry->object = object.get();
    entry->queue = std::move(queue);
    entry->block = std::move(block);
    add(std::move(entry));
    return token;
}

void NSNotificationCenter::addObserver(const void* owner, const std::string& name,
                                       const std::shared_ptr<NSObject>& object, Block block) {
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = name;
    entry->object = object.get();
    entry->block = std::move(block);
    add(std::move(entry));
}

void NSNotificationCenter::addObserver(const std::shared_ptr<NSObject>& observer, SEL selector,
                                       const std::string& name, const std::shared_ptr<NSObject>& object) {
    if (!observer || !selector) return;
    // Capturing the shared pointer itself would let the centre keep the observer alive; lock()
    // holds it only for the length of the call.
    std::weak_ptr<NSObject> weakObserver = observer;
    addObserver(observer.get(), name, object, [weakObserver, selector](const NSNotification& note) {
        if (auto target = weakObserver.lock())
            msgSend(target.get(), selector, std::static_pointer_cast<NSNotification>(
                                                const_cast<NSNotification&>(note).self()));
    });
}

void NSNotificationCenter::add(std::shared_ptr<Entry> entry) {
    std::lock_guard lock(mutex_);
    // The old list is copied, not changed, because running posts may still be walking it.
    auto list = std::make_shared<List>(*entries_);
    list->push_back(std::move(entry));
    entries_ = std::move(list);
    generation_.store(nextNotificationGeneration(), std::memory_order_release);
}

// The match function runs with mutex_ held, so it must not call back into the centre. The
// generation moves on even when nothing matched, which costs only a fresh answer for each
// ObservedName.
void NSNotificationCenter::removeIf(const std::function<bool(const Entry&)>& match) {
    std::lock_guard lock(mutex_);
    auto list = std::make_shared<List>();
    for (const auto& entry : *entries_) {
        if (match(*entry))
            entry->removed.store(true);
        else
            list->push_back(entry);
    }
    entries_ = std::move(list);
    generation_.store(nextNotificationGeneration(), std::memory_order_release);
}

void NSNotificationCenter::removeObserver(const std::shared_ptr<platform::NotificationToken>& token) {
    if (token) removeObserver(static_cast<const void*>(token.get()));
}

void NSNotificationCenter::removeObserver(const void* owner) {
    removeIf([owner](const Entry& e) { return e.owner == owner; });
}

void NSNotificationCenter::removeObserver(const void* owner, const std::string& name,
                                          const std::shared_ptr<NSObject>& object) {
    const NSObject* sender = object.get();
    removeIf([&](const Entry& e) {
        // Naming a sender leaves alone the owner's observations that were made for every sender,
        // since their stored object is null.
        return e.owner == owner && (name.empty() || e.name == name) && (!sender || e.object == sender);
    });
}

std::shared_ptr<const NSNotificationCenter::List> NSNotificationCenter::snapshot() {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool NSNotificationCenter::Entry::takes(const std::string& postedName) const {
    // The sender is not looked at; deliver compares it separately.
    return (name.empty() || name == postedName) && block && !removed.load();
}

bool NSNotificationCenter::hasObserverForName(const std::string& name) {
    const auto list = snapshot();
    return std::any_of(list->begin(), list->end(), [&](const auto& entry) { return entry->takes(name); });
}

bool NSNotificationCenter::hasObserverForName(ObservedName& name) {
    const uint64_t answer = name.answer_.load(std::memory_order_acquire);
    // The low bit is the answer and the rest is the generation: 15 means generation 7 with an
    // observer, 14 generation 7 without one.
    if (answer >> 1 == generation_.load(std::memory_order_acquire)) return (answer & 1) != 0;
    uint64_t generation;
    std::shared_ptr<const List> list;
    {
        // List and generation must be read under one lock so that they belong together. If
        // observers change after it is released, the answer is stored with the old generation and
        // the next question works it out again.
        std::lock_guard lock(mutex_);
        generation = generation_.load(std::memory_order_relaxed);
        list = entries_;
    }
    const bool observed =
        std::any_of(list->begin(), list->end(), [&](const auto& entry) { return entry->takes(name.name_); });
    name.answer_.store(generation << 1 | (observed ? 1 : 0), std::memory_order_release);
    return observed;
}

void NSNotificationCenter::postNotificationName(ObservedName& name, const std::shared_ptr<NSObject>& object) {
    if (hasObserverForName(name)) postNotificationName(name.name_, object);
}

void NSNotificationCenter::deliver(const List& list, const NSNotification& notification) {
    const NSObject* sender = notification.object().get();
    for (const auto& entry : list) {
        // Checked for each entry as its turn comes, because an earlier block in the same post may
        // have removed it.
        if (!entry->takes(notification.name())) continue;
        if (entry->object && entry->object != sender) continue;
        // dispatch_sync onto the queue that is already running this code would deadlock, so the
        // block is then called directly.
        if (!entry->queue || platform::ScopedCurrentQueue::isRunningOn(entry->queue))
            entry->block(notification);
        else
            dispatch_sync(entry->queue, [&] {
                // The observation may have been removed while this waited for the queue. Capturing
                // by reference is sound because dispatch_sync returns only after the block has
                // run.
                if (!entry->removed.load()) entry->block(notification);
            });
    }
}

// The temporary shared pointer lives until deliver returns and keeps the list alive even if
// observers change meanwhile.
void NSNotificationCenter::postNotification(const NSNotification& notification) { deliver(*snapshot(), notification); }

void NSNotificationCenter::postNotificationName(const std::string& name, const std::shared_ptr<NSObject>& object,
                                                platform::PlistDictionary userInfo) {
    // Most names are posted with nobody listening (the agent's per-request ones): no
    // notification is made for those.
    const auto list = snapshot();
    // The same snapshot serves this test and the delivery, so an observer added in between waits
    // for the next post.
    if (std::none_of(list->begin(), list->end(), [&](const auto& entry) { return entry->takes(name); })) return;
    deliver(*list, *NSNotification::notificationWithName(name, object, std::move(userInfo)));
}
