/*
 * Installs hooks by adding, copying and exchanging method implementations in the Objective-C
 * runtime. Callers name a source class holding hook bodies and a target class; a body is first
 * copied into the target under a second selector, then RVSSwizzleInstanceMethod exchanges the two
 * names, so the hook reaches the original by calling its own replacement name. Exchanging is its
 * own inverse, so several functions stop early when the target already has the replacement.
 * RVSExchangedPairs records exchanges under a mutex so that they can be flipped together later.
 */
#include "RVSAppAgent/core/RVSMethodReplacement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rvs {

namespace {

// The two messages of these helpers go to the system log unconditionally.
void systemLog(const char* line) { std::fprintf(stderr, "%s\n", line); }

std::string typesOf(Method m) {
    const char* types = method_getTypeEncoding(m);
    return types ? types : "";
}

// Adds the method's implementation and type encoding to target under sel.
bool addCopyOf(Method m, Class target, SEL sel) {
    // Fails when target itself already declares sel; a method that target only inherits does not
    // count and gets overridden. Callers use this result to tell the two cases apart.
    return class_addMethod(target, sel, method_getImplementation(m), typesOf(m).c_str());
}

// The source's method for sel (or for "rvs_" + sel), with the helpers' two
// messages when there is no selector or no such method.
Method loggedSourceMethod(Class source, SEL sel, bool prefixed) {
    if (!sel) {
        systemLog("sel is null");
        return nullptr;
    }
    SEL lookup = prefixed ? NSSelectorFromString(RVSPrefixedName(sel_getName(sel))) : sel;
    Method m = class_getInstanceMethod(source, lookup);
    if (!m) systemLog("origMethod is null");
    return m;
}

// Class methods are the instance methods of the metaclass, so the helpers here work on them once
// given this class.
Class metaclassOf(Class cls) { return cls ? object_getClass(platform::rt::classAsObject(cls)) : nullptr; }

}  // namespace

// The prefix goes before the whole selector, colons included: "a:b:" becomes "rvs_a:b:", which
// still takes two arguments.
std::string RVSPrefixedName(const std::string& name) { return "rvs_" + name; }

void RVSExchangedPairs::swizzle(Class cls, SEL plain, SEL replacement) {
    RVSSwizzleInstanceMethod(cls, plain, replacement);
    add(cls, plain, replacement);
}

// Only records the pair, without exchanging anything. A pair recorded twice is exchanged twice by
// exchangeAll, which cancels out.
void RVSExchangedPairs::add(Class cls, SEL plain, SEL replacement) {
    std::lock_guard guard(mutex_);
    pairs_.push_back({cls, plain, replacement});
}

// Flips every recorded pair: after a swizzle, the first call restores the original bodies and the
// second puts the hooks back. Methods are looked up afresh each time, and a pair with a missing
// half is passed over.
void RVSExchangedPairs::exchangeAll() {
    std::lock_guard guard(mutex_);
    for (const Pair& p : pairs_) {
        Method plain = class_getInstanceMethod(p.cls, p.plain);
        Method replacement = class_getInstanceMethod(p.cls, p.replacement);
        if (plain && replacement) method_exchangeImplementations(plain, replacement);
    }
}

void RVSSwizzleInstanceMethod(Class cls, SEL first, SEL second) {
    if (!cls) return;
    Method firstMethod = class_getInstanceMethod(cls, first);
    Method secondMethod = class_getInstanceMethod(cls, second);
    // Names that resolve to nothing change nothing: no method is left without an implementation.
    if (!firstMethod || !secondMethod) return;
    // Read before anything is changed: when the class declares first itself, replacing it below
    // alters this same method, and the original body would be lost.
    IMP firstImp = method_getImplementation(firstMethod);
    std::string firstTypes = typesOf(firstMethod);
    // Succeeds only when cls does not declare first. Say the parent has first = A and cls has
    // second = B: cls ends with first = B and second = A, while the parent keeps A.
    if (addCopyOf(secondMethod, cls, first)) {
        // The class only inherited first: its own second now runs the inherited body.
        class_replaceMethod(cls, second, firstImp, firstTypes.c_str());
    } else if (RVSClassDeclaresMethod(cls, second)) {
        method_exchangeImplementations(firstMethod, secondMethod);
    } else {
        // Second is inherited: give the class its own pair and leave the ancestor alone.
        IMP secondImp = method_getImplementation(secondMethod);
        std::string secondTypes = typesOf(secondMethod);
        class_replaceMethod(cls, first, secondImp, secondTypes.c_str());
        class_replaceMethod(cls, second, firstImp, firstTypes.c_str());
    }
}

// When target lacks its own hooked method, the source's plain body is installed and nothing is
// wrapped. Otherwise the replacement is added and exchanged: with hooked = O and replacement = R,
// target ends with hooked = R and replacement = O.
void RVSAddOrSwizzleMethod(Class target, SEL hooked, Class source, SEL plainSource, SEL replacement) {
    if (!target) return;
    Method plain = class_getInstanceMethod(source, plainSource);
    if (!plain) return;
    std::string types = typesOf(plain);
    if (class_addMethod(target, hooked, method_getImplementation(plain), types.c_str())) return;
    // An earlier call already gave the target the source's method: wrapping it
    // again would make it call itself through the replacement name.
    if (method_getImplementation(class_getInstanceMethod(target, hooked)) == method_getImplementation(plain)) return;
    Method replacementMethod = class_getInstanceMethod(source, replacement);
    if (!replacementMethod) return;
    // Fails if target already has the replacement name, as after an earlier call; going on would
    // exchange the pair back and unhook it.
    if (!class_addMethod(target, replacement, method_getImplementation(replacementMethod), types.c_str())) return;
    RVSSwizzleInstanceMethod(target, hooked, replacement);
}

// Takes bare implementations instead of a source class: impIfAbsent becomes the method when target
// declares none itself, impIfPresent wraps the one it has. Both get the type encoding of the
// method found under hooked before the change.
void RVSAddOrSwizzleIMP(Class target, SEL hooked, SEL replacement, IMP impIfAbsent, IMP impIfPresent) {
    if (!target) return;
    std::string types = typesOf(class_getInstanceMethod(target, hooked));
    if (class_addMethod(target, hooked, impIfAbsent, types.c_str())) return;
    if (!class_addMethod(target, replacement, impIfPresent, types.c_str())) return;
    RVSSwizzleInstanceMethod(target, replacement, hooked);
}

// Hooks only a target whose implementation differs from its superclass's, so a merely inherited
// method is left to the ancestor. A repeat call returns false, because the replacement name is
// already taken.
bool RVSGraftAndSwizzleIfOverridden(Class target, SEL hooked, Class source, SEL replacement) {
    if (!target) return false;
    Method replacementMethod = class_getInstanceMethod(source, replacement);
    if (!RVSClassOverridesSelectorNamed(target, hooked ? sel_getName(hooked) : nullptr)) return false;
    if (!replacementMethod || !addCopyOf(replacementMethod, target, replacement)) return false;
    RVSSwizzleInstanceMethod(target, replacement, hooked);
    return true;
}

// Both methods are checked before target is touched. Each call exchanges the pair, even when the
// prefixed copy is already there, so call it once for a given target and name.
void RVSSwizzleWithPrefixedMethod(Class source, Class target, const std::string& name) {
    SEL plain = NSSelectorFromString(name);
    SEL prefixed = NSSelectorFromString(RVSPrefixedName(name));
    Method replacement = class_getInstanceMethod(source, prefixed);
    if (!replacement || !class_getInstanceMethod(target, plain)) return;
    addCopyOf(replacement, target, prefixed);
    RVSSwizzleInstanceMethod(target, plain, prefixed);
}

bool RVSCopyMethodAs(Class source, Class target, const std::string& sourceName, const std::string& targetName) {
    Method m = class_getInstanceMethod(source, NSSelectorFromString(sourceName));
    if (!m) return false;
    return addCopyOf(m, target, NSSelectorFromString(targetName));
}

bool RVSAddMethodFromClass(Class source, Class target, SEL sel) {
    Method m = loggedSourceMethod(source, sel, false);
    return m && addCopyOf(m, target, sel);
}

bool RVSAddMethodFromClassNamed(Class source, Class target, const std::string& name) {
    return RVSAddMethodFromClass(source, target, NSSelectorFromString(name));
}

// Stricter than RVSAddMethodFromClass: class_respondsToSelector also looks through the
// superclasses, so an inherited method is enough to refuse the copy.
bool RVSAddMethodIfAbsent(Class source, Class target, const std::string& name) {
    SEL sel = NSSelectorFromString(name);
    Method m = loggedSourceMethod(source, sel, false);
    if (!m || class_respondsToSelector(target, sel)) return false;
    return addCopyOf(m, target, sel);
}

bool RVSAddPrefixedMethodAs(Class source, Class target, SEL sel) {
    Method m = loggedSourceMethod(source, sel, true);
    return m && addCopyOf(m, target, sel);
}

// Copies the getter, then the property's declaration. The result tells only whether the
// declaration was added; a getter that target already responds to is kept.
bool RVSAddPropertyFromClass(Class source, Class target, const std::string& name) {
    RVSAddMethodIfAbsent(source, target, name);
    objc_property_t property = class_getProperty(source, name.c_str());
    if (!property) return false;
    unsigned count = 0;
    objc_property_attribute_t* attributes = property_copyAttributeList(property, &count);
    bool added = class_addProperty(target, name.c_str(), attributes, count);
    free(attributes);
    return added;
}

IMP RVSInstanceMethodIMP(Class cls, SEL sel) { return method_getImplementation(class_getInstanceMethod(cls, sel)); }

IMP RVSClassMethodIMP(Class cls, SEL sel) { return method_getImplementation(class_getClassMethod(cls, sel)); }

// Compares resolved implementations, not method lists: a class that declares the selector with the
// very body of its superclass does not count as overriding it. A selector that resolves to the
// forwarding entry is treated as not implemented.
bool RVSClassOverridesSelector(Class cls, SEL sel) {
    Class superclass = class_getSuperclass(cls);
    if (superclass == cls) return false;
    IMP imp = class_getMethodImplementation(cls, sel);
    if (!imp || imp == _objc_msgForward) return false;
    return imp != class_getMethodImplementation(superclass, sel);
}

bool RVSClassOverridesSelectorNamed(Class cls, const char* name) {
    if (!name) return false;
    return RVSClassOverridesSelector(cls, NSSelectorFromString(name));
}

bool RVSClassDeclaresMethod(Class cls, SEL sel) {
    if (!cls || !sel) return false;
    unsigned count = 0;
    // Lists the class's own methods without inherited ones, which is what RVSSwizzleInstanceMethod
    // needs to know before exchanging in place. The array is the caller's to free.
    Method* methods = class_copyMethodList(cls, &count);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        found = std::strcmp(sel_getName(method_getName(methods[i])), sel_getName(sel)) == 0;
    }
    free(methods);
    return found;
}

// Climbs while the superclass resolves to the same implementation, but stops below NSObject. For C
// under B under NSObject, a body that C inherits from B gives B; one that comes from NSObject also
// gives B, not NSObject.
Class RVSClassImplementingSelector(Class cls, SEL sel) {
    IMP imp = class_getMethodImplementation(cls, sel);
    if (!imp || imp == _objc_msgForward) return nullptr;
    Class superclass = class_getSuperclass(cls);
    if (superclass && superclass != cls && superclass != objc_getClass("NSObject")) {
        IMP superImp = class_getMethodImplementation(superclass, sel);
        if (superImp && superImp != _objc_msgForward && superImp == imp) {
            return RVSClassImplementingSelector(superclass, sel);
        }
    }
    return cls;
}

// The caller frees the returned array, but not the names in it.
const char** RVSMainImageClassNames(uint32_t* count) {
    unsigned n = 0;
    const char** names = objc_copyClassNamesForImage(platform::rt::mainImagePath().c_str(), &n);
    if (count) *count = n;
    return names;
}

// An unknown base gives nothing, a base without subclasses an empty list. Indirect subclasses are
// included.
std::optional<std::vector<Class>> RVSSubclassesInMainImage(const char* className) {
    Class base = className ? objc_getClass(className) : nullptr;
    if (!base) return std::nullopt;
    uint32_t count = 0;
    const char** names = RVSMainImageClassNames(&count);
    std::vector<Class> out;
    for (uint32_t i = 0; i < count; ++i) {
        Class cls = objc_getClass(names[i]);
        // Starts at the superclass, so the base class itself is not listed.
        for (Class c = class_getSuperclass(cls); c; c = class_getSuperclass(c)) {
            if (c == base) {
                // The list holds metaclasses: looking up an instance method on an entry finds a
                // class method of the subclass.
                out.push_back(metaclassOf(cls));
                break;
            }
        }
    }
    free(names);
    return out;
}

// Builds an NSObject subclass whose methods are the source's "rvs_" bodies under their plain
// names. It has none of the source's instance variables, so the copied bodies must not depend on
// them. Names without a prefixed method in the source are logged and skipped.
Class RVSMakeDelegateProxyClass(Class source, const std::vector<std::string>& instanceNames,
                                const std::vector<std::string>& classNames, const char* className) {
    // Two threads asking for the same class get one class.
    static std::mutex factoryLock;
    std::lock_guard guard(factoryLock);
    if (!className) return nullptr;
    // An existing class of that name is returned as it is, whatever source and name lists are
    // passed this time.
    if (Class existing = objc_getClass(className)) return existing;
    Class cls = objc_allocateClassPair(objc_getClass("NSObject"), className, 0);
    if (!cls) return nullptr;
    objc_registerClassPair(cls);
    for (const std::string& name : classNames) {
        RVSAddPrefixedMethodAs(metaclassOf(source), metaclassOf(cls), NSSelectorFromString(name));
    }
    for (const std::string& name : instanceNames) {
        RVSAddPrefixedMethodAs(source, cls, NSSelectorFromString(name));
    }
    static const SEL forwardingTarget = sel_registerName("forwardingTargetForSelector:");
    // Copied under its own name, without the prefix, so that messages the new class does not
    // implement are forwarded by the source's rule.
    if (Method m = class_getInstanceMethod(source, forwardingTarget)) addCopyOf(m, cls, forwardingTarget);
    return cls;
}

}  // namespace rvs
