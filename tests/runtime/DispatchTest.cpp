/*
 * Tests a runtime that gives C++ objects Objective-C style messaging: sends, forwarding, class and
 * method changes, boxed arguments, and sends racing with changes. A send looks up its selector in
 * the receiver's runtime class and then its superclasses, and runs the body found there after
 * checking the argument, result and receiver types. Most fixtures form the chain Animal, Dog,
 * Puppy, so a change to one class shows in those below it. Method tables are shared by the whole
 * process, so the tests that change classes begin with QVMO_RUN_ALONE_IN_PROCESS.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "platform/runtime/NSException.h"
#include "tests/support/CrashChild.h"
#include "tests/support/RealWait.h"

namespace {

// Registering a name again gives the same selector, so tests can look one up at each use without
// keeping it.
SEL sel(const char* name) { return sel_registerName(name); }

// Whether readers run between two exchanges is the scheduler's choice, so a writer
// that wants them to see a body holds it until a reader has counted it, within a
// bound. False when none did: only a reader that cannot send leaves it unseen that long.
bool heldUntilSeen(const std::atomic<int64_t>& seen) {
    const auto deadline = qvtest::realDeadline(20);
    // The wait ends on a rise above this starting count, so answers counted before the call do not
    // satisfy it.
    const int64_t before = seen.load();
    while (seen.load() == before) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Sleeping leaves the processor to the readers whose progress is being awaited.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(RuntimeDispatch, SendsThroughTheClassChain) {
    auto animal = std::make_shared<Animal>();
    auto dog = std::make_shared<Dog>();
    auto puppy = std::make_shared<Puppy>();
    EXPECT_EQ(animal->speak(), "...");
    EXPECT_EQ(dog->speak(), "woof");
    EXPECT_EQ(puppy->speak(), "woof");  // inherited from Dog
    EXPECT_EQ(puppy->add(2, 3), 5);
    // The class method is found on an ancestor, but its body is handed the class the message was
    // sent to, hence Puppy and not Animal in the answer.
    EXPECT_EQ(msgSend<std::string>(Puppy::staticClass(), sel("kind")), "animal:Puppy");
    EXPECT_EQ(Animal::kind(), "animal:Animal");
    // A super call starts above the receiver's class.
    EXPECT_EQ(msgSendSuper<std::string>(dog.get(), Animal::staticClass(), sel("speak")), "...");
    // Nil receives every message and answers zero.
    EXPECT_EQ(msgSend<int>(static_cast<NSObject*>(nullptr), sel("add:to:"), 1, 2), 0);
}

TEST(RuntimeDispatch, NSObjectMessages) {
    auto dog = std::make_shared<Dog>();
    EXPECT_EQ(dog->klass(), Dog::staticClass());
    EXPECT_EQ(dog->superclass(), Animal::staticClass());
    EXPECT_TRUE(dog->isKindOfClass(Animal::staticClass()));
    EXPECT_FALSE(dog->isKindOfClass(Puppy::staticClass()));
    EXPECT_TRUE(dog->isMemberOfClass(Dog::staticClass()));
    EXPECT_TRUE(dog->respondsToSelector(sel("speak")));
    EXPECT_FALSE(dog->respondsToSelector(sel("fly")));
    // performSelector gives its result boxed, so it is read through describe() here and through
    // integerValue() below.
    EXPECT_EQ(dog->performSelector(sel("speak")).describe(), "woof");
    EXPECT_EQ(*dog->performSelector(sel("add:to:"), int64_t{4}, int64_t{5}).integerValue(), 9);
    EXPECT_TRUE(dog->isEqual(dog));
    // By default equality is identity: two separate Dogs are not equal.
    EXPECT_FALSE(dog->isEqual(std::make_shared<Dog>()));
    // The text holds the object's address, which differs from run to run, so only the part before
    // it is compared.
    EXPECT_NE(dog->description().find("<Dog: 0x"), std::string::npos);
    EXPECT_EQ(msgSend<std::string>(Dog::staticClass(), sel("description")), "Dog");
    // Starting from nothing but the runtime class, this makes an object whose class is that same
    // Puppy.
    auto made = NSObject::newInstance(Puppy::staticClass());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object_getClass(made.get()), Puppy::staticClass());
}

TEST(RuntimeDispatch, ClassesAndMetaclasses) {
    Class dog = objc_getClass("Dog");
    ASSERT_EQ(dog, Dog::staticClass());
    EXPECT_STREQ(class_getName(dog), "Dog");
    EXPECT_EQ(class_getSuperclass(dog), Animal::staticClass());
    Class meta = objc_getMetaClass("Dog");
    EXPECT_TRUE(class_isMetaClass(meta));
    EXPECT_FALSE(class_isMetaClass(dog));
    // A class is itself an object, and the class of that object is its metaclass. This is what
    // lets class messages use the same lookup as instance messages.
    EXPECT_EQ(object_getClass(platform::rt::classAsObject(dog)), meta);
    // Metaclasses follow the same chain as the classes, so Puppy can inherit class methods.
    EXPECT_EQ(class_getSuperclass(meta), objc_getMetaClass("Animal"));
    // The root metaclass inherits from the root class.
    EXPECT_EQ(class_getSuperclass(objc_getMetaClass("NSObject")), NSObject::staticClass());
    EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
    Method kind = class_getClassMethod(Puppy::staticClass(), sel("kind"));
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(method_getTypeEncoding(kind), "@@:");
    Method add = class_getInstanceMethod(Puppy::staticClass(), sel("add:to:"));
    EXPECT_STREQ(method_getTypeEncoding(add), "i@:ii");
    // Four and not two, because the receiver and the selector count as arguments: i is the result,
    // then come @, :, i and i.
    EXPECT_EQ(method_getNumberOfArguments(add), 4u);
    // With no buffer the call just returns the number of classes; the second call fills a vector
    // of that size.
    int total = objc_getClassList(nullptr, 0);
    std::vector<Class> all(static_cast<size_t>(total));
    objc_getClassList(all.data(), total);
    EXPECT_NE(std::find(all.begin(), all.end(), dog), all.end());
}

// The count comes from reading the encoding string, so each case holds something that a count by
// characters would get wrong.
TEST(RuntimeDispatch, AMethodCountsEveryEncodedTypeAfterTheReturnAsAnArgument) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class holder = objc_allocateClassPair(NSObject::staticClass(), "ArgumentCountHolder", 0);
    ASSERT_NE(holder, nullptr);
    const struct {
        const char* name;
        const char* types;
        // The result type is not counted. In v24@0:8@16 the digits are offsets and are skipped,
        // leaving @, : and @, which makes 3. A struct, union or array is one type whatever it
        // contains, a qualifier belongs to the type after it, and a quoted class name or the ? of
        // a block belongs to its @.
        unsigned arguments;
    } cases[] = {
        {"plain", "v@:", 2},
        {"offsets:", "v24@0:8@16", 3},
        {"structs:", "{CGRect={CGPoint=dd}{CGSize=dd}}@:{CGPoint=dd}", 3},
        {"qualified:", "rn^v@:r^{Pair=ii}", 3},
        {"named:", "@\"NSString\"@:@\"NSArray\"@?", 4},
        {"unions:arrays:", "v@:(Both=id)[4i]", 4},
    };
    // The body is not run here; just the encoding given to class_addMethod matters, so one body
    // serves all cases.
    IMP empty = imp_implementationWithBlock([](NSObject*) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types);
        ASSERT_TRUE(class_addMethod(holder, sel(c.name), empty, c.types));
        EXPECT_EQ(method_getNumberOfArguments(class_getInstanceMethod(holder, sel(c.name))), c.arguments);
    }
    // A null method is accepted and has no arguments.
    EXPECT_EQ(method_getNumberOfArguments(nullptr), 0u);
}

TEST(RuntimeDispatch, CacheFollowsAddReplaceAndExchange) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto puppy = std::make_shared<Puppy>();
    auto dog = std::make_shared<Dog>();
    ASSERT_EQ(puppy->speak(), "woof");  // now cached on Puppy
    // Adding an own method overrides the cached inherited one.
    IMP yip = imp_implementationWithBlock([](NSObject*) { return std::string("yip"); });
    // Adding succeeds while the class has no method of its own for the selector; an inherited one
    // does not count. The second try fails for that reason and leaves the first in place.
    EXPECT_TRUE(class_addMethod(Puppy::staticClass(), sel("speak"), yip, "@@:"));
    EXPECT_FALSE(class_addMethod(Puppy::staticClass(), sel("speak"), yip, "@@:"));
    EXPECT_EQ(puppy->speak(), "yip");
    // The addition stays on Puppy and does not climb to its superclass.
    EXPECT_EQ(dog->speak(), "woof");
    // Replacing the own method.
    IMP arf = imp_implementationWithBlock([](Puppy*) { return std::string("arf"); });
    // Replacing hands back the implementation that was there, which is yip from the addition
    // above.
    EXPECT_EQ(class_replaceMethod(Puppy::staticClass(), sel("speak"), arf, "@@:"), yip);
    EXPECT_EQ(puppy->speak(), "arf");
    // Exchanging two methods of the same shape.
    IMP ruff = imp_implementationWithBlock([](NSObject*) { return std::string("ruff"); });
    ASSERT_TRUE(class_addMethod(Puppy::staticClass(), sel("bark"), ruff, "@@:"));
    // Both methods are Puppy's own, so the swap touches no other class: speak now runs ruff and
    // bark runs arf.
    method_exchangeImplementations(class_getInstanceMethod(Puppy::staticClass(), sel("speak")),
                                   class_getInstanceMethod(Puppy::staticClass(), sel("bark")));
    EXPECT_EQ(puppy->speak(), "ruff");
    EXPECT_EQ(msgSend<std::string>(puppy, sel("bark")), "arf");
    // Setting an implementation on the ancestor reaches every class below it.
    Method animalSpeak = class_getInstanceMethod(Animal::staticClass(), sel("speak"));
    method_setImplementation(animalSpeak, yip);
    EXPECT_EQ(std::make_shared<Animal>()->speak(), "yip");
    // Puppy still has its own speak from the steps above, and that stands in front of whatever its
    // ancestors now answer.
    EXPECT_EQ(class_getMethodImplementation(Puppy::staticClass(), sel("speak")), ruff);
}

// Numbers skip boxing when the body's types allow it; a send must still find the
// body that the class has now, for whichever class the selector last went to.
TEST(RuntimeDispatch, NumberSendsRunTheBodyTheClassHasNow) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class dogClass = Dog::staticClass();
    // The answer tells which body ran: body(2) sent 5 gives 2 * 100 + 5 = 205. All checks below
    // read the hundreds.
    auto body = [](int64_t n) {
        return imp_implementationWithBlock([n](NSObject*, int64_t x) { return n * 100 + x; });
    };
    IMP two = body(2);
    ASSERT_TRUE(class_addMethod(Animal::staticClass(), sel("score:"), body(1), "q@:q"));
    ASSERT_TRUE(class_addMethod(dogClass, sel("other:"), two, "q@:q"));
    auto dog = std::make_shared<Dog>();
    auto puppy = std::make_shared<Puppy>();
    auto animal = std::make_shared<Animal>();
    auto score = [&](const std::shared_ptr<Animal>& a) { return msgSend<int64_t>(a, sel("score:"), 5); };
    // Sent twice, so that the second send can meet whatever the first one left cached.
    EXPECT_EQ(score(dog), 105);
    EXPECT_EQ(score(dog), 105);
    // This swap crosses classes: Animal's score: takes body 2 and Dog's other: takes body 1. A Dog
    // inherits score:, so its answer must change although Dog's own entry for it does not exist.
    method_exchangeImplementations(class_getInstanceMethod(Animal::staticClass(), sel("score:")),
                                   class_getInstanceMethod(dogClass, sel("other:")));
    EXPECT_EQ(score(dog), 205);
    EXPECT_EQ(msgSend<int64_t>(dog, sel("other:"), 5), 105);
    // Returns two because the exchange had moved that body into Animal's score:, where body(1) was
    // first added.
    EXPECT_EQ(class_replaceMethod(Animal::staticClass(), sel("score:"), body(3), "q@:q"), two);
    EXPECT_EQ(score(dog), 305);
    // An own method of a subclass over the inherited one that the selector last ran.
    ASSERT_TRUE(class_addMethod(Puppy::staticClass(), sel("score:"), body(4), "q@:q"));
    // The second round matters: by then the selector has gone to all three classes, so a cached
    // answer for one must not leak into the next.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(score(puppy), 405);
        EXPECT_EQ(score(dog), 305);
        EXPECT_EQ(score(animal), 305);
    }
    method_setImplementation(class_getInstanceMethod(Puppy::staticClass(), sel("score:")), body(5));
    EXPECT_EQ(score(puppy), 505);
    // Another runtime class for the same object; and back.
    Class watched = objc_allocateClassPair(dogClass, "ScoreWatched_Dog", 0);
    // A class made at run time below Dog, with its own score:. Lookups for this one object start
    // there once its class is set.
    ASSERT_NE(watched, nullptr);
    class_addMethod(watched, sel("score:"), body(6), "q@:q");
    objc_registerClassPair(watched);
    // Changes the runtime class of an object already in use; a send must go by the class it has
    // now, not the one it had at the last send.
    object_setClass(dog.get(), watched);
    EXPECT_EQ(score(dog), 605);
    object_setClass(dog.get(), dogClass);
    // Back on Dog the inherited body 3 answers again, since body 6 belongs to the other class.
    EXPECT_EQ(score(dog), 305);
    // Class messages and a captured implementation called directly.
    class_addMethod(objc_getMetaClass("Dog"), sel("count:"),
                    imp_implementationWithBlock([](Class cls, int64_t x) { return cls == Dog::staticClass() ? x : -x; }),
                    "q@:q");
    EXPECT_EQ(msgSend<int64_t>(dogClass, sel("count:"), 7), 7);
    // Puppy inherits the class method from Dog's metaclass, and the body gets Puppy as its
    // receiver, so the comparison fails and the sign flips.
    EXPECT_EQ(msgSend<int64_t>(Puppy::staticClass(), sel("count:"), 7), -7);
    // The implementation is called without any lookup: 7 * 100 + 5 = 705, though body 7 was never
    // added to a class.
    EXPECT_EQ(callImp<int64_t>(body(7), dog.get(), sel("score:"), 5), 705);
}

// An enum with an 8-bit base, sent below both as itself and as a plain int to the same body.
enum class Shade : uint8_t { Light = 1, Dark = 2 };

// A send that skips boxing answers what the boxed send answers, conversions and
// refusals alike.
TEST(RuntimeDispatch, NumberSendsConvertAsBoxedOnes) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class cls = Helper::staticClass();
    // Takes an int and gives a double, so a send can be tried with the wrong kind on either side.
    IMP half = imp_implementationWithBlock([](Helper*, int x) { return x / 2.0; });
    class_addMethod(cls, sel("half:"), half, "d@:i");
    // The same body also goes on Animal, so that a Dog can receive the message and then be
    // refused, because the body wants a Helper.
    class_addMethod(Animal::staticClass(), sel("half:"), half, "d@:i");
    class_addMethod(cls, sel("flip:"), imp_implementationWithBlock([](NSObject*, bool b) { return !b; }), "B@:B");
    class_addMethod(cls, sel("shade:"), imp_implementationWithBlock([](NSObject*, Shade s) { return s; }), "i@:i");
    class_addMethod(cls, sel("wide"), imp_implementationWithBlock([](NSObject*) { return int64_t{300}; }), "q@:");
    class_addMethod(cls, sel("nothing"), imp_implementationWithBlock([](NSObject*) {}), "v@:");
    auto helper = std::make_shared<Helper>();
    // The same message boxed by hand, through the same implementation.
    auto boxed = [&](const char* name, std::initializer_list<platform::Value> values) {
        platform::Args args(values);
        return objc_msgSendv(helper.get(), sel(name), args);
    };
    using platform::rt::unbox;
    // The short is widened to the int the body takes: 5 / 2.0 = 2.5.
    EXPECT_EQ(msgSend<double>(helper, sel("half:"), short{5}), 2.5);
    EXPECT_EQ(msgSend<float>(helper, sel("half:"), int64_t{7}), unbox<float>(boxed("half:", {int64_t{7}})));
    EXPECT_EQ(msgSend<double>(helper, sel("half:"), true), unbox<double>(boxed("half:", {true})));
    EXPECT_THROW(msgSend<int>(helper, sel("half:"), 4), NSException);  // a double is no integer
    // Refused by kind and not by value: 4.0 would fit an int exactly, just as the result 2.0 above
    // would.
    EXPECT_THROW(msgSend<double>(helper, sel("half:"), 4.0), NSException);
    EXPECT_FALSE(msgSend<bool>(helper, sel("flip:"), true));
    // A number sent to a bool parameter counts as true when it is not zero, so 3 is flipped to
    // false.
    EXPECT_FALSE(msgSend<bool>(helper, sel("flip:"), 3));
    EXPECT_EQ(msgSend<int>(helper, sel("flip:"), false), 1);
    EXPECT_EQ(msgSend<Shade>(helper, sel("shade:"), Shade::Dark), Shade::Dark);
    EXPECT_EQ(msgSend<int>(helper, sel("shade:"), 1), 1);
    // 300 does not fit in 8 bits. No particular number is asked for here, just that both routes
    // agree on it.
    EXPECT_EQ(msgSend<int8_t>(helper, sel("wide")), unbox<int8_t>(boxed("wide", {})));
    // A body without a result answers zero when the sender asks for a number.
    EXPECT_EQ(msgSend<int>(helper, sel("nothing")), 0);
    msgSend(helper, sel("wide"));
    // One argument too many is refused and not silently dropped.
    EXPECT_THROW(msgSend<int64_t>(helper, sel("wide"), 1), NSException);
    EXPECT_THROW(msgSend<double>(std::make_shared<Dog>(), sel("half:"), 4), NSException);  // not a Helper
}

TEST(RuntimeDispatch, UnrecognizedSelectorRaisesAPlatformException) {
    auto dog = std::make_shared<Dog>();
    // A class without the method gives the forwarding entry, not null; null is kept for a missing
    // class.
    EXPECT_EQ(class_getMethodImplementation(Dog::staticClass(), sel("fly")), _objc_msgForward);
    EXPECT_EQ(class_getMethodImplementation(nullptr, sel("fly")), nullptr);
    try {
        msgSend(dog, sel("fly"));
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        // rfind with position 0 tests for a prefix, as the reason ends in an address that varies.
        EXPECT_EQ(e.reason().rfind("-[Dog fly]: unrecognized selector sent to instance 0x", 0), 0u) << e.reason();
    }
    try {
        msgSend(Dog::staticClass(), sel("fly"));
        FAIL() << "no exception";
    } catch (const NSException& e) {
        // A class message is reported with a plus sign and without an address.
        EXPECT_EQ(e.reason().rfind("+[Dog fly]: unrecognized selector sent to class", 0), 0u) << e.reason();
    }
}

TEST(RuntimeDispatch, MisExchangedMethodsFailLoudly) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto dog = std::make_shared<Dog>();
    // add:to: takes two integers; speak takes nothing.
    method_exchangeImplementations(class_getInstanceMethod(Animal::staticClass(), sel("add:to:")),
                                   class_getInstanceMethod(Dog::staticClass(), sel("speak")));
    // After the swap speak brings no arguments to a body that needs two integers, and add brings
    // two to a body that takes none. Both must raise before the body runs with arguments it did
    // not get.
    EXPECT_THROW(dog->speak(), NSException);
    EXPECT_THROW(dog->add(1, 2), NSException);
    // A wrong argument kind and a wrong result kind.
    IMP typed = imp_implementationWithBlock([](Animal*, int n) { return n * 2; });
    class_addMethod(Animal::staticClass(), sel("twice:"), typed, "i@:i");
    // The matching kinds go first, so the failures below are due to the kinds and not to the
    // method itself.
    EXPECT_EQ(msgSend<int>(dog, sel("twice:"), 21), 42);
    // Text is not parsed into a number, even when it reads like one.
    EXPECT_THROW(msgSend<int>(dog, sel("twice:"), std::string("21")), NSException);
    EXPECT_THROW(msgSend<std::string>(dog, sel("twice:"), 21), NSException);
    // A receiver of the wrong C++ type.
    IMP helperOnly = imp_implementationWithBlock([](Helper* h) { return h->name; });
    // The class chain lets a Dog receive this message, so it is the check of the receiver's C++
    // type that stops it.
    class_addMethod(Animal::staticClass(), sel("helperName"), helperOnly, "@@:");
    EXPECT_THROW(msgSend<std::string>(dog, sel("helperName")), NSException);
}

namespace {
// A class whose runtime base is not its first base, so that its NSObject part
// sits away from the start of the object.
struct Marker {
    // The virtual destructor gives this base its own table pointer, so it takes up room ahead of
    // the Dog part.
    virtual ~Marker() = default;
    // Read back through the unboxed pointer below: a cast that did not move the pointer would read
    // some other memory in place of the 7.
    long mark = 7;
};
// With Marker first, converting to NSObject changes the address, which it need not do for the
// plain fixtures.
class MarkedDog : public Marker, public Dog {};
}  // namespace

// Object arguments arrive as the declared class whatever their dynamic type,
// also when several dynamic types take turns and a cast moves the pointer.
TEST(RuntimeDispatch, ObjectArgumentsArriveAsTheirDeclaredClassWhicheverKindComes) {
    using platform::rt::box;
    using platform::rt::unbox;
    auto dog = std::make_shared<Dog>();
    auto puppy = std::make_shared<Puppy>();
    auto marked = std::make_shared<MarkedDog>();
    auto animal = std::make_shared<Animal>();
    // Repeated so that each dynamic type comes round again after the others, which would expose a
    // cast remembered for the wrong type.
    for (int round = 0; round < 3; ++round) {
        for (const std::shared_ptr<NSObject>& object :
             {std::shared_ptr<NSObject>(dog), std::shared_ptr<NSObject>(puppy), std::shared_ptr<NSObject>(marked)}) {
            auto asDog = unbox<std::shared_ptr<Dog>>(box(object));
            // dynamic_cast works out the right address on its own, so it serves as the reference
            // for the unboxed pointer.
            ASSERT_EQ(asDog.get(), dynamic_cast<Dog*>(object.get()));
            EXPECT_EQ(asDog->legs, 4);
            EXPECT_EQ(unbox<Dog*>(box(object)), asDog.get());
        }
        auto asMarked = unbox<std::shared_ptr<MarkedDog>>(box(std::shared_ptr<NSObject>(marked)));
        EXPECT_EQ(asMarked.get(), marked.get());
        EXPECT_EQ(asMarked->mark, 7);
        // Refusal has to hold in the later rounds too, after Dogs have passed through the same
        // conversion.
        EXPECT_THROW(unbox<std::shared_ptr<Dog>>(box(std::shared_ptr<NSObject>(animal))), NSException);
        EXPECT_THROW(unbox<std::shared_ptr<MarkedDog>>(box(std::shared_ptr<NSObject>(dog))), NSException);
    }
}

TEST(RuntimeDispatch, AnObjectArgumentOfTheBodysOwnTypeArrivesAsTheSendersPointer) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // What the body saw: the address of the shared_ptr it was given, the number of owners at that
    // moment, and the object itself.
    struct Seen {
        const std::shared_ptr<Dog>* held = nullptr;
        long uses = 0;
        Dog* raw = nullptr;
    } seen;
    IMP byReference = imp_implementationWithBlock([&seen](NSObject*, const std::shared_ptr<Dog>& dog) {
        // Taking the address of the reference parameter shows whether it is bound to the sender's
        // own variable or to a temporary.
        seen = {&dog, dog.use_count(), dog.get()};
        return dog ? dog->legs : -1;
    });
    IMP byPointer = imp_implementationWithBlock([&seen](NSObject*, Dog* dog) {
        seen = {nullptr, 0, dog};
        return dog ? dog->legs : -1;
    });
    class_addMethod(Helper::staticClass(), sel("legsOf:"), byReference, "i@:@");
    class_addMethod(Helper::staticClass(), sel("legsAt:"), byPointer, "i@:@");
    auto helper = std::make_shared<Helper>();
    auto dog = std::make_shared<Dog>();
    // The body's own type: the sender's shared_ptr itself, its count untouched.
    EXPECT_EQ(msgSend<int>(helper, sel("legsOf:"), dog), 4);
    EXPECT_EQ(seen.held, &dog);
    // One owner, the test's own dog. A copy made on the way would have shown 2.
    EXPECT_EQ(seen.uses, 1);
    EXPECT_EQ(msgSend<int>(helper, sel("legsAt:"), dog.get()), 4);
    EXPECT_EQ(seen.raw, dog.get());
    // Other kinds still arrive as the body's type, or fail as a wrong kind does.
    auto puppy = std::make_shared<Puppy>();
    // The sender holds a shared_ptr<Puppy>, which is a different type, so the body's reference
    // cannot bind to it. The check is therefore on the object and not on the address of the
    // pointer.
    EXPECT_EQ(msgSend<int>(helper, sel("legsOf:"), puppy), 4);
    EXPECT_EQ(seen.raw, puppy.get());
    EXPECT_EQ(msgSend<int>(helper, sel("legsOf:"), std::shared_ptr<NSObject>(puppy)), 4);
    EXPECT_EQ(seen.raw, puppy.get());
    // A shared_ptr also serves a body that takes a raw pointer; the body then shares no ownership.
    EXPECT_EQ(msgSend<int>(helper, sel("legsAt:"), std::shared_ptr<Dog>(puppy)), 4);
    EXPECT_EQ(seen.raw, puppy.get());
    EXPECT_THROW(msgSend<int>(helper, sel("legsOf:"), std::make_shared<Animal>()), NSException);
    // An empty pointer is a valid nil argument and reaches the body, which answers -1; it is not
    // refused like the Animal above.
    EXPECT_EQ(msgSend<int>(helper, sel("legsOf:"), std::shared_ptr<Dog>()), -1);
    EXPECT_EQ(msgSend<int>(helper, sel("legsAt:"), static_cast<Dog*>(nullptr)), -1);
}

// A functor that counts its copies: a heap-held block pays an allocation for each.
struct DispatchCopyCounted {
    // The counter is shared by all copies and lives on the heap, so the test can read it after the
    // functor has gone into a block.
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    DispatchCopyCounted() = default;
    DispatchCopyCounted(const DispatchCopyCounted& other) : copies(other.copies) { ++*copies; }
    // Moving is not counted, and it leaves the source without its counter.
    DispatchCopyCounted(DispatchCopyCounted&&) = default;
    int operator()() const { return 7; }
};

TEST(RuntimeDispatch, ConstReferenceBlocksAndStringsBindToTheSentArguments) {
    QVMO_RUN_ALONE_IN_PROCESS();
    using Block = std::function<int()>;
    struct Seen {
        const Block* block = nullptr;
        const std::string* text = nullptr;
        int result = 0;
    } seen;
    // Records the addresses of both parameters, and runs the block just when there is one; -1
    // marks an empty block.
    IMP byReference = imp_implementationWithBlock([&seen](NSObject*, const Block& block, const std::string& text) {
        seen = {&block, &text, block ? block() : -1};
    });
    IMP byValue = imp_implementationWithBlock([&seen](NSObject*, Block block) { seen.result = block(); });
    ASSERT_TRUE(class_addMethod(Helper::staticClass(), sel("takeBlock:text:"), byReference, "v@:@?@"));
    ASSERT_TRUE(class_addMethod(Helper::staticClass(), sel("takeBlockCopy:"), byValue, "v@:@?"));
    auto helper = std::make_shared<Helper>();

    DispatchCopyCounted counted;
    // Taken before the move below, which empties counted.
    const auto copies = counted.copies;
    platform::Args args;
    args.push(platform::rt::box(Block(std::move(counted))));
    args.push(platform::rt::box(std::string(64, 'x')));  // past the in-place size of a string
    // Building the block and boxing it must move all the way, so a copy found later belongs to the
    // send.
    ASSERT_EQ(*copies, 0);
    objc_msgSendv(helper.get(), sel("takeBlock:text:"), args);
    EXPECT_EQ(seen.result, 7);
    // The body's reference points at the very block held in args, so args has to outlive the send.
    EXPECT_EQ(seen.block, args[0].blockValue()->get<int()>());
    EXPECT_EQ(seen.text, args[1].stringValue());
    EXPECT_EQ(*copies, 0);
    // A parameter by value still gets its own block.
    platform::Args one;
    // Pushing the boxed value into another list does not copy the functor; the count of 1 below is
    // the by-value parameter's own copy.
    one.push(args[0]);
    objc_msgSendv(helper.get(), sel("takeBlockCopy:"), one);
    EXPECT_EQ(seen.result, 7);
    EXPECT_EQ(*copies, 1);

    // Nil arrives as an empty block and an empty string; a block of another signature is refused.
    seen = {};
    msgSend(helper, sel("takeBlock:text:"), nullptr, nullptr);
    EXPECT_EQ(seen.result, -1);
    // Even for nil the reference has to refer to a real string, so the body can use it without a
    // null check.
    ASSERT_TRUE(seen.text);
    EXPECT_TRUE(seen.text->empty());
    EXPECT_THROW(msgSend(helper, sel("takeBlock:text:"), std::function<void()>([] {}), "t"), NSException);
    // A number is not turned into text for a string parameter.
    EXPECT_THROW(msgSend(helper, sel("takeBlock:text:"), Block([] { return 1; }), 5), NSException);
}

TEST(RuntimeForwarding, ForwardingTargetTakesTheMessage) {
    auto delegator = std::make_shared<Delegator>();
    // Forwarding does not show here: the object denies the selector and yet answers when it is
    // sent.
    EXPECT_FALSE(delegator->respondsToSelector(sel("fetch:")));
    EXPECT_EQ(msgSend<std::string>(delegator, sel("fetch:"), 3), "helper fetched 3");
    // Forwarding is no blanket acceptance: a selector that finds no taker still raises.
    EXPECT_THROW(msgSend(delegator, sel("sit")), NSException);
}

TEST(RuntimeForwarding, InvocationRouteCarriesArgumentsAndResult) {
    auto proxy = std::make_shared<RecordingProxy>();
    proxy->target = std::make_shared<Dog>();
    // The sender gets its int as if the proxy had the method: both arguments travel to the Dog and
    // 42 travels back.
    EXPECT_EQ(msgSend<int>(proxy, sel("add:to:"), 20, 22), 42);
    EXPECT_EQ(msgSend<std::string>(proxy, sel("speak")), "woof");
    // The proxy notes each selector it passes on, in the order of sending.
    EXPECT_EQ(proxy->seen, (std::vector<std::string>{"add:to:", "speak"}));
    // No signature for it: unrecognized.
    EXPECT_THROW(msgSend(proxy, sel("fly")), NSException);
    EXPECT_EQ(object_getClass(proxy.get()), RecordingProxy::staticClass());
    // NSProxy is a root class of its own, not a subclass of NSObject.
    EXPECT_EQ(class_getSuperclass(NSProxy::staticClass()), nullptr);
}

TEST(RuntimeForwarding, InvocationObject) {
    auto dog = std::make_shared<Dog>();
    auto signature = NSMethodSignature::signatureWithObjCTypes("i@:ii");
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->numberOfArguments(), 4u);
    EXPECT_EQ(signature->getArgumentTypeAtIndex(2), "i");
    EXPECT_EQ(signature->methodReturnType(), "i");
    // An encoding without a receiver and a selector cannot describe a method, so no signature is
    // made.
    EXPECT_EQ(NSMethodSignature::signatureWithObjCTypes("v"), nullptr);
    auto invocation = NSInvocation::invocationWithMethodSignature(signature);
    invocation->setTarget(dog);
    invocation->setSelector(sel("add:to:"));
    // Indexes 0 and 1 are the receiver and the selector, so the first explicit argument is number
    // 2.
    invocation->setArgument(int64_t{7}, 2);
    invocation->setArgument(int64_t{8}, 3);
    invocation->invoke();
    EXPECT_EQ(*invocation->returnValue().integerValue(), 15);
    // The signature has four arguments, so index 9 raises; the arguments already set stay as they
    // were, as the next call shows.
    EXPECT_THROW(invocation->setArgument(int64_t{1}, 9), NSException);
    // The stored 7 and 8 are used again with another receiver, so the answer is 15 once more.
    invocation->invokeWithTarget(std::make_shared<Animal>());
    EXPECT_EQ(*invocation->returnValue().integerValue(), 15);
}

TEST(RuntimeObjects, SetClassChangesDispatchButNotTheCxxObject) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto dog = std::make_shared<Dog>();
    Class kvo = objc_allocateClassPair(Dog::staticClass(), "KVONotifying_Dog", 0);
    ASSERT_NE(kvo, nullptr);
    // -class lies, as observer subclasses do; object_getClass does not.
    class_addMethod(kvo, sel("class"), imp_implementationWithBlock([](NSObject*) { return Dog::staticClass(); }),
                    "#@:");
    // The body can still take a Dog*, because changing the runtime class leaves the C++ object as
    // it was.
    class_addMethod(kvo, sel("speak"), imp_implementationWithBlock([](Dog*) { return std::string("observed"); }),
                    "@@:");
    objc_registerClassPair(kvo);
    // Setting the class returns the one the object had before.
    EXPECT_EQ(object_setClass(dog.get(), kvo), Dog::staticClass());
    EXPECT_EQ(object_getClass(dog.get()), kvo);
    EXPECT_STREQ(object_getClassName(dog.get()), "KVONotifying_Dog");
    // klass() goes by the class message and gets the replaced answer, while object_getClass above
    // reads the real class.
    EXPECT_EQ(dog->klass(), Dog::staticClass());
    EXPECT_EQ(dog->speak(), "observed");
    object_setClass(dog.get(), Dog::staticClass());
    EXPECT_EQ(dog->speak(), "woof");
}

TEST(RuntimeObjects, ClassPairsMakeInstancesOfTheNearestCxxClass) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class made = objc_allocateClassPair(Animal::staticClass(), "MadeAnimal", 0);
    ASSERT_NE(made, nullptr);
    // A name is taken from the moment the pair is allocated, although looking it up gives null
    // until it is registered.
    EXPECT_EQ(objc_allocateClassPair(Animal::staticClass(), "MadeAnimal", 0), nullptr);
    EXPECT_EQ(objc_allocateClassPair(Animal::staticClass(), "Dog", 0), nullptr);
    EXPECT_EQ(objc_getClass("MadeAnimal"), nullptr);  // not yet registered
    int calls = 0;
    // The body captures calls by reference, so it must not be sent after this test has returned.
    class_addMethod(made, sel("speak"), imp_implementationWithBlock([&calls](std::shared_ptr<Animal> self) {
                        ++calls;
                        return "made with " + std::to_string(self->legs) + " legs";
                    }),
                    "@@:");
    objc_registerClassPair(made);
    EXPECT_EQ(objc_getClass("MadeAnimal"), made);
    EXPECT_STREQ(class_getImageName(made), "");
    auto instance = class_createInstance(made, 0);
    ASSERT_NE(instance, nullptr);
    // The new class has no C++ type of its own, so its instances are built as Animal, the nearest
    // class above that has one. The 4 legs below come from that object.
    EXPECT_NE(std::dynamic_pointer_cast<Animal>(instance), nullptr);
    EXPECT_EQ(object_getClass(instance.get()), made);
    EXPECT_EQ(std::static_pointer_cast<Animal>(instance)->speak(), "made with 4 legs");
    EXPECT_EQ(std::static_pointer_cast<Animal>(instance)->add(1, 1), 2);
    // add still runs Animal's body; just the speak send reached the new one.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(instance->isKindOfClass(Animal::staticClass()));
}

TEST(RuntimeObjects, ImagesListTheirOwnClasses) {
    const std::string& main = platform::rt::mainImagePath();
    EXPECT_EQ(class_getImageName(Dog::staticClass()), main);
    unsigned count = 0;
    const char** names = objc_copyClassNamesForImage(main.c_str(), &count);
    // The names are copied into strings before the array, which the caller has to free, is given
    // back.
    std::vector<std::string> list(names, names + count);
    free(names);
    for (const char* expected : {"NSObject", "Animal", "Dog", "Puppy", "RecordingProxy"}) {
        EXPECT_NE(std::find(list.begin(), list.end(), expected), list.end()) << expected;
    }
    // Registration order: a superclass comes first.
    EXPECT_LT(std::find(list.begin(), list.end(), "Animal"), std::find(list.begin(), list.end(), "Puppy"));
    // Starts at 7 so that the 0 afterwards proves the count is written even when no list is
    // returned.
    unsigned none = 7;
    EXPECT_EQ(objc_copyClassNamesForImage("/no/such/image", &none), nullptr);
    EXPECT_EQ(none, 0u);
}

TEST(RuntimeObjects, PropertiesAndProtocols) {
    QVMO_RUN_ALONE_IN_PROCESS();
    objc_property_t legs = class_getProperty(Puppy::staticClass(), "legs");  // inherited
    ASSERT_NE(legs, nullptr);
    // The type is int, N stands for nonatomic, and V names the backing variable _legs. The copied
    // list splits this at the commas into three entries, each a letter with the rest as its value.
    EXPECT_STREQ(property_getAttributes(legs), "Ti,N,V_legs");
    unsigned count = 0;
    objc_property_attribute_t* attrs = property_copyAttributeList(legs, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(attrs[0].name, "T");
    EXPECT_STREQ(attrs[0].value, "i");
    EXPECT_STREQ(attrs[2].name, "V");
    EXPECT_STREQ(attrs[2].value, "_legs");
    // Animal already has its own legs, so it refuses a second one. Dog merely inherits it and may
    // add its own.
    EXPECT_FALSE(class_addProperty(Animal::staticClass(), "legs", attrs, count));
    EXPECT_TRUE(class_addProperty(Dog::staticClass(), "legs", attrs, count));
    free(attrs);
    unsigned own = 0;
    // Puppy has nothing of its own, as the inherited property is not listed. Freeing the result is
    // fine even if it is null.
    free(class_copyPropertyList(Puppy::staticClass(), &own));
    EXPECT_EQ(own, 0u);

    // Optional and required methods alternate, so the lists below must filter by the flag and
    // still keep the order of declaration.
    Protocol* proto = platform::rt::defineProtocol("PetDelegate", {{"petDidSit:", "v@:@", false},
                                                                   {"petName", "@@:", true},
                                                                   {"petDidRoll:", "v@:@", false},
                                                                   {"petAge", "i@:", true}});
    EXPECT_EQ(objc_getProtocol("PetDelegate"), proto);
    unsigned n = 0;
    objc_method_description* required = protocol_copyMethodDescriptionList(proto, true, true, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(sel_getName(required[0].name), "petName");
    EXPECT_STREQ(sel_getName(required[1].name), "petAge");
    free(required);
    objc_method_description* optional = protocol_copyMethodDescriptionList(proto, false, true, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(sel_getName(optional[0].name), "petDidSit:");
    EXPECT_STREQ(optional[1].types, "v@:@");
    free(optional);
    // petAge is required, so asking for it among the optional methods finds nothing and gives a
    // null name.
    EXPECT_EQ(protocol_getMethodDescription(proto, sel("petAge"), false, true).name, nullptr);
    EXPECT_STREQ(protocol_getMethodDescription(proto, sel("petAge"), true, true).types, "i@:");
    auto puppy = std::make_shared<Puppy>();
    EXPECT_FALSE(puppy->conformsToProtocol(proto));
    EXPECT_TRUE(class_addProtocol(Dog::staticClass(), proto));
    // Adding a protocol the class already has reports false.
    EXPECT_FALSE(class_addProtocol(Dog::staticClass(), proto));
    EXPECT_TRUE(puppy->conformsToProtocol(proto));
    // The class function looks at Puppy alone, whereas conformsToProtocol on the object also asks
    // the superclasses and finds Dog's.
    EXPECT_FALSE(class_conformsToProtocol(Puppy::staticClass(), proto));
}

TEST(RuntimeConcurrency, SendsWhileMethodsChange) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Readers send through the caches while a writer keeps exchanging; every
    // answer is one of the two bodies and nothing tears. The readers take turns
    // with a Dog, whose body stays, so that the selector's cache keeps moving
    // between classes too: a Puppy never gets the Dog's answer, nor the reverse.
    Class cls = Puppy::staticClass();
    IMP one = imp_implementationWithBlock([](NSObject*) { return int64_t{1}; });
    IMP two = imp_implementationWithBlock([](NSObject*) { return int64_t{2}; });
    class_addMethod(cls, sel("value"), one, "q@:");
    class_addMethod(cls, sel("other"), two, "q@:");
    // The Dog's 3 is neither of Puppy's two answers, so a mix-up between the classes cannot pass
    // for a legal value.
    class_addMethod(Dog::staticClass(), sel("value"), imp_implementationWithBlock([](Dog*) { return int64_t{3}; }),
                    "q@:");
    std::atomic<bool> stop{false};
    std::atomic<int64_t> bad{0}, seenOne{0}, seenTwo{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            auto puppy = std::make_shared<Puppy>();
            auto dog = std::make_shared<Dog>();
            while (!stop.load()) {
                // Puppy may answer 1 or 2 depending on the moment; any other value counts as bad.
                int64_t v = msgSend<int64_t>(puppy, sel("value"));
                (v == 1 ? seenOne : v == 2 ? seenTwo : bad)++;
                if (msgSend<int64_t>(dog, sel("value")) != 3) bad++;
            }
        });
    }
    auto exchange = [&] {
        method_exchangeImplementations(class_getInstanceMethod(cls, sel("value")),
                                       class_getInstanceMethod(cls, sel("other")));
    };
    // A bounded number of exchange pairs; now and then each body is held until a
    // reader has answered with it, so both are seen however the readers are scheduled.
    bool sawOne = true, sawTwo = true;
    for (int pairs = 0; pairs < 1000; ++pairs) {
        exchange();
        // The first exchange of a pair leaves value answering 2, so this is the moment to wait for
        // a 2. It happens at pairs 0, 100 and so on up to 900. The wait stands before the && so
        // that it still runs after an earlier one has failed.
        if (pairs % 100 == 0) sawTwo = heldUntilSeen(seenTwo) && sawTwo;
        std::this_thread::yield();
        exchange();
        // After the second exchange value answers 1 again. Waiting at 50, 150 and so on keeps
        // these holds in other pairs than the ones above.
        if (pairs % 100 == 50) sawOne = heldUntilSeen(seenOne) && sawOne;
    }
    stop = true;
    // The counters are final just after the readers have ended, so they are joined before any
    // check.
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(sawOne && sawTwo) << "seen " << seenOne.load() << " and " << seenTwo.load();
    // An even number of exchanges: back where it started.
    EXPECT_EQ(msgSend<int64_t>(std::make_shared<Puppy>(), sel("value")), 1);
}

TEST(RuntimeConcurrency, OneSelectorAnswersEachOfManyClassesWhileMethodsChangeAndClassesAppear) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Each reader sends one selector to receivers of six classes in turn, more than
    // a selector's cache holds, while the writer exchanges one class's bodies and
    // makes new classes with bodies of their own: every answer is its class's.
    auto valueBody = [](int64_t v) { return imp_implementationWithBlock([v](NSObject*) { return v; }); };
    Class base = Animal::staticClass();
    std::vector<std::pair<Class, int64_t>> kinds;
    // Five classes answering 10 to 14, which with the plain Dog in the readers makes six.
    for (int64_t k = 0; k < 5; ++k) {
        std::string name = "SiteKind" + std::to_string(k);
        Class cls = objc_allocateClassPair(base, name.c_str(), 0);
        ASSERT_NE(cls, nullptr);
        class_addMethod(cls, sel("siteValue"), valueBody(10 + k), "q@:");
        objc_registerClassPair(cls);
        kinds.emplace_back(cls, 10 + k);
    }
    Class swapped = kinds[0].first;
    // The second body, 20, lies outside the range 10 to 14, so it cannot be taken for another
    // class's answer.
    class_addMethod(swapped, sel("siteOther"), valueBody(20), "q@:");
    std::atomic<bool> stop{false};
    std::atomic<int64_t> bad{0}, sends{0}, seenTen{0}, seenTwenty{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            std::vector<std::pair<std::shared_ptr<NSObject>, int64_t>> objects;
            // Each reader makes its own instances, so the threads share the classes and their
            // methods but no receivers.
            for (auto& [cls, value] : kinds) objects.emplace_back(class_createInstance(cls, 0), value);
            auto plain = std::make_shared<Dog>();  // no siteValue: forwarded, then raised
            while (!stop.load()) {
                for (size_t i = 0; i < objects.size(); ++i) {
                    int64_t v = msgSend<int64_t>(objects[i].first, sel("siteValue"));
                    // Just the first object belongs to the class being swapped, so it alone may
                    // give two different answers; the others must always match their own value.
                    if (i == 0) (v == 10 ? seenTen : v == 20 ? seenTwenty : bad)++;
                    else if (v != objects[i].second) bad++;
                }
                // A missing method must keep raising during the changes. An answer of any kind
                // would mean that a body of another class was run.
                try {
                    msgSend<int64_t>(plain, sel("siteValue"));
                    bad++;
                } catch (const NSException&) {
                }
                sends++;
            }
        });
    }
    auto exchange = [&] {
        method_exchangeImplementations(class_getInstanceMethod(swapped, sel("siteValue")),
                                       class_getInstanceMethod(swapped, sel("siteOther")));
    };
    bool sawTen = true, sawTwenty = true;
    for (int round = 0; round < 200; ++round) {
        exchange();
        // Ten waits for each body over the 200 rounds: for 20 at rounds 0, 20 up to 180, and for
        // 10 at rounds 10, 30 up to 190.
        if (round % 20 == 0) sawTwenty = heldUntilSeen(seenTwenty) && sawTwenty;
        std::this_thread::yield();
        exchange();
        if (round % 20 == 10) sawTen = heldUntilSeen(seenTen) && sawTen;
        // A quarter of the rounds also bring a new class, so classes appear while the readers are
        // sending the same selector.
        if (round < 50) {
            std::string name = "SiteLate" + std::to_string(round);
            Class late = objc_allocateClassPair(base, name.c_str(), 0);
            class_addMethod(late, sel("siteValue"), valueBody(99), "q@:");
            objc_registerClassPair(late);
            // The new class is sent to at once, and must answer with its own 99 however busy the
            // selector's cache is.
            EXPECT_EQ(msgSend<int64_t>(class_createInstance(late, 0), sel("siteValue")), 99);
        }
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(sawTen && sawTwenty) << "seen " << seenTen.load() << " and " << seenTwenty.load();
    // Guards against an empty success: without one full round by a reader, no bad answers would
    // prove nothing.
    EXPECT_GT(sends.load(), 0);
    // Each round exchanges twice, so the first class ends with the body it began with.
    EXPECT_EQ(msgSend<int64_t>(class_createInstance(swapped, 0), sel("siteValue")), 10);
}

}  // namespace
