/*
 * Checks the functions that add, copy and exchange methods between runtime classes, and the
 * queries about who implements what. A small class family supplies the targets, and AgentHolder
 * supplies replacement bodies registered under prefixed names. Calls go through msgSend, so a
 * changed method table shows up in the returned string: brackets mean the replacement ran and then
 * reached the previous body. Many checks also list a class's own methods, to show that ancestors
 * and siblings were left alone. Steps within a test build on the table changes made before them.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "platform/runtime/NSException.h"
#include "tests/support/CrashChild.h"

using namespace rvs;

// The replacements change these classes for the rest of the process (a method added stays):
// each test runs alone in a process of its own.
// HookTarget owns greet: and +kind; HookChild and HookSibling inherit them;
// HookGrandChild sits below HookChild.
class HookTarget : public NSObject {
    QV_OBJECT(HookTarget)
public:
    // Sends the selector instead of calling greetImpl() directly, so the lookup finds whatever
    // implementation the class has at that moment.
    std::string greet(const std::string& who) { return msgSend<std::string>(this, QV_SEL("greet:"), who); }
    // The receiver is the class itself, so a subclass passed here finds the inherited class
    // method.
    static std::string kind(Class cls) { return msgSend<std::string>(cls, QV_SEL("kind")); }
    int size = 1;

protected:
    std::string greetImpl(const std::string& who) { return "hello " + who; }
    static std::string kindImpl() { return "target"; }
};
class HookChild : public HookTarget {
    QV_OBJECT(HookChild)
};
class HookSibling : public HookTarget {
    QV_OBJECT(HookSibling)
};
class HookGrandChild : public HookChild {
    QV_OBJECT(HookGrandChild)
};

// The agent side: replacements that reach the previous body through their "rvs_" name.
class AgentHolder : public NSObject {
    QV_OBJECT(AgentHolder)
public:
    // This is not recursion: once the two methods are exchanged, rvs_greet: on the target names
    // the previous body. For "x" that body gives "hello x" and this one returns "[hello x]". On a
    // class where rvs_greet: cannot be found, the send raises.
    static std::string rvsGreet(NSObject* self, const std::string& who) {
        return "[" + msgSend<std::string>(self, QV_SEL("rvs_greet:"), who) + "]";
    }
    // The version for classes without a greet: of their own; it calls no previous body.
    static std::string plainGreet(NSObject*, const std::string& who) { return "plain " + who; }
    static std::string rvsKind(Class self) { return "agent+" + msgSend<std::string>(self, QV_SEL("rvs_kind")); }
    // Reads a HookTarget field through the receiver, so it may be grafted only onto HookTarget or
    // its subclasses.
    static int rvsSize(HookTarget* self) { return self->size * 10; }
    static std::shared_ptr<NSObject> rvsForwardTarget(NSObject*, SEL) { return nullptr; }
    int size = 0;
};

// The three subclasses register no methods, so their own method lists start empty, which the
// checks below rely on. AgentHolder declares the property "size" without a method of that name;
// the property test needs that gap.
QV_REGISTER_CLASS(HookTarget, NSObject, QV_METHOD("greet:", greetImpl), QV_CLASS_METHOD("kind", kindImpl))
QV_REGISTER_CLASS(HookChild, HookTarget)
QV_REGISTER_CLASS(HookSibling, HookTarget)
QV_REGISTER_CLASS(HookGrandChild, HookChild)
QV_REGISTER_CLASS(AgentHolder, NSObject,
                  QV_RECEIVER_METHOD("rvs_greet:", rvsGreet),
                  QV_RECEIVER_METHOD("greet:", plainGreet),
                  QV_RECEIVER_METHOD("rvs_size", rvsSize),
                  QV_CLASS_METHOD("rvs_kind", rvsKind),
                  QV_PROPERTY("size", "Ti,N,V_size"))

namespace {

SEL sel(const char* name) { return sel_registerName(name); }
// Class methods live in the metaclass, so a function that works on instance methods changes class
// methods when it is given this.
Class meta(Class cls) { return object_getClass(platform::rt::classAsObject(cls)); }

template <class T>
std::string greetOf(const char* who = "x") {
    // Uses a fresh object per call; the method is looked up at the time of the call, so objects
    // need no rebuilding after a swizzle.
    return std::make_shared<T>()->greet(who);
}

// The class's own method names, for "nothing changed" checks.
std::vector<std::string> ownMethods(Class cls) {
    unsigned count = 0;
    // Lists what this class itself holds, without inherited methods. The returned array belongs to
    // the caller, hence the free() below, and its order is not specified, hence the sort.
    Method* list = class_copyMethodList(cls, &count);
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i) names.emplace_back(sel_getName(method_getName(list[i])));
    free(list);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MethodReplacement, PrefixedSwizzleOfAnOwnMethodToggles) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class target = HookTarget::staticClass();
    // Adds rvs_greet: to the target and exchanges it with greet:. Afterwards greet: runs
    // rvsGreet() and rvs_greet: runs greetImpl().
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), target, "greet:");
    EXPECT_EQ(greetOf<HookTarget>(), "[hello x]");
    EXPECT_EQ(greetOf<HookGrandChild>(), "[hello x]");  // inherited from the hooked class
    EXPECT_EQ(ownMethods(target), (std::vector<std::string>{"greet:", "rvs_greet:"}));
    // A second call exchanges the pair back, so this function must be called an odd number of
    // times to leave the hook in place.
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), target, "greet:");
    EXPECT_EQ(greetOf<HookTarget>(), "hello x");
}

TEST(MethodReplacement, PrefixedSwizzleOfAnInheritedMethodLeavesTheAncestor) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class child = HookChild::staticClass();
    // The child ends up with its own greet: and rvs_greet:, so the exchange happens inside the
    // child. Exchanging the inherited method itself would have hooked HookTarget and, with it,
    // HookSibling.
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), child, "greet:");
    EXPECT_EQ(greetOf<HookChild>(), "[hello x]");
    EXPECT_EQ(greetOf<HookGrandChild>(), "[hello x]");
    EXPECT_EQ(greetOf<HookTarget>(), "hello x");
    EXPECT_EQ(greetOf<HookSibling>(), "hello x");
    EXPECT_EQ(ownMethods(HookTarget::staticClass()), (std::vector<std::string>{"greet:"}));
    EXPECT_EQ(ownMethods(child), (std::vector<std::string>{"greet:", "rvs_greet:"}));
    // The same call again restores the previous behaviour.
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), child, "greet:");
    EXPECT_EQ(greetOf<HookChild>(), "hello x");
}

TEST(MethodReplacement, PrefixedSwizzleChangesNothingWithoutBothMethods) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class target = HookTarget::staticClass();
    // The source has rvs_kind only on its class side; the target has no instance "kind".
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), target, "kind");
    // Neither class has this method. The next call has no target class, which is accepted and does
    // nothing.
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), target, "missing:");
    RVSSwizzleWithPrefixedMethod(AgentHolder::staticClass(), nullptr, "greet:");
    EXPECT_EQ(ownMethods(target), (std::vector<std::string>{"greet:"}));
    EXPECT_EQ(ownMethods(meta(target)), (std::vector<std::string>{"kind"}));
    // Passing metaclasses replaces the class method only.
    RVSSwizzleWithPrefixedMethod(meta(AgentHolder::staticClass()), meta(target), "kind");
    // rvsKind() ran with the class as receiver, and its rvs_kind send reached kindImpl(): "agent+"
    // and "target".
    EXPECT_EQ(HookTarget::kind(target), "agent+target");
    EXPECT_EQ(HookTarget::kind(HookChild::staticClass()), "agent+target");
    EXPECT_EQ(greetOf<HookTarget>(), "hello x");
}

TEST(MethodReplacement, SwizzleInstanceMethodOnAnInheritedFirstMethod) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class child = HookChild::staticClass();
    // The block's parameters are the receiver and then the arguments; unlike a plain method
    // function it gets no selector.
    IMP shout = imp_implementationWithBlock([](NSObject*, const std::string& who) { return "HEY " + who; });
    // The encoding says that the method returns an object and takes the receiver, the selector and
    // one object. The call succeeds because the class has no shout: of its own yet.
    ASSERT_TRUE(class_addMethod(child, sel("shout:"), shout, "@@:@"));
    // greet: is inherited here, so the child must get its own entry first. Afterwards its greet:
    // gives "HEY x", and its shout: runs the ancestor's body, as the "hello y" below shows.
    RVSSwizzleInstanceMethod(child, sel("greet:"), sel("shout:"));
    EXPECT_EQ(greetOf<HookChild>(), "HEY x");
    EXPECT_EQ(msgSend<std::string>(std::make_shared<HookChild>(), sel("shout:"), "y"), "hello y");
    EXPECT_EQ(greetOf<HookTarget>(), "hello x");
    EXPECT_EQ(ownMethods(HookTarget::staticClass()), (std::vector<std::string>{"greet:"}));
    RVSSwizzleInstanceMethod(nullptr, sel("greet:"), sel("shout:"));  // nothing
}

TEST(MethodReplacement, AddOrSwizzleMethod) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class holder = AgentHolder::staticClass();
    // Without its own greet: the sibling gets the source's plain version, and nothing else.
    Class sibling = HookSibling::staticClass();
    // The fourth argument names the body for a class without its own method, the fifth the one to
    // exchange in when it has one.
    RVSAddOrSwizzleMethod(sibling, sel("greet:"), holder, sel("greet:"), sel("rvs_greet:"));
    EXPECT_EQ(greetOf<HookSibling>(), "plain x");
    EXPECT_EQ(ownMethods(sibling), (std::vector<std::string>{"greet:"}));
    // By now the sibling does have its own greet:, the plain one from the first call. The repeat
    // must leave it alone and not exchange it for the replacement.
    RVSAddOrSwizzleMethod(sibling, sel("greet:"), holder, sel("greet:"), sel("rvs_greet:"));
    EXPECT_EQ(greetOf<HookSibling>(), "plain x");
    // With its own greet: the replacement is added and exchanged, once.
    Class target = HookTarget::staticClass();
    RVSAddOrSwizzleMethod(target, sel("greet:"), holder, sel("greet:"), sel("rvs_greet:"));
    EXPECT_EQ(greetOf<HookTarget>(), "[hello x]");
    // Unlike the prefixed swizzle, a repeated call does not toggle back.
    RVSAddOrSwizzleMethod(target, sel("greet:"), holder, sel("greet:"), sel("rvs_greet:"));
    EXPECT_EQ(greetOf<HookTarget>(), "[hello x]");
    RVSAddOrSwizzleMethod(nullptr, sel("greet:"), holder, sel("greet:"), sel("rvs_greet:"));
    // Same name as plain source and replacement, called twice on a class without
    // its own method: the second call must not make greet: call itself.
    Class grandChild = HookGrandChild::staticClass();
    RVSAddOrSwizzleMethod(grandChild, sel("greet:"), holder, sel("rvs_greet:"), sel("rvs_greet:"));
    RVSAddOrSwizzleMethod(grandChild, sel("greet:"), holder, sel("rvs_greet:"), sel("rvs_greet:"));
    // rvs_greet: is missing from the list, so the second call added and exchanged nothing although
    // the class had its own greet: by then.
    EXPECT_EQ(ownMethods(grandChild), (std::vector<std::string>{"greet:"}));
}

TEST(MethodReplacement, AddOrSwizzleIMPWithBlocksCapturingTheOldImplementation) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class target = HookTarget::staticClass();
    // Must be read before the swizzle. Read afterwards, it would be the replacement itself, and
    // the block below would call itself without end.
    IMP old = RVSInstanceMethodIMP(target, sel("greet:"));
    IMP absent = imp_implementationWithBlock([](NSObject*, const std::string&) { return std::string("absent"); });
    IMP present = imp_implementationWithBlock([old](NSObject* self, const std::string& who) {
        // Calls the saved function by address, with no lookup, so it reaches the old body whatever
        // greet: now names.
        return "<" + callImp<std::string>(old, self, sel("greet:"), who) + ">";
    });
    RVSAddOrSwizzleIMP(target, sel("greet:"), sel("rvs_blockGreet:"), absent, present);
    EXPECT_EQ(greetOf<HookTarget>(), "<hello x>");
    // After the exchange the second selector leads to the old body, which gives the plain
    // greeting.
    EXPECT_EQ(msgSend<std::string>(std::make_shared<HookTarget>(), sel("rvs_blockGreet:"), "y"), "hello y");
    RVSAddOrSwizzleIMP(target, sel("greet:"), sel("rvs_blockGreet:"), absent, present);
    EXPECT_EQ(greetOf<HookTarget>(), "<hello x>");
    // A class without its own method gets the first implementation.
    RVSAddOrSwizzleIMP(HookSibling::staticClass(), sel("greet:"), sel("rvs_blockGreet:"), absent, present);
    // The sibling inherits greet: but does not own one, so it gets the block that calls no
    // previous body.
    EXPECT_EQ(greetOf<HookSibling>(), "absent");
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(HookSibling::staticClass(), sel("greet:"))),
                 "@@:@");
}

TEST(MethodReplacement, GraftOnlyWhereOverridden) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class holder = AgentHolder::staticClass();
    // Inheriting the method is not enough: the result is false and the child gains no method.
    EXPECT_FALSE(RVSGraftAndSwizzleIfOverridden(HookChild::staticClass(), sel("greet:"), holder, sel("rvs_greet:")));
    EXPECT_EQ(ownMethods(HookChild::staticClass()), std::vector<std::string>{});
    EXPECT_FALSE(RVSGraftAndSwizzleIfOverridden(nullptr, sel("greet:"), holder, sel("rvs_greet:")));
    EXPECT_TRUE(RVSGraftAndSwizzleIfOverridden(HookTarget::staticClass(), sel("greet:"), holder, sel("rvs_greet:")));
    EXPECT_EQ(greetOf<HookTarget>(), "[hello x]");
    // The second call reports false and leaves the hook in place instead of exchanging it back.
    EXPECT_FALSE(RVSGraftAndSwizzleIfOverridden(HookTarget::staticClass(), sel("greet:"), holder, sel("rvs_greet:")));
    EXPECT_EQ(greetOf<HookTarget>(), "[hello x]");
}

// One call with its expected answer and its expected error output. The output is compared whole,
// so an empty log means that the call must stay silent.
struct AddCase {
    const char* what;
    std::function<bool()> call;
    bool result;
    std::string log;
};

TEST(MethodReplacement, AddingMethodsAnswersAndLogs) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class holder = AgentHolder::staticClass();
    Class target = HookTarget::staticClass();
    Class child = HookChild::staticClass();
    // The cases run in this order on the same three classes, and later ones depend on earlier
    // ones. For example, "if absent, second time" fails because the case before it added rvs_size,
    // and greetLoudly: must be copied once before it can be refused.
    std::vector<AddCase> cases = {
        {"from class, null selector", [&] { return RVSAddMethodFromClass(holder, target, nullptr); }, false,
         "sel is null\n"},
        {"from class, source lacks it", [&] { return RVSAddMethodFromClass(holder, target, sel("nope")); }, false,
         "origMethod is null\n"},
        {"from class, target has its own", [&] { return RVSAddMethodFromClass(holder, target, sel("greet:")); }, false,
         ""},
        {"named, empty name", [&] { return RVSAddMethodFromClassNamed(holder, target, ""); }, false, "sel is null\n"},
        {"named, added", [&] { return RVSAddMethodFromClassNamed(holder, child, "greet:"); }, true, ""},
        {"if absent, target inherits it", [&] { return RVSAddMethodIfAbsent(holder, child, "greet:"); }, false, ""},
        {"if absent, source lacks it", [&] { return RVSAddMethodIfAbsent(holder, child, "nope"); }, false,
         "origMethod is null\n"},
        {"if absent, added", [&] { return RVSAddMethodIfAbsent(holder, target, "rvs_size"); }, true, ""},
        {"if absent, second time", [&] { return RVSAddMethodIfAbsent(holder, target, "rvs_size"); }, false, ""},
        {"prefixed, null selector", [&] { return RVSAddPrefixedMethodAs(holder, target, nullptr); }, false,
         "sel is null\n"},
        {"prefixed, no rvs_ method", [&] { return RVSAddPrefixedMethodAs(holder, target, sel("nope")); }, false,
         "origMethod is null\n"},
        {"prefixed, added as the plain name", [&] { return RVSAddPrefixedMethodAs(holder, target, sel("size")); },
         true, ""},
        {"copy as, source lacks it", [&] { return RVSCopyMethodAs(holder, target, "nope", "other"); }, false, ""},
        {"copy as, added", [&] { return RVSCopyMethodAs(holder, child, "rvs_greet:", "greetLoudly:"); }, true, ""},
        {"copy as, target has it", [&] { return RVSCopyMethodAs(holder, child, "greet:", "greetLoudly:"); }, false,
         ""},
    };
    for (const AddCase& c : cases) {
        // The capture spans just the one call, so the text belongs to this case. Each capture must
        // be ended before the next begins.
        testing::internal::CaptureStderr();
        bool result = c.call();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(log, c.log) << c.what;
    }
    auto object = std::make_shared<HookTarget>();
    object->size = 4;
    // "size" was added from rvs_size, so it runs rvsSize() on this object: 4 * 10 = 40.
    EXPECT_EQ(msgSend<int>(object, sel("size")), 40);
    auto childObject = std::make_shared<HookChild>();
    // The "named, added" case gave the child its own greet: with the plain body; HookTarget keeps
    // its original one.
    EXPECT_EQ(childObject->greet("x"), "plain x");
    EXPECT_EQ(greetOf<HookTarget>(), "hello x");
    // The copy runs the source's body on the child; it reaches rvs_greet:, which the child lacks.
    EXPECT_THROW(msgSend<std::string>(childObject, sel("greetLoudly:"), "x"), NSException);
}

TEST(MethodReplacement, AddPropertyCopiesGetterAndAttributes) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class target = HookSibling::staticClass();
    EXPECT_FALSE(RVSAddPropertyFromClass(AgentHolder::staticClass(), target, "missing"));
    Class holder = AgentHolder::staticClass();
    // The source declares "size" without a getter method: only the property is copied.
    testing::internal::CaptureStderr();
    // A missing getter is logged but does not fail the call: the result tells that the property
    // was added.
    EXPECT_TRUE(RVSAddPropertyFromClass(holder, target, "size"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "origMethod is null\n");
    objc_property_t p = class_getProperty(target, "size");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(property_getAttributes(p), "Ti,N,V_size");
    // The target has the property by now, so the repeat is refused.
    EXPECT_FALSE(RVSAddPropertyFromClass(holder, target, "size"));
    // With a getter on the source, the getter comes along.
    IMP getter = imp_implementationWithBlock([](NSObject*) { return 7; });
    // Added to the source class at run time, so that the "weight" property declared below has a
    // getter of the same name.
    class_addMethod(holder, sel("weight"), getter, "i@:");
    // "T" carries the type encoding and "R" marks the property read-only. Joined, they give the
    // "Ti,R" checked at the end.
    const objc_property_attribute_t attrs[] = {{"T", "i"}, {"R", ""}};
    class_addProperty(holder, "weight", attrs, 2);
    EXPECT_TRUE(RVSAddPropertyFromClass(holder, target, "weight"));
    EXPECT_EQ(msgSend<int>(std::make_shared<HookSibling>(), sel("weight")), 7);
    EXPECT_STREQ(property_getAttributes(class_getProperty(target, "weight")), "Ti,R");
}

TEST(MethodReplacement, Queries) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class target = HookTarget::staticClass();
    Class child = HookChild::staticClass();
    Class grandChild = HookGrandChild::staticClass();
    EXPECT_FALSE(RVSClassOverridesSelector(nullptr, sel("greet:")));
    EXPECT_TRUE(RVSClassOverridesSelector(target, sel("greet:")));
    // Being able to answer a selector is not overriding it; the child merely inherits greet:.
    EXPECT_FALSE(RVSClassOverridesSelector(child, sel("greet:")));
    EXPECT_FALSE(RVSClassOverridesSelector(target, sel("nothing")));
    EXPECT_TRUE(RVSClassOverridesSelectorNamed(target, "greet:"));
    EXPECT_FALSE(RVSClassOverridesSelectorNamed(target, nullptr));
    EXPECT_TRUE(RVSClassDeclaresMethod(target, sel("greet:")));
    EXPECT_FALSE(RVSClassDeclaresMethod(child, sel("greet:")));
    EXPECT_FALSE(RVSClassDeclaresMethod(nullptr, sel("greet:")));
    // Lookup follows the superclass chain, so the grandchild gets the very function that
    // HookTarget holds.
    EXPECT_EQ(RVSInstanceMethodIMP(grandChild, sel("greet:")), RVSInstanceMethodIMP(target, sel("greet:")));
    EXPECT_EQ(RVSInstanceMethodIMP(grandChild, sel("nothing")), nullptr);
    EXPECT_NE(RVSClassMethodIMP(grandChild, sel("kind")), nullptr);
    // greet: exists on the instance side only, so a class method lookup finds nothing.
    EXPECT_EQ(RVSClassMethodIMP(grandChild, sel("greet:")), nullptr);

    EXPECT_EQ(RVSClassImplementingSelector(grandChild, sel("greet:")), target);
    // None of the three classes defines description, so the answer is the last class before
    // NSObject on the way up, not NSObject itself.
    EXPECT_EQ(RVSClassImplementingSelector(grandChild, sel("description")), target);  // below NSObject
    EXPECT_EQ(RVSClassImplementingSelector(grandChild, sel("nothing")), nullptr);
    // An own copy of the inherited implementation: declared, yet not overriding.
    class_addMethod(child, sel("greet:"), RVSInstanceMethodIMP(target, sel("greet:")), "@@:@");
    EXPECT_TRUE(RVSClassDeclaresMethod(child, sel("greet:")));
    EXPECT_FALSE(RVSClassOverridesSelector(child, sel("greet:")));
    // The child's entry holds the same function as HookTarget's, so the search passes over it and
    // names the ancestor.
    EXPECT_EQ(RVSClassImplementingSelector(grandChild, sel("greet:")), target);
}

std::vector<std::string> mainImageNames() {
    uint32_t count = 0;
    const char** names = RVSMainImageClassNames(&count);
    // The names are copied into strings before the array is freed; the array belongs to the
    // caller.
    std::vector<std::string> out(names, names + count);
    free(names);
    return out;
}

TEST(MethodReplacement, MainImageClassesAndSubclasses) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Brings in a class that lives in another image. The library stays loaded, since libraryClass
    // is used until the end of the test.
    void* library = dlopen(QVMO_RUNTIME_IMAGE_FIXTURE, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    Class libraryClass = objc_getClass("QVLibraryClass");
    ASSERT_NE(libraryClass, nullptr);
    EXPECT_NE(std::string(class_getImageName(libraryClass)), platform::rt::mainImagePath());
    // A class made at run time comes from no image file, so it must be missing from the names and,
    // although it is a HookChild subclass, from the subclass list too.
    Class made = objc_allocateClassPair(HookChild::staticClass(), "HookMadeAtRunTime", 0);
    objc_registerClassPair(made);

    auto names = mainImageNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "HookGrandChild"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "QVLibraryClass"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "HookMadeAtRunTime"), names.end());

    // An unknown class name gives no value at all, which a caller can tell from a known class with
    // no subclasses.
    EXPECT_FALSE(RVSSubclassesInMainImage("NoSuchClass").has_value());
    auto below = RVSSubclassesInMainImage("HookTarget");
    ASSERT_TRUE(below.has_value());
    // The result holds metaclasses, not classes, with the two direct subclasses ahead of the
    // grandchild. HookTarget itself is not in it.
    EXPECT_EQ(*below, (std::vector<Class>{meta(HookChild::staticClass()), meta(HookSibling::staticClass()),
                                          meta(HookGrandChild::staticClass())}));
    auto all = RVSSubclassesInMainImage("NSObject");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(std::count(all->begin(), all->end(), meta(libraryClass)), 0);
    EXPECT_EQ(std::count(all->begin(), all->end(), meta(NSObject::staticClass())), 0);
    EXPECT_EQ(std::count(all->begin(), all->end(), meta(HookGrandChild::staticClass())), 1);
}

TEST(MethodReplacement, DelegateProxyClassFactory) {
    QVMO_RUN_ALONE_IN_PROCESS();
    Class holder = AgentHolder::staticClass();
    testing::internal::CaptureStderr();
    // The plain names are looked up on the holder with the rvs_ prefix and added to the new class
    // without it. "absent:" has no such source, so it is logged and skipped, and the class is
    // still made.
    Class proxy = RVSMakeDelegateProxyClass(holder, {"greet:", "absent:"}, {"kind"}, "RVSDelegate_HookTarget");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "origMethod is null\n");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(objc_getClass("RVSDelegate_HookTarget"), proxy);
    EXPECT_EQ(class_getSuperclass(proxy), NSObject::staticClass());
    // forwardingTargetForSelector: was in neither list; the factory adds it by itself.
    EXPECT_EQ(ownMethods(proxy), (std::vector<std::string>{"forwardingTargetForSelector:", "greet:"}));
    EXPECT_EQ(ownMethods(meta(proxy)), (std::vector<std::string>{"kind"}));
    EXPECT_EQ(RVSInstanceMethodIMP(proxy, sel("greet:")), RVSInstanceMethodIMP(holder, sel("rvs_greet:")));
    // The name exists: the class comes back as it is, whatever the lists say.
    Class again = RVSMakeDelegateProxyClass(holder, {"size"}, {}, "RVSDelegate_HookTarget");
    EXPECT_EQ(again, proxy);
    // Still two methods: the "size" asked for in the second call was not added to the existing
    // class.
    EXPECT_EQ(ownMethods(proxy).size(), 2u);
    EXPECT_EQ(RVSMakeDelegateProxyClass(holder, {}, {}, nullptr), nullptr);

    // Threads asking at once for a new name share one class.
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized later, so each thread can write its own slot
    // without a lock. The slots are read after the joins.
    std::vector<Class> got(8);
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back(
            [&, i] { got[i] = RVSMakeDelegateProxyClass(holder, {"greet:"}, {}, "RVSSessionDelegate_Race"); });
    }
    for (auto& t : threads) t.join();
    // Needed before the count below, since eight null results would also be equal to one another.
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(std::count(got.begin(), got.end(), got[0]), 8);
}

}  // namespace
