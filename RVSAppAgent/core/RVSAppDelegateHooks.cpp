/*
 * Gets the agent's crash work run at the end of the application's launch method. The replaced
 * setDelegate: catches the first delegate and hooks its class before the application receives it;
 * the hooked launch method runs the application's own body, then RVSDoLaunchWork.
 * RVSHookApplicationSetDelegate must therefore run before the delegate is set.
 */
#include "RVSAppAgent/core/RVSAppDelegateHooks.h"

#include <atomic>
#include <mutex>

#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/ui/UIApplication.h"

namespace rvs {

namespace {

constexpr const char* kLaunchWithOptions = "application:didFinishLaunchingWithOptions:";
constexpr const char* kLaunchOlder = "applicationDidFinishLaunching:";

std::atomic<bool> gDelegateHooked{false};

}  // namespace

// The replacements; each reaches the replaced body under its "rvs_" name.
class _priv_RVSAppDelegateHooks : public NSObject {
    QV_OBJECT(_priv_RVSAppDelegateHooks)
public:
    static void rvsSetDelegate(NSObject* self, const std::shared_ptr<NSObject>& delegate) {
        RVSDebugLog(3, "application.setDelegate...");
        // The null test comes first, so setting a null delegate does not use up the single
        // hooking.
        if (delegate && !gDelegateHooked.exchange(true)) RVSHookAppDelegate(delegate);
        msgSend(self, QV_SEL("rvs_setDelegate:"), delegate);
    }
    static bool rvsLaunchWithOptions(NSObject* self, const std::shared_ptr<UIApplication>& app,
                                     const platform::PlistDictionary* options) {
        RVSDebugLog(3, "application:didFinishLaunchingWithOptions:");
        SEL own = sel_registerName(RVSPrefixedName(kLaunchWithOptions).c_str());
        // A class that had no launch method was given only the unprefixed name, so there is no
        // body to call and the launch is reported as true.
        const bool result = self->respondsToSelector(own) ? msgSend<bool>(self, own, app, options) : true;
        RVSDoLaunchWork();
        return result;
    }
    static void rvsLaunchOlder(NSObject* self, const std::shared_ptr<UIApplication>& app) {
        RVSDebugLog(3, "applicationDidFinishLaunching:");
        SEL own = sel_registerName(RVSPrefixedName(kLaunchOlder).c_str());
        if (self->respondsToSelector(own)) msgSend(self, own, app);
        RVSDoLaunchWork();
    }
};

void RVSHookApplicationSetDelegate() {
    static std::once_flag once;
    // A second exchange would put the original setDelegate: back.
    std::call_once(once, [] {
        RVSSwizzleWithPrefixedMethod(_priv_RVSAppDelegateHooks::staticClass(), UIApplication::staticClass(),
                                     "setDelegate:");
    });
}

void RVSHookAppDelegate(const std::shared_ptr<NSObject>& delegate) {
    Class source = _priv_RVSAppDelegateHooks::staticClass();
    Class cls = object_getClass(delegate.get());
    // The newer method wins when a class has both, so only one of them is hooked and the launch
    // work is not doubled.
    if (delegate->respondsToSelector(sel_registerName(kLaunchWithOptions))) {
        RVSSwizzleWithPrefixedMethod(source, cls, kLaunchWithOptions);
    } else if (delegate->respondsToSelector(sel_registerName(kLaunchOlder))) {
        RVSSwizzleWithPrefixedMethod(source, cls, kLaunchOlder);
    } else {
        RVSCopyMethodAs(source, cls, RVSPrefixedName(kLaunchWithOptions), kLaunchWithOptions);
    }
}

void RVSDoLaunchWork() {
    // Checked at launch, not when hooking, so a configuration or mask changed in between counts.
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled() || !RVSAgentState::hasFeature(RVSOption_Crash)) return;
    RVSDebugLog(3, "RVSSDK RVSOption_Crash Start");
    RVSInstallCrashAndKeepReporter();
}

}  // namespace rvs

QV_REGISTER_CLASS_AS(rvs::_priv_RVSAppDelegateHooks, "_priv_RVSAppDelegateHooks", NSObject,
                     QV_RECEIVER_METHOD("rvs_setDelegate:", rvsSetDelegate),
                     QV_RECEIVER_METHOD("rvs_application:didFinishLaunchingWithOptions:", rvsLaunchWithOptions),
                     QV_RECEIVER_METHOD("rvs_applicationDidFinishLaunching:", rvsLaunchOlder))
