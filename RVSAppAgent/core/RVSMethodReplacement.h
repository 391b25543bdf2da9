// The agent's method-replacement helpers: adding, exchanging and grafting
// methods on runtime classes, class queries, and delegate proxy classes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/NSObject.h"

namespace rvs {

// The prefix of an agent replacement: "rvs_" + N replaces N.
std::string RVSPrefixedName(const std::string& name);

// The pairs an installation exchanged, kept so that they can be exchanged again
// (a benchmark takes the hooks out and puts them back). Owners never destroy it: a
// hooked method may run on another thread while the process exits.
class RVSExchangedPairs {
public:
    // Exchanges the two methods (RVSSwizzleInstanceMethod) and records the pair.
    void swizzle(Class cls, SEL plain, SEL replacement);
    // Records a pair exchanged elsewhere.
    void add(Class cls, SEL plain, SEL replacement);
    // Exchanges every recorded pair once more.
    void exchangeAll();

private:
    struct Pair {
        Class cls;
        SEL plain, replacement;
    };
    std::mutex mutex_;  // guards pairs_; no message is sent under it
    std::vector<Pair> pairs_;
};

void RVSSwizzleInstanceMethod(Class cls, SEL first, SEL second);
void RVSAddOrSwizzleMethod(Class target, SEL hooked, Class source, SEL plainSource, SEL replacement);
void RVSAddOrSwizzleIMP(Class target, SEL hooked, SEL replacement, IMP impIfAbsent, IMP impIfPresent);
bool RVSGraftAndSwizzleIfOverridden(Class target, SEL hooked, Class source, SEL replacement);
void RVSSwizzleWithPrefixedMethod(Class source, Class target, const std::string& name);

bool RVSCopyMethodAs(Class source, Class target, const std::string& sourceName, const std::string& targetName);
bool RVSAddMethodFromClass(Class source, Class target, SEL sel);
bool RVSAddMethodFromClassNamed(Class source, Class target, const std::string& name);
bool RVSAddMethodIfAbsent(Class source, Class target, const std::string& name);
bool RVSAddPrefixedMethodAs(Class source, Class target, SEL sel);
bool RVSAddPropertyFromClass(Class source, Class target, const std::string& name);

IMP RVSInstanceMethodIMP(Class cls, SEL sel);
IMP RVSClassMethodIMP(Class cls, SEL sel);
bool RVSClassOverridesSelector(Class cls, SEL sel);
bool RVSClassOverridesSelectorNamed(Class cls, const char* name);
bool RVSClassDeclaresMethod(Class cls, SEL sel);
Class RVSClassImplementingSelector(Class cls, SEL sel);

// Names of the main executable's classes; the caller frees the array with free().
const char** RVSMainImageClassNames(uint32_t* count);
// Metaclasses of the main executable's classes below the named class, in the
// image's class order; nullopt when no class has that name.
std::optional<std::vector<Class>> RVSSubclassesInMainImage(const char* className);

// An NSObject subclass named className whose listed methods are the source's
// "rvs_" versions under their plain names; an existing class of that name is
// returned unchanged; nullptr when the runtime refuses the class.
Class RVSMakeDelegateProxyClass(Class source, const std::vector<std::string>& instanceNames,
                                const std::vector<std::string>& classNames, const char* className);

}  // namespace rvs
