// The web-view instrumentation: UIWebView's initWithFrame:, setDelegate: and awakeFromNib
// replaced so that every web view's pages get the agent's script handlers, and the
// delegate proxy that injects them again at each page event of a view controller's view.
#pragma once

#include <memory>

#include "platform/runtime/NSObject.h"

struct CGRect;
class NSError;

namespace rvs {

// The key under which a web view keeps its proxy (retained).
inline constexpr char kRVSWebViewProxyKey[] = "RVS_mydelegate";
// The key path of a web view's current script context.
inline constexpr const char* kRVSWebViewContextKeyPath = "documentView.webView.mainFrame.javaScriptContext";
// The replacements go in from this system version on.
inline constexpr double kRVSWebViewHooksSystemVersion = 7.0;

class _priv_RVSVexa_hookWebview : public NSObject {
    QV_OBJECT(_priv_RVSVexa_hookWebview)
public:
    // Installs the three replacements; a second call changes nothing.
    static void install(Class self);
    // Injects the handlers into the view's current context (none: nothing) and, when the
    // view has no delegate, makes the proxy class its delegate. Nothing for a non-web view.
    static void hookTheWebview(Class self, const std::shared_ptr<NSObject>& webView);

    // For measuring the hooks' cost in one process: the first call takes the replacements
    // out, the next puts them back.
    static void exchangeInstalledHooks();

private:
    static std::shared_ptr<NSObject> rvsInitWithFrame(NSObject* self, const CGRect* frame);
    static void rvsSetDelegate(NSObject* self, const std::shared_ptr<NSObject>& delegate);
    static void rvsAwakeFromNib(NSObject* self);
};

// Stands between a web view and the app's view-controller delegate: every callback goes
// on to the app's delegate, and the four page callbacks first inject the handlers. Its
// class answers the four callbacks itself, as the delegate of a view that had none.
class _priv_RVSVexaWebViewDelegate : public NSProxy {
    QV_OBJECT(_priv_RVSVexaWebViewDelegate)
public:
    // A new proxy around the app's delegate (held weakly); the web view is not used.
    static std::shared_ptr<_priv_RVSVexaWebViewDelegate> delegateWithOldDeldate(
        const std::shared_ptr<NSObject>& oldDelegate, const std::shared_ptr<NSObject>& webView);
    std::shared_ptr<NSObject> oldDelegate() const { return oldDelegate_.lock(); }

private:
    std::shared_ptr<NSMethodSignature> signatureImpl(SEL sel);
    void forwardImpl(const std::shared_ptr<NSInvocation>& invocation);
    bool respondsImpl(SEL sel);
    // The class as delegate: NSProxy's instance methods take no class object.
    static bool classResponds(Class self, SEL sel);

    static bool shouldStartLoad(Class self, const std::shared_ptr<NSObject>& webView,
                                const std::shared_ptr<NSObject>& request, int64_t navigationType);
    static void didStartLoad(Class self, const std::shared_ptr<NSObject>& webView);
    static void didFinishLoad(Class self, const std::shared_ptr<NSObject>& webView);
    static void didFailLoad(Class self, const std::shared_ptr<NSObject>& webView, const NSError* error);

    std::weak_ptr<NSObject> oldDelegate_;
};

}  // namespace rvs
