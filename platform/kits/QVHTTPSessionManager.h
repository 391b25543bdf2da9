// The HTTP session manager: builds requests with its request serializer, runs
// them as data tasks of its own session, checks and parses the replies with
// its reply serializer off the main thread, and reports on the completion queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/kits/QVHTTPSerialization.h"
#include "platform/net/NSURLSession.h"

class QVHTTPSessionManager : public NSObject {
    QV_OBJECT(QVHTTPSessionManager)
public:
    using Success = std::function<void(const std::shared_ptr<NSURLSessionDataTask>& task,
                                       const platform::PlistValue& responseObject)>;
    using Failure = std::function<void(const std::shared_ptr<NSURLSessionDataTask>& task, const NSError& error)>;
    // Exactly once per request: the reply object and no error, or null and the error.
    using Completion = std::function<void(const platform::PlistValue& responseObject, const std::optional<NSError>& error)>;
    using Parameters = std::optional<platform::PlistDictionary>;

    QVHTTPSessionManager() = default;
    // A manager over the default configuration.
    static std::shared_ptr<QVHTTPSessionManager> manager();
    static std::shared_ptr<QVHTTPSessionManager> initWithSessionConfiguration(
        const std::shared_ptr<NSURLSessionConfiguration>& configuration);

    std::shared_ptr<QVHTTPRequestSerializer> requestSerializer() const;
    void setRequestSerializer(std::shared_ptr<QVHTTPRequestSerializer> serializer);
    std::shared_ptr<QVJSONResponseSerializer> responseSerializer() const;
    void setResponseSerializer(std::shared_ptr<QVJSONResponseSerializer> serializer);
    // Where success, failure and completion blocks run (main by default).
    dispatch_queue_t completionQueue() const;
    void setCompletionQueue(dispatch_queue_t queue);
    const std::shared_ptr<NSURLSession>& session() const { return session_; }

    // Each returns the running task, or nullptr when the URL is bad (the failure
    // block then still runs, with -1000).
    std::shared_ptr<NSURLSessionDataTask> GET(const std::string& URLString, const Parameters& parameters,
                                              Success success, Failure failure);
    std::shared_ptr<NSURLSessionDataTask> HEAD(const std::string& URLString, const Parameters& parameters,
                                               std::function<void(const std::shared_ptr<NSURLSessionDataTask>&)> success,
                                               Failure failure);
    std::shared_ptr<NSURLSessionDataTask> POST(const std::string& URLString, const Parameters& parameters,
                                               Success success, Failure failure);
    std::shared_ptr<NSURLSessionDataTask> POST(const std::string& URLString, const Parameters& parameters,
                                               Completion completion);
    std::shared_ptr<NSURLSessionDataTask> GET(const std::string& URLString, const Parameters& parameters,
                                              Completion completion);
    // Any method; the block gets the reply, the parsed object and the error.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithHTTPMethod(
        const std::string& method, const std::string& URLString, const Parameters& parameters,
        std::function<void(const std::shared_ptr<NSURLSessionDataTask>&, const std::shared_ptr<NSURLResponse>&,
                           const platform::PlistValue&, const std::optional<NSError>&)>
            done);

    void invalidateSessionCancelingTasks(bool cancelPendingTasks);

private:
    std::shared_ptr<NSURLSession> session_;
    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<QVHTTPRequestSerializer> requestSerializer_ = QVHTTPRequestSerializer::serializer();
    std::shared_ptr<QVJSONResponseSerializer> responseSerializer_ = QVJSONResponseSerializer::serializer();
    dispatch_queue_t completionQueue_;
};
