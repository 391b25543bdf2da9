/*
 * Drives the lock and the containers from one thread through their edge cases, then has writers
 * and readers share an array, a dictionary and a stack. Tag objects compare equal by value, while
 * EXPECT_EQ on two shared_ptr compares addresses, so a test can tell a lookup by equality from the
 * return of the very object stored. The single-threaded tests build up state step by step, and
 * most checks depend on the calls above them. The concurrent test holds back its writers until the
 * readers run, joins the writers, stops the readers and then checks the final contents.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/_priv_RVSSafeMutableArray.h"
#include "RVSAppAgent/core/_priv_RVSSafeMutableDictionary.h"
#include "RVSAppAgent/core/_priv_RVSStack.h"
#include "RVSAppAgent/core/_priv_RVS_DictAndArrary.h"

using namespace rvs;

// An object equal to any other tag of the same value.
class Tag : public NSObject {
    QV_OBJECT(Tag)
public:
    explicit Tag(int v = 0) : value(v) {}
    static std::shared_ptr<Tag> make(int v) { return std::make_shared<Tag>(v); }
    int value;

protected:
    // The cast gives null for a null argument as well as for an object of another class, so both
    // compare unequal without touching value.
    bool isEqualImpl(const std::shared_ptr<NSObject>& other) {
        auto tag = std::dynamic_pointer_cast<Tag>(other);
        return tag && tag->value == value;
    }
    // Equal tags must give equal hashes, or a keyed lookup with a fresh Tag would miss. A negative
    // value such as -1 wraps to a large unsigned number, which is well defined.
    uint64_t hashImpl() { return static_cast<uint64_t>(value); }
};
QV_REGISTER_CLASS(Tag, NSObject, QV_METHOD("isEqual:", isEqualImpl), QV_METHOD("hash", hashImpl))

namespace {

using TagArray = _priv_RVSSafeMutableArray<std::shared_ptr<Tag>>;

// Reduces tags to their numbers so that a whole sequence can be compared at once. It dereferences
// each element, so the input must hold no null pointers.
std::vector<int> values(const std::vector<std::shared_ptr<Tag>>& tags) {
    std::vector<int> out;
    for (auto& t : tags) out.push_back(t->value);
    return out;
}

TEST(RVSLock, ReadersShareAndWritersWait) {
    _priv_RVS_Lock lock;
    lock.lock();
    lock.lock();  // a second reader (the rwlock admits the same thread's reads here)
    // The try variant returns an error code at once; a blocking write request here would wait for
    // read holds that this same thread owns.
    EXPECT_NE(pthread_rwlock_trywrlock(lock.getTheLock()), 0);
    std::atomic<bool> otherRead{false};
    std::thread([&] {
        otherRead = pthread_rwlock_tryrdlock(lock.getTheLock()) == 0;
        // The read hold belongs to this thread and must be given back here, or the writeLock()
        // further down would wait forever.
        if (otherRead) lock.unlock();
    }).join();
    EXPECT_TRUE(otherRead.load());
    // One release for each of the two read holds taken above.
    lock.unlock();
    lock.unlock();
    lock.writeLock();
    // Starts at 0, the success code, so the check below fails unless the thread really stored an
    // error.
    std::atomic<int> otherTry{0};
    std::thread([&] { otherTry = pthread_rwlock_tryrdlock(lock.getTheLock()); }).join();
    EXPECT_NE(otherTry.load(), 0);
    lock.unWriteLock();
    // Success shows that unWriteLock() let go. It also takes a new write hold, which the next line
    // releases before the lock is destroyed.
    EXPECT_EQ(pthread_rwlock_trywrlock(lock.getTheLock()), 0);
    lock.unWriteLock();
    EXPECT_STREQ(object_getClassName(&lock), "_priv_RVS_Lock");
}

TEST(RVSSafeMutableArray, IndexedOperationsAndTheirEdges) {
    auto array = TagArray::arrayWithCapacity(4);
    EXPECT_EQ(array->firstObject(), nullptr);
    EXPECT_EQ(array->lastObject(), nullptr);
    auto first = Tag::make(1);
    array->addObject(first);
    array->addObjectsFromArray({Tag::make(2), Tag::make(3)});
    EXPECT_EQ(array->firstObject(), first);  // the stored element itself
    EXPECT_EQ(array->objectAtIndex(3), nullptr);
    // Index 3 equals the count, so there is nothing to remove; this call ignores it, unlike the
    // range and replace calls below, which raise.
    array->removeObjectAtIndex(3);
    EXPECT_EQ(array->count(), 3u);
    array->setObject(Tag::make(4), 3);  // index == count appends
    // From {1,2,3,4} this gives {9,2,3,4}; the insertion makes it {0,9,2,3,4} and the replacement
    // at index 1 gives {0,1,2,3,4}.
    array->setObject(Tag::make(9), 0);
    array->insertObject(Tag::make(0), 0);
    array->replaceObjectAtIndex(1, Tag::make(1));
    EXPECT_EQ(values(array->mutableArray()), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(array->objectAtIndexedSubscript(4)->value, 4);
    // The arguments are a location and a length: (1, 2) covers indices 1 and 2.
    EXPECT_EQ(values(array->subarrayWithRange(1, 2)), (std::vector<int>{1, 2}));
    // Takes out indices 3 and 4, leaving {0,1,2}; removeLastObject() then drops the 2.
    array->removeObjectsInRange(3, 2);
    array->removeLastObject();
    EXPECT_EQ(values(array->mutableArray()), (std::vector<int>{0, 1}));
    // Broken index conditions raise instead of corrupting.
    EXPECT_THROW(array->objectAtIndexedSubscript(2), NSException);
    // With two elements left, index 3 lies beyond the append position 2. The range (1, 2) below
    // fails because 1 + 2 = 3 exceeds the count.
    EXPECT_THROW(array->insertObject(Tag::make(5), 3), NSException);
    EXPECT_THROW(array->replaceObjectAtIndex(2, Tag::make(5)), NSException);
    EXPECT_THROW(array->subarrayWithRange(1, 2), NSException);
    EXPECT_THROW(array->removeObjectsInRange(2, 1), NSException);
    EXPECT_THROW(array->addObject(nullptr), NSException);
    array->removeAllObjects();
    EXPECT_THROW(array->removeLastObject(), NSException);
    // The failed removal left the count at 0 instead of wrapping it below zero.
    EXPECT_EQ(array->count(), 0u);
}

TEST(RVSSafeMutableArray, EqualityRemovalAndSorting) {
    auto array = TagArray::array();
    for (int v : {3, 1, 3, 2, 3}) array->addObject(Tag::make(v));
    EXPECT_TRUE(array->containsObject(Tag::make(2)));  // equal, not identical
    EXPECT_EQ(array->indexOfObject(Tag::make(3)), 0u);
    EXPECT_EQ(array->indexOfObject(Tag::make(7)), RVSNotFound);
    // The comparator answers by sign. Subtraction is enough for these small values; numbers far
    // apart could overflow an int.
    auto byValue = [](const std::shared_ptr<Tag>& a, const std::shared_ptr<Tag>& b) { return a->value - b->value; };
    EXPECT_EQ(values(array->sortedArrayUsingComparator(byValue)), (std::vector<int>{1, 2, 3, 3, 3}));
    // sortedArrayUsingComparator() returned a sorted copy, and the receiver keeps its order.
    EXPECT_EQ(values(array->mutableArray()), (std::vector<int>{3, 1, 3, 2, 3}));
    array->removeObject(Tag::make(3));  // every equal element
    EXPECT_EQ(values(array->mutableArray()), (std::vector<int>{1, 2}));
    array->addObjectsFromArray({Tag::make(5), Tag::make(4)});
    // {1,2,5,4} loses 1 and 4, again matched by equality, and the descending sort turns {2,5} into
    // {5,2}.
    array->removeObjectsInArray({Tag::make(1), Tag::make(4)});
    array->sortUsingComparator([](const auto& a, const auto& b) { return b->value - a->value; });
    EXPECT_EQ(values(array->mutableArray()), (std::vector<int>{5, 2}));
}

TEST(RVSSafeMutableDictionary, Operations) {
    auto dict = _priv_RVSSafeMutableDictionary<std::string, std::shared_ptr<Tag>>::dictionaryWithCapacity(8);
    auto one = Tag::make(1);
    dict->setObject(one, "a");
    dict->setObject(Tag::make(2), "b");
    dict->setObjectForKeyedSubscript(Tag::make(1), "c");
    EXPECT_EQ(dict->objectForKey("a"), one);
    EXPECT_EQ(dict->objectForKey("zz"), nullptr);
    EXPECT_EQ(dict->count(), 3u);
    auto keys = dict->allKeysForObject(Tag::make(1));
    // Sorted first so that the check does not depend on the order in which the dictionary yields
    // its keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
    auto marker = Tag::make(-1);
    // The result has one slot per requested key, in request order, with the marker standing in for
    // the missing "x".
    EXPECT_EQ(values(dict->objectsForKeys({"b", "x"}, marker)), (std::vector<int>{2, -1}));
    dict->setObject(Tag::make(7), "a");  // replaces
    EXPECT_EQ(dict->objectForKey("a")->value, 7);
    dict->setValue(nullptr, "c");  // key-value nil removes
    EXPECT_EQ(dict->valueForKey("c"), nullptr);
    EXPECT_THROW(dict->setObject(nullptr, "d"), NSException);
    dict->removeObjectForKey("a");
    // "a" and "c" were removed and "d" was refused, which leaves "b".
    EXPECT_EQ(dict->allKeys(), std::vector<std::string>{"b"});
    // Adds "x" and overwrites the existing "b", so the count becomes 2 and not 3.
    dict->addEntriesFromDictionary({{"x", Tag::make(8)}, {"b", Tag::make(9)}});
    EXPECT_EQ(dict->count(), 2u);
    EXPECT_EQ(dict->objectForKey("b")->value, 9);
    dict->removeObjectsForKeys({"x", "nope"});
    EXPECT_EQ(values(dict->allValues()), (std::vector<int>{9}));
    // dict is a shared_ptr, so element_type names the dictionary class. The copy must keep its
    // entry after the original is emptied.
    auto copy = decltype(dict)::element_type::dictionaryWithDictionary(dict->mutableDic());
    dict->removeAllObjects();
    EXPECT_EQ(copy->count(), 1u);
    EXPECT_EQ(dict->count(), 0u);
    // Object keys compare by -isEqual: and -hash.
    _priv_RVSSafeMutableDictionary<std::shared_ptr<Tag>, std::string> byTag;
    // The value comes first and the key second. The two keys are separate objects that are equal
    // and both hash to 5, so the second call overwrites the first entry.
    byTag.setObject(std::string("first"), Tag::make(5));
    byTag.setObject(std::string("second"), Tag::make(5));
    EXPECT_EQ(byTag.count(), 1u);
    EXPECT_EQ(byTag.objectForKey(Tag::make(5)), "second");
}

TEST(RVSStack, PushPopPeek) {
    auto stack = _priv_RVSStack<>::defaultStack();
    // Despite its name, defaultStack() hands out a new stack on each of these calls, not a shared
    // one.
    EXPECT_NE(stack, _priv_RVSStack<>::defaultStack());
    EXPECT_EQ(stack->pop(), nullptr);
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(stack->peer(), nullptr);
    EXPECT_EQ(stack->bottomOfStack(), nullptr);
    auto a = Tag::make(1);
    auto b = Tag::make(2);
    // push() returns the position of the new element, which is the count before the push: 0, then
    // 1.
    EXPECT_EQ(stack->push(a), 0);
    EXPECT_EQ(stack->push(b), 1);
    EXPECT_EQ(stack->peer(), b);
    EXPECT_EQ(stack->bottomOfStack(), a);
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->pop(), b);
    EXPECT_EQ(stack->count(), 1);
    stack->clearStack();
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_TRUE(stack->tryLock());  // the stack is itself a lock
    stack->unlock();
}

TEST(RVSDictAndArrary, OrderedKeysAndRanges) {
    _priv_RVS_DictAndArrary<> data;
    EXPECT_EQ(data.firstKey(), std::nullopt);
    EXPECT_EQ(data.lastObj(), std::nullopt);
    data.removeFirstObject();  // nothing on an empty object
    // A missing key or a missing value makes addObject() do nothing.
    data.addObject(std::nullopt, "k");
    data.addObject("v", std::nullopt);
    EXPECT_EQ(data.count(), 0);
    data.setString("1", "a");
    data.setString("2", "b");
    data.setString("3", "c");
    data.setString("one", "a");  // replaces and keeps the place
    EXPECT_EQ(data.array(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(data.firstObj(), "one");
    data.setString(std::nullopt, "b");  // entry gone, key still counted
    EXPECT_EQ(data.count(), 3);
    EXPECT_EQ(data.getObjectOfKey("b"), std::nullopt);
    EXPECT_EQ(data.getObjectOfKey(std::nullopt), std::nullopt);
    // setString() keeps an existing key in place, while addObject() appends it regardless: the
    // keys are now a, b, c, c.
    data.addObject("again", "c");  // an existing key is appended again
    EXPECT_EQ(data.count(), 4);
    EXPECT_EQ(data.lastKey(), "c");
    data.removeObjectOfKey("c");  // every occurrence
    EXPECT_EQ(data.array(), (std::vector<std::string>{"a", "b"}));
    data.setString("x", "x");
    data.setString("y", "y");
    // The keys are a, b, x, y; ten are asked for from index 1, but three exist and go. Their
    // dictionary entries go too.
    data.removeObjects(1, 10);  // cut at the end
    EXPECT_EQ(data.array(), std::vector<std::string>{"a"});
    EXPECT_EQ(data.dict().size(), 1u);
    // A start beyond the end and a length of zero both change nothing.
    data.removeObjects(5, 1);
    data.removeObjects(0, 0);
    EXPECT_EQ(data.count(), 1);
    // The customer-data pattern: at ten keys the oldest goes before a new one.
    data.clear();
    for (int i = 0; i < 12; ++i) {
        std::string key = "k" + std::to_string(i);
        // The lookup comes first so that updating a key already present would evict nothing. Here
        // k10 pushes out k0 and k11 pushes out k1, leaving k2 to k11.
        if (!data.getObjectOfKey(key) && data.count() >= 10) data.removeFirstObject();
        data.setString("v", key);
    }
    EXPECT_EQ(data.count(), 10);
    EXPECT_EQ(data.firstKey(), "k2");
}

TEST(RVSGuardedContainers, ConcurrentReadersAndWriters) {
    auto array = TagArray::array();
    _priv_RVSSafeMutableDictionary<std::string, std::shared_ptr<Tag>> dict;
    auto stack = _priv_RVSStack<std::shared_ptr<Tag>>::defaultStack();
    constexpr int kWriters = 4, kPerWriter = 500;
    std::atomic<bool> done{false};
    std::atomic<int64_t> bad{0};
    std::atomic<int> readersUp{0};
    constexpr int kReaders = 3;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop goes on changing it while the threads start.
        threads.emplace_back([&, w] {
            // Readers that start late on a busy machine would read nothing but the end state.
            while (readersUp.load() < kReaders) std::this_thread::yield();
            for (int i = 0; i < kPerWriter; ++i) {
                // Gives each writer its own range, such as 500 to 999 for w = 1. As 500 is even, v
                // is odd exactly when i is.
                int v = w * kPerWriter + i;
                array->addObject(Tag::make(v));
                dict.setObject(Tag::make(v), std::to_string(v));
                stack->push(Tag::make(v));
                if (i % 2 == 1) {
                    array->removeObject(Tag::make(v - 1));
                    dict.removeObjectForKey(std::to_string(v - 1));
                    // May pop another writer's tag, so only the stack's final count can be
                    // predicted: 500 pushes less 250 pops per writer, 1000 over four writers.
                    stack->pop();
                }
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            ++readersUp;
            while (!done.load()) {
                auto valid = [&](const std::shared_ptr<Tag>& t) {
                    // Null is a legal answer, since a container may be empty or an entry already
                    // removed.
                    if (t && (t->value < 0 || t->value >= kWriters * kPerWriter)) ++bad;
                };
                valid(array->lastObject());
                // count() and objectAtIndex() are two separate calls between which the array may
                // shrink. objectAtIndex() gives null past the end, where the subscript form would
                // raise.
                valid(array->objectAtIndex(array->count() / 2));
                valid(dict.objectForKey("1"));
                for (auto& t : dict.allValues()) valid(t);
                valid(stack->peer());
            }
        });
    }
    for (int w = 0; w < kWriters; ++w) threads[static_cast<size_t>(w)].join();
    // Set after the writers are joined, so that readers keep running for as long as anything
    // changes. The writers are the first kWriters entries in threads.
    done = true;
    for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();

    // Every odd value stays; every even one was removed by its own writer.
    EXPECT_EQ(array->count(), static_cast<uint64_t>(kWriters * kPerWriter / 2));
    EXPECT_EQ(dict.count(), static_cast<uint64_t>(kWriters * kPerWriter / 2));
    EXPECT_EQ(stack->count(), kWriters * kPerWriter / 2);
    for (int v = 0; v < kWriters * kPerWriter; ++v) {
        bool odd = v % 2 == 1;
        EXPECT_EQ(array->containsObject(Tag::make(v)), odd) << v;
        EXPECT_EQ(dict.objectForKey(std::to_string(v)) != nullptr, odd) << v;
    }
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
