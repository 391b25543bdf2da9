// RVSVEXA_hookNSURL carries the replacements as class methods; installation copies them
// into NSURL's metaclass under their "rvs_" names and exchanges them, so a replacement
// reaches the platform's body by sending its own "rvs_" selector. Only a failing
// creation pays for the call stack.
#include "RVSAppAgent/net/RVSVEXA_hookNSURL.h"

#include <memory>
#include <optional>
#include <string>

#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURL.h"
#include "platform/runtime/Message.h"

namespace rvs {

namespace url_creation_hooks {

// The code of an unsupported URL.
constexpr long kUnsupportedURLCode = -1002;
constexpr const char* kCreationMessages[] = {"initWithString:", "URLWithString:"};

Class metaclassOf(Class cls) { return object_getClass(platform::rt::classAsObject(cls)); }

void reportCreation(const std::optional<std::string>& text) {
    platform::PlistArray frames;
    for (auto& line : NSThread::callStackSymbols()) frames.emplace_back(std::move(line));
    platform::PlistDictionary info;
    info.emplace(kRVSUnsupportedBackTraceKey, std::move(frames));
    if (text) info.emplace(kRVSUnsupportedURLKey, *text);
    _priv_RVSErrorManager::sharedErrorManager().logUnsupportedURLError(
        NSError(NSURLErrorDomain, kUnsupportedURLCode, std::move(info)));
}

// The platform's body of both messages, callable without a message.
struct PlatformURLCreation : NSURL {
    using NSURL::URLWithStringImpl;
};
// Both messages' implementation as NSURL registered it while the image loaded, before
// anything could exchange it.
const IMP kPlatformCreationImps[] = {
    method_getImplementation(class_getClassMethod(NSURL::staticClass(), sel_registerName(kCreationMessages[0]))),
    method_getImplementation(class_getClassMethod(NSURL::staticClass(), sel_registerName(kCreationMessages[1]))),
};

// What sending `own` to the class would run; where that is the platform's own body, it is
// called as that implementation calls it, without boxing the string again.
std::shared_ptr<NSURL> createWithPlatform(Class self, SEL own, const std::optional<std::string>& text) {
    const IMP imp = class_getMethodImplementation(metaclassOf(self), own);
    for (IMP platform : kPlatformCreationImps) {
        if (imp == platform) return PlatformURLCreation::URLWithStringImpl(self, text);
    }
    return msgSend<std::shared_ptr<NSURL>>(self, own, text);
}

std::shared_ptr<NSURL> createAndReport(Class self, SEL own, const std::optional<std::string>& text) {
    auto url = createWithPlatform(self, own, text);
    if (!url || url->absoluteString().empty() || !RVSStringHasScheme(text)) reportCreation(text);
    return url;
}


class RVSVEXA_hookNSURL : public NSObject {
    QV_OBJECT(RVSVEXA_hookNSURL)
public:
    static void install(Class) { RVSInstallURLCreationHooks(); }
    static std::shared_ptr<NSURL> rvsInitWithString(Class self, const std::optional<std::string>& text) {
        static const SEL own = sel_registerName("rvs_initWithString:");
        return createAndReport(self, own, text);
    }
    static std::shared_ptr<NSURL> rvsURLWithString(Class self, const std::optional<std::string>& text) {
        static const SEL own = sel_registerName("rvs_URLWithString:");
        return createAndReport(self, own, text);
    }
};

void RVSInstallURLCreationHooksImpl() {
    Class source = metaclassOf(RVSVEXA_hookNSURL::staticClass());
    Class target = metaclassOf(NSURL::staticClass());
    for (const char* name : kCreationMessages) {
        const SEL replacement = sel_registerName(RVSPrefixedName(name).c_str());
        RVSAddOrSwizzleMethod(target, sel_registerName(name), source, replacement, replacement);
    }
}

void RVSInstallURLCreationHooksIfEnabledImpl() {
    if (_priv_RVSConfig::sharedConfig().betaFeatures() & kRVSBetaURLCreationHooks)
        msgSend(RVSVEXA_hookNSURL::staticClass(), QV_SEL("install"));
}

void RVSExchangeURLCreationHooksImpl() {
    Class target = metaclassOf(NSURL::staticClass());
    for (const char* name : kCreationMessages) {
        const SEL replacement = sel_registerName(RVSPrefixedName(name).c_str());
        Method own = class_getInstanceMethod(target, replacement);
        if (own) method_exchangeImplementations(class_getInstanceMethod(target, sel_registerName(name)), own);
    }
}

}  // namespace url_creation_hooks

void RVSInstallURLCreationHooks() { url_creation_hooks::RVSInstallURLCreationHooksImpl(); }
void RVSInstallURLCreationHooksIfEnabled() { url_creation_hooks::RVSInstallURLCreationHooksIfEnabledImpl(); }
void RVSExchangeURLCreationHooks() { url_creation_hooks::RVSExchangeURLCreationHooksImpl(); }

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::url_creation_hooks::RVSVEXA_hookNSURL, "RVSVEXA_hookNSURL", NSObject,
                     QV_CLASS_METHOD("install", install),
                     QV_CLASS_METHOD("rvs_initWithString:", rvsInitWithString),
                     QV_CLASS_METHOD("rvs_URLWithString:", rvsURLWithString))
