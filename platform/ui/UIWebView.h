// A headless web view: loads a page through the URL loading layer (so registered URL
// protocols see it), runs its classic inline and src scripts in order in a fresh script
// context per navigation, then fires DOMContentLoaded and "load"; "unload" fires when the
// view navigates away or goes. Main thread only; loads deliver through the main queue, and
// the scan of a page's HTML and its code run on the page's own thread, which the main
// thread never waits for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/kits/ScriptContext.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLSessionTaskMetrics.h"
#include "platform/ui/UIView.h"

namespace platform::net {
class URLTransfer;
}

enum UIWebViewNavigationType {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeOther = 5,
};

class UIWebView : public UIView {
    QV_OBJECT(UIWebView)
public:
    UIWebView();
    ~UIWebView() override;
    // A new web view through its "initWithFrame:" message.
    static std::shared_ptr<UIWebView> initWithFrame(CGRect frame);

    std::shared_ptr<NSObject> delegate() const;
    // Held weakly; a class object (whose class methods answer the callbacks) is kept as it is.
    void setDelegate(const std::shared_ptr<NSObject>& delegate) { msgSend(this, QV_SEL("setDelegate:"), delegate); }
    void loadRequest(const std::shared_ptr<NSURLRequest>& request) { msgSend(this, QV_SEL("loadRequest:"), request); }
    // Stops the page's loads; a page whose scripts have not all run never fires "load".
    void stopLoading() { msgSend(this, QV_SEL("stopLoading")); }
    bool isLoading() const { return loading_; }
    std::shared_ptr<NSURLRequest> request() const { return request_; }

    // The current page's script context; nullptr before the first navigation has started
    // (the turn after loadRequest, or later).
    std::shared_ptr<platform::ScriptContext> javaScriptContext() const { return context_; }
    // Knows the one key path "documentView.webView.mainFrame.javaScriptContext"; else nullptr.
    std::shared_ptr<platform::ScriptContext> valueForKeyPath(const std::string& keyPath) const;

protected:
    // The frame travels by pointer: a rectangle cannot travel in a message.
    virtual std::shared_ptr<NSObject> initWithFrameImpl(const CGRect* frame);
    virtual void setDelegateImpl(std::shared_ptr<NSObject> delegate);
    virtual void loadRequestImpl(std::shared_ptr<NSURLRequest> request);
    virtual void stopLoadingImpl();

private:
    struct Page;
    // The body, no error and a 2xx status (or no HTTP reply), and the load's metrics.
    using Fetched = std::function<void(UIWebView&, std::string, std::optional<NSError>, bool,
                                       std::shared_ptr<NSURLSessionTaskMetrics>)>;
    // The steps of a navigation, each run by a main-queue turn (some by the turn before's end).
    void leavePage(uint64_t generation);
    void startPage(uint64_t generation);
    void blankPageArrived(uint64_t generation);
    void pageArrived(uint64_t generation, std::string body, std::optional<NSError> error,
                     const std::shared_ptr<NSURLSessionTaskMetrics>& metrics);
    // Finds the page's scripts in a task of the page's; loadStep follows its answer.
    void scanPage(uint64_t generation, std::string body);
    // Runs one script (or starts fetching it), or fires DOMContentLoaded, or finishes.
    void loadStep(uint64_t generation);
    void runScript(uint64_t generation, const std::string& source, const std::string& fileName);
    void contentLoaded(uint64_t generation);
    void finishPage(uint64_t generation);
    void loaded(uint64_t generation);
    void tellFinished(uint64_t generation);
    // The page did not end a task of its load in time: the load fails.
    void pageAbandoned(uint64_t generation);
    void failPage(const NSError& error);
    // The view still shows that navigation's page (or is starting it), not stopped.
    bool showing(uint64_t generation) const;
    void inTurnOfItsOwn(uint64_t generation, void (UIWebView::*step)(uint64_t));
    std::function<void(bool)> afterPageTask(uint64_t generation, void (UIWebView::*ran)(uint64_t),
                                            void (UIWebView::*abandoned)(uint64_t));
    std::shared_ptr<platform::net::URLTransfer> fetch(const std::shared_ptr<NSURLRequest>& request,
                                                      uint64_t generation, Fetched done);

    std::weak_ptr<NSObject> delegate_;
    // A class object as delegate: no weak reference can hold one, and classes never go.
    Class delegateClass_ = nullptr;
    std::shared_ptr<NSURLRequest> request_;
    // The page shown: until a navigation's start, the page it leaves.
    std::shared_ptr<platform::ScriptContext> context_;
    bool contextLeft_ = false;  // its "unload" has fired (or is firing)
    std::shared_ptr<Page> page_;  // the latest navigation's
    uint64_t generation_ = 0;  // deliveries of earlier navigations are dropped
    bool loading_ = false;
};
