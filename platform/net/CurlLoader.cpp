#include "platform/net/CurlLoader.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <strings.h>
#include <time.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HTTPResponseHead.h"
#include "platform/net/NSURLError.h"
#include "platform/net/Reachability.h"
#include "platform/net/TLSSettings.h"

namespace {

long certificateErrorCode(long verifyResult) {
    switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return NSURLErrorServerCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID: return NSURLErrorServerCertificateNotYetValid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return NSURLErrorServerCertificateHasUnknownRoot;
        default: return NSURLErrorServerCertificateUntrusted;
    }
}

long errorCodeFor(CURLcode code, CURL* easy) {
    bool offline = !(platform::currentReachabilityFlags() & kSCNetworkReachabilityFlagsReachable);
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
        case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return offline ? NSURLErrorNotConnectedToInternet : NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: return offline ? NSURLErrorNotConnectedToInternet : NSURLErrorCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long result = 0;
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
            return certificateErrorCode(result);
        }
        case CURLE_SSL_CERTPROBLEM: return NSURLErrorClientCertificateRejected;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED: return NSURLErrorSecureConnectionFailed;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return NSURLErrorNetworkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY: return NSURLErrorBadServerResponse;
        case CURLE_BAD_CONTENT_ENCODING: return NSURLErrorCannotDecodeRawData;
        case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
        case CURLE_ABORTED_BY_CALLBACK: return NSURLErrorCancelled;
        default: return NSURLErrorUnknown;
    }
}

}  // namespace


namespace platform::net {

namespace {
// Set while a loader thread hands a round on: sends made meanwhile from this
// thread leave what they heard here.
thread_local std::vector<std::shared_ptr<HopSink>>* tlsDeferredFlush = nullptr;
}  // namespace

struct Exchange;

// What a kept handle was last set up with: requests in a row mostly send the
// same, and curl keeps its options between exchanges. Its callbacks reach the
// exchange in progress through here, so that nothing is set per exchange.
struct HandleState {
    Exchange* exchange = nullptr;  // while the handle is in the multi
    std::string url;
    std::vector<std::pair<std::string, std::string>> fields;
    bool listForBody = false;  // the list turns off what curl adds to a body
    curl_slist* list = nullptr;
    curl_slist* appliedList = nullptr;
    long timeoutMs = -1;
    bool plainGet = false;  // set up for a GET without body
    bool checksReplay = false;
};

struct Exchange {
    uint64_t id = 0;
    CurlLoader::Impl* loader = nullptr;
    CURL* easy = nullptr;
    HandleState* handle = nullptr;
    HopRequest request;
    std::shared_ptr<HopSink> sink;
    platform::HTTPResponseHead head;
    bool responseDelivered = false;
    int64_t lastSent = -1;
    int64_t startMs = 0;
    bool sent = false;                    // curl has begun sending the request
    bool sentOnClosedConnection = false;  // on a connection the server had closed
    bool replayRefused = false;           // curl was stopped from sending it again
};

struct CurlLoader::Impl {
    CURLM* multi = nullptr;
    // The handles' name cache. The multi handle's own is a table of 71 slots that curl
    // walks whole at the end of every exchange to drop stale names; a share's is a
    // third of that. Used only under curlMutex, so it needs no lock callbacks.
    CURLSH* names = nullptr;
    int pollFd = -1;   // the loader's epoll set: curl's sockets, wakeFd and timerFd
    int wakeFd = -1;   // eventfd: commands are waiting
    int timerFd = -1;  // curl's one timer, kept by the kernel
    bool usable = false;  // all of the above were made

    std::atomic<uint64_t> nextId{1};
    std::mutex commandMutex;  // guards commands; never held while calling curl or a sink
    std::vector<std::function<void()>> commands;

    // Held by whichever thread drives curl: the loader, or a caller starting an
    // exchange while the loader waits. Guards everything below.
    std::mutex curlMutex;
    std::map<uint64_t, std::unique_ptr<Exchange>> exchanges;
    std::map<uint64_t, std::unique_ptr<Exchange>>::node_type spareNode;  // the last one let go, for the next
    std::vector<CURL*> idleHandles;
    std::unordered_map<CURL*, HandleState> handleStates;  // nodes: their addresses stay
    bool timeoutDue = false;  // curl asked to be driven again at once
    int64_t armedNs = 0;      // when timerFd fires (monotonic), 0: not armed
    std::vector<std::shared_ptr<HopSink>> touched;  // sinks that heard something this round

    // What the epoll set holds for each socket, and whether curl still wants it.
    struct Watch {
        uint32_t events = 0;
        bool wanted = false;
    };
    std::unordered_map<curl_socket_t, Watch> watches;
    // Connection sockets: opened here and closed through closeSocket, so that
    // one curl lets go of can stay in the set between requests.
    std::unordered_set<curl_socket_t> ownSockets;

    void touch(Exchange& ex) {
        if (touched.empty() || touched.back() != ex.sink) touched.push_back(ex.sink);
    }

    void post(std::function<void()> command) {
        {
            std::lock_guard lock(commandMutex);
            commands.push_back(std::move(command));
        }
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // Keeps the loader's set in step with what curl wants of its sockets; any
    // thread may do it while the loader waits. A kept-alive connection stays in
    // the set between requests, so a request costs no set changes.
    static int onSocket(CURL*, curl_socket_t s, int what, void* user, void*) {
        auto* impl = static_cast<Impl*>(user);
        auto it = impl->watches.find(s);
        if (what == CURL_POLL_REMOVE) {
            if (it == impl->watches.end()) return 0;
            // Its close is not reported to us, or it would wake the loader while writable.
            if (!impl->ownSockets.count(s) || (it->second.events & EPOLLOUT)) {
                impl->unwatch(it);
            } else {
                it->second.wanted = false;
            }
            return 0;
        }
        uint32_t events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
        if (it == impl->watches.end()) {
            impl->setWatch(EPOLL_CTL_ADD, s, events);
            impl->watches[s] = Watch{events, true};
            return 0;
        }
        it->second.wanted = true;
        if (it->second.events != events) {
            impl->setWatch(EPOLL_CTL_MOD, s, events);
            it->second.events = events;
        }
        return 0;
    }

    void setWatch(int op, curl_socket_t s, uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = s;
        epoll_ctl(pollFd, op, s, &ev);
    }

    void unwatch(std::unordered_map<curl_socket_t, Watch>::iterator it) {
        epoll_ctl(pollFd, EPOLL_CTL_DEL, it->first, nullptr);
        watches.erase(it);
    }

    static curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
        auto* impl = static_cast<Impl*>(user);
        curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD) impl->ownSockets.insert(s);
        return s;
    }

    static int closeSocket(void* user, curl_socket_t s) {
        auto* impl = static_cast<Impl*>(user);
        // The close takes the socket out of the set: curl holds no other descriptor of it.
        impl->watches.erase(s);
        impl->ownSockets.erase(s);
        return ::close(s);
    }

    // curl's one timer. The kernel keeps the deadline, so a caller's thread can
    // move it without waking the loader. It is only ever brought forward: a
    // stale expiry costs one look at curl's timers, far less than re-arming
    // twice a request.
    static int onTimer(CURLM*, long ms, void* user) {
        auto* impl = static_cast<Impl*>(user);
        if (ms == 0) {
            impl->timeoutDue = true;  // whoever holds curl runs it before letting go
        } else if (ms > 0) {
            impl->armAtLeast(ms * 1'000'000);
        }
        return 0;
    }

    static int64_t monotonicNs() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    // Makes the timer fire no later than `ns` from now.
    void armAtLeast(int64_t ns) {
        int64_t deadline = monotonicNs() + ns;
        if (armedNs != 0 && armedNs <= deadline) return;
        setTimerAt(timerFd, deadline);
        armedNs = deadline;
    }

    // Sets a timerfd to fire at a monotonic time.
    static void setTimerAt(int fd, int64_t deadlineNs) {
        itimerspec spec{};
        spec.it_value.tv_sec = deadlineNs / 1'000'000'000;
        spec.it_value.tv_nsec = deadlineNs % 1'000'000'000;
        timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    // With curlMutex held: runs curl's due timers, ends finished exchanges and
    // leaves in `round` the sinks that heard something, to flush once the lock
    // is let go. Both vectors keep their storage from round to round.
    void settle(std::vector<std::shared_ptr<HopSink>>& round) {
        // Bounded, so that a caller's thread returns soon and queued commands
        // get their turn; what is left goes to the loader's next round.
        constexpr int kPassesPerRound = 16;
        int running = 0;
        for (int pass = 0; timeoutDue; ++pass) {
            timeoutDue = false;
            if (pass == kPassesPerRound) {
                armAtLeast(1);
                break;
            }
            curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
        }
        round.clear();
        for (const auto& sink : touched) sink->hopCommit();
        if (!touched.empty()) round.swap(touched);
    }

    // Hands each sink's events of a round on in one batch.
    static void flush(const std::vector<std::shared_ptr<HopSink>>& round) {
        for (const auto& sink : round) sink->hopFlush();
    }

    void runCommands() {
        std::vector<std::function<void()>> pending;
        {
            std::lock_guard lock(commandMutex);
            pending.swap(commands);
        }
        for (auto& c : pending) c();
    }

    // Drivers: the loader's threads. The one holding the turn waits on the set
    // and drives curl; after a round it lends its thread to the queues that
    // the round delivered to, so that a reply's handler runs without waking a
    // second thread. A standby driver sleeps on a timer armed at the first
    // loan: should a loan outlast kLoanLimitNs (a handler that blocks, or that
    // waits for another reply), the standby takes the turn and loading goes on.
    // A handler still at work then (running, or only waiting for a CPU, as when
    // the main thread it just woke took this one's) keeps the turn until the
    // loan has spent kWorkingLoanCpuNs of its thread's time: taking over would
    // start a thread, with its stack and malloc arena, for work that ends in a
    // moment anyway.
    // The thread that lost the turn parks as a spare when its loan ends, to be
    // the next standby: starting a thread costs far more than waking one.
    static constexpr int64_t kLoanLimitNs = 2'000'000;
    static constexpr int64_t kWorkingLoanCpuNs = 20'000'000;
    static constexpr int kMaxDrivers = 16;
    static constexpr auto kSpareIdleLimit = std::chrono::seconds(10);
    int watchFd = -1;       // timerfd, blocking: the standby sleeps reading it
    std::mutex turnMutex;   // guards the fields below
    uint64_t turnEpoch = 0;  // raised when the standby takes the turn
    int64_t loanSinceNs = 0;  // when the turn holder lent its thread; 0: not lent
    pid_t lentThread = 0;     // the thread of the loan in course
    bool watchArmed = false;
    bool standbyPresent = false;
    int drivers = 0;
    int spares = 0;      // parked and not yet called
    int spareCalls = 0;  // calls no spare has answered yet
    std::condition_variable spareCalled;

    void startDriver(bool standby) {
        std::thread([this, standby] { driverMain(standby); }).detach();
    }

    void driverMain(bool standby) {
        pthread_setname_np(pthread_self(), "qvmo.urlloader");
        for (;;) {
            uint64_t epoch = standby ? waitAsStandby() : 0;
            if (!holdTurn(epoch)) return;
            standby = true;
        }
    }

    // Drives curl until the thread, lent out, lost the turn; then answers
    // whether it is to stay as the standby (false: the thread ends).
    bool holdTurn(uint64_t epoch) {
        epoll_event events[64];
        // Heard by sends this thread made while handing a round on; they go
        // with the next round, so that each loan is one round's handlers.
        std::vector<std::shared_ptr<HopSink>> carried, round;
        for (;;) {
            pollRound(events, carried.empty(), round);
            round.insert(round.end(), carried.begin(), carried.end());
            carried.clear();
            if (round.empty()) continue;
            bool lost;
            {
                platform::ScopedThreadLoan loan([this, epoch] { return beginLoan(epoch); });
                struct Deferring {
                    explicit Deferring(std::vector<std::shared_ptr<HopSink>>* to) { tlsDeferredFlush = to; }
                    ~Deferring() { tlsDeferredFlush = nullptr; }
                } deferring(&carried);
                flush(round);
                lost = loan.lent() && !endLoan(epoch);
            }
            round.clear();
            if (lost) {
                flush(carried);  // not lent now: through the queues' workers
                std::unique_lock lock(turnMutex);
                if (!standbyPresent) {
                    standbyPresent = true;
                    return true;
                }
                return parkAsSpare(lock);
            }
        }
    }

    // Waits to be called as the next standby; ends the thread when nobody
    // called for kSpareIdleLimit.
    bool parkAsSpare(std::unique_lock<std::mutex>& lock) {
        ++spares;
        if (spareCalled.wait_for(lock, kSpareIdleLimit, [this] { return spareCalls > 0; })) {
            --spareCalls;
            return true;
        }
        --spares;
        --drivers;
        return false;
    }

    bool beginLoan(uint64_t epoch) {
        std::lock_guard lock(turnMutex);
        if (epoch != turnEpoch || !standbyPresent) return false;
        loanSinceNs = monotonicNs();
        lentThread = currentThreadId();
        if (!watchArmed) {
            setTimerAt(watchFd, loanSinceNs + kLoanLimitNs);
            watchArmed = true;
        }
        return true;
    }

    // Whether the thread still holds the turn after its loan.
    bool endLoan(uint64_t epoch) {
        std::lock_guard lock(turnMutex);
        if (epoch != turnEpoch) return false;
        loanSinceNs = 0;  // the watch stays armed: a spent expiry costs one look
        return true;
    }

    static pid_t currentThreadId() {
        thread_local const pid_t id = ::gettid();
        return id;
    }

    // The CPU time the thread has run, in ns, while it runs or waits only for
    // a CPU; nothing when it sleeps (a lock, a reply, I/O) or cannot be read.
    // The lent thread's two files, kept open by the standby that reads them: a loan
    // past its limit is looked at again and again, most often on the same thread, and
    // a file read again from its start shows the thread as it is now.
    struct TaskFiles {
        pid_t thread = 0;
        int stat = -1, schedstat = -1;
        ~TaskFiles() { close(); }
        void close() {
            for (int* fd : {&stat, &schedstat}) {
                if (*fd >= 0) ::close(*fd);
                *fd = -1;
            }
            thread = 0;
        }
        bool open(pid_t of) {
            close();
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(of));
            stat = ::open(path, O_RDONLY | O_CLOEXEC);
            std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(of));
            schedstat = ::open(path, O_RDONLY | O_CLOEXEC);
            if (stat < 0 || schedstat < 0) {
                close();
                return false;
            }
            thread = of;
            return true;
        }
    };

    static std::optional<int64_t> workingThreadTime(pid_t thread) {
        thread_local TaskFiles files;
        auto readTask = [&](int TaskFiles::*file, char* text, size_t size) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (files.thread != thread && !files.open(thread)) return false;
                ssize_t n = ::pread(files.*file, text, size - 1, 0);
                if (n > 0) {
                    text[n] = '\0';
                    return true;
                }
                // The thread that had the id ended: a thread that took the id is opened anew.
                files.close();
            }
            return false;
        };
        char text[512];
        if (!readTask(&TaskFiles::stat, text, sizeof text)) return std::nullopt;
        // The state follows the name, which may itself hold ") ".
        const char* nameEnd = std::strrchr(text, ')');
        if (nameEnd == nullptr || nameEnd[1] != ' ' || nameEnd[2] != 'R') return std::nullopt;
        if (!readTask(&TaskFiles::schedstat, text, sizeof text)) return std::nullopt;
        int64_t ns = 0;
        auto [end, error] = std::from_chars(text, text + std::strlen(text), ns);
        if (error != std::errc() || end == text) return std::nullopt;
        return ns;
    }

    // Sleeps on the watch until a loan has lasted too long; then takes the
    // turn, leaving a new standby if one may be started. Returns the epoch.
    uint64_t waitAsStandby() {
        // The loan last seen at work past its limit, and its thread's time then.
        int64_t workingSinceNs = 0, workingFromCpuNs = 0;
        for (;;) {
            uint64_t expirations = 0;
            if (::read(watchFd, &expirations, sizeof expirations) < 0 && errno != EINTR && errno != EAGAIN) {
                // Cannot watch: poll the loans coarsely instead.
                ::usleep(static_cast<useconds_t>(kLoanLimitNs / 1000));
            }
            int64_t overdueSinceNs = 0;
            pid_t overdueThread = 0;
            {
                std::lock_guard lock(turnMutex);
                if (loanSinceNs != 0 && monotonicNs() - loanSinceNs >= kLoanLimitNs) {
                    overdueSinceNs = loanSinceNs;
                    overdueThread = lentThread;
                }
            }
            // Read without the lock; should the loan end meanwhile, the look below sees it.
            bool working = false;
            if (overdueThread != 0) {
                if (auto cpuNs = workingThreadTime(overdueThread)) {
                    if (workingSinceNs != overdueSinceNs) {
                        workingSinceNs = overdueSinceNs;
                        workingFromCpuNs = *cpuNs;
                    }
                    working = *cpuNs - workingFromCpuNs < kWorkingLoanCpuNs - kLoanLimitNs;
                }
            }
            bool spawn = false;
            uint64_t epoch = 0;
            {
                std::lock_guard lock(turnMutex);
                int64_t now = monotonicNs();
                if (loanSinceNs == 0) {
                    watchArmed = false;
                    continue;
                }
                if (now - loanSinceNs < kLoanLimitNs) {
                    setTimerAt(watchFd, loanSinceNs + kLoanLimitNs);
                    continue;
                }
                if (working && loanSinceNs == overdueSinceNs) {
                    setTimerAt(watchFd, now + kLoanLimitNs);
                    continue;
                }
                epoch = ++turnEpoch;
                loanSinceNs = 0;
                watchArmed = false;
                standbyPresent = false;
                if (spares > 0) {
                    --spares;
                    ++spareCalls;
                    spareCalled.notify_one();
                    standbyPresent = true;
                } else if (drivers < kMaxDrivers) {
                    ++drivers;
                    standbyPresent = spawn = true;
                }
            }
            if (spawn) startDriver(true);
            return epoch;
        }
    }

    // Whatever woke an idle kept connection (the server's end, a TLS close alert, a
    // stray byte), no request can go out on it. curl takes one with unread input for
    // alive and would send there, then retry on the next such one, and give up after
    // five: emptied and shut, it reads as ended and curl drops it before any use.
    static void endKeptConnection(curl_socket_t s) {
        char discard[512];
        while (::recv(s, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
        ::shutdown(s, SHUT_RDWR);
    }

    // Waits for the set (or only looks) and drives curl with what it heard;
    // leaves the sinks to flush in `round`.
    void pollRound(epoll_event* events, bool wait, std::vector<std::shared_ptr<HopSink>>& round) {
        int n = epoll_wait(pollFd, events, 64, wait ? -1 : 0);
        std::unique_lock lock(curlMutex);
        uint64_t count = 0;
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            // Cleared before the commands run: one posted after this wakes the next wait.
            if (events[i].data.fd == wakeFd) {
                (void)!::read(wakeFd, &count, sizeof count);
                woken = true;
            }
        }
        // Every post writes the eventfd, so a round it did not wake has no command to run.
        if (woken) runCommands();
        int running = 0;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == wakeFd) {
                continue;
            } else if (fd == timerFd) {
                (void)!::read(timerFd, &count, sizeof count);  // may be stale: curl runs only what is due
                armedNs = 0;
                timeoutDue = true;
            } else if (auto it = watches.find(fd); it == watches.end() || !it->second.wanted) {
                // A kept connection curl is not using: closed by the server, most likely. Or
                // the event is stale: another thread's round read the reply that raised it
                // and finished the exchange, and the connection is fine for the next request.
                if (it != watches.end() && hasInputOrEnd(fd)) {
                    endKeptConnection(fd);
                    unwatch(it);
                }
            } else {
                uint32_t e = events[i].events;
                int flags = (e & EPOLLIN ? CURL_CSELECT_IN : 0) | (e & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                            (e & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(multi, fd, flags, &running);
            }
        }
        // A run for the timer makes curl report its next deadline again.
        settle(round);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* ex = static_cast<HandleState*>(user)->exchange;
        size_t n = size * count;
        if (ex->head.addLine(std::string_view(data, n)) && ex->head.status >= 200 && !ex->responseDelivered) {
            ex->responseDelivered = true;
            ex->loader->touch(*ex);
            ex->sink->hopResponse(ex->head.status, ex->head.version, std::move(ex->head.fields));
        }
        return n;
    }

    static size_t onData(char* data, size_t size, size_t count, void* user) {
        auto* ex = static_cast<HandleState*>(user)->exchange;
        size_t n = size * count;
        if (ex->responseDelivered && n > 0) {
            ex->loader->touch(*ex);
            ex->sink->hopData(std::string(data, n));
        }
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
        auto* ex = static_cast<HandleState*>(user)->exchange;
        if (ulnow > 0 && ulnow != ex->lastSent) {
            ex->lastSent = ulnow;
            ex->loader->touch(*ex);
            ex->sink->hopSent(ulnow, ultotal);
        }
        return 0;
    }

    // curl sends a request again on a new connection when a reused one ends
    // unanswered. The server may have acted on it already, so a request that
    // is not idempotent is sent again only when the connection it went out on
    // had been closed by the server beforehand (an idle kept connection that
    // curl took for alive): then no server read it.
    static int onPrerequest(void* user, char*, char*, int, int localPort) {
        auto* ex = static_cast<HandleState*>(user)->exchange;
        if (ex->sent && !ex->sentOnClosedConnection) {
            ex->replayRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        ex->sent = true;
        ex->sentOnClosedConnection = ex->loader->peerHasClosed(localPort);
        return CURL_PREREQFUNC_OK;
    }

    // Its end, a reset or a byte is waiting to be read.
    static bool hasInputOrEnd(curl_socket_t s) {
        char byte;
        ssize_t n = ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Whether the server has ended the loader's connection from `localPort`.
    bool peerHasClosed(int localPort) const {
        for (curl_socket_t s : ownSockets) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) continue;
            int port = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
            if (port != localPort) continue;
            return hasInputOrEnd(s);
        }
        return false;
    }

    static bool isIdempotent(const std::string& method) {
        for (const char* m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"})
            if (method == m) return true;
        return false;
    }

    // Handles are kept between exchanges with what every exchange sets alike,
    // as one would keep a handle for requests in a row. Answers nullptr with the
    // error code when none can be made.
    CURL* takeHandle(long& failure) {
        if (!idleHandles.empty()) {
            CURL* h = idleHandles.back();
            idleHandles.pop_back();
            return h;
        }
        CURL* h = curl_easy_init();
        if (!h) {
            failure = NSURLErrorUnknown;
            return nullptr;
        }
        // The TLS set-up holds for the handle's life: its authorities are read from the
        // shared store as each connection starts, so a change of them still counts. A
        // handle whose set-up failed carries no request.
        if (platform::applyTLSSettings(h) != CURLE_OK) {
            curl_easy_cleanup(h);
            failure = NSURLErrorSecureConnectionFailed;
            return nullptr;
        }
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        if (names) curl_easy_setopt(h, CURLOPT_SHARE, names);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, "qvmo");
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
        HandleState* state = &handleStates[h];
        curl_easy_setopt(h, CURLOPT_PRIVATE, state);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, state);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, state);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, state);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, state);
        return h;
    }

    void add(std::unique_ptr<Exchange> ex) {
        long failure = 0;
        CURL* h = takeHandle(failure);
        if (!h) {
            auto sink = ex->sink;
            touch(*ex);
            sink->hopFinished(platform::urlError(failure, ex->request.url), HopTimings{});
            return;
        }
        ex->loader = this;
        ex->easy = h;
        const HopRequest& r = ex->request;
        if (r.timed) ex->startMs = platform::Clock::current().nowMs();  // read only with the timings
        HandleState& state = handleStates[h];
        state.exchange = ex.get();
        ex->handle = &state;
        if (state.url != r.url) {
            curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
            state.url = r.url;
        }
        if (bool checks = !isIdempotent(r.method); checks != state.checksReplay) {
            curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, checks ? &onPrerequest : nullptr);
            state.checksReplay = checks;
        }
        auto timeoutMs = static_cast<long>(r.timeoutSeconds > 0 ? r.timeoutSeconds * 1000 : 0);
        if (state.timeoutMs != timeoutMs) {
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
            state.timeoutMs = timeoutMs;
        }

        const bool withBody = r.body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
        const bool plainGet = !withBody && r.method == "GET";
        if (plainGet && state.plainGet) {
            // Set up so by the handle's last exchange already.
        } else {
            setMethod(h, r, withBody);
        }
        state.plainGet = plainGet;
        if (curl_slist* list = headerListFor(state, r.headers, withBody && r.method != "HEAD"); list != state.appliedList) {
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
            state.appliedList = list;
        }
        uint64_t id = ex->id;
        if (spareNode) {
            spareNode.key() = id;
            spareNode.mapped() = std::move(ex);
            exchanges.insert(std::move(spareNode));
        } else {
            exchanges[id] = std::move(ex);
        }
        curl_multi_add_handle(multi, h);
    }

    static void setMethod(CURL* h, const HopRequest& r, bool withBody) {
        // Progress is only reported for a body going out.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, r.body ? 0L : 1L);
        // The method of the handle's last exchange is undone first.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (r.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (withBody) {
            const std::string& body = r.body ? *r.body : std::string();
            curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body ? r.body->data() : "");
            if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            if (r.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
    }

    // The request's header lines; for a body, also the lines that keep curl from adding
    // its own content type and expectation (without a body it adds neither).
    static curl_slist* headerListFor(HandleState& cached, const std::vector<std::pair<std::string, std::string>>& fields,
                                     bool body) {
        if (cached.listForBody == body && cached.fields == fields && (cached.list || (fields.empty() && !body)))
            return cached.list;
        curl_slist_free_all(cached.list);
        curl_slist* list = nullptr;
        if (body) {
            list = curl_slist_append(list, "Expect:");
            // A body goes out with the content type the request names, or none.
            bool typed = false;
            for (const auto& [k, v] : fields) typed = typed || strcasecmp(k.c_str(), "Content-Type") == 0;
            if (!typed) list = curl_slist_append(list, "Content-Type:");
        }
        for (const auto& [k, v] : fields) {
            std::string line = v.empty() ? k + ";" : k + ": " + v;
            list = curl_slist_append(list, line.c_str());
        }
        cached.list = list;
        cached.fields = fields;
        cached.listForBody = body;
        return list;
    }

    void discardHandle(CURL* h) {
        curl_easy_cleanup(h);
        if (auto cached = handleStates.find(h); cached != handleStates.end()) {
            curl_slist_free_all(cached->second.list);
            handleStates.erase(cached);
        }
    }

    void release(std::map<uint64_t, std::unique_ptr<Exchange>>::iterator it) {
        Exchange& ex = *it->second;
        curl_multi_remove_handle(multi, ex.easy);
        ex.handle->exchange = nullptr;
        if (idleHandles.size() < 16) {
            idleHandles.push_back(ex.easy);
        } else {
            discardHandle(ex.easy);
        }
        auto node = exchanges.extract(it);
        node.mapped().reset();
        if (!spareNode) spareNode = std::move(node);
    }

    // curl's timings of a finished exchange.
    static void readTimings(CURL* easy, HopTimings& t) {
        auto seconds = [&](CURLINFO info) {
            curl_off_t us = 0;
            return curl_easy_getinfo(easy, info, &us) == CURLE_OK && us > 0 ? static_cast<double>(us) / 1e6 : -1.0;
        };
        t.nameLookup = seconds(CURLINFO_NAMELOOKUP_TIME_T);
        t.connect = seconds(CURLINFO_CONNECT_TIME_T);
        t.appConnect = seconds(CURLINFO_APPCONNECT_TIME_T);
        t.preTransfer = seconds(CURLINFO_PRETRANSFER_TIME_T);
        t.startTransfer = seconds(CURLINFO_STARTTRANSFER_TIME_T);
        t.total = seconds(CURLINFO_TOTAL_TIME_T);
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        t.reusedConnection = connects == 0;
        char* ip = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) t.remoteAddress = ip;
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &t.remotePort);
        long httpVersion = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &httpVersion);
        t.protocolName = httpVersion == CURL_HTTP_VERSION_2_0 ? "h2"
                         : httpVersion == CURL_HTTP_VERSION_1_0 ? "http/1.0"
                                                                : "http/1.1";
        long requestSize = 0, headerSize = 0;
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerSize);
        curl_off_t upload = 0, download = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &upload);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &download);
        t.requestBodyBytes = upload;
        t.requestHeaderBytes = requestSize - upload > 0 ? requestSize - upload : requestSize;
        t.responseHeaderBytes = headerSize;
        t.responseBodyBytes = download;
    }

    void finish(CURL* easy, CURLcode code) {
        HandleState* state = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &state);
        Exchange* raw = state ? state->exchange : nullptr;
        auto it = raw ? exchanges.find(raw->id) : exchanges.end();
        if (it == exchanges.end()) return;
        Exchange& ex = *it->second;
        HopTimings t;
        t.startMs = ex.startMs;
        if (ex.request.timed) readTimings(easy, t);

        std::optional<NSError> error;
        if (ex.replayRefused) {
            error = platform::urlError(NSURLErrorNetworkConnectionLost, ex.request.url);
        } else if (code != CURLE_OK) {
            error = platform::urlError(errorCodeFor(code, easy), ex.request.url);
        } else if (!ex.responseDelivered) {
            error = platform::urlError(NSURLErrorBadServerResponse, ex.request.url);
        }
        auto sink = ex.sink;
        touch(ex);
        release(it);
        sink->hopFinished(std::move(error), std::move(t));
    }
};

CurlLoader::CurlLoader() : impl_(new Impl) {
    platform::startURLLibraries();
    // The loader's threads are detached and may be inside curl when the process
    // ends, while the static destructors free what a round reads. Registered after
    // the libraries started, this runs first: it waits for the curl round in
    // progress and keeps every thread out of curl from then on.
    static Impl* parkedAtExit = nullptr;
    if (!parkedAtExit) {
        parkedAtExit = impl_;
        std::atexit([] { parkedAtExit->curlMutex.lock(); });
    }
    Impl& d = *impl_;
    d.multi = curl_multi_init();
    curl_multi_setopt(d.multi, CURLMOPT_MAXCONNECTS, 64L);
    d.names = curl_share_init();
    if (d.names && curl_share_setopt(d.names, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        curl_share_cleanup(d.names);
        d.names = nullptr;  // the multi handle's own cache serves
    }
    curl_multi_setopt(d.multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(d.multi, CURLMOPT_SOCKETDATA, impl_);
    curl_multi_setopt(d.multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl_multi_setopt(d.multi, CURLMOPT_TIMERDATA, impl_);
    d.pollFd = epoll_create1(EPOLL_CLOEXEC);
    d.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    d.watchFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    d.usable = d.multi && d.pollFd >= 0 && d.wakeFd >= 0 && d.timerFd >= 0;
    if (!d.usable) return;  // out of descriptors: every exchange fails at once
    for (int fd : {d.wakeFd, d.timerFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(d.pollFd, EPOLL_CTL_ADD, fd, &ev);
    }
    d.drivers = 1;
    d.startDriver(false);
    if (d.watchFd >= 0) {  // without a watch the thread is never lent
        d.drivers = 2;
        d.standbyPresent = true;
        d.startDriver(true);
    }
}

CurlLoader& CurlLoader::shared() {
    // Lives until the process ends: its thread may still be waiting at exit.
    static CurlLoader* loader = new CurlLoader();
    return *loader;
}

uint64_t CurlLoader::start(HopRequest request, std::shared_ptr<HopSink> sink) {
    auto ex = std::make_unique<Exchange>();
    uint64_t id = ex->id = impl_->nextId++;
    if (!impl_->usable) {
        sink->hopFinished(platform::urlError(NSURLErrorUnknown, request.url), HopTimings{});
        sink->hopCommit();
        sink->hopFlush();
        return id;
    }
    ex->request = std::move(request);
    ex->sink = std::move(sink);
    Impl* impl = impl_;
    // While the loader waits, the request goes out from the caller's thread at
    // once (sockets are non-blocking); the loader hears the reply. A busy
    // loader takes the exchange at the end of its round instead.
    std::unique_lock lock(impl->curlMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        auto holder = std::make_shared<std::unique_ptr<Exchange>>(std::move(ex));
        impl->post([impl, holder] { impl->add(std::move(*holder)); });
        return id;
    }
    impl->add(std::move(ex));
    // The round's list trades storage with the loader's (settle swaps them), so it
    // keeps one for the thread's next start: a list that came empty would leave the
    // loader's without storage for its next round.
    thread_local std::vector<std::shared_ptr<HopSink>> spareRound;
    std::vector<std::shared_ptr<HopSink>> round;
    round.swap(spareRound);
    impl->settle(round);
    lock.unlock();
    // On a loader thread, inside a handler it runs: the reply is handed on
    // once that handler returns, on this thread rather than through a worker.
    if (tlsDeferredFlush) tlsDeferredFlush->insert(tlsDeferredFlush->end(), round.begin(), round.end());
    else Impl::flush(round);
    round.clear();
    spareRound.swap(round);
    return id;
}

void CurlLoader::cancel(uint64_t id) {
    // Posted: callers hold their own locks, which the loader's sink calls take.
    auto* impl = impl_;
    impl->post([impl, id] {
        if (auto it = impl->exchanges.find(id); it != impl->exchanges.end()) impl->release(it);
    });
}

}  // namespace platform::net
