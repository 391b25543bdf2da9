// A process with the URL-session hooks installed, the fake service on loopback (HTTP and
// HTTPS, its authority trusted) and a transaction list whose rows the test reads.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/QVHTTPRequest.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/TLSSettings.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/RealWait.h"
#include "tests/support/SandboxHome.h"

namespace agentnettest {

// Row positions of an action.
enum ActionField : size_t {
    kURL = 0, kMethod = 2, kLibrary = 3, kEnd = 5, kDNS = 6, kConnect = 7, kFirst = 8, kTLS = 9,
    kStatus = 10, kError = 11, kSent = 12, kReceived = 13, kAppData = 14,
};

// The other-work list lives as long as the process: its trees go, so that what a test
// reads is its own. Nothing before tracing has started.
inline void forgetOtherWork() {
    auto list = rvs::RVSOtherWorkTraceList();
    if (!list) return;
    for (const auto& [thread, tree] : list->treeList()) list->removeTree(thread);
}

// Turns tracing on as a screen would have it: calls of queues other than main then land in
// the other-work list, empty at first.
inline void startTracingForTest() {
    rvs::RVSStartUITracing();
    forgetOtherWork();
    rvs::RVSSetCurrentControllerRecord(
        std::make_shared<rvs::RVSVexaControllerReplacer>(rvs::RVSVexaControllerReplacer{"HookVC", 1}));
}

// The other-work list's trace items with this key, at any depth.
inline std::vector<std::shared_ptr<rvs::_priv_RVSTraceItem>> otherWorkItems(const std::string& key) {
    std::vector<std::shared_ptr<rvs::_priv_RVSTraceItem>> found;
    std::function<void(const std::shared_ptr<rvs::_priv_RVSTraceItem>&)> walk = [&](const auto& item) {
        if (!item) return;
        if (item->key == key) found.push_back(item);
        for (const auto& sub : item->subList()) walk(sub);
    };
    for (const auto& [thread, tree] : rvs::RVSOtherWorkTraceList()->treeList()) walk(tree->root);
    return found;
}

// What a completion handler received.
// A flag set on the delivery thread and read on the test's: an atomic that copies.
struct DeliveredFlag {
    std::atomic<bool> value{false};
    DeliveredFlag() = default;
    DeliveredFlag(const DeliveredFlag& other) : value(other.value.load()) {}
    DeliveredFlag& operator=(bool set) {
        value.store(set);
        return *this;
    }
    operator bool() const { return value.load(); }
};

// Filled on the delivery thread: called is stored last and read first. The handler shares
// what it fills (its copies do too): one that runs after the test has returned writes into
// nothing of the test's stack.
struct HandlerOutcome {
    struct Filled {
        std::string data;
        std::shared_ptr<NSURLResponse> response;
        std::optional<NSError> error;
        DeliveredFlag called;
    };
    std::shared_ptr<Filled> filled = std::make_shared<Filled>();
    std::string& data = filled->data;
    std::shared_ptr<NSURLResponse>& response = filled->response;
    std::optional<NSError>& error = filled->error;
    DeliveredFlag& called = filled->called;

    NSURLSessionDataTaskCompletionHandler handler() {
        return [filled = filled](const std::string& d, const std::shared_ptr<NSURLResponse>& r,
                                 const std::optional<NSError>& e) {
            filled->data = d;
            filled->response = r;
            filled->error = e;
            filled->called = true;
        };
    }
};

class SessionHookTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    // Before the hooks go in: the configuration the test runs with.
    virtual nlohmann::ordered_json configBlock() const {
        return {{"enabled", 1},
                {"qvId", "QV-7"},
                {"cfg",
                 {{"interval", 60}, {"actions", 1000}, {"actionAge", 600}, {"errs", 100}, {"errRspSize", 1024}, {"enableErrTrace", 1},
                  {"features", 0x3F}}}};
    }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        loadConfig(configBlock());
        platform::setExtraCAFile(service().caFile());
        list = rvs::_priv_RVSHTTPTransactionList::create();
        rvs::RVSAgentState::setTransactionList(list);
        rvs::RVSInstallURLSessionHooks();
        // The error aggregation outlives the list: an earlier test's errors, counted or
        // already taken into an upload that was never answered, would show here.
        auto& errors = rvs::_priv_RVSErrorManager::sharedErrorManager();
        errors.waitForQueuedRecordings();
        errors.clearAll();
        errors.freeUploadErrorsBuf(true);
    }
    void TearDown() override {
        forgetOtherWork();
        rvs::RVSAgentState::setTransactionList(nullptr);
        platform::setExtraCAFile("");
        qvtest::FakeServiceTest::TearDown();
    }
    static void loadConfig(const nlohmann::ordered_json& block) {
        rvs::_priv_RVSConfig::sharedConfig().loadFromDictionary(*platform::plistFromJson(block).dictionaryValue());
    }
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
        return NSRunLoop::mainRunLoop()->runUntil(done, seconds);
    }
    // Starts the request and runs the main loop until one of its blocks ran: true. When the
    // wait runs out it cancels the request and waits for that end, so that nothing of the
    // request runs on after the caller has returned; the blocks hold only what they own.
    static bool runToItsEnd(const std::shared_ptr<QVHTTPRequest>& request) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        QVHTTPRequest::Block done = [ended](const std::shared_ptr<QVHTTPRequest>&) { *ended = true; };
        request->setCompletionBlock(done);
        request->setFailedBlock(done);
        request->startAsynchronous();
        if (pumpUntil([&] { return ended->load(); })) return true;
        request->cancelMessage();
        pumpUntil([&] { return ended->load(); });
        return false;
    }
    // The rows the next upload would carry, once everything handed over is stored.
    nlohmann::ordered_json rows() {
        list->waitForRecordings();
        return list->buildPayload().at("actions");
    }
    // The error rows of the next upload once there are at least `count` (they are
    // recorded on the error aggregation's own queue, in order).
    nlohmann::ordered_json errorRows(size_t count) {
        auto errs = list->buildPayload().at("errs");
        const auto until = qvtest::realDeadline(5);
        while (errs.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            errs = list->buildPayload().at("errs");
        }
        return errs;
    }
    // The rows stored since the last call, once there are at least `atLeast` of them or ten
    // seconds (scaled) have passed: a hook inside a loader hands its row over when the
    // loader's own completion has returned, which can be after the app's has run.
    nlohmann::ordered_json newRows(size_t atLeast) {
        const auto until = qvtest::realDeadline(10);
        while (rows().size() < rowsSeen + atLeast && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return newRows();
    }
    // The rows stored since the last call.
    nlohmann::ordered_json newRows() {
        const auto all = rows();
        nlohmann::ordered_json fresh = nlohmann::ordered_json::array();
        for (size_t i = rowsSeen; i < all.size(); ++i) fresh.push_back(all[i]);
        rowsSeen = all.size();
        return fresh;
    }
    std::string url(const std::string& path, qvfake::Scheme scheme = qvfake::Scheme::Http) {
        return service().url(qvfake::Host::Netmon, path, scheme);
    }
    std::shared_ptr<NSMutableURLRequest> request(const std::string& path, qvfake::Scheme scheme = qvfake::Scheme::Http) {
        return NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url(path, scheme)));
    }
    // Runs a completion-handler data task to its end; one whose wait runs out is cancelled
    // and ended here, so that nothing of it runs on into the next test.
    HandlerOutcome fetch(const std::shared_ptr<NSURLRequest>& req,
                         const std::shared_ptr<NSURLSession>& session = NSURLSession::sharedSession()) {
        HandlerOutcome out;
        const auto task = session->dataTaskWithRequest(req, out.handler());
        task->resume();
        if (!pumpUntil([&] { return bool(out.called); })) {
            ADD_FAILURE() << "the task did not end";
            task->cancel();
            pumpUntil([&] { return bool(out.called); });
        }
        return out;
    }

    qvtest::SandboxHome home;
    std::shared_ptr<rvs::_priv_RVSHTTPTransactionList> list;
    size_t rowsSeen = 0;
};

}  // namespace agentnettest
