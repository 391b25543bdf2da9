// A navigation: ask the delegate, leave the current page (unload), make a new context,
// fetch the page, then run its scripts one by one, fetching each src script in turn
// (asynchronously: the page can be left meanwhile), then DOMContentLoaded and "load";
// each script and each event in a main-queue turn of its own.
// Every delivery carries the navigation's generation; one of an earlier page is dropped.
#include "platform/ui/UIWebView.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLSessionTaskMetrics.h"
#include "platform/net/URLTransfer.h"

QV_REGISTER_CLASS(UIWebView, UIView,
                  QV_VIRTUAL_METHOD("initWithFrame:", initWithFrameImpl),
                  QV_VIRTUAL_METHOD("setDelegate:", setDelegateImpl),
                  QV_VIRTUAL_METHOD("loadRequest:", loadRequestImpl),
                  QV_VIRTUAL_METHOD("stopLoading", stopLoadingImpl))

namespace {

const char* const kContextKeyPath = "documentView.webView.mainFrame.javaScriptContext";

struct PageScript {
    std::string source;  // inline text
    std::string src;     // address of an external script, resolved; "" for inline
};

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of attribute `name` in a start tag's text, or "".
std::string tagAttribute(const std::string& tag, const std::string& name) {
    std::string low = lowerAscii(tag);
    size_t at = 0;
    while ((at = low.find(name, at)) != std::string::npos) {
        bool boundary = at > 0 && std::isspace(static_cast<unsigned char>(low[at - 1]));
        size_t eq = low.find_first_not_of(" \t\r\n", at + name.size());
        if (boundary && eq != std::string::npos && low[eq] == '=') {
            size_t start = low.find_first_not_of(" \t\r\n", eq + 1);
            if (start == std::string::npos) return "";
            char quote = tag[start];
            if (quote == '"' || quote == '\'') {
                size_t end = tag.find(quote, start + 1);
                return tag.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            }
            size_t end = tag.find_first_of(" \t\r\n>", start);
            return tag.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += name.size();
    }
    return "";
}

// The page's <script> elements in document order; src addresses resolved against `base`.
std::vector<PageScript> pageScripts(const std::string& html, const std::shared_ptr<NSURL>& base) {
    std::vector<PageScript> scripts;
    std::string low = lowerAscii(html);
    size_t at = 0;
    while ((at = low.find("<script", at)) != std::string::npos) {
        size_t tagEnd = low.find('>', at);
        if (tagEnd == std::string::npos) break;
        size_t close = low.find("</script", tagEnd);
        size_t bodyEnd = close == std::string::npos ? html.size() : close;
        std::string tag = html.substr(at, tagEnd - at);
        PageScript script;
        std::string src = tagAttribute(tag, "src");
        if (!src.empty()) {
            auto url = base ? NSURL::URLWithStringRelativeToURL(src, base) : NSURL::URLWithString(src);
            script.src = url ? url->absoluteString() : src;
        } else {
            script.source = html.substr(tagEnd + 1, bodyEnd - tagEnd - 1);
        }
        scripts.push_back(std::move(script));
        at = close == std::string::npos ? html.size() : close + 1;
    }
    return scripts;
}

double dateMs(const std::optional<platform::Date>& date, double otherwise) {
    return date ? static_cast<double>(date->ms) : otherwise;
}

// Fills the network phases of the timing from the page's last transaction; phases that
// did not happen (a reused connection, a cached or protocol-served reply) equal fetchStart.
void fillTiming(platform::ScriptContext& context, double fetchStart, double arrived,
                const std::shared_ptr<NSURLSessionTaskMetrics>& metrics) {
    std::shared_ptr<NSURLSessionTaskTransactionMetrics> last;
    if (metrics && !metrics->transactionMetrics.empty()) last = metrics->transactionMetrics.back();
    auto phase = [&](const char* member, const std::optional<platform::Date>& date) {
        context.setTiming(member, last ? dateMs(date, fetchStart) : fetchStart);
    };
    phase("domainLookupStart", last ? last->domainLookupStartDate : std::nullopt);
    phase("domainLookupEnd", last ? last->domainLookupEndDate : std::nullopt);
    phase("connectStart", last ? last->connectStartDate : std::nullopt);
    phase("connectEnd", last ? last->connectEndDate : std::nullopt);
    phase("requestStart", last ? last->requestStartDate : std::nullopt);
    // secureConnectionStart is 0 when no TLS handshake happened, as browsers give it.
    context.setTiming("secureConnectionStart", last && last->secureConnectionStartDate
                                                   ? static_cast<double>(last->secureConnectionStartDate->ms)
                                                   : 0);
    context.setTiming("responseStart", last ? dateMs(last->responseStartDate, arrived) : arrived);
    context.setTiming("responseEnd", last ? dateMs(last->responseEndDate, arrived) : arrived);
}

double wallNowMs() { return static_cast<double>(platform::Clock::current().nowMs()); }

}  // namespace

struct UIWebView::Page {
    std::vector<PageScript> scripts;
    size_t next = 0;
    std::vector<std::shared_ptr<platform::net::URLTransfer>> transfers;  // running loads of this page
    // DOMContentLoaded has fired; "load" is next.
    bool contentLoaded = false;
    bool finished = false;
};

UIWebView::UIWebView() = default;

UIWebView::~UIWebView() {
    // Going away leaves the page as a navigation does; no delegate is told.
    if (page_) {
        for (auto& transfer : page_->transfers) transfer->cancel();
    }
    if (context_) context_->dispatchEvent("unload");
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

void UIWebView::leavePage() {
    if (page_) {
        for (auto& transfer : page_->transfers) transfer->cancel();
        page_.reset();
    }
    if (context_) context_->dispatchEvent("unload");
}

void UIWebView::loadRequestImpl(std::shared_ptr<NSURLRequest> request) {
    if (!request || !request->URL()) return;
    auto keep = self();  // a delegate's callback may release the view
    auto delegate = this->delegate();
    SEL should = QV_SEL("webView:shouldStartLoadWithRequest:navigationType:");
    if (delegate && delegate->respondsToSelector(should) &&
        !msgSend<bool>(delegate, should, self(), request, static_cast<int64_t>(UIWebViewNavigationTypeOther))) {
        return;
    }
    leavePage();
    uint64_t generation = ++generation_;
    request_ = request;
    const std::string href = request->URL()->absoluteString();
    context_ = std::make_shared<platform::ScriptContext>(href);
    page_ = std::make_shared<Page>();
    loading_ = true;
    double start = wallNowMs();
    context_->setTiming("navigationStart", start);
    context_->setTiming("fetchStart", start);

    SEL didStart = QV_SEL("webViewDidStartLoad:");
    if (delegate && delegate->respondsToSelector(didStart)) msgSend(delegate, didStart, self());

    if (href == "about:blank") {
        std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(self());
        dispatch_async(dispatch_get_main_queue(), [weak, generation] {
            if (auto view = weak.lock()) view->pageArrived(generation, "", std::nullopt, nullptr);
        });
        return;
    }
    auto transfer = fetch(request, generation,
                          [generation](UIWebView& view, std::string body, std::optional<NSError> error,
                                       std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
                              view.pageArrived(generation, body, std::move(error), metrics);
                          });
    page_->transfers.push_back(transfer);
    transfer->start();
}

std::shared_ptr<platform::net::URLTransfer> UIWebView::fetch(
    const std::shared_ptr<NSURLRequest>& request, uint64_t generation,
    std::function<void(UIWebView&, std::string, std::optional<NSError>, std::shared_ptr<NSURLSessionTaskMetrics>)>
        done) {
    struct Load {
        std::string body;
    };
    auto load = std::make_shared<Load>();
    platform::net::TransferHandlers handlers;
    handlers.owner = self();
    handlers.didReceiveData = [load](const std::string& data) { load->body += data; };
    handlers.didComplete = [this, load, generation, done = std::move(done)](
                               std::optional<NSError> error, std::shared_ptr<NSURLSessionTaskMetrics> metrics) {
        if (generation != generation_) return;
        done(*this, std::move(load->body), std::move(error), metrics);
    };
    platform::net::TransferSettings settings;
    return platform::net::URLTransfer::create(
        request, std::move(settings),
        [](std::function<void()> block) { dispatch_async(dispatch_get_main_queue(), std::move(block)); },
        std::move(handlers));
}

void UIWebView::pageArrived(uint64_t generation, const std::string& body, std::optional<NSError> error,
                            const std::shared_ptr<NSURLSessionTaskMetrics>& metrics) {
    if (!showing(generation)) return;
    if (error) {
        failPage(*error);
        return;
    }
    double arrived = wallNowMs();
    auto fetchStart = context_->global("performance").property("timing").property("fetchStart").toDouble();
    fillTiming(*context_, fetchStart.value_or(arrived), arrived, metrics);
    context_->setTiming("domLoading", arrived);
    page_->scripts = pageScripts(body, request_->URL());
    loadStep(generation);
}

bool UIWebView::showing(uint64_t generation) const { return page_ && generation == generation_ && !page_->finished; }

// Each step of a load is a main-queue turn of its own, as a browser's tasks are, behind
// the work that fell due while the last one ran (a timer due earlier fires first): page
// code holds the main thread for one run limit at a time. Between turns the view may
// have gone, shown another page or stopped; the step is then dropped.
void UIWebView::scheduleStep(uint64_t generation) {
    std::weak_ptr<UIWebView> weak = std::static_pointer_cast<UIWebView>(self());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 0), dispatch_get_main_queue(), [weak, generation] {
        auto view = weak.lock();  // kept through the turn: a delegate may release it
        if (view && view->showing(generation)) view->loadStep(generation);
    });
}

void UIWebView::loadStep(uint64_t generation) {
    // Page code may navigate the view away while it runs.
    auto page = page_;
    auto context = context_;
    if (page->next < page->scripts.size()) {
        PageScript& script = page->scripts[page->next];
        if (script.src.empty()) {
            ++page->next;
            context->runPageScript(script.source, request_->URL()->absoluteString());
        } else if (auto url = NSURL::URLWithString(script.src)) {
            std::string src = script.src;
            auto transfer = fetch(NSURLRequest::requestWithURL(url), generation,
                                  [generation, src](UIWebView& view, std::string body, std::optional<NSError> error,
                                                    std::shared_ptr<NSURLSessionTaskMetrics>) {
                                      if (!view.showing(generation)) return;
                                      ++view.page_->next;
                                      if (!error) view.context_->runPageScript(body, src);
                                      view.scheduleStep(generation);
                                  });
            page->transfers.push_back(transfer);
            transfer->start();
            return;
        } else {
            ++page->next;
        }
        scheduleStep(generation);
        return;
    }
    if (!page->contentLoaded) {
        page->contentLoaded = true;
        double now = wallNowMs();
        context->setTiming("domInteractive", now);
        context->setTiming("domContentLoadedEventStart", now);
        context->dispatchEvent("DOMContentLoaded");
        context->setTiming("domContentLoadedEventEnd", wallNowMs());
        scheduleStep(generation);
        return;
    }
    finishPage(generation);
}

void UIWebView::finishPage(uint64_t generation) {
    page_->finished = true;
    page_->transfers.clear();
    auto context = context_;  // a listener may navigate the view away
    context->setTiming("domComplete", wallNowMs());
    context->setTiming("loadEventStart", wallNowMs());
    context->dispatchEvent("load");
    context->setTiming("loadEventEnd", wallNowMs());
    if (generation != generation_) return;
    loading_ = false;
    auto delegate = this->delegate();
    SEL didFinish = QV_SEL("webViewDidFinishLoad:");
    if (delegate && delegate->respondsToSelector(didFinish)) msgSend(delegate, didFinish, self());
}

void UIWebView::failPage(const NSError& error) {
    loading_ = false;
    if (page_) page_->transfers.clear();
    auto delegate = this->delegate();
    SEL didFail = QV_SEL("webView:didFailLoadWithError:");
    const NSError* e = &error;
    if (delegate && delegate->respondsToSelector(didFail)) msgSend(delegate, didFail, self(), e);
}

void UIWebView::stopLoadingImpl() {
    // Past DOMContentLoaded nothing is left to stop: the page goes on to "load".
    if (!page_ || page_->finished || page_->contentLoaded) return;
    for (auto& transfer : page_->transfers) transfer->cancel();
    page_->transfers.clear();
    page_->next = page_->scripts.size();
    page_->finished = true;  // stopped: "load" never fires for this page
    loading_ = false;
}
