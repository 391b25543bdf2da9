// A navigation: ask the delegate, leave the current page (unload), make a new context and
// tell the delegate, fetch the page, then run its classic scripts one by one, fetching
// each src script in turn (asynchronously: the page can be left meanwhile), then
// DOMContentLoaded, "load" and the delegate's webViewDidFinishLoad:. What runs page code is
// a task on the page's own thread, and so is the scan of the page's HTML for its scripts
// (WebPageScan.h); the rest are main-queue turns, each following the answer of the task
// before.
// Every delivery carries the navigation's generation; one of an earlier page is dropped.
#include "platform/ui/UIWebView.h"

#include <stop_token>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLResponse.h"
#include "platform/net/NSURLSessionTaskMetrics.h"
#include "platform/net/URLTransfer.h"
#include "platform/ui/WebPageScan.h"

QV_REGISTER_CLASS(UIWebView, UIView,
                  QV_VIRTUAL_METHOD("initWithFrame:", initWithFrameImpl),
                  QV_VIRTUAL_METHOD("setDelegate:", setDelegateImpl),
                  QV_VIRTUAL_METHOD("loadRequest:", loadRequestImpl),
                  QV_VIRTUAL_METHOD("stopLoading", stopLoadingImpl))

namespace {

const char* const kContextKeyPath = "documentView.webView.mainFrame.javaScriptContext";

double dateMs(const std::optional<platform::Date>& date, double otherwise) {
    return date ? static_cast<double>(date->ms) : otherwise;
}

// Members of the loader's timing with their values (epoch milliseconds), stamped in order.
using Stamps = std::vector<std::pair<std::string, double>>;

// The network phases of the timing from the page's last transaction; phases that did not
// happen (a reused connection, a cached or protocol-served reply) equal fetchStart.
Stamps networkStamps(double fetchStart, double arrived, const std::shared_ptr<NSURLSessionTaskMetrics>& metrics) {
    std::shared_ptr<NSURLSessionTaskTransactionMetrics> last;
    if (metrics && !metrics->transactionMetrics.empty()) last = metrics->transactionMetrics.back();
    Stamps stamps;
    auto phase = [&](const char* member, const std::optional<platform::Date>& date) {
        stamps.emplace_back(member, last ? dateMs(date, fetchStart) : fetchStart);
    };
    phase("domainLookupStart", last ? last->domainLookupStartDate : std::nullopt);
    phase("domainLookupEnd", last ? last->domainLookupEndDate : std::nullopt);
    phase("connectStart", last ? last->connectStartDate : std::nullopt);
    phase("connectEnd", last ? last->connectEndDate : std::nullopt);
    phase("requestStart", last ? last->requestStartDate : std::nullopt);
    // secureConnectionStart is 0 when no TLS handshake happened, as browsers give it.
    stamps.emplace_back("secureConnectionStart", last && last->secureConnectionStartDate
                                                     ? static_cast<double>(last->secureConnectionStartDate->ms)
                                                     : 0);
    stamps.emplace_back("responseStart", last ? dateMs(last->responseStartDate, arrived) : arrived);
    stamps.emplace_back("responseEnd", last ? dateMs(last->responseEndDate, arrived) : arrived);
    return stamps;
}

double wallNowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

// Page tasks of the loader, each run on the page's thread.
void stamp(platform::ScriptContext& context, const Stamps& stamps) {
    for (const auto& [member, epochMs] : stamps) context.setTiming(member, epochMs);
}

// The members stamped with the time the task runs, then the event dispatched.
std::function<void(platform::ScriptContext&)> stampedEvent(std::vector<std::string> members, std::string type) {
    return [members = std::move(members), type = std::move(type)](platform::ScriptContext& context) {
        const double now = wallNowMs();
        for (const std::string& member : members) context.setTiming(member, now);
        if (!type.empty()) context.dispatchEvent(type);
    };
}

NSError pageAbandonedError() {
    return NSError::withDescription(NSURLErrorDomain, NSURLErrorTimedOut, "The page's script did not end in time.");
}

}  // namespace

struct UIWebView::Page {
    // A page left, or a view gone, ends the scan of its HTML still under way.
    ~Page() { scanStop.request_stop(); }
    std::stop_source scanStop;
    std::vector<platform::ui::PageScript> scripts;
    size_t next = 0;
    std::vector<std::shared_ptr<platform::net::URLTransfer>> transfers;  // running loads of this page
    double fetchStart = 0;
    // DOMContentLoaded has fired; "load" is next.
    bool contentLoaded = false;
    // Loaded, stopped or failed: no step of the load is left ("load" may have fired).
    bool finished = false;
};

UIWebView::UIWebView() = default;

UIWebView::~UIWebView() {
    if (page_) {
        for (auto& transfer : page_->transfers) transfer->cancel();
    }
    // Going away leaves the page as a navigation does, in a task of the page's after the one
    // under way (page code may have released the view); no delegate is told. The page is kept
    // until that task has run, and let go with whatever is queued after it.
    if (context_ && !contextLeft_) {
        context_->post([unload = stampedEvent({}, "unload"), kept = context_](platform::ScriptContext& page) {
            unload(page);
        });
    }
}

std::shared_ptr<UIWebView> UIWebView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<UIWebView>();
    const CGRect* framePointer = &frame;
    return std::dynamic_pointer_cast<UIWebView>(
        msgSend<std::shared_ptr<NSObject>>(view, QV_SEL("initWithFrame:"), framePointer));
}

std::shared_ptr<NSObject> UIWebView::initWithFrameImpl(const CGRect* frame) {
    if (frame) setFrame(*frame);
    return self();
}

std::shared_ptr<NSObject> UIWebView::delegate() const {
    return delegateClass_ ? platform::rt::classObjectPointer(delegateClass_) : delegate_.lock();
}

void UIWebView::setDelegateImpl(std::shared_ptr<NSObject> delegate) {
    delegateClass_ = platform::rt::objectAsClass(delegate.get());
    delegate_ = delegateClass_ ? std::weak_ptr<NSObject>() : delegate;
}

std::shared_ptr<platform::ScriptContext> UIWebView::valueForKeyPath(const std::string& keyPath) const {
    return keyPath == kContextKeyPath ? context_ : nullptr;
}

// The delegate's answer comes at once; the page shown stays (and is not yet left) until
// the navigation's next turn.
void UIWebView::loadRequestImpl(std::shared_ptr<NSURLRequest> request) {
    if (!request || !request->URL()) return;
    auto keep = self();  // a delegate's callback may release the view
    auto delegate = this->delegate();
    SEL should = QV_SEL("webView:shouldStartLoadWithRequest:navigationType:");
    if (delegate && delegate->respondsToSelector(should) &&
        !msgSend<bool>(delegate, should, self(), request, static_cast<int64_t>(UIWebViewNavigationTypeOther))) {
        return;
    }
    if (page_) {
        for (auto& transfer : page_->transfers) transfer->cancel();
    }
    uint64_t generation = ++generation_;
    request_ = request;
    page_ = std::make_shared<Page>();
    loading_ = true;
    inTurnOfItsOwn(generation, &UIWebView::leavePage);
}

void UIWebView::leavePage(uint64_t generation) {
    if (!showing(generation)) return;
    if (!context_ || contextLeft_) {
        startPage(generation);
        return;
    }
    contextLeft_ = true;
    // The next page starts once the page left has heard its unload, or has been given up.
    context_->post(stampedEvent({}, "unload"), afterPageTask(generation, &UIWebView::startPage, &UIWebView::startPage));
}

void UIWebView::startPage(uint64_t generation) {
    if (!showing(generation)) return;
    const std::string href = request_->URL()->absoluteString();
    context_ = platform::ScriptContext::make(href);
    contextLeft_ = false;
    if (!context_) {
        failPage(NSError::withDescription(NSURLErrorDomain, NSURLErrorUnknown,
                                          "The page's script context could not be set up."));
        return;
    }
    page_->fetchStart = wallNowMs();
    context_->post([stamps = Stamps{{"navigationStart", page_->fetchStart}, {"fetchStart", page_->fetchStart}}](
                       platform::ScriptContext& context) { stamp(context, stamps); });

    auto delegate = this->delegate();
    SEL didStart = QV_SEL("webViewDidStartLoad:");
    if (delegate && delegate->respondsToSelector(didStart)) msgSend(delegate, didStart, self());
    if (!showing(generation)) return;

    if (href == "about:blank") {
        inTurnOfItsOwn(generation, &UIWebView::blankPageArrived);
        return;
    }
    auto page = page_;
    auto transfer = fetch(request_, generation,
                          [generation](UIWebView& view, std::string body, std::optional<NSError> error, bool,
                                       std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
                              view.pageArrived(generation, std::move(body), std::move(error), metrics);
                          });
    page->transfers.push_back(transfer);
    transfer->start();
}

void UIWebView::blankPageArrived(uint64_t generation) { pageArrived(generation, "", std::nullopt, nullptr); }

std::shared_ptr<platform::net::URLTransfer> UIWebView::fetch(const std::shared_ptr<NSURLRequest>& request,
                                                             uint64_t generation, Fetched done) {
    struct Load {
        std::string body;
        bool ok = true;  // no HTTP reply, or one with a 2xx status
    };
    auto load = std::make_shared<Load>();
    platform::net::TransferHandlers handlers;
    handlers.owner = self();
    handlers.tookResponse = [load](std::shared_ptr<NSURLResponse> response) {
        if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response)) {
            load->ok = http->statusCode() >= 200 && http->statusCode() <= 299;
        }
    };
    handlers.didReceiveData = [load](const std::string& data) { load->body += data; };
    handlers.didComplete = [this, load, generation, done = std::move(done)](
                               std::optional<NSError> error, std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
        if (generation != generation_) return;
        done(*this, std::move(load->body), std::move(error), load->ok, metrics);
    };
    platform::net::TransferSettings settings;
    return platform::net::URLTransfer::create(
        request, std::move(settings),
        [](std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); },
        std::move(handlers));
}

void UIWebView::pageArrived(uint64_t generation, std::string body, std::optional<NSError> error,
                            const std::shared_ptr<NSURLSessionTaskMetrics>& metrics) {
    if (!showing(generation)) return;
    if (error) {
        failPage(*error);
        return;
    }
    const double arrived = wallNowMs();
    Stamps stamps = networkStamps(page_->fetchStart, arrived, metrics);
    stamps.emplace_back("domLoading", arrived);
    context_->post([stamps = std::move(stamps)](platform::ScriptContext& context) { stamp(context, stamps); });
    scanPage(generation, std::move(body));
}

// The scan is a task of the page's, on its thread: however long the page, the main queue
// keeps its turns meanwhile (its cost: WebPageScan.h), and the page's scripts follow its
// answer in order. It keeps neither the view nor the page: a view let go meanwhile, or one
// that has left the page or stopped, drops what it found.
void UIWebView::scanPage(uint64_t generation, std::string body) {
    auto scan = std::make_shared<platform::ui::PageScan>();  // written on the page's thread before the answer
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(self());
    context_->post(
        [scan, body = std::move(body), base = request_->URL(), stop = page_->scanStop.get_token()](
            platform::ScriptContext&) { *scan = platform::ui::scanPage(body, base, stop); },
        [weak, generation, scan](bool ran) {
            auto view = weak.lock();  // kept through the turn
            if (!view) return;
            if (!ran) {
                view->pageAbandoned(generation);
            } else if (view->showing(generation)) {
                view->page_->scripts = std::move(scan->scripts);
                view->loadStep(generation);
            }
        });
}

bool UIWebView::showing(uint64_t generation) const { return page_ && generation == generation_ && !page_->finished; }

// Steps of a navigation asked for from the main queue (the first after loadRequest, a
// fetch's end) are main-queue turns of their own, behind the work that fell due meanwhile;
// one asked for from inside page code (a native that navigates) is queued once the app's
// call into the page is over, not when it was asked. Between turns the view may have gone,
// shown another page or stopped; each step looks.
void UIWebView::inTurnOfItsOwn(uint64_t generation, void (UIWebView::*step)(uint64_t)) {
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(self());
    platform::ScriptContext::afterRuns([weak, generation, step] {
        if (auto view = weak.lock()) (view.get()->*step)(generation);  // kept through the turn
    });
}

// What a page task's answer does on the main queue: `ran` once it has run, `abandoned` when
// the page did not end it in time or could not take it.
std::function<void(bool)> UIWebView::afterPageTask(uint64_t generation, void (UIWebView::*ran)(uint64_t),
                                                   void (UIWebView::*abandoned)(uint64_t)) {
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(self());
    return [weak, generation, ran, abandoned](bool finished) {
        if (auto view = weak.lock()) (view.get()->*(finished ? ran : abandoned))(generation);
    };
}

// Each step of a navigation that runs page code (leaving the page shown, each script, each
// load-time event) is a task of the page's, run on its thread as a browser's tasks are; the
// main thread never waits for one, and the next step follows its answer. A page that does
// not end a task in time is given up: its load fails, and the next navigation starts anew.
void UIWebView::loadStep(uint64_t generation) {
    if (!showing(generation)) return;
    auto page = page_;
    if (page->next < page->scripts.size()) {
        const platform::ui::PageScript& script = page->scripts[page->next++];
        if (script.src.empty()) {
            runScript(generation, script.source, request_->URL()->absoluteString());
        } else if (auto url = NSURL::URLWithString(script.src)) {
            // A script that failed to load, or came with an error status, is not run and
            // the window hears nothing of it, as in a browser.
            auto transfer = fetch(NSURLRequest::requestWithURL(url), generation,
                                  [generation, src = script.src](UIWebView& view, std::string body,
                                                                 std::optional<NSError> error, bool ok,
                                                                 std::shared_ptr<NSURLSessionTaskMetrics>) {
                                      if (!view.showing(generation)) return;
                                      if (!error && ok) {
                                          view.runScript(generation, body, src);
                                      } else {
                                          view.inTurnOfItsOwn(generation, &UIWebView::loadStep);
                                      }
                                  });
            page->transfers.push_back(transfer);
            transfer->start();
        } else {
            inTurnOfItsOwn(generation, &UIWebView::loadStep);
        }
        return;
    }
    if (!page->contentLoaded) {
        page->contentLoaded = true;
        context_->post(stampedEvent({"domInteractive", "domContentLoadedEventStart"}, "DOMContentLoaded"),
                       afterPageTask(generation, &UIWebView::contentLoaded, &UIWebView::pageAbandoned));
        return;
    }
    finishPage(generation);
}

void UIWebView::runScript(uint64_t generation, const std::string& source, const std::string& fileName) {
    context_->post([source, fileName](platform::ScriptContext& context) { context.runPageScript(source, fileName); },
                   afterPageTask(generation, &UIWebView::loadStep, &UIWebView::pageAbandoned));
}

void UIWebView::contentLoaded(uint64_t generation) {
    if (!showing(generation)) return;
    context_->post(stampedEvent({"domContentLoadedEventEnd"}, ""));
    loadStep(generation);
}

void UIWebView::finishPage(uint64_t generation) {
    page_->finished = true;
    page_->transfers.clear();
    context_->post(stampedEvent({"domComplete", "loadEventStart"}, "load"),
                   afterPageTask(generation, &UIWebView::loaded, &UIWebView::pageAbandoned));
}

void UIWebView::loaded(uint64_t generation) {
    if (generation != generation_) return;
    context_->post(stampedEvent({"loadEventEnd"}, ""));
    tellFinished(generation);
}

void UIWebView::tellFinished(uint64_t generation) {
    if (generation != generation_) return;
    loading_ = false;
    auto delegate = this->delegate();
    SEL didFinish = QV_SEL("webViewDidFinishLoad:");
    if (delegate && delegate->respondsToSelector(didFinish)) msgSend(delegate, didFinish, self());
}

void UIWebView::pageAbandoned(uint64_t generation) {
    if (generation != generation_ || !loading_) return;
    failPage(pageAbandonedError());
}

void UIWebView::failPage(const NSError& error) {
    loading_ = false;
    page_->finished = true;
    page_->transfers.clear();
    auto delegate = this->delegate();
    SEL didFail = QV_SEL("webView:didFailLoadWithError:");
    const NSError* e = &error;
    if (delegate && delegate->respondsToSelector(didFail)) msgSend(delegate, didFail, self(), e);
}

void UIWebView::stopLoadingImpl() {
    // Past DOMContentLoaded nothing is left to stop: the page goes on to "load". Before the
    // new page has started, the page shown stays and is not left.
    if (!page_ || page_->finished || page_->contentLoaded) return;
    for (auto& transfer : page_->transfers) transfer->cancel();
    page_->transfers.clear();
    page_->scanStop.request_stop();
    page_->next = page_->scripts.size();
    page_->finished = true;  // stopped: "load" never fires for this page
    loading_ = false;
}
