#include "platform/kits/QVHTTPSessionManager.h"

#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "platform/net/NSURLError.h"

std::shared_ptr<QVHTTPSessionManager> QVHTTPSessionManager::manager() {
    return initWithSessionConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
}

std::shared_ptr<QVHTTPSessionManager> QVHTTPSessionManager::initWithSessionConfiguration(
    const std::shared_ptr<NSURLSessionConfiguration>& configuration) {
    auto m = std::make_shared<QVHTTPSessionManager>();
    // Replies are checked and parsed on a queue of the manager's own, not on the main thread.
    auto queue = std::make_shared<NSOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    queue->setName("QVHTTPSessionManager.replies");
    m->session_ = NSURLSession::sessionWithConfiguration(configuration, nullptr, queue);
    return m;
}

std::shared_ptr<QVHTTPRequestSerializer> QVHTTPSessionManager::requestSerializer() const {
    std::lock_guard lock(mutex_);
    return requestSerializer_;
}

void QVHTTPSessionManager::setRequestSerializer(std::shared_ptr<QVHTTPRequestSerializer> serializer) {
    std::lock_guard lock(mutex_);
    requestSerializer_ = std::move(serializer);
}

std::shared_ptr<QVJSONResponseSerializer> QVHTTPSessionManager::responseSerializer() const {
    std::lock_guard lock(mutex_);
    return responseSerializer_;
}

void QVHTTPSessionManager::setResponseSerializer(std::shared_ptr<QVJSONResponseSerializer> serializer) {
    std::lock_guard lock(mutex_);
    responseSerializer_ = std::move(serializer);
}

dispatch_queue_t QVHTTPSessionManager::completionQueue() const {
    std::lock_guard lock(mutex_);
    return completionQueue_ ? completionQueue_ : dispatch_get_main_queue();
}

void QVHTTPSessionManager::setCompletionQueue(dispatch_queue_t queue) {
    std::lock_guard lock(mutex_);
    completionQueue_ = std::move(queue);
}

std::shared_ptr<NSURLSessionDataTask> QVHTTPSessionManager::dataTaskWithHTTPMethod(
    const std::string& method, const std::string& URLString, const Parameters& parameters,
    std::function<void(const std::shared_ptr<NSURLSessionDataTask>&, const std::shared_ptr<NSURLResponse>&,
                       const platform::PlistValue&, const std::optional<NSError>&)>
        done) {
    NSError error;
    auto request = requestSerializer()->requestWithMethod(method, URLString, parameters, &error);
    auto queue = completionQueue();
    if (!request) {
        dispatch_async(queue, [done, error] { done(nullptr, nullptr, platform::PlistValue(), error); });
        return nullptr;
    }
    auto serializer = responseSerializer();
    auto taskHolder = std::make_shared<std::weak_ptr<NSURLSessionDataTask>>();
    auto indicator = QVNetworkActivityIndicatorManager::sharedManager();
    auto task = session_->dataTaskWithRequest(
        request, [taskHolder, serializer, queue, done, indicator](const std::string& data,
                                                                  const std::shared_ptr<NSURLResponse>& response,
                                                                  const std::optional<NSError>& transportError) {
            auto task = taskHolder->lock();
            // The task counts as under way until its handler has run: a handler that sends
            // the next request leaves no moment with nothing under way in between.
            if (transportError) {
                dispatch_async(queue, [task, done, transportError, indicator] {
                    done(task, nullptr, platform::PlistValue(), transportError);
                    indicator->decrementActivityCount();
                });
                return;
            }
            NSError replyError;
            platform::PlistValue object = serializer->responseObjectForResponse(response, data, &replyError);
            std::optional<NSError> failure;
            if (replyError.code() != 0) failure = replyError;
            dispatch_async(queue, [task, response, done, object = std::move(object), failure, indicator] {
                done(task, response, failure ? platform::PlistValue() : object, failure);
                indicator->decrementActivityCount();
            });
        });
    *taskHolder = task;
    indicator->incrementActivityCount();
    task->resume();
    return task;
}

std::shared_ptr<NSURLSessionDataTask> QVHTTPSessionManager::GET(const std::string& URLString,
                                                                const Parameters& parameters, Success success,
                                                                Failure failure) {
    return dataTaskWithHTTPMethod("GET", URLString, parameters,
                                  [success, failure](const auto& task, const auto&, const auto& object, const auto& error) {
                                      if (error) {
                                          if (failure) failure(task, *error);
                                      } else if (success) {
                                          success(task, object);
                                      }
                                  });
}

std::shared_ptr<NSURLSessionDataTask> QVHTTPSessionManager::HEAD(
    const std::string& URLString, const Parameters& parameters,
    std::function<void(const std::shared_ptr<NSURLSessionDataTask>&)> success, Failure failure) {
    return dataTaskWithHTTPMethod("HEAD", URLString, parameters,
                                  [success, failure](const auto& task, const auto&, const auto&, const auto& error) {
                                      if (error) {
                                          if (failure) failure(task, *error);
                                      } else if (success) {
                                          success(task);
                                      }
                                  });
}

std::shared_ptr<NSURLSessionDataTask> QVHTTPSessionManager::POST(const std::string& URLString,
                                                                 const Parameters& parameters, Success success,
                                                                 Failure failure) {
    return dataTaskWithHTTPMethod("POST", URLString, parameters,
                                  [success, failure](const auto& task, const auto&, const auto& object, const auto& error) {
                                      if (error) {
                                          if (failure) failure(task, *error);
                                      } else if (success) {
                                          success(task, object);
                                      }
                                  });
}

std::shared_ptr<NSURLSessionDataTask> QVHTTPSessionManager::POST(const std::string& URLString,
                                                                 const Parameters& parameters, Completion completion) {
    return dataTaskWithHTTPMethod("POST", URLString, parameters,
                                  [completion](const auto&, const auto&, const auto& object, const auto& error) {
                                      if (completion) completion(object, error);
                                  });
}

std::shared_ptr<NSURLSessionDataTask> QVHTTPSessionManager::GET(const std::string& URLString,
                                                                const Parameters& parameters, Completion completion) {
    return dataTaskWithHTTPMethod("GET", URLString, parameters,
                                  [completion](const auto&, const auto&, const auto& object, const auto& error) {
                                      if (completion) completion(object, error);
                                  });
}

void QVHTTPSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
    if (cancelPendingTasks) session_->invalidateAndCancel();
    else session_->finishTasksAndInvalidate();
}

QV_REGISTER_CLASS(QVHTTPSessionManager, NSObject)
