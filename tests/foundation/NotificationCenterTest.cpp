/*
 * Checks which observers a post reaches, on which thread they run, and what happens when observers
 * come and go while posts are under way. Observers are registered in three ways: a block filed
 * under an owner's address, a block known by a returned token, and a target with a selector.
 * Blocks bump counters or fill maps, which the tests compare after posting. Tests with other
 * threads wait by running the current run loop, so that work meant for the main queue can go ahead
 * in the meantime.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"

namespace {

// A sender with an identity of its own; delivery compares senders by address only.
std::shared_ptr<NSObject> makeSender() {
    // The returned pointer shares ownership of the int but carries its address as an NSObject, so
    // two live senders have different addresses. No NSObject exists there, so the pointer may be
    // compared but must not be dereferenced.
    auto storage = std::make_shared<int>(0);
    return std::shared_ptr<NSObject>(storage, reinterpret_cast<NSObject*>(storage.get()));
}

}  // namespace

TEST(NotificationCenter, DeliversByNameAndSenderWithUserInfo) {
    NSNotificationCenter center;
    auto a = makeSender(), b = makeSender();
    std::map<std::string, int> calls;
    std::string lastUser;
    // Only the address of this int matters: it is the key under which the observations are filed.
    int owner = 0;
    center.addObserver(&owner, "upload", a, [&](const NSNotification&) { ++calls["upload from a"]; });
    center.addObserver(&owner, "upload", nullptr, [&](const NSNotification& n) {
        ++calls["upload from any"];
        // Only the first post carries a user, so the key is looked for before at() is used, and
        // the later posts leave lastUser alone.
        if (auto* v = n.userInfo().count("user") ? n.userInfo().at("user").stringValue() : nullptr) lastUser = *v;
    });
    center.addObserver(&owner, "", b, [&](const NSNotification&) { ++calls["any from b"]; });
    center.addObserver(&owner, "crash", nullptr, [&](const NSNotification&) { ++calls["crash"]; });

    center.postNotificationName("upload", a, {{"user", "u1"}});
    center.postNotificationName("upload", b);
    center.postNotificationName("upload");
    center.postNotificationName("session", b);

    // The post from a reaches two observers, the first post from b reaches two, the one without a
    // sender reaches only "upload from any", and "session" only "any from b". That makes 1, 3 and
    // 2. "crash" has no entry at all, because a key appears only when its block runs.
    EXPECT_EQ(calls, (std::map<std::string, int>{{"upload from a", 1}, {"upload from any", 3}, {"any from b", 2}}));
    EXPECT_EQ(lastUser, "u1");
}

TEST(NotificationCenter, TellsWhetherAPostOfANameWouldReachAnyone) {
    NSNotificationCenter center;
    int owner = 0;
    EXPECT_FALSE(center.hasObserverForName("upload"));
    center.addObserver(&owner, "upload", makeSender(), [](const NSNotification&) {});
    EXPECT_TRUE(center.hasObserverForName("upload"));  // one sender's posts count too
    EXPECT_FALSE(center.hasObserverForName("session"));
    // A second owner, so that its observation can be removed while the one for "upload" stays.
    int every = 0;
    center.addObserver(&every, "", nullptr, [](const NSNotification&) {});
    EXPECT_TRUE(center.hasObserverForName("session"));
    center.removeObserver(&every);
    EXPECT_FALSE(center.hasObserverForName("session"));
    center.removeObserver(&owner);
    EXPECT_FALSE(center.hasObserverForName("upload"));
}

TEST(NotificationCenter, ObserversRemovedDuringDeliveryAreNotCalled) {
    NSNotificationCenter center;
    int first = 0, second = 0, self = 0;
    // The blocks capture these by reference because a token exists only after its observer has
    // been added. They read the value at delivery, when it is set.
    std::shared_ptr<platform::NotificationToken> selfToken, secondToken;
    selfToken = center.addObserverForName("n", nullptr, nullptr, [&](const NSNotification&) {
        ++self;
        center.removeObserver(selfToken);
    });
    // The returned token is dropped, yet the observer must stay registered, as it is expected to
    // run in both posts.
    center.addObserverForName("n", nullptr, nullptr, [&](const NSNotification&) {
        ++first;
        center.removeObserver(secondToken);
        // Added during delivery: first sees the next post.
        center.addObserverForName("n", nullptr, nullptr, [&](const NSNotification&) { ++second; });
    });
    // Added last, so it comes after the observer that removes it. Adding 100 makes a wrong call
    // stand out from the counts of 0 and 1 expected below.
    secondToken = center.addObserverForName("n", nullptr, nullptr, [&](const NSNotification&) { second += 100; });

    center.postNotificationName("n");
    EXPECT_EQ(self, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Only the observer added during the first post counts here, which gives 1. The one that this
    // post adds has to wait for another post.
    center.postNotificationName("n");
    EXPECT_EQ(self, 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST(NotificationCenter, OwnerRemovesSomeOrAllOfItsObservations) {
    auto center = NSNotificationCenter::defaultCenter();
    EXPECT_EQ(center, NSNotificationCenter::defaultCenter());
    auto sender = makeSender();
    int screen = 0, other = 0;
    std::map<std::string, int> calls;
    center->addObserver(&screen, "a", nullptr, [&](const NSNotification&) { ++calls["screen a"]; });
    center->addObserver(&screen, "b", sender, [&](const NSNotification&) { ++calls["screen b"]; });
    center->addObserver(&screen, "c", nullptr, [&](const NSNotification&) { ++calls["screen c"]; });
    center->addObserver(&other, "a", nullptr, [&](const NSNotification&) { ++calls["other a"]; });

    center->removeObserver(&screen, "b", makeSender());  // another sender: nothing removed
    center->removeObserver(&screen, "a", nullptr);
    for (const char* name : {"a", "b", "c"}) center->postNotificationName(name, sender);
    // "screen a" was removed by name, while "other a" stays because removal goes by owner as well.
    // "screen b" is still there and its sender matches the one posted.
    EXPECT_EQ(calls, (std::map<std::string, int>{{"screen b", 1}, {"screen c", 1}, {"other a", 1}}));

    center->removeObserver(&screen);
    calls.clear();
    for (const char* name : {"a", "b", "c"}) center->postNotificationName(name, sender);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"other a", 1}}));
    // The default centre outlives this test and the block refers to its locals, so the last
    // observer has to go before the function returns.
    center->removeObserver(&other);
}

TEST(NotificationCenter, PostsFromManyThreadsReachAnObserverOnThePostingThread) {
    NSNotificationCenter center;
    // Delivery happens on several posting threads at once, so the counters have to be atomic.
    std::atomic<int> delivered{0}, onPoster{0}, finished{0};
    int owner = 0;
    center.addObserver(&owner, "tick", nullptr, [&](const NSNotification& n) {
        ++delivered;
        // Each post carries the number of the thread that sent it, and the observer compares that
        // with the thread it is running on.
        if (n.userInfo().at("thread").toInteger() == static_cast<int64_t>(NSThread::currentThread()->number()))
            ++onPoster;
    });
    constexpr int kThreads = 4, kPosts = 500;
    for (int t = 0; t < kThreads; ++t) {
        NSThread::detachNewThreadWithBlock([&] {
            // Each thread has its own churn variable and so its own address, which keeps a removal
            // from touching another thread's observer.
            int churn = 0;
            auto number = static_cast<int64_t>(NSThread::currentThread()->number());
            for (int i = 0; i < kPosts; ++i) {
                // Observers come and go on the same centre while posts run.
                center.addObserver(&churn, "tick", nullptr, [](const NSNotification&) {});
                center.postNotificationName("tick", nullptr, {{"thread", number}});
                center.removeObserver(&churn);
            }
            ++finished;
        });
    }
    ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return finished.load() == kThreads; }));
    // 4 threads with 500 posts each give 2000. Each thread raises finished after its last post has
    // returned, so a smaller or larger total means that a delivery was lost or doubled during the
    // changes.
    EXPECT_EQ(delivered.load(), kThreads * kPosts);
    EXPECT_EQ(onPoster.load(), kThreads * kPosts);
}

TEST(NotificationCenter, ObserverWithTheMainQueueRunsThereAndThePostWaits) {
    NSNotificationCenter center;
    std::atomic<bool> ranOnMain{false}, postReturned{false}, ranBeforeReturn{false};
    auto token = center.addObserverForName("ui", nullptr, dispatch_get_main_queue(), [&](const NSNotification&) {
        ranOnMain = NSThread::isMainThread();
    });
    NSThread::detachNewThreadWithBlock([&] {
        center.postNotificationName("ui");
        // Copied straight after the post returns. Had the post not waited for the main queue, the
        // flag could still be false here.
        ranBeforeReturn = ranOnMain.load();
        postReturned = true;
    });
    // The main thread has to run its loop here, since the other thread's post waits for a block
    // that only this thread can run.
    ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return postReturned.load(); }));
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(ranBeforeReturn.load());

    // Posted on the main thread itself: runs at once, no deadlock.
    ranOnMain = false;
    center.postNotificationName("ui");
    EXPECT_TRUE(ranOnMain.load());
    center.removeObserver(token);
}

namespace {
class CountingObserver : public NSObject {
    QV_OBJECT(CountingObserver)
public:
    std::vector<std::string> seen;
    void noteImpl(const std::shared_ptr<NSNotification>& note) {
        // Uses at(), so every note sent to this observer must carry an "n" entry.
        seen.push_back(note->name() + ":" + note->userInfo().at("n").toString());
    }
};
}  // namespace

// Ties the selector text to noteImpl. The observers below are registered by that text, so both
// spellings have to agree.
QV_REGISTER_CLASS(CountingObserver, NSObject, QV_METHOD("note:", noteImpl))

TEST(NotificationCenter, TargetSelectorObserverIsHeldWeaklyAndRemovable) {
    NSNotificationCenter center;
    auto observer = std::make_shared<CountingObserver>();
    center.addObserver(observer, sel_registerName("note:"), "unReadCont", nullptr);
    center.postNotificationName("unReadCont", nullptr, {{"n", "1"}});
    center.postNotificationName("other", nullptr, {{"n", "2"}});
    EXPECT_EQ(observer->seen, (std::vector<std::string>{"unReadCont:1"}));

    // The target's own address serves as its owner key, so no token is needed for removal.
    center.removeObserver(observer.get());
    center.postNotificationName("unReadCont", nullptr, {{"n", "3"}});
    EXPECT_EQ(observer->seen.size(), 1u);

    // An observer released without removing itself is skipped, not sent to.
    center.addObserver(observer, sel_registerName("note:"), "unReadCont", nullptr);
    // Shows that the centre holds no strong reference: if it did, reset() would not destroy the
    // observer and weak would not expire.
    std::weak_ptr<CountingObserver> weak = observer;
    observer.reset();
    EXPECT_TRUE(weak.expired());
    // No count is left to compare, so the check is that this post returns normally with its target
    // gone.
    center.postNotificationName("unReadCont", nullptr, {{"n", "4"}});
}

TEST(NotificationCenter, AKeptAnswerFollowsObserversThatOtherThreadsAddAndRemove) {
    NSNotificationCenter center, other;
    // The same two name objects are asked again after each change, so an answer remembered for too
    // long would show up as a wrong result.
    NSNotificationCenter::ObservedName upload("upload"), session("session");
    // Runs work on a new thread and returns only when it is done, so each change is complete
    // before the next question. The wait also matters because the block refers to work and done on
    // this stack.
    auto onAnotherThread = [](const std::function<void()>& work) {
        std::atomic<bool> done{false};
        NSThread::detachNewThreadWithBlock([&] {
            work();
            done = true;
        });
        ASSERT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return done.load(); }));
    };
    int owner = 0, every = 0, unrelated = 0;
    std::atomic<int> reached{0};
    EXPECT_FALSE(center.hasObserverForName(upload));
    onAnotherThread([&] { center.addObserver(&owner, "upload", nullptr, [&](const NSNotification&) { ++reached; }); });
    EXPECT_TRUE(center.hasObserverForName(upload));
    EXPECT_FALSE(center.hasObserverForName(session));
    center.postNotificationName(upload, nullptr);
    center.postNotificationName(session, nullptr);
    EXPECT_EQ(reached.load(), 1);
    // Another centre's observers and its answers are its own.
    EXPECT_FALSE(other.hasObserverForName(upload));
    // Asking the other centre with the same name object must not overwrite the answer that belongs
    // to this one.
    EXPECT_TRUE(center.hasObserverForName(upload));
    // Observers of other names leave the answer as it was.
    center.addObserver(&unrelated, "crash", nullptr, [](const NSNotification&) {});
    EXPECT_TRUE(center.hasObserverForName(upload));
    EXPECT_FALSE(center.hasObserverForName(session));

    onAnotherThread([&] { center.addObserver(&every, "", nullptr, [](const NSNotification&) {}); });
    EXPECT_TRUE(center.hasObserverForName(session));
    onAnotherThread([&] { center.removeObserver(&every); });
    EXPECT_FALSE(center.hasObserverForName(session));
    onAnotherThread([&] { center.removeObserver(&owner); });
    EXPECT_FALSE(center.hasObserverForName(upload));
    center.postNotificationName(upload, nullptr);
    // Still 1 from the first post, as the only observer of the name was removed just before this
    // one.
    EXPECT_EQ(reached.load(), 1);

    // Removed while a post of the name runs: the next question sees it gone.
    std::shared_ptr<platform::NotificationToken> token;
    token = center.addObserverForName("upload", nullptr, nullptr, [&](const NSNotification&) {
        ++reached;
        center.removeObserver(token);
    });
    EXPECT_TRUE(center.hasObserverForName(upload));
    center.postNotificationName(upload, nullptr);
    EXPECT_FALSE(center.hasObserverForName(upload));
    EXPECT_EQ(reached.load(), 2);
}
