// Shared pieces of the URL loading tests: a fake-service fixture that pumps
// the main run loop, and helpers to wait for completions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/net/NSURLSession.h"
#include "tests/support/FakeServiceFixture.h"

namespace qvtest {

class NetTest : public FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    // Short, so that tests of kept connections see the service close them.
    int keepAliveSeconds() const override { return 1; }
    // Runs the main run loop until done() holds (false after the cap).
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        return NSRunLoop::mainRunLoop()->runUntil(done, seconds);
    }
    // The requests to host and path, after waiting for at least `count` of them
    // (the service records a request as it answers it).
    std::vector<qvfake::RecordedRequest> recorded(qvfake::Host host, const std::string& path, size_t count = 1) {
        service().waitForRequests(count, std::chrono::seconds(5), qvfake::FakeService::to(host, path));
        return service().requestsTo(host, path);
    }
    std::string http(qvfake::Host host, const std::string& path) {
        return service().url(host, path, qvfake::Scheme::Http);
    }
};

// What a data task's completion handler received.
struct Outcome {
    bool called = false;
    int calls = 0;
    std::string data;
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    bool onMainThread = false;

    NSURLSessionDataTaskCompletionHandler handler();
    long status() const;
};

}  // namespace qvtest
