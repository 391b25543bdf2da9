// The monitoring service and the agent's collector, faked on loopback: HTTP and
// HTTPS servers that answer from fixture files and per-test scripts and record
// every request, for tests, benchmarks and the demo.
#pragma once

#include "tools/fake-service/Hosts.h"
#include "tools/fake-service/RecordedRequest.h"
#include "tools/fake-service/Reply.h"
#include "tools/fake-service/Routes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvfake {

enum class Scheme { Http, Https };

using RequestFilter = std::function<bool(const RecordedRequest&)>;

class FakeService {
public:
    struct Options {
        // Only loopback addresses are accepted: the service is for this machine.
        std::string bindAddress = "127.0.0.1";
        int httpPort = 0;  // 0: a free port chosen by the kernel
        int httpsPort = 0;
        std::string fixturesDir;  // a fixture set folder; empty: no fixture routes
        // Collector paths that accept an upload with {"status":"success"} when
        // neither a script nor a fixture answers them.
        std::vector<std::string> collectorUploadPaths = {"/uploadMobileData", "/reportUser", "/reportCrash",
                                                         "/reportAnr"};
        // How long an idle kept connection stays open. Longer than the pauses
        // of a scripted session, so that a client rarely sends on a connection
        // the service is closing at that moment (a POST is then not resent).
        int keepAliveSeconds = 10;
        // The addresses the certificate names; empty: 127.0.0.1, ::1 and the bound address.
        std::vector<std::string> certificateAddresses;
        // The host names the certificate names (a hosts-file name lets a client look one up).
        std::vector<std::string> certificateNames = {"localhost"};
    };

    FakeService();
    explicit FakeService(Options options);
    ~FakeService();  // stops
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Loads the fixtures, makes the certificate and starts both servers. False
    // with error() set on a bad address, a bad fixture or a busy port.
    bool start();
    // Ends delays at once, stops both servers and joins their threads. Idempotent.
    void stop();
    const std::string& error() const;

    int port(Scheme scheme = Scheme::Https) const;
    std::string hostPort(Scheme scheme = Scheme::Https) const;  // "127.0.0.1:40123"
    // "https://127.0.0.1:40123/auth"; the collector's base has no path.
    std::string baseUrl(Host host, Scheme scheme = Scheme::Https) const;
    std::string url(Host host, std::string_view path, Scheme scheme = Scheme::Https) const;
    // PEM file of the authority that signed the HTTPS certificate; removed by stop().
    const std::string& caFile() const;

    // Scripts a route (path below the host's prefix); scripts win over fixtures,
    // and setting the same method, path, query and cookies again restarts the
    // sequence. After the last reply of a sequence, the last one repeats.
    void setReply(Host host, const std::string& method, const std::string& path, Reply reply, QueryMap query = {},
                  QueryMap cookies = {});
    void setReplies(Host host, const std::string& method, const std::string& path, std::vector<Reply> replies,
                    QueryMap query = {}, QueryMap cookies = {});
    void clearScripts();
    // Lets the requests held until let through go on, now and from now on.
    void letHeldThrough();

    // The record, oldest first. Every request counts, also unanswered ones.
    std::vector<RecordedRequest> requests(const RequestFilter& filter = {}) const;
    std::vector<RecordedRequest> requestsTo(Host host, const std::string& path) const;
    // Requests to the collector upload paths; their body() is the decompressed JSON.
    std::vector<RecordedRequest> collectorUploads() const;
    // Waits in real time until at least count requests (matching filter) are
    // recorded; false when the cap, stretched by platform::realWaitScale(), passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds cap, const RequestFilter& filter = {}) const;
    // The same wait for requests held on their way (Reply::heldOnTheWay, heldUntilLetThrough): those
    // that have reached the proxy the hold stands for, let through since or not. A held request is
    // in requests() only once let through.
    bool waitForHeldRequests(std::size_t count, std::chrono::milliseconds cap, const RequestFilter& filter = {}) const;
    void clearRequests();

    static RequestFilter to(Host host, const std::string& path);
    static bool isLoopbackAddress(const std::string& address);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvfake
