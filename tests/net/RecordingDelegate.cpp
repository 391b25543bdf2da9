#include "tests/net/RecordingDelegate.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/NSRunLoop.h"

bool RecordingDelegate::has(const std::string& event) const {
    auto e = events();
    return std::find(e.begin(), e.end(), event) != e.end();
}

void RecordingDelegate::note(std::string event) {
    if (expectedQueue && NSOperationQueue::currentQueue() != expectedQueue) allOnExpectedQueue = false;
    std::lock_guard lock(mutex);
    log.push_back(std::move(event));
}

void RecordingDelegate::invalid(NSURLSession*, const NSError*) { note("invalid"); }

void RecordingDelegate::redirect(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSHTTPURLResponse>& response,
                                 const std::shared_ptr<NSURLRequest>& request, const NSURLSessionRedirectHandler& decide) {
    note("redirect " + std::to_string(response->statusCode()) + " " + request->HTTPMethod());
    decide(refuseRedirects ? nullptr : request);
}

void RecordingDelegate::response(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSURLResponse>& r,
                                 const NSURLSessionResponseDispositionHandler& decide) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
    note("response " + std::to_string(http ? http->statusCode() : 0));
    if (holdResponse) {
        std::lock_guard lock(mutex);
        heldDecision = decide;
        return;
    }
    decide(cancelOnResponse ? NSURLSessionResponseCancel : NSURLSessionResponseAllow);
}

void RecordingDelegate::data(NSURLSession*, NSURLSessionTask*, const std::string& d) {
    if (events().empty() || events().back() != "data") note("data");
    body += d;
}

void RecordingDelegate::sent(NSURLSession*, NSURLSessionTask*, int64_t, int64_t total, int64_t) {
    if (!has("sent")) note("sent");
    (void)total;
}

void RecordingDelegate::collected(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSURLSessionTaskMetrics>& m) {
    metrics = m;
    note("metrics");
}

void RecordingDelegate::completed(NSURLSession*, NSURLSessionTask*, const NSError* e) {
    if (e) error = *e;
    note(e ? "complete " + std::to_string(e->code()) : "complete");
    done = true;
}

void RecordingDelegate::downloaded(NSURLSession*, NSURLSessionTask*, const std::shared_ptr<NSURL>& location) {
    std::ifstream in(location->path());
    std::stringstream text;
    text << in.rdbuf();
    downloadedText = text.str();
    note("downloaded");
}

std::shared_ptr<NSURLRequest> RecordingDelegate::willSend(NSURLConnection*, const std::shared_ptr<NSURLRequest>& request,
                                                          const std::shared_ptr<NSURLResponse>& redirect) {
    note(redirect ? "willSend redirect" : "willSend");
    if (redirect) redirectResponse = redirect;
    return redirect && refuseRedirects ? nullptr : request;
}

void RecordingDelegate::connResponse(NSURLConnection*, const std::shared_ptr<NSURLResponse>& r) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
    note("response " + std::to_string(http ? http->statusCode() : 0) + " in " +
         NSRunLoop::currentRunLoop()->currentMode());
}

void RecordingDelegate::connData(NSURLConnection*, const std::string& d) {
    if (events().empty() || events().back() != "data") note("data");
    body += d;
}

void RecordingDelegate::connFinished(NSURLConnection*) {
    note("finished");
    done = true;
}

void RecordingDelegate::connFailed(NSURLConnection*, const NSError* e) {
    if (e) error = *e;
    note("failed " + std::to_string(e ? e->code() : 0));
    done = true;
}

QV_REGISTER_CLASS(RecordingDelegate, NSObject,
    QV_METHOD("URLSession:didBecomeInvalidWithError:", invalid),
    QV_METHOD("URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:", redirect),
    QV_METHOD("URLSession:dataTask:didReceiveResponse:completionHandler:", response),
    QV_METHOD("URLSession:dataTask:didReceiveData:", data),
    QV_METHOD("URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:", sent),
    QV_METHOD("URLSession:task:didFinishCollectingMetrics:", collected),
    QV_METHOD("URLSession:task:didCompleteWithError:", completed),
    QV_METHOD("URLSession:downloadTask:didFinishDownloadingToURL:", downloaded),
    QV_METHOD("connection:willSendRequest:redirectResponse:", willSend),
    QV_METHOD("connection:didReceiveResponse:", connResponse),
    QV_METHOD("connection:didReceiveData:", connData),
    QV_METHOD("connectionDidFinishLoading:", connFinished),
    QV_METHOD("connection:didFailWithError:", connFailed))
