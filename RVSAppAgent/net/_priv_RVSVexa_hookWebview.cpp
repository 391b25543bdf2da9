// The replacements live in _priv_RVSVexa_hookWebview and are copied into UIWebView:
// initWithFrame: and setDelegate: under their "rvs_" names and exchanged (a replacement
// reaches the platform's body by sending its own "rvs_" selector); awakeFromNib, which
// UIWebView only inherits, is added as its own and calls UIView's.
//
// A view is injected when it is made and at each page callback its delegate receives:
// a view controller as delegate gets a proxy in front of it (kept by the view under
// "RVS_mydelegate", since the view holds its delegate weakly); a view without delegate
// gets the proxy class itself, whose class methods answer the four callbacks.
#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"

#include <cstdlib>
#include <mutex>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/net/RVSWebScriptHandlers.h"
#include "platform/runtime/NSInvocation.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace rvs {

namespace {

constexpr const char* kInitWithFrame = "initWithFrame:";
constexpr const char* kSetDelegate = "setDelegate:";
constexpr const char* kAwakeFromNib = "awakeFromNib";
// Each name must also be registered as a class method of _priv_RVSVexaWebViewDelegate: forwardImpl
// sends that class whatever isPageCallback accepts.
constexpr const char* kPageCallbacks[] = {
    "webView:shouldStartLoadWithRequest:navigationType:",
    "webViewDidStartLoad:",
    "webViewDidFinishLoad:",
    "webView:didFailLoadWithError:",
};

SEL rvsSel(const char* name) { return sel_registerName(RVSPrefixedName(name).c_str()); }

// What the installation exchanged, so that it can be exchanged again. Never destroyed: a
// replaced method may run on another thread while the process exits.
RVSExchangedPairs& installed() {
    static auto* pairs = new RVSExchangedPairs;
    return *pairs;
}

// Registering a name again returns the same selector, so comparing selectors is enough.
bool isPageCallback(SEL sel) {
    for (const char* name : kPageCallbacks) {
        if (sel == sel_registerName(name)) return true;
    }
    return false;
}

// Runs again at each page callback because a page load can bring a new script context, which lacks
// what was injected into the one before.
void injectInto(const std::shared_ptr<NSObject>& webView) {
    if (auto* view = platform::rt::castObject<UIWebView>(webView.get())) {
        RVSInjectWebScriptHandlers(view->valueForKeyPath(kRVSWebViewContextKeyPath));
    }
}

}  // namespace

void _priv_RVSVexa_hookWebview::install(Class) {
    static std::once_flag once;
    // A system version below the limit uses up the single run too, so a later call does not try
    // again. strtod stops at the second dot: "10.3.1" is compared as 10.3.
    std::call_once(once, [] {
        if (std::strtod(_priv_RVSDevice::systemVersion().c_str(), nullptr) < kRVSWebViewHooksSystemVersion) {
            RVSDebugLog(3, "webv.delegate =install,else");
            return;
        }
        Class source = staticClass();
        Class target = UIWebView::staticClass();
        for (const char* name : {kInitWithFrame, kSetDelegate}) {
            // Only the pairs reported as exchanged are recorded, so exchangeInstalledHooks leaves
            // a method alone that was not replaced.
            if (RVSGraftAndSwizzleIfOverridden(target, sel_registerName(name), source, rvsSel(name))) {
                installed().add(target, sel_registerName(name), rvsSel(name));
            }
        }
        RVSAddOrSwizzleMethod(target, sel_registerName(kAwakeFromNib), source, rvsSel(kAwakeFromNib),
                              rvsSel(kAwakeFromNib));
        RVSDebugLog(3, "hookWebView =%s", "install");
        RVSDebugLog(3, "webv.delegate =install,if");
    });
}

// awakeFromNib is not among the recorded pairs, so it stays as install left it.
void _priv_RVSVexa_hookWebview::exchangeInstalledHooks() { installed().exchangeAll(); }

void _priv_RVSVexa_hookWebview::hookTheWebview(Class, const std::shared_ptr<NSObject>& webView) {
    auto* view = platform::rt::castObject<UIWebView>(webView.get());
    if (!view) return;
    RVSDebugLog(3, "------>begin of %s.%s", object_getClassName(view), "hookTheWebview:");
    injectInto(webView);
    // Only an empty place is filled, so a delegate set by the app stays. The proxy is given as a
    // class object, which rvsSetDelegate passes on without wrapping it.
    if (!view->delegate()) view->setDelegate(platform::rt::classObjectPointer(_priv_RVSVexaWebViewDelegate::staticClass()));
}

std::shared_ptr<NSObject> _priv_RVSVexa_hookWebview::rvsInitWithFrame(NSObject* self, const CGRect* frame) {
    RVSDebugLog(3, "------>begin of %s.%s", object_getClassName(self), kInitWithFrame);
    auto view = msgSend<std::shared_ptr<NSObject>>(self, rvsSel(kInitWithFrame), frame);
    // Works on the view the initializer returned, not on self, because an initializer may return
    // another object.
    hookTheWebview(staticClass(), view);
    RVSDebugLog(3, "======>END of %s.%s", object_getClassName(self), kInitWithFrame);
    return view;
}

void _priv_RVSVexa_hookWebview::rvsSetDelegate(NSObject* self, const std::shared_ptr<NSObject>& delegate) {
    static const SEL own = rvsSel(kSetDelegate);
    // A class object is ruled out before it is asked for its kind. Only view controllers get a
    // proxy; other delegates, nil included, go to the platform unchanged.
    const bool controller = delegate && !platform::rt::objectAsClass(delegate.get()) &&
                            delegate->isKindOfClass(UIViewController::staticClass());
    if (controller) {
        auto proxy = _priv_RVSVexaWebViewDelegate::delegateWithOldDeldate(delegate, platform::rt::retainedObject(self));
        // This association is what keeps the proxy alive once the local reference ends. The next
        // view controller set as delegate replaces it with a proxy of its own.
        objc_setAssociatedObject(self, kRVSWebViewProxyKey, platform::Value(std::shared_ptr<NSObject>(proxy)),
                                 OBJC_ASSOCIATION_RETAIN);
        msgSend(self, own, std::shared_ptr<NSObject>(proxy));
        return;
    }
    msgSend(self, own, delegate);
}

void _priv_RVSVexa_hookWebview::rvsAwakeFromNib(NSObject* self) {
    static const SEL own = rvsSel(kAwakeFromNib);
    RVSDebugLog(3, "------>begin of %s.%s", object_getClassName(self), kAwakeFromNib);
    // The "rvs_" selector exists on the view only if there was an implementation to exchange with.
    // Where the method was merely added, sending it would fail as unrecognised, so UIView's is
    // called instead.
    if (class_respondsToSelector(object_getClass(self), own)) {
        msgSend(self, own);
    } else {
        msgSendSuper(self, UIView::staticClass(), sel_registerName(kAwakeFromNib));
    }
    hookTheWebview(staticClass(), platform::rt::retainedObject(self));
    RVSDebugLog(3, "======>END of %s.%s", object_getClassName(self), kAwakeFromNib);
}

std::shared_ptr<_priv_RVSVexaWebViewDelegate> _priv_RVSVexaWebViewDelegate::delegateWithOldDeldate(
    const std::shared_ptr<NSObject>& oldDelegate, const std::shared_ptr<NSObject>&) {
    auto proxy = std::make_shared<_priv_RVSVexaWebViewDelegate>();
    proxy->oldDelegate_ = oldDelegate;
    return proxy;
}

// Answers for the app's delegate alone. With a controller that implements only
// webViewDidFinishLoad:, the proxy says yes to that and no to webViewDidStartLoad:, so the view,
// which asks before sending optional callbacks, behaves as it would without the proxy.
bool _priv_RVSVexaWebViewDelegate::respondsImpl(SEL sel) {
    auto delegate = oldDelegate();
    return delegate && delegate->respondsToSelector(sel);
}

// The class of a class object is its metaclass, where class methods are found. This lets the proxy
// class serve as a delegate itself, with the page callbacks it registers as class methods.
bool _priv_RVSVexaWebViewDelegate::classResponds(Class self, SEL sel) {
    return class_respondsToSelector(object_getClass(platform::rt::classAsObject(self)), sel);
}

// The runtime asks for a signature before it builds the invocation for forwardImpl. A null result
// ends the send as an unrecognised selector, so it is given only when neither the app's delegate
// nor the page callbacks supply a method.
std::shared_ptr<NSMethodSignature> _priv_RVSVexaWebViewDelegate::signatureImpl(SEL sel) {
    auto delegate = oldDelegate();
    Method method = delegate ? class_getInstanceMethod(object_getClass(delegate.get()), sel) : nullptr;
    // Without the app's delegate a page callback still reaches the class's own.
    if (!method && isPageCallback(sel)) method = class_getClassMethod(staticClass(), sel);
    return method ? NSMethodSignature::signatureWithObjCTypes(method_getTypeEncoding(method)) : nullptr;
}

void _priv_RVSVexaWebViewDelegate::forwardImpl(const std::shared_ptr<NSInvocation>& invocation) {
    auto delegate = oldDelegate();
    // Read at every call, so switching the agent off takes effect with the next callback: the
    // app's delegate still gets its call, and nothing is injected.
    if (!_priv_RVSConfig::sharedConfig().sdk_enabled()) {
        if (delegate) invocation->invokeWithTarget(delegate);
        return;
    }
    RVSDebugLog(3, "-----RVSVexaWebViewDelegate.forwardInvocation:%s", sel_getName(invocation->selector()));
    // The class goes first and the app's delegate last, because each invoke overwrites the
    // invocation's return value. If the app answers false to shouldStartLoad, that false reaches
    // the view; without an app delegate the class's true stands.
    if (isPageCallback(invocation->selector())) {
        invocation->invokeWithTarget(platform::rt::classObjectPointer(staticClass()));
    }
    if (delegate) invocation->invokeWithTarget(delegate);
}

// The result counts when the class itself is the view's delegate or the app's delegate is gone;
// true lets the load proceed as it would with no delegate.
bool _priv_RVSVexaWebViewDelegate::shouldStartLoad(Class, const std::shared_ptr<NSObject>& webView,
                                                   const std::shared_ptr<NSObject>&, int64_t) {
    injectInto(webView);
    return true;
}

void _priv_RVSVexaWebViewDelegate::didStartLoad(Class, const std::shared_ptr<NSObject>& webView) {
    injectInto(webView);
}

void _priv_RVSVexaWebViewDelegate::didFinishLoad(Class, const std::shared_ptr<NSObject>& webView) {
    injectInto(webView);
}

// A failed load is treated like the others, since the view still has a context to inject into; the
// error is not looked at.
void _priv_RVSVexaWebViewDelegate::didFailLoad(Class, const std::shared_ptr<NSObject>& webView, const NSError*) {
    injectInto(webView);
}

}  // namespace rvs

// The three receiver methods take the object they run on as a plain NSObject, because once copied
// they run on a UIWebView and not on an instance of this class. Their names must equal what rvsSel
// builds, for example "rvs_setDelegate:" from "setDelegate:", or install would not find them.
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexa_hookWebview, "_priv_RVSVexa_hookWebview", NSObject,
                     QV_CLASS_METHOD("install", install),
                     QV_CLASS_METHOD("hookTheWebview:", hookTheWebview),
                     QV_RECEIVER_METHOD("rvs_initWithFrame:", rvsInitWithFrame),
                     QV_RECEIVER_METHOD("rvs_setDelegate:", rvsSetDelegate),
                     QV_RECEIVER_METHOD("rvs_awakeFromNib", rvsAwakeFromNib))
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaWebViewDelegate, "_priv_RVSVexaWebViewDelegate", NSProxy,
                     QV_METHOD("methodSignatureForSelector:", signatureImpl),
                     QV_METHOD("forwardInvocation:", forwardImpl),
                     QV_METHOD("respondsToSelector:", respondsImpl),
                     QV_CLASS_METHOD("respondsToSelector:", classResponds),
                     QV_CLASS_METHOD("webView:shouldStartLoadWithRequest:navigationType:", shouldStartLoad),
                     QV_CLASS_METHOD("webViewDidStartLoad:", didStartLoad),
                     QV_CLASS_METHOD("webViewDidFinishLoad:", didFinishLoad),
                     QV_CLASS_METHOD("webView:didFailLoadWithError:", didFailLoad))
