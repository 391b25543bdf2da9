// +initialize, associated objects and per-object monitors.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "platform/runtime/NSException.h"
#include "tests/support/CrashChild.h"

namespace {

// Guards initLog, because an initialize body runs on whichever thread happens to send first.
std::mutex logLock;
std::vector<std::string> initLog;

void record(const std::string& line) {
    std::lock_guard guard(logLock);
    initLog.push_back(line);
}

}  // namespace

class InitBase : public NSObject {
    QV_OBJECT(InitBase)
public:
    // Goes through the message send rather than calling pingImpl directly, since it is the send
    // that triggers class initialisation.
    int ping() { return msgSend<int>(this, QV_SEL("ping")); }

protected:
    int pingImpl() { return 1; }
    // self is the class being initialised, which may be a subclass that inherits this body, so the
    // log names both the body's owner and self.
    static void initializeImpl(Class self) {
        record(std::string("InitBase+initialize(") + class_getName(self) + ")");
        // A send to the class being initialised runs at once, not again.
        msgSend<int>(std::make_shared<InitBase>(), QV_SEL("ping"));
    }
};

// Has its own initialize but inherits ping, so a ping on it exercises initialisation separately
// from method lookup.
class InitMiddle : public InitBase {
    QV_OBJECT(InitMiddle)
protected:
    static void initializeImpl(Class self) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widens the race of the threaded test
        record(std::string("InitMiddle+initialize(") + class_getName(self) + ")");
    }
};

// Registers no initialize, so InitMiddle's body runs again for it with self set to InitLeaf.
class InitLeaf : public InitMiddle {
    QV_OBJECT(InitLeaf)
};

QV_REGISTER_CLASS(InitBase, NSObject, QV_METHOD("ping", pingImpl), QV_CLASS_METHOD("initialize", initializeImpl))
QV_REGISTER_CLASS(InitMiddle, InitBase, QV_CLASS_METHOD("initialize", initializeImpl))
QV_REGISTER_CLASS(InitLeaf, InitMiddle)

namespace {

// Returns a copy under the lock and does not clear the log, so successive calls see a growing
// total.
std::vector<std::string> takeLog() {
    std::lock_guard guard(logLock);
    return initLog;
}

TEST(RuntimeInitialize, LazySuperclassFirstOncePerClassWithInheritedBodies) {
    // The log and the once-per-class state last for the whole process, so the exact entries below
    // hold only if nothing has sent to these classes before.
    QVMO_RUN_ALONE_IN_PROCESS();
    auto leaf = std::make_shared<InitLeaf>();  // making an object sends nothing
    EXPECT_TRUE(takeLog().empty());
    // One send to the leaf initialises the whole chain from the root down before ping returns,
    // which gives the three entries checked next.
    EXPECT_EQ(leaf->ping(), 1);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"InitBase+initialize(InitBase)",
                                                   "InitMiddle+initialize(InitMiddle)",
                                                   "InitMiddle+initialize(InitLeaf)"}));
    // InitMiddle and InitBase were already initialised as superclasses of the leaf, so neither an
    // instance send nor a class send may add a fourth entry.
    std::make_shared<InitMiddle>()->ping();
    msgSend(InitBase::staticClass(), QV_SEL("class"));
    EXPECT_EQ(takeLog().size(), 3u);
}

TEST(RuntimeInitialize, ConcurrentFirstSendsInitializeOnce) {
    QVMO_RUN_ALONE_IN_PROCESS();
    std::vector<std::thread> threads;
    std::atomic<int> pings{0};
    for (int i = 0; i < 8; ++i) {
        // Each thread sends to its own new object, so the class's first initialisation is what
        // they contend for. Every ping returns 1, hence the total of 8.
        threads.emplace_back([&] { pings += std::make_shared<InitMiddle>()->ping(); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(pings.load(), 8);
    // No InitLeaf entry appears, because initialising a class reaches up to its superclasses but
    // not down to its subclasses.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"InitBase+initialize(InitBase)",
                                                   "InitMiddle+initialize(InitMiddle)"}));
}

// All four keys hold the same zero, but they are separate objects with separate addresses, and the
// address is what identifies a slot.
const char kRetainKey = 0;
const char kAssignKey = 0;
const char kCopyKey = 0;
const char kTextKey = 0;

TEST(RuntimeAssociations, ValuesFollowTheirPolicyAndLeaveWithTheirOwner) {
    auto owner = std::make_shared<Dog>();
    auto retained = std::make_shared<Helper>();
    auto assigned = std::make_shared<Helper>();
    // A weak pointer observes the helper's lifetime without adding an owner that would distort the
    // checks.
    std::weak_ptr<Helper> retainedWatch = retained;
    objc_setAssociatedObject(owner.get(), &kRetainKey, retained, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(owner.get(), &kAssignKey, assigned, OBJC_ASSOCIATION_ASSIGN);
    objc_setAssociatedObject(owner.get(), &kTextKey, "m_SessAssociatedKey", OBJC_ASSOCIATION_COPY);
    // From here the association holds the only strong reference to the helper.
    retained.reset();
    EXPECT_FALSE(retainedWatch.expired());  // the owner keeps it
    EXPECT_EQ(objc_getAssociatedObject(owner.get(), &kRetainKey).object(), retainedWatch.lock());
    EXPECT_EQ(objc_getAssociatedObject(owner.get(), &kTextKey).describe(), "m_SessAssociatedKey");
    // Keys are addresses: another key with equal content is another slot.
    EXPECT_TRUE(objc_getAssociatedObject(owner.get(), &kCopyKey).isNil());

    // Assign does not keep its object, and reads nil once it is gone.
    EXPECT_EQ(objc_getAssociatedObject(owner.get(), &kAssignKey).object(), assigned);
    // This was the last strong reference, as the assign policy added none.
    assigned.reset();
    EXPECT_TRUE(objc_getAssociatedObject(owner.get(), &kAssignKey).isNil());

    // Nil removes one value; destroying the owner releases the rest.
    objc_setAssociatedObject(owner.get(), &kTextKey, nullptr, OBJC_ASSOCIATION_RETAIN);
    EXPECT_TRUE(objc_getAssociatedObject(owner.get(), &kTextKey).isNil());
    // Kept only to compare addresses later; it must not be dereferenced once the owner is gone.
    NSObject* address = owner.get();
    owner.reset();
    EXPECT_TRUE(retainedWatch.expired());
    auto next = std::make_shared<Dog>();  // may reuse the address: starts empty
    // The allocator is free to return a different address, so the check for stale values applies
    // only when the old one is reused.
    if (next.get() == address) {
        EXPECT_TRUE(objc_getAssociatedObject(next.get(), &kRetainKey).isNil());
    }

    auto other = std::make_shared<Dog>();
    auto value = std::make_shared<Helper>();
    std::weak_ptr<Helper> valueWatch = value;
    objc_setAssociatedObject(other.get(), &kRetainKey, value, OBJC_ASSOCIATION_RETAIN);
    // Leaves the slot as the sole owner, so valueWatch expires exactly when the slot lets go.
    value.reset();
    // Set again, a key's slot releases its old value and leaves the other keys alone.
    auto kept = std::make_shared<Helper>();
    objc_setAssociatedObject(other.get(), &kCopyKey, kept, OBJC_ASSOCIATION_RETAIN);
    auto replacement = std::make_shared<Helper>();
    // Overwrites only the kRetainKey slot: the old value ends, while kept under kCopyKey must
    // still be found.
    objc_setAssociatedObject(other.get(), &kRetainKey, replacement, OBJC_ASSOCIATION_RETAIN);
    EXPECT_TRUE(valueWatch.expired());
    EXPECT_EQ(objc_getAssociatedObject(other.get(), &kRetainKey).object(), replacement);
    EXPECT_EQ(objc_getAssociatedObject(other.get(), &kCopyKey).object(), kept);
    std::weak_ptr<Helper> replacementWatch = replacement;
    replacement.reset();
    // Clears both slots at once. The replacement dies with its slot, while kept survives through
    // its local pointer although its slot reads nil.
    objc_removeAssociatedObjects(other.get());
    EXPECT_TRUE(replacementWatch.expired());
    EXPECT_TRUE(objc_getAssociatedObject(other.get(), &kCopyKey).isNil());
}

TEST(RuntimeAssociations, ManyKeysKeepTheirValuesThroughRemovalsInAnyOrder) {
    // The element addresses serve as nine distinct keys. The array is declared before the owner
    // and so outlives it.
    const char keys[9] = {};
    auto owner = std::make_shared<Dog>();
    for (int i = 0; i < 9; ++i) objc_setAssociatedObject(owner.get(), &keys[i], platform::Value(int64_t{i}), OBJC_ASSOCIATION_RETAIN);
    // Removed: the first, one in the middle, the last; then one of them set again.
    for (int i : {0, 3, 8}) objc_setAssociatedObject(owner.get(), &keys[i], nullptr, OBJC_ASSOCIATION_RETAIN);
    // Reuses a key that was just removed, so slot 3 must read 30 rather than its first value 3 or
    // nothing.
    objc_setAssociatedObject(owner.get(), &keys[3], platform::Value(int64_t{30}), OBJC_ASSOCIATION_RETAIN);
    const std::optional<int64_t> expected[9] = {std::nullopt, 1, 2, 30, 4, 5, 6, 7, std::nullopt};
    for (int i = 0; i < 9; ++i) {
        const platform::Value v = objc_getAssociatedObject(owner.get(), &keys[i]);
        // The pointer is null when the slot holds no integer, which maps removed keys 0 and 8 to
        // nullopt.
        const int64_t* n = v.integerValue();
        EXPECT_EQ(n ? std::optional(*n) : std::nullopt, expected[i]) << "key " << i;
    }
}

TEST(RuntimeAssociations, ConcurrentOwnersAndValues) {
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // A new owner per pass means that attaching, reading and tearing down overlap
                // across threads, with addresses likely to be reused. Four threads of 500 passes
                // give the 2000 expected below.
                auto owner = std::make_shared<Dog>();
                objc_setAssociatedObject(owner.get(), &kRetainKey, std::make_shared<Helper>(),
                                         OBJC_ASSOCIATION_RETAIN);
                if (objc_getAssociatedObject(owner.get(), &kRetainKey).object()) ++found;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(found.load(), 2000);
}

// A value that, when released, attaches another value to the owner it was attached to.
struct LifecycleReattacher : Helper {
    // A plain pointer, because a shared one would form a cycle with the owner's association and
    // the owner would never end.
    NSObject* owner = nullptr;
    std::shared_ptr<Helper> payload;
    // Runs while the owner is releasing its values, so this call adds a new association in the
    // middle of that teardown.
    ~LifecycleReattacher() override {
        objc_setAssociatedObject(owner, &kCopyKey, std::move(payload), OBJC_ASSOCIATION_RETAIN);
    }
};

TEST(RuntimeAssociations, AValueAttachedWhileItsOwnerEndsIsReleasedWithIt) {
    auto owner = std::make_shared<Dog>();
    auto payload = std::make_shared<Helper>();
    std::weak_ptr<Helper> payloadWatch = payload;
    auto reattacher = std::make_shared<LifecycleReattacher>();
    reattacher->owner = owner.get();
    // Moved, not copied, so that payloadWatch depends only on the reattacher and later on the slot
    // it fills.
    reattacher->payload = std::move(payload);
    objc_setAssociatedObject(owner.get(), &kRetainKey, std::move(reattacher), OBJC_ASSOCIATION_RETAIN);
    // Ending the owner releases the reattacher, whose destructor attaches the payload under
    // kCopyKey. A teardown that made only one pass over the values would leave that payload alive.
    owner.reset();
    EXPECT_TRUE(payloadWatch.expired());

    // Removing a living object's values leaves it ready for new ones.
    auto living = std::make_shared<Dog>();
    objc_setAssociatedObject(living.get(), &kRetainKey, std::make_shared<Helper>(), OBJC_ASSOCIATION_RETAIN);
    objc_removeAssociatedObjects(living.get());
    EXPECT_TRUE(objc_getAssociatedObject(living.get(), &kRetainKey).isNil());
    objc_setAssociatedObject(living.get(), &kTextKey, "again", OBJC_ASSOCIATION_RETAIN);
    EXPECT_EQ(objc_getAssociatedObject(living.get(), &kTextKey).describe(), "again");
}

TEST(RuntimeAssociations, FirstValuesSetFromManyThreadsAtOnceAllStay) {
    constexpr int kThreads = 6, kKeysEach = 6;
    // One distinct address per key, 36 in all. Thread t takes keys t*6 to t*6+5, so thread 2 sets
    // 12 to 17 and no two threads write the same slot.
    static const char keys[kThreads * kKeysEach] = {};
    for (int round = 0; round < 50; ++round) {
        // A new owner each round recreates the moment when it has no values yet, which is the race
        // being tested.
        auto owner = std::make_shared<Dog>();
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Acts as a starting gate: no thread sets a value until all six have arrived.
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int k = t * kKeysEach; k < (t + 1) * kKeysEach; ++k)
                    objc_setAssociatedObject(owner.get(), &keys[k], platform::Value(int64_t{k}), OBJC_ASSOCIATION_RETAIN);
            });
        }
        for (auto& t : threads) t.join();
        for (int k = 0; k < kThreads * kKeysEach; ++k) {
            const platform::Value v = objc_getAssociatedObject(owner.get(), &keys[k]);
            // An assertion rather than an expectation, because the next line dereferences the
            // pointer.
            ASSERT_TRUE(v.integerValue()) << "round " << round << " key " << k;
            EXPECT_EQ(*v.integerValue(), k);
        }
    }
}

TEST(RuntimeMonitors, RecursiveAndExclusive) {
    auto object = std::make_shared<Dog>();
    // Nobody has entered this monitor yet, so leaving it must be refused.
    EXPECT_EQ(objc_sync_exit(object.get()), OBJC_SYNC_NOT_OWNING_THREAD_ERROR);
    // Deliberately not atomic: only the monitor keeps the increments from being lost, so 4 threads
    // of 1000 passes must reach exactly 4000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                platform::rt::Synchronized outer(object.get());
                // A monitor that was not recursive would deadlock here. The inner guard is
                // destroyed first, so the monitor stays held until the outer one ends.
                platform::rt::Synchronized inner(object.get());  // the same thread enters again
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
    ASSERT_EQ(objc_sync_enter(object.get()), OBJC_SYNC_SUCCESS);
    int fromOther = 0;
    // Joined at once, so fromOther is written before it is read. The refused exit must leave the
    // monitor held, which the owner's successful exit then confirms.
    std::thread([&] { fromOther = objc_sync_exit(object.get()); }).join();
    EXPECT_EQ(fromOther, OBJC_SYNC_NOT_OWNING_THREAD_ERROR);
    EXPECT_EQ(objc_sync_exit(object.get()), OBJC_SYNC_SUCCESS);
}

}  // namespace

namespace {
// An object that, when released, notes what the value that held it holds by then.
struct LifecycleValueWatcher : Helper {
    const platform::Value* watched = nullptr;
    std::string* seen = nullptr;
    // Reads the watched value in the middle of its assignment, so that value and the seen string
    // must both outlive this object.
    ~LifecycleValueWatcher() override { *seen = watched->describe(); }
};
}  // namespace

TEST(RuntimeValues, EachKindCopiesMovesAndAssignsAndAnOldObjectGoesAfterTheNewValueIsIn) {
    using platform::Value;
    auto object = std::make_shared<Helper>();
    // The initializer list's temporaries are gone once the vector is built, leaving one strong
    // reference to object in the table. The weak value adds none.
    const std::vector<Value> kinds{Value(),
                                   Value(true),
                                   Value(int64_t{-7}),
                                   Value(2.5),
                                   Value("short"),
                                   Value(std::string(40, 's')),
                                   Value(object),
                                   Value(std::weak_ptr<Helper>(object)),
                                   Value(platform::BlockValue(std::function<int()>([] { return 3; }))),
                                   Value(platform::RawPointer{&object, nullptr})};
    for (const Value& v : kinds) {
        Value copy(v);
        EXPECT_EQ(copy.kind(), v.kind());
        EXPECT_TRUE(copy.equals(v)) << v.describe();
        Value moved(std::move(copy));
        EXPECT_TRUE(moved.equals(v)) << v.describe();
        // Starts as an integer so that the copy assignment has to replace a value, usually one of
        // another kind.
        Value assigned(int64_t{1});
        assigned = moved;
        EXPECT_TRUE(assigned.equals(v)) << v.describe();
        // Starts as a 40-character string, so the move assignment has existing contents to
        // discard.
        Value target(std::string(40, 't'));
        target = std::move(moved);
        // The reference makes the next line a self-assignment, which must leave the value
        // unchanged.
        const Value& alias = target;
        target = alias;
        EXPECT_TRUE(target.equals(v)) << v.describe();
    }
    // One reference is the local and the other the table's, so a count above 2 would mean that a
    // copy, move or assignment in the loop leaked one.
    EXPECT_EQ(object.use_count(), 2);  // the table's own value only

    // The value that held the last reference already holds the new one when the old goes.
    for (Value next : {Value(int64_t{42}), Value("next"), Value(std::make_shared<Helper>())}) {
        std::string seen;
        Value slot;
        auto watcher = std::make_shared<LifecycleValueWatcher>();
        watcher->watched = &slot;
        watcher->seen = &seen;
        // Moved in, so slot holds the watcher's last reference and replacing the value destroys
        // it.
        slot = Value(std::move(watcher));
        // Taken before the move, since next can no longer be relied on afterwards.
        const std::string expected = next.describe();
        // Destroys the watcher, which describes slot at that moment. With 42 as next, seen must be
        // the description of 42; releasing the old object before storing the new value would
        // record something else.
        slot = std::move(next);
        EXPECT_EQ(seen, expected);
    }
}

// Adopts a protocol at load time, before any code defines it.
class EarlyAdopter : public NSObject {
    QV_OBJECT(EarlyAdopter)
};
// Names the protocol at registration, when no method list for it exists.
QV_REGISTER_CLASS(EarlyAdopter, NSObject, QV_PROTOCOL("LateDefinedDelegate"))

TEST(RuntimeProtocols, ADefinitionAfterAnAdoptionStillGivesTheProtocolItsMethods) {
    // The adoption alone must have created the protocol, as it is defined only below.
    Protocol* adopted = objc_getProtocol("LateDefinedDelegate");
    ASSERT_NE(adopted, nullptr);
    // The last field of each entry tells whether the method is required: lateDidFinish: is
    // optional and lateName is required.
    Protocol* defined = platform::rt::defineProtocol("LateDefinedDelegate", {{"lateDidFinish:", "v@:@", false},
                                                                             {"lateName", "@@:", true}});
    // The same pointer must come back, so that classes which adopted the protocol earlier see the
    // methods added now.
    EXPECT_EQ(defined, adopted);
    EXPECT_TRUE(class_conformsToProtocol(EarlyAdopter::staticClass(), defined));
    // The two flags ask for required and then instance methods, so they must match how each entry
    // was defined.
    EXPECT_STREQ(protocol_getMethodDescription(defined, sel_registerName("lateDidFinish:"), false, true).types, "v@:@");
    EXPECT_STREQ(protocol_getMethodDescription(defined, sel_registerName("lateName"), true, true).types, "@@:");

    // A second definition changes nothing.
    platform::rt::defineProtocol("LateDefinedDelegate", {{"other", "v@:", true}});
    // A null name means not found. The flags match the rejected entry, so the miss shows that it
    // was not added.
    EXPECT_EQ(protocol_getMethodDescription(defined, sel_registerName("other"), true, true).name, nullptr);
}
