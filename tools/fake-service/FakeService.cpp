/*
 * Runs an HTTP and an HTTPS server on a loopback address that answer from routes and record what
 * they receive. start() loads fixtures, makes a certificate, binds both ports and starts one
 * listening thread for each server; requests are then handled on the servers' pool threads. A
 * request is recorded, matched to a reply, perhaps held or delayed, and then answered, cut short
 * or dropped. Test threads script replies and read the records meanwhile, so routes, records and
 * the stop and release flags each have their own mutex. stop() wakes waiting handlers before it
 * joins the threads.
 */
#include "tools/fake-service/FakeService.h"

#include "platform/foundation/Clock.h"
#include "tools/fake-service/Gzip.h"
#include "tools/fake-service/TestCertificate.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace qvfake {

namespace {

constexpr const char* kUploadAccepted = R"({"status":"success"})";
// Each server gets its own pool of this size. A connection occupies a thread while it is open, and
// so does a request that is being held or delayed.
constexpr size_t kServerThreads = 16;
// The clients run in the test's own process: under load one may stall for seconds
// inside its TLS handshake or between writes. The library's 5 s would close the
// connection under it (the client then fails to send); stop() ends such waits.
constexpr time_t kClientStallSeconds = 60;

// Ports are stored in network byte order, hence ntohs. Sockets of other families, such as Unix
// sockets, give -1, which matches no listening port.
int socketPort(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// Shuts down the server side of this process's connections on localPort (and
// remotePort, unless it is -1). cpp-httplib hands handlers no socket, so they
// are found by their ports.
void shutdownConnections(int localPort, int remotePort) {
    // The error code keeps a folder that cannot be opened from throwing here; the loop then has
    // nothing to visit.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        // Fails for descriptors that are not sockets. A client's own end in this process is
        // skipped too: with the server on 8080 and the client on 50000, only the server's end has
        // 8080 as its local port.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || socketPort(a) != localPort) continue;
        // getsockname has overwritten len with the size it used, so it is set again before the
        // next call.
        len = sizeof a;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) continue;  // the listening socket
        // shutdown ends the traffic and wakes blocked reads but leaves the descriptor open. The
        // server library still owns it and closes it; closing it here could let the number be
        // reused under that library.
        if (remotePort == -1 || socketPort(a) == remotePort) ::shutdown(fd, SHUT_RDWR);
    }
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and afterwards this
    // string holds the real path. An empty TMPDIR counts as unset.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/qvmo-fake-service-XXXXXX";
    // start() catches this and turns it into its error text.
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a folder for the certificate");
    return templ;
}

// cpp-httplib files the connection's addresses among the request headers.
bool isServerNote(const std::string& header) {
    return header == "REMOTE_ADDR" || header == "REMOTE_PORT" || header == "LOCAL_ADDR" || header == "LOCAL_PORT";
}

// Replaces the known ${name} placeholders; any other text stays as it is.
std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& vars) {
    for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 1)) {
        for (const auto& [name, value] : vars) {
            // The closing brace is compared as well, so "base" does not match inside "${baseUrl}".
            // The second comparison runs only after the name matched, which keeps its position
            // within the text.
            if (text.compare(at + 2, name.size(), name) == 0 && text.compare(at + 2 + name.size(), 1, "}") == 0) {
                // The extra three characters are the dollar sign and the two braces.
                text.replace(at, name.size() + 3, value);
                // Moves to the last character of the inserted value, so the search goes on behind
                // it and a "${" inside a value is not expanded again.
                at += value.size() - 1;
                break;
            }
        }
    }
    return text;
}

}  // namespace

struct FakeService::Impl {
    Options options;
    std::string error;
    std::unique_ptr<TestCertificate> certificate;
    // Empty while there is no folder to remove; stop() clears it after the removal.
    std::string tempDir;
    std::string caFile;
    std::string host;  // bind address as it appears in URLs ("[::1]" for IPv6)
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<httplib::SSLServer> https;
    std::thread httpThread, httpsThread;
    int httpPort = 0, httpsPort = 0;

    // Guards stopping and letThrough; delays and holds wait on stopCv so that stop() ends them.
    std::mutex stopMutex;
    std::condition_variable stopCv;
    // Set by stop() and not cleared again, so a later wait returns at once.
    bool stopping = false;
    // Stays true once letHeldThrough() has set it: requests that arrive later with
    // heldUntilLetThrough no longer wait for it.
    bool letThrough = false;

    // Guards scripted and fixtures (their sequences advance as requests arrive).
    std::mutex routesMutex;
    // choose() asks scripted first, so a reply set by a test wins over a fixture for the same
    // request.
    RouteTable scripted, fixtures;

    // Guards records and heldArrivals; recordCv wakes waitForRequests and waitForHeldRequests.
    mutable std::mutex recordMutex;
    mutable std::condition_variable recordCv;
    // Holds requests in the order in which they got through; a held one is added only after its
    // wait.
    std::vector<RecordedRequest> records;
    // Holds copies of held requests from the moment they arrive. Entries stay after the release,
    // so such a request ends up in both lists.
    std::vector<RecordedRequest> heldArrivals;

    std::string hostPort(Scheme s) const { return host + ":" + std::to_string(s == Scheme::Http ? httpPort : httpsPort); }
    std::string base(Scheme s) const { return (s == Scheme::Http ? "http://" : "https://") + hostPort(s); }

    // "base" and "host" follow the scheme of the request being answered, so one reply text can
    // point back to whichever server was asked; the other four names are fixed to a scheme.
    std::vector<std::pair<std::string, std::string>> placeholders(Scheme s) const {
        return {{"httpBase", base(Scheme::Http)}, {"httpsBase", base(Scheme::Https)},
                {"httpHost", hostPort(Scheme::Http)}, {"httpsHost", hostPort(Scheme::Https)},
                {"base", base(s)}, {"host", hostPort(s)}};
    }

    void configure(httplib::Server& server, Scheme scheme) {
        // Turns off the delay that TCP may add to small writes.
        server.set_tcp_nodelay(true);
        // cpp-httplib's default also sets SO_REUSEPORT, which lets a second
        // service bind the same port and silently take half of the requests.
        server.set_socket_options([](int sock) {
            int on = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
        // An idle keep-alive connection holds a server thread; stop() closes such
        // connections, and this bounds how long a forgotten client keeps one.
        // The pool is large enough for every connection a client keeps.
        server.set_keep_alive_timeout(options.keepAliveSeconds);
        // Clients keep their connections for as many requests as services in use allow,
        // not cpp-httplib's default of five.
        server.set_keep_alive_max_count(100);
        server.set_read_timeout(kClientStallSeconds, 0);
        server.set_write_timeout(kClientStallSeconds, 0);
        // The server takes ownership of the pool it gets from this function.
        server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        auto handler = [this, scheme](const httplib::Request& req, httplib::Response& res) { handle(scheme, req, res); };
        // A request without Content-Length or Transfer-Encoding has no body, but
        // cpp-httplib would read a bare POST until the client gives up;
        // such requests are answered before it starts reading.
        server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
            if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
                return httplib::Server::HandlerResponse::Unhandled;
            // Returning Handled keeps the routes below from running, so the request is recorded
            // and its reply sequence advanced only once.
            handler(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        // The library keeps its routes per method, so the same catch-all handler is registered for
        // each; the real choice is made in choose().
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Patch(".*", handler);
        server.Delete(".*", handler);
        server.Options(".*", handler);
    }

    RecordedRequest record(Scheme scheme, const httplib::Request& req) const {
        RecordedRequest r;
        r.scheme = scheme == Scheme::Http ? "http" : "https";
        r.method = req.method;
        r.target = req.target;
        std::size_t q = req.target.find('?');
        // Without a question mark q is npos and substr takes the whole target. The query is split
        // off before decoding, so an encoded question mark in the path does not start a query.
        std::string rawPath = req.target.substr(0, q);
        r.rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
        r.path = percentDecode(rawPath, false);
        std::tie(r.host, r.hostPath) = splitHostPath(r.path);
        r.query = decodeQuery(r.rawQuery);
        for (const auto& [name, value] : req.headers)
            if (!isServerNote(name)) r.headers.emplace_back(name, value);
        // cpp-httplib has already inflated a gzip body.
        r.bodyWasGzip = req.get_header_value("Content-Encoding").find("gzip") != std::string::npos;
        r.body = req.body;
        // The arrival time; handle() replaces it for a request that was held.
        r.timeMs = platform::Clock::current().nowMs();
        r.clientPort = req.remote_port;
        return r;
    }

    // Looks at host and path only; both callers test for POST themselves.
    bool isUpload(const RecordedRequest& r) const {
        const auto& paths = options.collectorUploadPaths;
        return r.host == Host::Collector && std::find(paths.begin(), paths.end(), r.path) != paths.end();
    }

    Reply choose(const RecordedRequest& r) {
        {
            // next() advances reply sequences, so lookups from several server threads must take
            // turns. The reply is taken out before the lock is released.
            std::lock_guard lock(routesMutex);
            auto cookies = parseCookieHeader(r.header("Cookie"));
            if (auto reply = scripted.next(r.method, r.path, r.query, cookies)) return *reply;
            if (auto reply = fixtures.next(r.method, r.path, r.query, cookies)) return *reply;
        }
        // Reached only when no route matched, so a test can still script a failure for an upload
        // path.
        if (r.method == "POST" && isUpload(r)) return Reply::jsonText(kUploadAccepted);
        nlohmann::ordered_json body = {{"error", "no route"}, {"method", r.method}, {"path", r.path}};
        return Reply::json(body, 404);
    }

    // Waits `d`, or less when the service stops meanwhile.
    void wait(std::chrono::milliseconds d) {
        if (d.count() <= 0) return;
        std::unique_lock lock(stopMutex);
        // The predicate is tested before sleeping and after each wake-up, so a stop that came
        // earlier ends the wait at once and a wake-up for letThrough does not cut it short.
        stopCv.wait_for(lock, d, [this] { return stopping; });
    }

    void handle(Scheme scheme, const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec = record(scheme, req);
        // The reply is chosen on arrival, before any hold, so sequences advance in the order of
        // arrival and not of release.
        Reply reply = choose(rec);
        // A request held on its way arrives, and is timed, once let through.
        if (reply.heldOnTheWay.count() > 0 || reply.heldUntilLetThrough) {
            // For a held request the connection is cut before the wait: the client already sees
            // the failure while the request has yet to get through.
            if (reply.fault == Reply::Fault::DropConnection) {
                shutdownConnections(scheme == Scheme::Http ? httpPort : httpsPort, req.remote_port);
            }
            {
                std::lock_guard lock(recordMutex);
                // A copy, because rec is still needed for the record made after the hold.
                heldArrivals.push_back(rec);
            }
            recordCv.notify_all();
            // With both kinds of hold set, the time has to pass first and then the release has to
            // come.
            wait(reply.heldOnTheWay);
            if (reply.heldUntilLetThrough) {
                std::unique_lock lock(stopMutex);
                stopCv.wait(lock, [this] { return stopping || letThrough; });
            }
            rec.timeMs = platform::Clock::current().nowMs();
        }
        {
            std::lock_guard lock(recordMutex);
            // Recorded before the delay and the answer, so waitForRequests can return while the
            // client is still waiting for its response.
            records.push_back(std::move(rec));
        }
        recordCv.notify_all();

        wait(reply.delay);
        if (reply.fault == Reply::Fault::DropConnection) {
            shutdownConnections(scheme == Scheme::Http ? httpPort : httpsPort, req.remote_port);
            // The library still expects a response from the handler. The socket is already shut
            // down, so this one does not reach the client; the header makes the library end the
            // connection.
            res.status = 500;
            res.set_header("Connection", "close");
            return;
        }
        serve(reply, scheme, res);
    }

    void serve(const Reply& reply, Scheme scheme, httplib::Response& res) const {
        auto vars = placeholders(scheme);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, expand(value, vars));
        // Shared with the content provider below, which the library calls after this method has
        // returned. Placeholders are expanded before compression, since they could not be found
        // afterwards.
        auto body = std::make_shared<std::string>(expand(reply.body, vars));
        if (reply.gzip) {
            *body = gzipCompress(*body);
            res.set_header("Content-Encoding", "gzip");
        }
        // A content provider keeps cpp-httplib from compressing the body on its own.
        std::size_t declared = body->size();
        std::size_t sent = body->size();
        if (reply.fault == Reply::Fault::TruncateBody) {
            // Counts bytes of the body as sent, after compression if there is any.
            sent = std::min(reply.bytesSent, body->size());
            // Always announces at least one byte more than is sent, so the client notices the cut.
            // A body of 10 with bytesSent 4 announces 10 and sends 4; with bytesSent 20 it
            // announces 11 and sends 10.
            declared = std::max(body->size(), sent + 1);
            res.set_header("Connection", "close");
        }
        // Only an empty body without truncation gets here: a truncated one announces at least 1.
        if (declared == 0) {
            res.set_header("Content-Type", reply.contentType);
            return;
        }
        res.set_content_provider(declared, reply.contentType,
                                 [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     // Returning false makes the library give up on the response.
                                     // With 10 announced and 4 to send, the first call writes 4
                                     // bytes and the next, at offset 4, ends here.
                                     if (offset >= sent) return false;  // the cut: close mid-body
                                     std::size_t n = std::min(length, sent - offset);
                                     return sink.write(body->data() + offset, n);
                                 });
    }
};

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

// The threads use the Impl object, so they have to be joined before it is destroyed.
FakeService::~FakeService() { stop(); }

bool FakeService::isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    // inet_pton stores network byte order; after ntohl the first number of the address is in the
    // top eight bits.
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool FakeService::start() {
    Impl& d = *impl_;
    // stop() keeps the server object, so a service that got this far once cannot be started a
    // second time.
    if (d.http) {
        d.error = "already started";
        return false;
    }
    const std::string& address = d.options.bindAddress;
    if (!isLoopbackAddress(address)) {
        d.error = "refusing to listen on " + address + ": only loopback addresses are allowed";
        return false;
    }
    // The address has passed inet_pton by now, so a colon can only mean IPv6, which URLs write in
    // brackets.
    bool v6 = address.find(':') != std::string::npos;
    d.host = v6 ? "[" + address + "]" : address;
    try {
        if (!d.options.fixturesDir.empty()) {
            for (auto& route : loadFixtureSet(d.options.fixturesDir)) d.fixtures.set(std::move(route));
        }
        std::vector<std::string> ips = d.options.certificateAddresses;
        if (ips.empty()) {
            ips = {"127.0.0.1", "::1"};
            if (std::find(ips.begin(), ips.end(), address) == ips.end()) ips.push_back(address);
        }
        d.certificate = TestCertificate::generate(ips, d.options.certificateNames);
        d.tempDir = makeTempDir();
        d.caFile = d.tempDir + "/ca.pem";
        // The temporary stream is closed at the end of this statement, so the file is written out
        // before start() returns.
        std::ofstream(d.caFile, std::ios::binary) << d.certificate->caPem();
    } catch (const std::exception& e) {
        d.error = e.what();
        // Every failure after this point in start() goes through stop() as well, which removes the
        // folder if it was made.
        stop();
        return false;
    }

    d.http = std::make_unique<httplib::Server>();
    d.https = std::make_unique<httplib::SSLServer>(d.certificate->leaf(), d.certificate->leafKey());
    if (!d.https->is_valid()) {
        d.error = "the HTTPS server could not take its certificate";
        stop();
        return false;
    }
    d.configure(*d.http, Scheme::Http);
    d.configure(*d.https, Scheme::Https);
    // Port 0 asks the system for a free port and returns the one it chose; a fixed port is
    // returned as given, or -1 when it cannot be bound.
    auto bind = [&](httplib::Server& server, int wanted) {
        if (wanted == 0) return server.bind_to_any_port(address);
        return server.bind_to_port(address, wanted) ? wanted : -1;
    };
    // Both ports are known before any server thread runs, so handlers read them and host without a
    // lock.
    d.httpPort = bind(*d.http, d.options.httpPort);
    d.httpsPort = bind(*d.https, d.options.httpsPort);
    if (d.httpPort <= 0 || d.httpsPort <= 0) {
        d.error = "cannot listen on " + address + " (http port " + std::to_string(d.options.httpPort) +
                  ", https port " + std::to_string(d.options.httpsPort) + ")";
        stop();
        return false;
    }
    // listen_after_bind blocks until the server is stopped, hence a thread for each. The reference
    // is to the Impl object, which outlives the threads because stop() joins them.
    d.httpThread = std::thread([&d] { d.http->listen_after_bind(); });
    d.httpsThread = std::thread([&d] { d.https->listen_after_bind(); });
    // stop() only reaches a server whose accept loop runs; wait for both.
    while (!d.http->is_running() || !d.https->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The order matters: waiting handlers are released, the listeners closed, open connections cut,
// and only then are the threads joined. It also cleans up after a failed start(), so each step
// tests whether its part exists.
void FakeService::stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.stopMutex);
        // Set under the mutex so that a handler which has just tested the flag and is about to
        // sleep cannot miss the wake-up.
        d.stopping = true;
    }
    d.stopCv.notify_all();
    if (d.http) d.http->stop();
    if (d.https) d.https->stop();
    // Idle keep-alive connections would hold their server threads for the
    // keep-alive time; no new ones arrive once the listeners are closed.
    if (d.httpPort > 0) shutdownConnections(d.httpPort, -1);
    if (d.httpsPort > 0) shutdownConnections(d.httpsPort, -1);
    // Waits for handlers still running on the pool too. A std::thread that is still joinable when
    // destroyed would end the process.
    if (d.httpThread.joinable()) d.httpThread.join();
    if (d.httpsThread.joinable()) d.httpsThread.join();
    if (!d.tempDir.empty()) {
        std::error_code ec;
        // The error code form does not throw for file system errors, which matters because the
        // destructor calls this method.
        std::filesystem::remove_all(d.tempDir, ec);
        d.tempDir.clear();
    }
}

const std::string& FakeService::error() const { return impl_->error; }

int FakeService::port(Scheme scheme) const { return scheme == Scheme::Http ? impl_->httpPort : impl_->httpsPort; }

std::string FakeService::hostPort(Scheme scheme) const { return impl_->hostPort(scheme); }

// The simulated hosts share one address and port and are told apart by a path prefix, which
// splitHostPath takes off again when a request is recorded.
std::string FakeService::baseUrl(Host host, Scheme scheme) const {
    return impl_->base(scheme) + std::string(hostPrefix(host));
}

std::string FakeService::url(Host host, std::string_view path, Scheme scheme) const {
    return baseUrl(host, scheme) + std::string(path);
}

const std::string& FakeService::caFile() const { return impl_->caFile; }

void FakeService::setReply(Host host, const std::string& method, const std::string& path, Reply reply,
                           QueryMap query, QueryMap cookies) {
    setReplies(host, method, path, {std::move(reply)}, std::move(query), std::move(cookies));
}

void FakeService::setReplies(Host host, const std::string& method, const std::string& path,
                             std::vector<Reply> replies, QueryMap query, QueryMap cookies) {
    // Methods are matched in upper case, so "post" and "POST" set the same route.
    std::string upperMethod = method;
    std::transform(upperMethod.begin(), upperMethod.end(), upperMethod.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The stored path carries the host prefix, because choose() looks routes up by the full
    // decoded path.
    Route route{{upperMethod, std::string(hostPrefix(host)) + path, std::move(query), std::move(cookies)},
                std::move(replies)};
    std::lock_guard lock(impl_->routesMutex);
    impl_->scripted.set(std::move(route));
}

void FakeService::letHeldThrough() {
    {
        std::lock_guard lock(impl_->stopMutex);
        // Guarded by stopMutex because held handlers wait on stopCv for either flag.
        impl_->letThrough = true;
    }
    impl_->stopCv.notify_all();
}

void FakeService::clearScripts() {
    // Removes only scripted replies; fixtures and the letThrough flag stay as they are.
    std::lock_guard lock(impl_->routesMutex);
    impl_->scripted.clear();
}

std::vector<RecordedRequest> FakeService::requests(const RequestFilter& filter) const {
    // The filter runs under this lock, which is not recursive, so it must not call back into
    // methods that read the records. Callers get copies that later requests do not change.
    std::lock_guard lock(impl_->recordMutex);
    if (!filter) return impl_->records;
    std::vector<RecordedRequest> out;
    std::copy_if(impl_->records.begin(), impl_->records.end(), std::back_inserter(out), filter);
    return out;
}

std::vector<RecordedRequest> FakeService::requestsTo(Host host, const std::string& path) const {
    return requests(to(host, path));
}

std::vector<RecordedRequest> FakeService::collectorUploads() const {
    return requests([this](const RecordedRequest& r) { return r.method == "POST" && impl_->isUpload(r); });
}

bool FakeService::waitForRequests(std::size_t count, std::chrono::milliseconds cap, const RequestFilter& filter) const {
    std::unique_lock lock(impl_->recordMutex);
    // The count covers all records since the start or the last clearRequests(), so requests that
    // came before this call count too. The result is false if the scaled cap passes first.
    return impl_->recordCv.wait_for(lock, cap * platform::realWaitScale(), [&] {
        if (!filter) return impl_->records.size() >= count;
        return static_cast<std::size_t>(std::count_if(impl_->records.begin(), impl_->records.end(), filter)) >= count;
    });
}

bool FakeService::waitForHeldRequests(std::size_t count, std::chrono::milliseconds cap,
                                      const RequestFilter& filter) const {
    std::unique_lock lock(impl_->recordMutex);
    return impl_->recordCv.wait_for(lock, cap * platform::realWaitScale(), [&] {
        // Released requests still count, since entries leave this list only through
        // clearRequests().
        const auto& held = impl_->heldArrivals;
        // ssize gives a signed count like that of count_if, so both branches have signed types.
        const auto arrived = filter ? std::count_if(held.begin(), held.end(), filter) : std::ssize(held);
        return static_cast<std::size_t>(arrived) >= count;
    });
}

void FakeService::clearRequests() {
    std::lock_guard lock(impl_->recordMutex);
    // A request still being held loses its entry in heldArrivals but is added to records once it
    // gets through.
    impl_->records.clear();
    impl_->heldArrivals.clear();
}

RequestFilter FakeService::to(Host host, const std::string& path) {
    // Captures copies, so the filter stays usable after the arguments are gone. It compares the
    // decoded path without the host prefix and accepts any method, scheme and query.
    return [host, path](const RecordedRequest& r) { return r.host == host && r.hostPath == path; };
}

}  // namespace qvfake
