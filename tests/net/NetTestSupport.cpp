#include "tests/net/NetTestSupport.h"

#include "platform/foundation/NSThread.h"

namespace qvtest {

NSURLSessionDataTaskCompletionHandler Outcome::handler() {
    return [this](const std::string& d, const std::shared_ptr<NSURLResponse>& r, const std::optional<NSError>& e) {
        called = true;
        ++calls;
        data = d;
        response = r;
        error = e;
        onMainThread = NSThread::isMainThread();
    };
}

long Outcome::status() const {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    return http ? http->statusCode() : 0;
}

}  // namespace qvtest
