// A session and connection delegate that records every callback it receives,
// in order, with the queue it ran on; switches make it refuse redirects or replies.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLSession.h"

class RecordingDelegate : public NSObject {
    QV_OBJECT(RecordingDelegate)
public:
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex);
        return log;
    }
    bool has(const std::string& event) const;

    bool refuseRedirects = false;
    bool cancelOnResponse = false;
    bool holdResponse = false;  // keeps the reply's decision for the test to give later
    NSURLSessionResponseDispositionHandler heldDecision;
    std::shared_ptr<NSOperationQueue> expectedQueue;  // when set, every callback checks it runs there
    bool allOnExpectedQueue = true;
    std::string body;
    std::shared_ptr<NSURLSessionTaskMetrics> metrics;
    std::optional<NSError> error;
    std::shared_ptr<NSURLResponse> redirectResponse;
    std::string downloadedText;
    bool done = false;
    mutable std::mutex mutex;  // guards log
    std::vector<std::string> log;

protected:
    void note(std::string event);
    void invalid(NSURLSession* session, const NSError* error);
    void redirect(NSURLSession* session, NSURLSessionTask* task, const std::shared_ptr<NSHTTPURLResponse>& response,
                  const std::shared_ptr<NSURLRequest>& request, const NSURLSessionRedirectHandler& decide);
    void response(NSURLSession* session, NSURLSessionTask* task, const std::shared_ptr<NSURLResponse>& response,
                  const NSURLSessionResponseDispositionHandler& decide);
    void data(NSURLSession* session, NSURLSessionTask* task, const std::string& data);
    void sent(NSURLSession* session, NSURLSessionTask* task, int64_t bytes, int64_t total, int64_t expected);
    void collected(NSURLSession* session, NSURLSessionTask* task, const std::shared_ptr<NSURLSessionTaskMetrics>& m);
    void completed(NSURLSession* session, NSURLSessionTask* task, const NSError* error);
    void downloaded(NSURLSession* session, NSURLSessionTask* task, const std::shared_ptr<NSURL>& location);
    // Connection callbacks.
    std::shared_ptr<NSURLRequest> willSend(NSURLConnection* c, const std::shared_ptr<NSURLRequest>& request,
                                           const std::shared_ptr<NSURLResponse>& redirectResponse);
    void connResponse(NSURLConnection* c, const std::shared_ptr<NSURLResponse>& response);
    void connData(NSURLConnection* c, const std::string& data);
    void connFinished(NSURLConnection* c);
    void connFailed(NSURLConnection* c, const NSError* error);
};
