// The socket, lookup and TLS hooks: called directly over injected platform functions for
// their errors, hints, error numbers and races, and rebound for real in a process that
// runs URL-session requests over loopback HTTP and HTTPS to the fake service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/net/RVSRebindSymbols.h"
#include "RVSAppAgent/net/RVSRequestLibraryHooks.h"
#include "RVSAppAgent/net/RVSTLSHooks.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketAgent.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"
#include "platform/foundation/Json.h"
#include "platform/kits/QVHTTPRequest.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/agent-net/SessionHookFixture.h"
#include "tests/support/HostsFile.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/CrashChild.h"

using namespace rvs;

namespace sockethookstest {
namespace {

using Json = nlohmann::ordered_json;

// Rendering leaves the stored events in place, so each call gives those gathered so far. The tests
// rely on that: they compare growing totals, or a snapshot taken earlier with a later one.
Json renderedEvents() { return platform::jsonFromPlist(_priv_RVSVexaSocketRawItems::sharedObject().render()); }

// Gives null for a number without a record. A test that keeps the returned pointer keeps the
// record alive after the table has dropped it, so it can still inspect what happened to an old
// socket.
std::shared_ptr<_priv_RVSVexaSocketConnection> recordOf(int descriptor) {
    return _priv_RVSVexaSocketConnections::sharedObject().findSocketItem(descriptor);
}

// The platform functions the injection tests hand the hooks.
struct Injected {
    static inline int connectErrno = 0;
    static inline std::atomic<int> lookupFlags{-1};

    static int failingConnect(int, const sockaddr*, socklen_t) {
        errno = connectErrno;
        return -1;
    }
    // Answers every lookup with 127.0.0.1 and notes the hints' flags.
    static int recordingLookup(const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        // -1 stands both for no call yet and for a call without hints, so a test must pass hints
        // to tell the two apart.
        lookupFlags = hints ? hints->ai_flags : -1;
        // The answer comes from the real getaddrinfo with the host swapped for a numeric address.
        // That needs no name server, and the caller can release the list with freeaddrinfo as
        // usual.
        addrinfo numeric{};
        numeric.ai_flags = AI_NUMERICHOST;
        numeric.ai_family = AF_INET;
        return ::getaddrinfo("127.0.0.1", service, &numeric, result);
    }
    static inline int closeErrno = EIO;
    // Fails without closing anything, so the descriptor stays open in the kernel and the test has
    // to close it itself.
    static int failingClose(int) {
        errno = closeErrno;
        return -1;
    }
};

// These tests call the hook functions by name and rebind nothing. A plain ::close or ::open here
// therefore bypasses the hooks, which is how the tests stage closes and opens that the agent does
// not notice.
class SocketHooksInjectedTest : public ::testing::Test {
protected:
    // There is no matching teardown: a function that a test injects stays in the table when the
    // test ends. Resetting the table here keeps it from reaching the next test of this fixture.
    void SetUp() override {
        useRealFunctions();
        _priv_RVSVexaSocketActivingHTTPs::sharedObject();
    }
    static void useRealFunctions() {
        // This must be a reference. With a copy, the assignments below would leave the table that
        // the hooks read unchanged.
        auto& o = RVSSocketOriginalFunctions();
        o.socket = &::socket;
        o.dup = &::dup;
        o.connect = &::connect;
        o.send = &::send;
        o.recv = &::recv;
        o.close = &::close;
        o.getaddrinfo = &::getaddrinfo;
        o.write = &::write;
        o.read = &::read;
    }
    qvtest::SandboxHome home;
};

TEST_F(SocketHooksInjectedTest, OnlyTCPStreamsAreTrackedAndDupSharesTheRecordUntilEachIsClosed) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Linux lets SOCK_CLOEXEC and SOCK_NONBLOCK be or-ed into the type argument, so a hook
    // comparing the whole value with SOCK_STREAM would miss this socket.
    const int stream = RVSSocketHook(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int stream6 = RVSSocketHook(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    const int datagram = RVSSocketHook(AF_INET, SOCK_DGRAM, 0);
    // A Unix socket has the same type as a TCP one, so the type alone cannot decide what is
    // tracked; the address family has to count as well.
    const int local = RVSSocketHook(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stream, 0);
    EXPECT_NE(recordOf(stream), nullptr) << "flags beside the type leave it a stream";
    EXPECT_NE(recordOf(stream6), nullptr);
    EXPECT_EQ(recordOf(datagram), nullptr);
    EXPECT_EQ(recordOf(local), nullptr);

    const int copy = RVSDupHook(stream);
    ASSERT_GE(copy, 0);
    // Pointer equality: the copy has the very same record, not a second one with equal values.
    // Closing one number must then remove just that number's entry.
    EXPECT_EQ(recordOf(copy), recordOf(stream));
    EXPECT_EQ(RVSCloseHook(stream), 0);
    EXPECT_EQ(recordOf(stream), nullptr);
    EXPECT_NE(recordOf(copy), nullptr);
    for (int descriptor : {copy, stream6, datagram, local}) EXPECT_EQ(RVSCloseHook(descriptor), 0);
    EXPECT_EQ(recordOf(copy), nullptr);
    // Closing a tracked socket that carried no traffic is not an event by itself.
    EXPECT_TRUE(renderedEvents().empty());
}

TEST_F(SocketHooksInjectedTest, AConnectFailingWithThirteenIsAnEventAndOneRefusedWithOneHundredElevenIsNot) {
    RVSSocketOriginalFunctions().connect = &Injected::failingConnect;
    const auto address = agentnettest::ipv4("10.9.8.7", 8080);
    // eventsSoFar is the running total after the case, not what the case adds. EACCES (13) brings
    // it to 1; ECONNREFUSED (111) and EINPROGRESS leave it at 1.
    struct Case {
        int error;
        size_t eventsSoFar;
    };
    for (const Case c : {Case{EACCES, 1}, Case{ECONNREFUSED, 1}, Case{EINPROGRESS, 1}}) {
        const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
        Injected::connectErrno = c.error;
        // Cleared first, so that the expected number found afterwards was set during the hook's
        // call and is not left over from the round before.
        errno = 0;
        EXPECT_EQ(RVSConnectHook(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(renderedEvents().size(), c.eventsSoFar) << c.error;
        RVSCloseHook(descriptor);
    }
    // The one row comes from the EACCES round: type 2, the address with its port, and 13 in the
    // fourth place. Had either later round added a row, this comparison would fail too.
    EXPECT_EQ(renderedEvents(), Json::parse(R"([[2, "10.9.8.7:8080", 0, 13, ""]])"));
}

TEST_F(SocketHooksInjectedTest, AFailedLookupIsATypeOneEventWithGlibcsCodeAndAnAnswerIsALookupItem) {
    QVMO_RUN_ALONE_IN_PROCESS();
    addrinfo numericOnly{};
    // With AI_NUMERICHOST, getaddrinfo refuses any text that is not an address without asking a
    // name server. That gives a failure that does not depend on the network: EAI_NONAME, which is
    // -2 in glibc and shows up as the fourth value of the row.
    numericOnly.ai_flags = AI_NUMERICHOST;
    numericOnly.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    const int status = RVSGetaddrinfoHook("not-a-number", "80", &numericOnly, &answer);
    EXPECT_EQ(status, EAI_NONAME);
    EXPECT_EQ(renderedEvents(), Json::parse(R"([[1, "not-a-number", 0, -2, ""]])"));

    // Even localhost fails while the numeric flag is set. This adds the second type 1 row, and the
    // same name then succeeds below, once the flag is cleared.
    ASSERT_EQ(RVSGetaddrinfoHook("localhost", "80", &numericOnly, &answer), EAI_NONAME);
    numericOnly.ai_flags = 0;
    numericOnly.ai_family = AF_INET;
    ASSERT_EQ(RVSGetaddrinfoHook("localhost", "80", &numericOnly, &answer), 0);
    freeaddrinfo(answer);
    const auto lookup = _priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost("localhost");
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->IPs, std::vector<std::string>{"127.0.0.1"});
    EXPECT_GE(lookup->pearDNSTime(), 0);
    // Still just the two failures: the successful lookup of localhost went to the lookup log and
    // added no event here.
    EXPECT_EQ(renderedEvents(), Json::parse(R"([[1, "not-a-number", 0, -2, ""], [1, "localhost", 0, -2, ""]])"));

    // An address text names no host: there is no lookup time to keep.
    ASSERT_EQ(RVSGetaddrinfoHook("127.0.0.1", "80", &numericOnly, &answer), 0);
    freeaddrinfo(answer);
    EXPECT_EQ(_priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost("127.0.0.1"), nullptr);
    // The count is compared with this snapshot instead of a fixed number, so the check holds
    // whatever lookups the log already has.
    const size_t hosts = _priv_RVSVexaSocketDNSLogger::sharedObject().hostCount();
    // A null host with a service is a valid call that normally answers with the loopback address.
    // The list is released only on status 0, since a failed call gives nothing to free.
    if (RVSGetaddrinfoHook(nullptr, "80", &numericOnly, &answer) == 0) freeaddrinfo(answer);
    EXPECT_EQ(renderedEvents().size(), 2u) << "a lookup without a host name is not recorded";
    EXPECT_EQ(_priv_RVSVexaSocketDNSLogger::sharedObject().hostCount(), hosts);
}

TEST_F(SocketHooksInjectedTest, ALookupKeepsTheCallersNumericOnlyFlagOnEveryThread) {
    RVSSocketOriginalFunctions().getaddrinfo = &Injected::recordingLookup;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_ADDRCONFIG;
    for (bool worker : {false, true}) {
        // Reset in each round; otherwise the flags noted on the main thread would let the worker
        // round pass even if its lookup never reached the injected function.
        Injected::lookupFlags = -1;
        addrinfo* answer = nullptr;
        const auto lookUp = [&] { ASSERT_EQ(RVSGetaddrinfoHook("10.0.0.1", nullptr, &hints, &answer), 0); };
        if (worker) {
            // Joined at once, so the answer and the noted flags are complete before they are used
            // below, and the captured locals outlive the thread.
            std::thread(lookUp).join();
        } else {
            lookUp();
        }
        freeaddrinfo(answer);
        EXPECT_EQ(Injected::lookupFlags.load(), AI_NUMERICHOST | AI_ADDRCONFIG) << (worker ? "worker" : "main");
    }
}

// Each hook over a platform function that fails with its own error number.
struct ErrnoCase {
    const char* name;
    int expected;
    std::function<void(RVSSocketOriginals&)> inject;
    std::function<void(int tracked)> call;
};

TEST_F(SocketHooksInjectedTest, EveryHookLeavesTheCallerThePlatformFunctionsErrorNumber) {
    // Static so that the lambdas below can read it without a capture; a lambda that captures does
    // not convert to the plain function pointers of the table.
    static int wanted = 0;
    // The socket, dup and close rows do the real work and then set errno, so they show that what
    // the hook does after a successful call leaves errno alone too. In the first two rows the
    // outer ::close runs before errno is checked; a failing one would overwrite it.
    const std::vector<ErrnoCase> cases = {
        {"socket", EXDEV, [](auto& o) { o.socket = [](int d, int t, int p) { const int s = ::socket(d, t, p); errno = wanted; return s; }; },
         [](int) { ::close(RVSSocketHook(AF_INET, SOCK_STREAM, 0)); }},
        {"dup", EXDEV, [](auto& o) { o.dup = [](int d) { const int s = ::dup(d); errno = wanted; return s; }; },
         [](int t) { ::close(RVSDupHook(t)); }},
        {"connect", EACCES, [](auto& o) { o.connect = [](int, const sockaddr*, socklen_t) { errno = wanted; return -1; }; },
         [](int t) { const auto a = agentnettest::ipv4("10.1.1.1", 80); RVSConnectHook(t, reinterpret_cast<const sockaddr*>(&a), sizeof a); }},
        {"send", EPIPE, [](auto& o) { o.send = [](int, const void*, size_t, int) -> ssize_t { errno = wanted; return -1; }; },
         [](int t) { RVSSendHook(t, "GET / HTTP/1.1\r\nHost: h\r\n\r\n", 27, 0); }},
        {"write", EPIPE, [](auto& o) { o.write = [](int, const void*, size_t) -> ssize_t { errno = wanted; return -1; }; },
         [](int t) { RVSWriteHook(t, "x", 1); }},
        {"recv", ECONNRESET, [](auto& o) { o.recv = [](int, void*, size_t, int) -> ssize_t { errno = wanted; return -1; }; },
         [](int t) { char b[4]; RVSRecvHook(t, b, sizeof b, 0); }},
        {"read", ECONNRESET, [](auto& o) { o.read = [](int, void*, size_t) -> ssize_t { errno = wanted; return -1; }; },
         [](int t) { char b[4]; RVSReadHook(t, b, sizeof b); }},
        {"close", EIO, [](auto& o) { o.close = [](int d) { const int r = ::close(d); errno = wanted; return r; }; },
         [](int t) { RVSCloseHook(t); }},
        {"getaddrinfo", EAGAIN,
         [](auto& o) { o.getaddrinfo = [](const char*, const char*, const addrinfo*, addrinfo**) { errno = wanted; return EAI_SYSTEM; }; },
         [](int) { addrinfo* a = nullptr; RVSGetaddrinfoHook("h", nullptr, nullptr, &a); }},
    };
    for (const auto& c : cases) {
        // The real functions come back before the socket is opened, so the tracked descriptor is a
        // genuine one and just the entry injected below differs from the platform's.
        useRealFunctions();
        // A tracked socket that is not connected: the send hook's address query fails on it.
        const int tracked = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(recordOf(tracked), nullptr);
        // Set after the tracked socket exists and before the hook runs, because the injected
        // functions read it at the time of the call.
        wanted = c.expected;
        c.inject(RVSSocketOriginalFunctions());
        errno = 0;
        c.call(tracked);
        EXPECT_EQ(errno, c.expected) << c.name;
        useRealFunctions();
        RVSCloseHook(tracked);
    }
}

TEST_F(SocketHooksInjectedTest, AFailedCloseForgetsTheRecordSinceTheDescriptorIsReleasedAnyway) {
    // On Linux a close that reports EIO or EINTR has still given up the number, and another thread
    // may hold it at once. Keeping the record for a retry would attach it to that other
    // descriptor.
    for (const int error : {EIO, EINTR}) {
        SCOPED_TRACE(error);
        const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(recordOf(descriptor), nullptr);
        Injected::closeErrno = error;
        RVSSocketOriginalFunctions().close = &Injected::failingClose;
        EXPECT_EQ(RVSCloseHook(descriptor), -1);
        EXPECT_EQ(errno, error);
        // The failing function is in place for one call only; the plain close at the end of this
        // test goes through the hook and needs the real one again.
        RVSSocketOriginalFunctions().close = &::close;
        EXPECT_EQ(recordOf(descriptor), nullptr) << "the number may be another socket's already";
        // The injected close left it open: a file that is handed the number is no socket.
        ASSERT_EQ(::close(descriptor), 0);
        // open takes the lowest free number, normally the one just closed, so a record left behind
        // would now be found under a file.
        const int file = ::open("/dev/null", O_RDONLY);
        EXPECT_EQ(recordOf(file), nullptr);
        ::close(file);
    }
    const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(RVSCloseHook(descriptor), 0);
    EXPECT_EQ(recordOf(descriptor), nullptr);
    EXPECT_TRUE(renderedEvents().empty());
}

// Ways a socket is closed that the close hook never sees.
struct UnseenClose {
    const char* name;
    std::function<void(int)> close;
};

// Each entry must leave the number free and, when it is done, the lowest free one, because the
// test that uses the list asserts that the next descriptor gets it back.
const std::vector<UnseenClose>& unseenCloses() {
    static const std::vector<UnseenClose> closes = {
        {"fclose of an fdopen stream", [](int d) { ASSERT_EQ(std::fclose(::fdopen(d, "r+")), 0); }},
        {"close_range", [](int d) { ASSERT_EQ(::syscall(SYS_close_range, d, d, 0), 0); }},
        {"dup2 over it, then an fclose of the copy",
         [](int d) {
             // Read-write, because fdopen with "r+" rejects a descriptor whose access mode does
             // not fit. The file gets a number above d and is closed again after the dup2; d then
             // refers to /dev/null until fclose frees it.
             const int file = ::open("/dev/null", O_RDWR);
             ASSERT_EQ(::dup2(file, d), d);
             ::close(file);
             ASSERT_EQ(std::fclose(::fdopen(d, "r+")), 0);
         }},
    };
    return closes;
}

TEST_F(SocketHooksInjectedTest, ANumberHandedOutAgainAfterAnUnseenCloseCarriesNoneOfTheOldRecord) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    // Opened before any socket, so it keeps a number of its own throughout and the dup taker has
    // something other than a socket to copy.
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    // What takes the freed number: a new TCP socket (a fresh record), or something the
    // records do not track (no record at all).
    const std::vector<std::pair<const char*, std::function<int()>>> takers = {
        {"TCP socket", [] { return RVSSocketHook(AF_INET, SOCK_STREAM, 0); }},
        {"datagram socket", [] { return RVSSocketHook(AF_INET, SOCK_DGRAM, 0); }},
        {"dup of a file", [file] { return RVSDupHook(file); }},
    };
    // Three ways to close times three takers gives nine rounds. Each ends with the close hook, so
    // the next one starts without a record under that number.
    for (const auto& unseen : unseenCloses()) {
        for (const auto& [takerName, take] : takers) {
            SCOPED_TRACE(std::string(unseen.name) + " / " + takerName);
            const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
            const auto old = recordOf(descriptor);
            ASSERT_NE(old, nullptr);
            // Recognisable values: an address, a connect time of 77 and a send address of 0x5151.
            // Any of them seen under the new descriptor would have come from the old record.
            old->setIp("10.4.4.4");
            old->set_connect(77);
            old->sendDataAddr = 0x5151;
            unseen.close(descriptor);
            const int next = take();
            // The premise of the round: if the number is not reused, the checks below prove
            // nothing. It holds because no other thread of the test opens descriptors meanwhile.
            ASSERT_EQ(next, descriptor) << "the lowest free number comes back";
            const auto now = recordOf(next);
            if (std::string(takerName) == "TCP socket") {
                ASSERT_NE(now, nullptr);
                // The comparison is meaningful because old is still held here: its memory cannot
                // be handed to the new record, so different pointers mean different records.
                EXPECT_NE(now, old);
                EXPECT_EQ(now->ip(), std::nullopt);
                EXPECT_EQ(now->get_connect(), -1);
            } else {
                EXPECT_EQ(now, nullptr);
            }
            EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x5151), nullptr) << "the old record left the scan";
            // A new TCP socket brings its own record into the scan, hence 1; with the other takers
            // the scan must be empty, since the old record has left it.
            EXPECT_EQ(connections.scannedSocketCount(), now ? 1u : 0u);
            RVSCloseHook(next);
        }
    }
    ::close(file);
    EXPECT_TRUE(renderedEvents().empty()) << "no close was seen";
}

TEST_F(SocketHooksInjectedTest, ANumberHandedOutByACallTheHooksDoNotSeeCarriesNoneOfTheOldRecord) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    const auto running = _priv_RVSHTTPTransaction::init();
    running->startWithIP(std::nullopt, -1, RVSSocketHookNowMs(), agentnettest::requestTo("http://h/x"));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port. getsockname then writes the real one back into
    // the same variable, which the accept row connects to.
    auto address = agentnettest::ipv4("127.0.0.1", 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    std::vector<int> others;  // numbers the rows open beside the one they hand out
    // Hands out the first end, which gets the lowest free number, and keeps the second for the
    // cleanup. A failure gives -1, which the check on the reused number then reports.
    const auto pair = [&](int (*make)(int*)) {
        int ends[2] = {-1, -1};
        if (make(ends) != 0) return -1;
        others.push_back(ends[1]);
        return ends[0];
    };
    // Each hands out the lowest free number; `before` opens what must not take it.
    const struct {
        const char* name;
        // False only for dup2, which closes its target itself; the other rows need the number
        // closed beforehand.
        bool freesTheNumber;
        std::function<void()> before;
        std::function<int(int)> take;
    } takers[] = {
        {"accept", true,
         [&] {
             // The client is opened before the tracked socket, so it cannot take the number that
             // accept4 should get. Its connection then waits in the listener's queue, so accept4
             // returns without blocking.
             others.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
             ASSERT_EQ(::connect(others.back(), reinterpret_cast<sockaddr*>(&address), length), 0);
         },
         [&](int) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }},
        {"open", true, [] {}, [](int) { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }},
        {"pipe", true, [] {}, [&](int) { return pair([](int* ends) { return ::pipe2(ends, O_CLOEXEC); }); }},
        {"socketpair", true, [] {},
         [&](int) { return pair([](int* ends) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }); }},
        {"dup2 over the socket", false, [] {}, [&](int number) { return ::dup2(file, number); }},
        {"fcntl F_DUPFD", true, [] {}, [&](int) { return ::fcntl(file, F_DUPFD, 0); }},
    };
    const std::string request = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
    for (const auto& taker : takers) {
        SCOPED_TRACE(taker.name);
        // One transaction serves every row, so an item set in an earlier row would otherwise be
        // mistaken for this one's.
        running->setSocketItem(nullptr);
        taker.before();
        const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto old = recordOf(descriptor);
        ASSERT_NE(old, nullptr);
        old->setIp("10.4.4.4");
        old->set_connect(77);
        old->sendDataAddr = 0x5151;
        // A request waiting for its answer on the old record. If the read below were credited to
        // that record, this item's first-read time would no longer be -1.
        const auto pending = std::make_shared<_priv_RVSVexaSocketHTTPItem>();
        old->addHTTPItem(pending);
        if (taker.freesTheNumber) {
            ASSERT_EQ(::close(descriptor), 0);  // unseen by the hooks
        }
        const int next = taker.take(descriptor);
        ASSERT_EQ(next, descriptor) << "the lowest free number comes back";
        // Nothing is sent to the accepted socket, the pipe or the socket pair, so a blocking read
        // would hang the test.
        ASSERT_EQ(::fcntl(next, F_SETFL, ::fcntl(next, F_GETFL) | O_NONBLOCK), 0);

        // The results of the write and the read are ignored on purpose: some descriptors refuse
        // one of them, such as the read end of a pipe. What matters is that both hooks are shown
        // the reused number.
        RVSWriteHook(next, request.data(), request.size());
        char reply[16];
        RVSReadHook(next, reply, sizeof reply);
        EXPECT_EQ(running->socketItem(), nullptr) << "the request joined the old socket's times";
        EXPECT_EQ(old->firstHTTPItem(), pending) << "the new descriptor's traffic went to the old record";
        EXPECT_EQ(pending->tm_p_firstRead.load(), -1.0);
        EXPECT_EQ(old->get_connect(), 77);
        EXPECT_EQ(recordOf(next), nullptr);
        EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x5151), nullptr) << "the old record left the scan";
        RVSCloseHook(next);
    }
    for (const int descriptor : others) ::close(descriptor);
    ::close(file);
    ::close(listener);
    EXPECT_TRUE(renderedEvents().empty());
}

TEST_F(SocketHooksInjectedTest, ADupOfALiveSocketStaysInTheScanWhenTheOriginalNumbersLeftoverGoes) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    const std::string request = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
    // What takes the original's number after an unseen close, and shows it to the hooks.
    const std::vector<std::pair<const char*, std::function<int()>>> takers = {
        {"a TCP socket", [] { return RVSSocketHook(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }},
        {"a file written through the hooks",
         [&] {
             const int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
             RVSWriteHook(file, request.data(), request.size());
             return file;
         }},
    };
    for (const auto& [name, take] : takers) {
        SCOPED_TRACE(name);
        const int original = RVSSocketHook(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int copy = RVSDupHook(original);
        const auto shared = recordOf(original);
        ASSERT_NE(shared, nullptr);
        ASSERT_EQ(recordOf(copy), shared);
        // The key the scan is searched by. The record has two numbers, and dropping one must not
        // take it out of the scan while the other is still open.
        shared->sendDataAddr = 0x6161;
        ASSERT_EQ(::close(original), 0);  // unseen by the hooks
        // Taking the number shows it to the hooks again, which is when the leftover entry for the
        // original goes. The first taker registers a new record; the second writes a request to a
        // file that has none.
        const int next = take();
        ASSERT_EQ(next, original);
        EXPECT_NE(recordOf(next), shared) << "the leftover stays under the new number";
        EXPECT_EQ(recordOf(copy), shared);
        EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x6161), shared) << "the dup's socket left the scan";
        EXPECT_EQ(RVSCloseHook(copy), 0);
        // With the copy closed, no number refers to the record any more, so now it must be gone
        // from the scan.
        EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x6161), nullptr);
        EXPECT_EQ(RVSCloseHook(next), 0);
        EXPECT_EQ(connections.scannedSocketCount(), 0u);
    }
}

TEST_F(SocketHooksInjectedTest, ATLSConnectionIsNotTiedToTheLeftoverOfANumberHandedOutAgain) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // The hello a connection sends from the buffer the leftover's first send used.
    static const char hello[] = "hello";
    auto& tls = RVSTLSOriginalFunctions();
    // Plays a successful handshake without any network: it notes a send from the hello buffer, as
    // a real handshake would through the send hook, and reports 1. The buffer is static, so the
    // lambda can name it without a capture.
    tls.SSL_connect = [](SSL*) {
        RVSNoteTLSHandshakeSend(hello);
        return 1;
    };
    // Claims that the whole length was written, so the hook sees a complete request although no
    // byte leaves the process.
    tls.SSL_write = [](SSL*, const void*, int length) { return length; };
    tls.SSL_free = &SSL_free;
    auto lookup = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    // The log now links the server name set on the connection below with an address, so the name
    // is already known when the TLS hooks run.
    lookup->hostName = "tls.example";
    lookup->IPs = {"10.5.5.5"};
    _priv_RVSVexaSocketDNSLogger::sharedObject().log(lookup);

    const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto old = recordOf(descriptor);
    ASSERT_NE(old, nullptr);
    old->sendDescriptor = descriptor;
    // The leftover carries the exact address the handshake will note. A search by address alone
    // would match it, although its descriptor number now belongs to a file.
    old->sendDataAddr = static_cast<int64_t>(reinterpret_cast<intptr_t>(hello));
    ASSERT_EQ(::close(descriptor), 0);  // unseen by the hooks
    const int file = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(file, descriptor);

    SSL_CTX* context = SSL_CTX_new(TLS_method());
    SSL* ssl = SSL_new(context);
    SSL_set_connect_state(ssl);
    SSL_set_tlsext_host_name(ssl, "tls.example");
    ASSERT_EQ(RVSSSLConnectHook(ssl), 1);
    const std::string request = "GET / HTTP/1.1\r\nHost: tls.example\r\n\r\n";
    ASSERT_EQ(RVSSSLWriteHook(ssl, request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    // Neither the handshake nor the request may touch the leftover: no HTTPS mark, no HTTP item,
    // and no record under the file's number.
    EXPECT_FALSE(old->isHTTPS.load()) << "the connection was tied to the old socket's record";
    EXPECT_EQ(old->HTTPItemCount(), 0u);
    EXPECT_EQ(recordOf(file), nullptr);
    RVSSSLFreeHook(ssl);
    SSL_CTX_free(context);
    ::close(file);
}

TEST_F(SocketHooksInjectedTest, SocketsClosedUnseenOverAndOverKeepTheRecordsSmall) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    // Each fclose goes unseen, so its record stays until the next socket gets the same number and
    // replaces it. After the last round at most that one leftover remains, hence the limit of 1
    // and not 0.
    for (int i = 0; i < 20000; ++i) {
        const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(std::fclose(::fdopen(descriptor, "r+")), 0);
    }
    EXPECT_LE(connections.scannedSocketCount(), 1u);

    // Records that stay fill the scan only up to its bound, the newest kept.
    std::vector<std::shared_ptr<_priv_RVSVexaSocketConnection>> records;
    // The numbers from 800000 up are not real descriptors; the records are registered directly.
    // The vector owns them as well, so one that is missing from the scan was dropped by the bound
    // and not destroyed.
    for (size_t i = 0; i < kRVSMaxScannedSockets + 10; ++i) {
        records.push_back(std::make_shared<_priv_RVSVexaSocketConnection>());
        records.back()->sendDataAddr = static_cast<int64_t>(0x10000 + i);
        connections.registerSocketItem(records.back(), static_cast<int>(800000 + i));
    }
    EXPECT_EQ(connections.scannedSocketCount(), kRVSMaxScannedSockets);
    // Ten more than the bound were registered, so the first, with address 0x10000, must have been
    // pushed out while the last is still found.
    EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x10000), nullptr);
    EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(records.back()->sendDataAddr), records.back());
    // Unregisters all of them, including those the bound already dropped from the scan, which must
    // be harmless.
    for (size_t i = 0; i < records.size(); ++i) connections.unregisterSocketItem(static_cast<int>(800000 + i));
    EXPECT_EQ(connections.scannedSocketCount(), 0u);
}

TEST_F(SocketHooksInjectedTest, ManyThreadsOpeningAndClosingSocketsLoseNoRecordAndMakeNoEvent) {
    // Eight threads with 2000 rounds each make 16000 sockets, enough for numbers to pass between
    // threads constantly. Thread A closes number 9, thread B is given 9 and registers it; if A
    // removed its entry only then, B's record would be lost.
    constexpr int kThreads = 8, kRounds = 2000;
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const int descriptor = RVSSocketHook(AF_INET, SOCK_STREAM, 0);
                // Checked while the socket is still open, when no other thread can be given its
                // number; a missing record therefore means that another thread's close removed it.
                if (!recordOf(descriptor)) ++lost;
                RVSCloseHook(descriptor);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lost.load(), 0) << "a close took away another thread's new record of the same number";
    EXPECT_TRUE(renderedEvents().empty());
}

TEST_F(SocketHooksInjectedTest, AWriteToAFileLeavesEveryRecordAsItWas) {
    qvtest::TempDir dir;
    const int file = ::open((dir.path() + "/out").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    // The text is a well-formed HTTP request, so the content alone would pass for traffic; the
    // write must be ignored because the descriptor is a file.
    const std::string request = "GET /x HTTP/1.1\r\nHost: h:8080\r\n\r\n";
    EXPECT_EQ(RVSWriteHook(file, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(recordOf(file), nullptr);
    // Looks for the address of the very buffer that was written: no record may have noted it as
    // its send address.
    EXPECT_EQ(_priv_RVSVexaSocketConnections::sharedObject().ssl_findSocketItemWithDataAddress(
                  static_cast<int64_t>(reinterpret_cast<intptr_t>(request.data()))),
              nullptr);
    EXPECT_TRUE(renderedEvents().empty());
    EXPECT_EQ(RVSCloseHook(file), 0);
}

// The socket and TLS hooks rebound before the fake service opens its sockets, then the
// URL-session hooks.
class SocketHooksLoopbackTest : public agentnettest::SessionHookTest {
protected:
    // From here on the plain socket calls of this process go through the hooks, unlike in the
    // fixture above, so a test can simply call ::socket or ::close.
    void SetUp() override {
        _priv_RVSVexaSocketAgent::install();
        SessionHookTest::SetUp();
    }
    // The reverse of the setup: the session fixture is taken down while the socket hooks are still
    // in place, and only then are the bindings undone.
    void TearDown() override {
        SessionHookTest::TearDown();
        RVSUndoRebindings();
    }
    std::string withHost(std::string url, const std::string& host) {
        const auto at = url.find("127.0.0.1");
        return url.replace(at, std::strlen("127.0.0.1"), host);
    }
    size_t lookedUpHosts() { return _priv_RVSVexaSocketDNSLogger::sharedObject().hostCount(); }
};

TEST_F(SocketHooksLoopbackTest, PlainAndTLSRequestsGetTheirAddressAndSocketTimesOnceAndTheAgentsOwnUploadsNothing) {
    QVMO_RUN_ALONE_IN_PROCESS();
    using qvfake::Host;
    using qvfake::Reply;
    using qvfake::Scheme;
    service().setReply(Host::Netmon, "GET", "/sock/plain", Reply::text("plain"));
    service().setReply(Host::Netmon, "GET", "/sock/tls", Reply::text("secure"));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    ASSERT_EQ(getaddrinfo("localhost", nullptr, &hints, &answer), 0);
    freeaddrinfo(answer);
    ASSERT_NE(_priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost("localhost"), nullptr)
        << "the test's own lookup passes the hook";

    EXPECT_EQ(fetch(request("/sock/plain", Scheme::Http)).data, "plain");
    const std::string secure = withHost(url("/sock/tls", Scheme::Https), "localhost");
    // The same URL twice: the first request has to look up, connect and shake hands, while the
    // second can use the kept connection, so its three times are expected to be -1.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(fetch(NSMutableURLRequest::requestWithURL(NSURL::URLWithString(secure))).data, "secure");

    const auto rows = newRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[4], "127.0.0.1") << row.dump();
        EXPECT_GE(row[agentnettest::kFirst].get<int>(), 0) << row.dump();
        EXPECT_LE(row[agentnettest::kFirst].get<int>(), row[agentnettest::kEnd].get<int>()) << row.dump();
    }
    const auto& plain = rows[0];
    EXPECT_GE(plain[agentnettest::kConnect].get<int>(), 0);
    EXPECT_EQ(plain[agentnettest::kTLS], -1);
    EXPECT_EQ(plain[agentnettest::kDNS], -1) << "an address in the URL is no lookup";
    const auto &first = rows[1], &second = rows[2];
    EXPECT_GE(first[agentnettest::kConnect].get<int>(), 0) << first.dump();
    EXPECT_GE(first[agentnettest::kTLS].get<int>(), 0) << first.dump();
    EXPECT_GE(first[agentnettest::kDNS].get<int>(), 0) << first.dump();
    EXPECT_EQ(second[agentnettest::kDNS], -1) << second.dump();
    EXPECT_EQ(second[agentnettest::kConnect], -1) << "the kept connection: " << second.dump();
    EXPECT_EQ(second[agentnettest::kTLS], -1) << second.dump();
    const auto lookupEvents = renderedEvents();
    ASSERT_EQ(lookupEvents.size(), 1u) << lookupEvents.dump();
    // A type 1 row with 0 in the fourth place, where a failed lookup has its error code; the name
    // is joined with the address it led to.
    EXPECT_EQ(lookupEvents[0][0], 1);
    EXPECT_EQ(lookupEvents[0][1], "localhost/127.0.0.1");
    EXPECT_EQ(lookupEvents[0][3], 0);

    // A request that no running transaction asked for leaves its connection untracked:
    // its close is a type-2 event.
    auto running = _priv_RVSHTTPTransaction::init();
    // The transaction waits for /sock/elsewhere while the raw socket asks for /sock/plain, so the
    // two do not match and the connection stays without a transaction.
    const auto runningRequest = agentnettest::requestTo(url("/sock/elsewhere", Scheme::Http));
    running->startWithIP(std::nullopt, -1, RVSSocketHookNowMs(), runningRequest);
    const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = agentnettest::ipv4("127.0.0.1", static_cast<uint16_t>(service().port(Scheme::Http)));
    ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string get = "GET /sock/plain HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service().port(Scheme::Http)) +
                            "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(raw, get.data(), get.size(), 0), static_cast<ssize_t>(get.size()));
    char reply[512];
    EXPECT_GT(::recv(raw, reply, sizeof reply, 0), 0);
    ::close(raw);
    const auto events = renderedEvents();
    ASSERT_EQ(events.size(), 2u) << events.dump();
    EXPECT_EQ(events[1][0], 2);
    // The socket was connected by address, yet the event names localhost as well, since the
    // earlier lookup led to that address.
    EXPECT_EQ(events[1][1], "localhost/127.0.0.1:" + std::to_string(service().port(Scheme::Http)));

    // The agent's own uploads, plain and over TLS, by a looked-up name and by localhost,
    // while a transaction runs: no event, lookup or tracked socket of theirs.
    const size_t hosts = lookedUpHosts();
    std::vector<std::string> uploads = {withHost(service().url(Host::Collector, "/reportUser", Scheme::Http), "localhost"),
                                        withHost(service().url(Host::Collector, "/reportUser"), "localhost")};
    // The name depends on the machine's hosts file, so this third upload is made only where one is
    // found; the count below follows the size of the list.
    if (const auto name = qvtest::hostsFileLoopbackName()) {
        uploads.push_back(withHost(service().url(Host::Collector, "/reportUser", Scheme::Http), *name));
    }
    for (const auto& upload : uploads) {
        EXPECT_TRUE(RVSPostToCollector(upload, RVSCollectorCommonHeaders(), Json::array({"x"}))) << upload;
    }
    // Shows that the uploads really arrived. Without this, the unchanged events and hosts below
    // would also hold if nothing had been sent.
    EXPECT_EQ(service().requestsTo(Host::Collector, "/reportUser").size(), uploads.size());
    EXPECT_EQ(renderedEvents(), events);
    EXPECT_EQ(lookedUpHosts(), hosts);
}

TEST_F(SocketHooksLoopbackTest, ALibraryRequestGetsItsAddressAndConnectTimeFromItsSocket) {
    QVMO_RUN_ALONE_IN_PROCESS();
    using qvfake::Host;
    using qvfake::Reply;
    using qvfake::Scheme;
    RVSInstallRequestLibraryHooks();
    service().setReply(Host::Netmon, "GET", "/sock/lib", Reply::text("library"));
    auto request = QVHTTPRequest::requestWithURL(NSURL::URLWithString(url("/sock/lib", Scheme::Http)));
    ASSERT_TRUE(runToItsEnd(request));
    ASSERT_FALSE(request->error());

    const auto rows = newRows();
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0][agentnettest::kLibrary], kRVSRequestLibraryLibClassId);
    EXPECT_EQ(rows[0][4], "127.0.0.1") << rows[0].dump();
    // The request goes to an address and not a name, so the time to look for is the connect time,
    // which has to come from the socket hooks.
    EXPECT_GE(rows[0][agentnettest::kConnect].get<int>(), 0) << rows[0].dump();
    EXPECT_EQ(_priv_RVSVexaSocketActivingHTTPs::sharedObject().count(), 0u) << "the finish forgets it";
}

}  // namespace
}  // namespace sockethookstest
