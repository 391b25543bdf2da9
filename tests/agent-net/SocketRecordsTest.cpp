// The socket, lookup and raw-event records, the request recognition and URL keys, and the
// join of socket timings to running transactions, fed around the test's own real socket
// calls on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSError.h"
#include "tests/agent-net/NetRequests.h"
#include "tests/support/OneReplyServer.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/CrashChild.h"
#include "tests/support/RealWait.h"

using namespace rvs;
using agentnettest::ipv4;
using agentnettest::replyFrom;
using agentnettest::requestTo;

namespace socketrecordstest {
namespace {

using Json = nlohmann::ordered_json;

// Milliseconds since the system clock's epoch, with fractions kept by the double. Transaction
// starts and the RVSRecord calls take times in this one unit, so differences between them come out
// directly in milliseconds.
double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Turns the shared event log into JSON so tests can compare complete rows: type, target, duration,
// error code and a last text. Rendering doesn't drain the log, so rows from earlier steps of a
// test stay in front of new ones.
Json renderedEvents() { return platform::jsonFromPlist(_priv_RVSVexaSocketRawItems::sharedObject().render()); }

// A connection record under a descriptor no real socket uses, as the socket hook makes one.
std::shared_ptr<_priv_RVSVexaSocketConnection> registeredRecord(int descriptor, const char* ip = nullptr,
                                                                 int32_t port = -1) {
    // Without ip and port the record starts with no address and port -1. Later calls then have to
    // supply the address themselves, from the sockaddr given to RVSRecordConnect or the peer given
    // to RVSRecordSend.
    auto record = std::make_shared<_priv_RVSVexaSocketConnection>();
    if (ip) record->setIp(ip);
    record->port = port;
    _priv_RVSVexaSocketConnections::sharedObject().registerSocketItem(record, descriptor);
    return record;
}

// Starts with no address and port -1, so an address found on the transaction afterwards came from
// its socket item. Starting is also what puts it into the registry of running transactions; no
// test adds one by hand.
std::shared_ptr<_priv_RVSHTTPTransaction> startedTransaction(const std::shared_ptr<NSObject>& request) {
    auto t = _priv_RVSHTTPTransaction::init();
    t->startWithIP(std::nullopt, -1, nowMs(), request);
    return t;
}

// Plays the send hook: recognise, parse, then record, with the buffer's size as the number of
// bytes sent. An unrecognised buffer leaves the key empty. The peer is null, so the address must
// already be on the record. The host passed on is the bare argument, not the parsed value, which
// may carry a port such as h:8080.
void sendRequest(int descriptor, const std::string& buffer, const char* host, double time) {
    std::optional<std::string> key, hostValue;
    if (RVSIsHTTPRequest(buffer.data(), buffer.size())) RVSParseHTTPRequest(buffer.data(), buffer.size(), &key, &hostValue);
    RVSRecordSend(descriptor, nullptr, key, host ? std::optional<std::string>(host) : std::nullopt,
                  static_cast<ssize_t>(buffer.size()), buffer.data(), time);
}

// Null both when the transaction has no item and when its item has another type, so the tests read
// null as "no send has joined this transaction".
std::shared_ptr<_priv_RVSVexaSocketHTTPItem> itemOf(const _priv_RVSHTTPTransaction& t) {
    return std::dynamic_pointer_cast<_priv_RVSVexaSocketHTTPItem>(t.socketItem());
}

class SocketRecordsTest : public ::testing::Test {
protected:
    // Reaches for the registry before the test body, so that it exists by the time the first
    // transaction starts.
    void SetUp() override { _priv_RVSVexaSocketActivingHTTPs::sharedObject(); }
    qvtest::SandboxHome home;
};

TEST_F(SocketRecordsTest, ConnectTLSAndLookupTimesAreHandedOutOnceAndPeekingConsumesNothing) {
    auto connection = std::make_shared<_priv_RVSVexaSocketConnection>();
    auto lookup = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    // The three times follow one contract, so each gets a setter, a consuming getter and a peek,
    // and a single loop runs the same steps over them.
    const struct {
        const char* name;
        std::function<void(int64_t)> set;
        std::function<int64_t()> get, peek;
    } times[] = {
        {"connect", [&](int64_t v) { connection->set_connect(v); }, [&] { return connection->get_connect(); },
         [&] { return connection->pearConnectTm(); }},
        {"tls", [&](int64_t v) { connection->set_ssl(v); }, [&] { return connection->get_ssl(); },
         [&] { return connection->pearSSLHandShakeTime(); }},
        {"lookup", [&](int64_t v) { lookup->set_dns(v); }, [&] { return lookup->get_dns(); },
         [&] { return lookup->pearDNSTime(); }},
    };
    for (const auto& t : times) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.get(), -1);  // nothing measured
        // Traced for 25: two peeks give 25 and consume nothing, the first get gives 25, the second
        // gives -1, yet a peek still shows 25. Setting 30 arms the getter for one more hand-out.
        // This keeps a reused connection from charging its connect or handshake to two requests.
        t.set(25);
        EXPECT_EQ(t.peek(), 25);
        EXPECT_EQ(t.peek(), 25);
        EXPECT_EQ(t.get(), 25);
        EXPECT_EQ(t.get(), -1);
        EXPECT_EQ(t.peek(), 25);
        t.set(30);
        EXPECT_EQ(t.get(), 30);
        EXPECT_EQ(t.get(), -1);
    }
}

TEST_F(SocketRecordsTest, ADupSharedRecordLeavesTheDataScanWithItsFirstCloseAndClosingNonHTTPLeavesAnEvent) {
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    // Descriptors this high don't meet a real one the process has open, so the records can be
    // registered and dropped without a socket behind them.
    auto shared = registeredRecord(900001, "10.0.0.9", 443);
    connections.registerSocketItem(shared, 900002);  // dup
    shared->sendDataAddr = 0x1234;
    EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x1234), shared);
    // Closing one of the two descriptors removes only that table entry, so 900002 still leads to
    // the record. The scan by data address forgets the record at this first close.
    connections.unregisterSocketItem(900001);
    EXPECT_EQ(connections.findSocketItem(900001), nullptr);
    EXPECT_EQ(connections.findSocketItem(900002), shared);
    EXPECT_EQ(connections.ssl_findSocketItemWithDataAddress(0x1234), nullptr);
    EXPECT_TRUE(renderedEvents().empty());  // isHTTP -1: not classified, no event

    // isHTTP has three states here: -1 not yet classified, 0 not HTTP, 1 HTTP. With 0, the close
    // of the last descriptor logs an event of type 2 carrying the connect time.
    shared->isHTTP = 0;
    shared->set_connect(12);
    RVS_IP_DNSCaches().setObject(std::string("quiet.example"), std::string("10.0.0.9"));
    connections.unregisterSocketItem(900002);
    EXPECT_EQ(renderedEvents(), Json({{2, "quiet.example/10.0.0.9:443", 12, 0, ""}}));

    auto handedOut = registeredRecord(900003, "10.0.0.7", 80);
    handedOut->isHTTP = 0;
    handedOut->set_connect(5);
    // Consumes the connect time before the close, so the event shows -1 instead of 5: a time
    // already handed out isn't reported again.
    handedOut->get_connect();
    connections.unregisterSocketItem(900003);
    EXPECT_EQ(renderedEvents()[1], Json({2, "10.0.0.7:80", -1, 0, ""}));
}

TEST_F(SocketRecordsTest, RequestsAreRecognisedByTheirFirstLineAndALeadingHostLine) {
    // Each refused row breaks one condition: a method that is accepted and in upper case, a target
    // starting with a slash, a CRLF ending the first line, and a Host line spelled exactly so
    // right after it. The DELETE row shows that the closing blank line isn't needed.
    const struct {
        std::string buffer;
        bool isRequest;
    } cases[] = {
        {"GET /x HTTP/1.1\r\nHost: h\r\n\r\n", true},
        {"OPTIONS /x HTTP/1.1\r\nHost: h\r\n\r\n", true},
        {"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", false},
        {"DELETE /a HTTP/1.1\r\nHost: h\r\n", true},
        {"GET ", false},  // four bytes
        {"PATCH /x HTTP/1.1\r\nHost: h\r\n\r\n", false},
        {"CONNECT h:443 HTTP/1.1\r\nHost: h\r\n\r\n", false},
        {"get /x HTTP/1.1\r\nHost: h\r\n\r\n", false},
        {"GET x HTTP/1.1\r\nHost: h\r\n\r\n", false},
        {"GET /x HTTP/1.1\r\nAccept: */*\r\nHost: h\r\n\r\n", false},  // Host not first
        {"GET /x HTTP/1.1\r\nhost: h\r\n\r\n", false},
        {"GET /x HTTP/1.1\nHost: h\r\n\r\n", false},  // LF before any CR
        {"GET /x HTTP/1.1\r\nHost", false},           // the line after is too short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(RVSIsHTTPRequest(c.buffer.data(), c.buffer.size()), c.isRequest);
    }
    // The result is the index of the CR: 2 in the first buffer. A CR as the last byte is no match,
    // and an LF met first ends the search with -1, although the third buffer does hold a CRLF at
    // index 3.
    EXPECT_EQ(RVSFindCRLF("ab\r\ncd", 6, 0), 2);
    EXPECT_EQ(RVSFindCRLF("ab\r", 3, 0), -1);
    EXPECT_EQ(RVSFindCRLF("a\nb\r\n", 5, 0), -1);
}

TEST_F(SocketRecordsTest, KeysOfURLsAndOfRequestBuffersAgree) {
    // A key is authority, path and query without scheme or fragment, closed by exactly one slash.
    // The slash comes after the query too, so b?q=1 becomes b?q=1/, and a URL without a path
    // becomes h/.
    const struct {
        const char* url;
        const char* key;
    } urls[] = {
        {"http://h/x#top", "h/x/"},
        {"http://h/x/", "h/x/"},
        {"https://h:8443/a/b?q=1#f", "h:8443/a/b?q=1/"},
        {"http://h", "h/"},
    };
    for (const auto& u : urls) EXPECT_EQ(RVSURLKeyOfURLString(u.url), u.key) << u.url;

    // Built from the Host value and the request target, these keys must have the same form as
    // those of URLs. A send finds its transaction by this text, so a difference of one slash would
    // leave them unjoined.
    const struct {
        std::string buffer;
        std::optional<std::string> key, host;
    } requests[] = {
        {"GET /x HTTP/1.1\r\nHost: h\r\n\r\n", "h/x/", "h"},
        {"POST /a/b/ HTTP/1.1\r\nHost: h:8080\r\nContent-Length: 0\r\n\r\n", "h:8080/a/b/", "h:8080"},
        {"GET /x HTTP/1.1\r\nAccept: */*\r\n\r\n", "/x/", std::nullopt},  // no Host: a key that matches nothing
        {"GET /x", std::nullopt, std::nullopt},                            // no "HTTP"
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.buffer);
        // Declared inside the loop so that a row expecting no value can't pass or fail on what the
        // row before it left behind.
        std::optional<std::string> key, host;
        RVSParseHTTPRequest(r.buffer.data(), r.buffer.size(), &key, &host);
        EXPECT_EQ(key, r.key);
        EXPECT_EQ(host, r.host);
    }

    // Only the host is swapped and a port stays. The colon in h/a:b/ comes after the first slash,
    // so it belongs to the path and must not be taken for the start of a port.
    EXPECT_EQ(RVSURLKeyWithIP("h:8080/x/", "10.0.0.1"), "10.0.0.1:8080/x/");
    EXPECT_EQ(RVSURLKeyWithIP("h/x/", "10.0.0.1"), "10.0.0.1/x/");
    EXPECT_EQ(RVSURLKeyWithIP("h/a:b/", "10.0.0.1"), "10.0.0.1/a:b/");
    std::string host;
    std::optional<std::string> port;
    RVSSplitHostPort("h:8080", &host, &port);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, "8080");
    // host and port still hold h and 8080 from the call before, so the missing port shows that the
    // function clears its output instead of leaving it alone.
    RVSSplitHostPort("h", &host, &port);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, std::nullopt);

    const sockaddr_in v4 = ipv4("10.0.0.1", 80);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // sockaddr ports are in network byte order; the function under test must return 8443 in host
    // order.
    v6.sin6_port = htons(8443);
    inet_pton(AF_INET6, "::1", &v6.sin6_addr);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::optional<std::string> ip;
    int32_t p = 0;
    RVSSockaddrIPAndPort(reinterpret_cast<const sockaddr*>(&v4), &ip, &p);
    EXPECT_EQ(ip, "10.0.0.1");
    EXPECT_EQ(p, 80);
    RVSSockaddrIPAndPort(reinterpret_cast<const sockaddr*>(&v6), &ip, &p);
    EXPECT_EQ(ip, "::1");
    EXPECT_EQ(p, 8443);
    // A local socket has neither address nor port. The outputs still hold ::1 and 8443 here, so
    // both must be overwritten, with no value and -1.
    RVSSockaddrIPAndPort(reinterpret_cast<const sockaddr*>(&local), &ip, &p);
    EXPECT_EQ(ip, std::nullopt);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(RVSSockaddrIP(nullptr), std::nullopt);
}

TEST_F(SocketRecordsTest, SendsJoinTransactionsByKeyByAddressFormAndInStartOrder) {
    // The checks below compare the registry's count with fixed numbers, which entries left by
    // another test in the same process would upset.
    QVMO_RUN_ALONE_IN_PROCESS();
    auto& registry = _priv_RVSVexaSocketActivingHTTPs::sharedObject();
    // A fragment and no trailing slash: stored under h/x/, found by the request for /x.
    auto request = requestTo("http://h/x#top");
    auto first = startedTransaction(request);
    auto second = startedTransaction(requestTo("http://h/x"));
    // The registry counts keys, not transactions: both requests have the key h/x/ and share one
    // entry.
    EXPECT_EQ(registry.count(), 1u);
    registeredRecord(900011, "10.0.0.1", 80);
    const std::string get = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
    // Among transactions under one key, the earliest started without an item takes the send. The
    // first therefore gets this one, and the next send passes over it to the second.
    sendRequest(900011, get, "h", 1000);
    ASSERT_NE(itemOf(*first), nullptr);
    EXPECT_EQ(itemOf(*second), nullptr);
    sendRequest(900011, get, "h", 1001);
    ASSERT_NE(itemOf(*second), nullptr);
    EXPECT_NE(itemOf(*second), itemOf(*first));
    EXPECT_EQ(registry.findByURL("h/x/"), nullptr);  // both hold an item: a third send joins none
    sendRequest(900011, get, "h", 1002);
    // The third send joined no transaction but still made an item, because the connection was
    // already tracked as HTTP. Only a connection whose first request matches nothing is given up,
    // as the next test shows.
    EXPECT_EQ(_priv_RVSVexaSocketConnections::sharedObject().findSocketItem(900011)->HTTPItemCount(), 3u);

    // Finishing removes the same key.
    registry.onNotification_httpFinish(first);
    registry.onNotification_httpFinish(second);
    EXPECT_EQ(registry.count(), 0u);

    // The Host header names a host while the transaction's URL names the address.
    auto byAddress = startedTransaction(requestTo("http://10.0.0.1/path"));
    registeredRecord(900012, "10.0.0.1", 80);
    sendRequest(900012, "GET /path HTTP/1.1\r\nHost: h\r\n\r\n", "h", 1000);
    ASSERT_NE(itemOf(*byAddress), nullptr);
    EXPECT_EQ(itemOf(*byAddress)->url, "10.0.0.1/path/");
    EXPECT_EQ(_priv_RVSVexaSocketConnections::sharedObject().findSocketItem(900012)->isHTTP.load(), 1);
}

TEST_F(SocketRecordsTest, AConnectionWhoseFirstRequestMatchesNothingIsUntrackedForGoodAndItsFailuresAreEvents) {
    // Keeps the registry from being empty, so the send below fails to match because its key
    // differs, not for want of candidates.
    auto running = startedTransaction(requestTo("http://h/other"));
    auto record = registeredRecord(900021, "10.0.0.2", 8080);
    sendRequest(900021, "GET /x HTTP/1.1\r\nHost: h:8080\r\n\r\n", "h", 1000);
    EXPECT_EQ(record->isHTTP.load(), 0);
    EXPECT_EQ(record->HTTPItemCount(), 0u);
    // The failed call's reason is read from errno, not passed as an argument, so errno is set
    // directly before the record call, where no other call can change it.
    errno = EPIPE;
    RVSRecordSend(900021, nullptr, std::nullopt, std::nullopt, -1, "x", 1001);
    EXPECT_EQ(renderedEvents(), Json({{3, "10.0.0.2:8080", 0, EPIPE, ""}}));
    // A tracked connection's failed read is the transaction's, not an event.
    auto tracked = startedTransaction(requestTo("http://h/y"));
    auto trackedRecord = registeredRecord(900022, "10.0.0.3", 80);
    sendRequest(900022, "GET /y HTTP/1.1\r\nHost: h\r\n\r\n", "h", 1000);
    errno = ECONNRESET;
    // The event count stays at 1, so this failure wasn't logged as an event, and the failed read
    // also leaves the connection without the item its send had made.
    RVSRecordRead(900022, -1, 1002);
    EXPECT_EQ(renderedEvents().size(), 1u);
    EXPECT_EQ(trackedRecord->HTTPItemCount(), 0u);
}

TEST_F(SocketRecordsTest, RawEventsRenderTheirTargetByType) {
    auto& events = _priv_RVSVexaSocketRawItems::sharedObject();
    // A failed lookup has a host but no address or port, so its target is the host name alone.
    auto failedLookup = _priv_RVSVexaSocketRawItem::itemWithEventType(1);
    failedLookup.errorCode = EAI_NONAME;
    failedLookup.hostName = "nowhere.example";
    events.logRawSocketEvent(failedLookup);

    // A connect to 10.0.0.1:80 failing with 13, no host cached for the address.
    registeredRecord(900031);
    const sockaddr_in target = ipv4("10.0.0.1", 80);
    errno = EACCES;
    RVSRecordConnect(900031, reinterpret_cast<const sockaddr*>(&target), -1, 1000, 1003);
    // Refused (above 34) and in progress: no event.
    registeredRecord(900032);
    errno = ECONNREFUSED;
    RVSRecordConnect(900032, reinterpret_cast<const sockaddr*>(&target), -1, 1000, 1003);
    errno = EINPROGRESS;
    RVSRecordConnect(900032, reinterpret_cast<const sockaddr*>(&target), -1, 1000, 1003);

    // The failed connect shows a duration of 0, not the 3 ms between 1000 and 1003. The exact two
    // rows also prove that the refused and the in-progress connect added nothing.
    EXPECT_EQ(renderedEvents(), Json({{1, "nowhere.example", 0, EAI_NONAME, ""}, {2, "10.0.0.1:80", 0, 13, ""}}));
    events.clear();
    EXPECT_TRUE(renderedEvents().empty());
}

TEST_F(SocketRecordsTest, TheActionFilterInModeOneKeepsOnlyMatchingHosts) {
    // The two modes are opposites: 1 keeps what a rule matches, 0 drops it. An event without a
    // host matches no rule, so mode 1 drops it and mode 0 keeps it, listed here as an empty
    // string.
    const struct {
        int mode;
        std::vector<std::string> kept;
    } cases[] = {{1, {"keep.example"}}, {0, {"other.example", ""}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const Json block = {{"enabled", 1},
                            {"cfg", {{"urlFilterMode", c.mode}, {"urlRules", {{{"matchMode", 0}, {"rule", "keep"}}}}}}};
        _priv_RVSConfig::sharedConfig().loadFromDictionary(*platform::plistFromJson(block).dictionaryValue());
        auto& events = _priv_RVSVexaSocketRawItems::sharedObject();
        events.clear();
        // The cast gives the three list elements one type; a bare nullptr among string literals
        // would stop the compiler from deducing the list.
        for (const char* host : {"keep.example", "other.example", static_cast<const char*>(nullptr)}) {
            auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(3);
            if (host) event.hostName = host;
            event.ip = "10.0.0.1";
            event.port = 80;
            events.logRawSocketEvent(event);
        }
        std::vector<std::string> kept;
        for (const auto& row : renderedEvents()) {
            const auto target = row[1].get<std::string>();
            // A target is host/ip:port when the host is known and ip:port otherwise, so the text
            // before the slash is the host and a missing slash means there was none.
            kept.push_back(target.find('/') == std::string::npos ? "" : target.substr(0, target.find('/')));
        }
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(SocketRecordsTest, TheFirstPacketTimeIsTakenOnlyFromAMeasuredPair) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // The first-packet time is first read minus last send, 1500 - 1200 = 300. A stamp of -1 means
    // not taken; computing with it anyway would give 1501 or -1201 instead of leaving the value
    // alone.
    const struct {
        const char* name;
        double firstRead, lastSend, expected;
    } cases[] = {
        {"both stamped", 1500, 1200, 300},
        {"no first read", -1, 1200, 77},  // the transaction's own time stays
        {"no last send", 1500, -1, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = startedTransaction(requestTo("http://h/packet"));
        // A value that no case computes, so finding it afterwards proves the finish didn't touch
        // the field.
        t->tm_dur_firstP = 77;
        auto item = std::make_shared<_priv_RVSVexaSocketHTTPItem>();
        item->ip = "10.0.0.4";
        item->tm_d_connect = 8;
        item->tm_p_firstRead = c.firstRead;
        item->tm_p_lastSend = c.lastSend;
        t->setSocketItem(item);
        // Finishing copies the item's address and durations to the transaction and then releases
        // the item. Its lookup time was never set, so that duration comes out as -1.
        _priv_RVSVexaSocketActivingHTTPs::sharedObject().onNotification_httpFinish(t);
        EXPECT_EQ(t->tm_dur_firstP, c.expected);
        EXPECT_EQ(t->tm_dur_cnnct, 8);
        EXPECT_EQ(t->tm_dur_dns, -1);
        EXPECT_EQ(t->ip, "10.0.0.4");
        EXPECT_EQ(t->socketItem(), nullptr);
    }
    EXPECT_EQ(_priv_RVSVexaSocketActivingHTTPs::sharedObject().count(), 0u);
}

TEST_F(SocketRecordsTest, ATransactionThatNeverFinishesLeavesNoEntryOnceItsRequestIsGone) {
    auto& registry = _priv_RVSVexaSocketActivingHTTPs::sharedObject();
    const size_t before = registry.count();  // requests an earlier test still holds
    auto kept = startedTransaction(requestTo("http://h/kept"));
    {
        auto request = requestTo("http://h/abandoned");
        auto abandoned = startedTransaction(request);
        // Shares the key h/kept/ with the transaction outside the block. When this one goes, the
        // entry must stay for the other.
        auto sameKey = startedTransaction(requestTo("http://h/kept"));
        // Three transactions under two keys, hence two more entries.
        EXPECT_EQ(registry.count(), before + 2);
        EXPECT_EQ(registry.findByURL("h/abandoned/"), abandoned);
    }
    EXPECT_EQ(registry.count(), before + 1);
    EXPECT_EQ(registry.findByURL("h/kept/"), kept);
}

TEST_F(SocketRecordsTest, LookupsAddressesAndEventsKeepTheirNewestUpToTheirCaps) {
    auto& logger = _priv_RVSVexaSocketDNSLogger::sharedObject();
    // The bound is inclusive: 4097 hosts, one more than the cap, so exactly the oldest, h0, is
    // pushed out.
    for (int i = 0; i <= 4096; ++i) {
        auto item = std::make_shared<_priv_RVSVexaSocketDNSItem>();
        item->hostName = "h" + std::to_string(i);
        item->IPs = {"10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256)};
        logger.log(item);
    }
    EXPECT_EQ(logger.hostCount(), 4096u);
    EXPECT_EQ(logger.findDNSItemOfHost("h0"), nullptr);
    EXPECT_NE(logger.findDNSItemOfHost("h4096"), nullptr);
    EXPECT_EQ(RVS_IP_DNSCaches().count(), 4096u);
    EXPECT_EQ(RVS_IP_DNSCaches().objectForKey("10.1.0.0"), std::nullopt);
    EXPECT_EQ(RVS_IP_DNSCaches().objectForKey("10.1.16.0"), "h4096");

    // A second lookup of a host replaces the first; both addresses name it; an address
    // two hosts resolved to names the later.
    auto first = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    first->hostName = "twice.example";
    first->IPs = {"10.2.0.1", "10.2.0.9"};
    logger.log(first);
    auto second = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    second->hostName = "twice.example";
    second->IPs = {"10.2.0.2"};
    logger.log(second);
    auto other = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    other->hostName = "other.example";
    other->IPs = {"10.2.0.9"};
    logger.log(other);
    EXPECT_EQ(logger.findDNSItemOfHost("twice.example"), second);
    // Host names are compared with their case, so a differently spelled one finds nothing.
    EXPECT_EQ(logger.findDNSItemOfHost("TWICE.example"), nullptr);
    EXPECT_EQ(RVS_IP_DNSCaches().objectForKey("10.2.0.1"), "twice.example");
    EXPECT_EQ(RVS_IP_DNSCaches().objectForKey("10.2.0.2"), "twice.example");
    EXPECT_EQ(RVS_IP_DNSCaches().objectForKey("10.2.0.9"), "other.example");

    auto& events = _priv_RVSVexaSocketRawItems::sharedObject();
    // The port serves as a serial number. Of the 1001 events from 0 to 1000, the log drops number
    // 0 and keeps the rest in order.
    for (int i = 0; i <= 1000; ++i) {
        auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(3);
        event.ip = "10.0.0.1";
        event.port = i;
        events.logRawSocketEvent(event);
    }
    const auto rows = renderedEvents();
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows.front()[1], "10.0.0.1:1");
    EXPECT_EQ(rows.back()[1], "10.0.0.1:1000");
}

TEST_F(SocketRecordsTest, ALoopbackRequestGivesItsListedRowTheAddressAndTheSocketTimings) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::OneReplyServer server;
    const std::string base = "http://localhost:" + std::to_string(server.port());

    // The lookup as the hook records it: answered from the hosts file.
    addrinfo hints{};
    // Asks for stream sockets only; otherwise getaddrinfo may list the same address once for each
    // socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const double lookupStart = nowMs();
    ASSERT_EQ(getaddrinfo("localhost", nullptr, &hints, &found), 0);
    auto lookup = std::make_shared<_priv_RVSVexaSocketDNSItem>();
    lookup->hostName = "localhost";
    lookup->set_dns(static_cast<int64_t>(nowMs() - lookupStart) + 3);  // at least 3: told from "not measured"
    for (auto* entry = found; entry; entry = entry->ai_next) {
        if (auto ip = RVSSockaddrIP(entry->ai_addr)) lookup->IPs.push_back(*ip);
    }
    freeaddrinfo(found);
    _priv_RVSVexaSocketDNSLogger::sharedObject().log(lookup);
    ASSERT_EQ(RVS_IP_DNSCaches().objectForKey("127.0.0.1"), "localhost");

    auto list = _priv_RVSHTTPTransactionList::create();
    auto t = startedTransaction(requestTo(base + "/x"));

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The record has to be in the table before the connect is reported, since RVSRecordConnect
    // finds it by descriptor.
    registeredRecord(fd);
    sockaddr_in target = ipv4("127.0.0.1", server.port());
    const double connectStart = nowMs();
    const int connected = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
    // Comes straight after the connect, so that errno would still be the connect's own on failure;
    // the assertion waits until the result is recorded.
    RVSRecordConnect(fd, reinterpret_cast<sockaddr*>(&target), connected, connectStart, nowMs());
    ASSERT_EQ(connected, 0);

    const std::string get = "GET /x HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n\r\n";
    const ssize_t sent = send(fd, get.data(), get.size(), 0);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);
    std::optional<std::string> key, hostValue;
    ASSERT_TRUE(RVSIsHTTPRequest(get.data(), get.size()));
    RVSParseHTTPRequest(get.data(), get.size(), &key, &hostValue);
    const double sendTime = nowMs();
    // The key carries the port from the Host header, as the transaction's URL does, while the host
    // is passed without it, because the lookup was logged under plain localhost.
    RVSRecordSend(fd, reinterpret_cast<sockaddr*>(&peer), key, "localhost", sent, get.data(), sendTime);
    char reply[256];
    const ssize_t received = recv(fd, reply, sizeof reply, 0);
    ASSERT_GT(received, 0);
    // The read time is made up from the send time instead of measured, so the row can be checked
    // for exactly 40.
    RVSRecordRead(fd, received, sendTime + 40);  // the reply's first byte, 40 ms after the request
    close(fd);
    // Dropping the connection before the transaction finishes must not lose its timings: the
    // joined item is held by the transaction. Being HTTP, the connection also leaves no close
    // event, which the single event checked below confirms.
    _priv_RVSVexaSocketConnections::sharedObject().unregisterSocketItem(fd);

    t->updateWithResponse(replyFrom(base + "/x", 200), nowMs());
    t->finishAt(nowMs());
    list->logHTTPWithTranItem(t);
    // Logging hands the transaction over to be recorded, so the payload is built only after the
    // wait; without it the row might not be there yet.
    list->waitForRecordings();
    const auto payload = list->buildPayload();
    ASSERT_EQ(payload["actions"].size(), 1u);
    const auto& row = payload["actions"][0];
    EXPECT_EQ(row[4], "127.0.0.1");
    EXPECT_GE(row[6].get<int>(), 3);  // the lookup, handed to its first request
    EXPECT_GE(row[7].get<int>(), 0);  // the connect
    EXPECT_EQ(row[8], 40);            // last send to first read
    EXPECT_EQ(row[9], -1);            // no TLS on a plain socket
    EXPECT_EQ(_priv_RVSVexaSocketActivingHTTPs::sharedObject().count(), 0u);
    // The first connection to the looked-up host names its address, once.
    EXPECT_EQ(lookup->usedIP(), "127.0.0.1");
    const auto events = renderedEvents();
    ASSERT_EQ(events.size(), 1u) << events.dump();
    EXPECT_EQ(events[0][0], 1);
    EXPECT_EQ(events[0][1], "localhost/127.0.0.1");
    EXPECT_EQ(events[0][3], 0);

    // A transport error of a request to that host gets the address the lookup led to.
    auto& errors = _priv_RVSErrorManager::sharedErrorManager();
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1001), requestTo(base + "/slow"));
    // The error row, including its address, is produced by queued work, so the rows are read only
    // after it is done.
    errors.waitForQueuedRecordings();
    const auto rows = errors.getUploadErrors();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].arrayValue()->at(3).toString(), "127.0.0.1");
}

TEST_F(SocketRecordsTest, ASocketConnectedBeforeItWasSeenTakesItsPeerAddressAndAConnectTimeOfZero) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port; getsockname then reads it back for the URL and
    // the Host header.
    sockaddr_in address = ipv4("127.0.0.1", 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);  // the kernel completes the handshake; nobody needs to accept
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string authority = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto t = startedTransaction(requestTo("http://" + authority + "/z"));

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Registered only after the connect, with no RVSRecordConnect call, so the record knows
    // neither address nor connect time when the send arrives.
    auto record = registeredRecord(fd);  // seen only from its first send on
    const std::string get = "GET /z HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    const ssize_t sent = send(fd, get.data(), get.size(), 0);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);
    std::optional<std::string> key, hostValue;
    RVSParseHTTPRequest(get.data(), get.size(), &key, &hostValue);
    // The peer is the only source for the record's address and port here. Both must be filled in
    // before the item is made, since the item carries the address too.
    RVSRecordSend(fd, reinterpret_cast<sockaddr*>(&peer), key, "127.0.0.1", sent, get.data(), nowMs());
    close(fd);
    close(listener);

    EXPECT_EQ(record->ip(), "127.0.0.1");
    EXPECT_EQ(record->port.load(), ntohs(address.sin_port));
    EXPECT_EQ(record->isHTTP.load(), 1);
    const auto item = itemOf(*t);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ip, "127.0.0.1");
    // 0 and -1 differ: the connection was already up and cost this request nothing, whereas -1
    // means no measurement, as for the lookup.
    EXPECT_EQ(item->tm_d_connect.load(), 0);
    EXPECT_EQ(item->tm_d_DNS.load(), -1);  // no lookup was logged for the host
}

TEST_F(SocketRecordsTest, TheErrorAggregationAsksForAHostsAddressWithoutHoldingItsLookupLock) {
    // Later tests find addresses through the lookup records again, as the agent set it up.
    struct PutBackTheLookup {
        // A destructor puts the lookup back even when a failing ASSERT leaves the test early. The
        // lookup set inside the test refers to its local variables and must not outlive them.
        ~PutBackTheLookup() {
            _priv_RVSErrorManager::setHostAddressLookup([](const std::string& host) -> std::optional<std::string> {
                const auto item = _priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost(host);
                return item ? item->usedIP() : std::nullopt;
            });
        }
    } putBack;
    // The lookup waits until a new lookup has been set meanwhile: with the lock held
    // around the call, setting one waits for the call to give up.
    std::atomic<bool> inLookup{false}, replaced{false};
    _priv_RVSErrorManager::setHostAddressLookup([&](const std::string&) -> std::optional<std::string> {
        inLookup = true;
        // Bounds the wait, so that a lock held around the call shows up as a wrong address instead
        // of a hang.
        const auto giveUp = qvtest::realDeadline(10);
        while (!replaced && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        return replaced ? "10.0.0.5" : "set only after the lookup";
    });
    auto& errors = _priv_RVSErrorManager::sharedErrorManager();
    errors.logErrorWithError(NSError(NSURLErrorDomain, -1001), requestTo("https://slow.example/a"));
    while (!inLookup) std::this_thread::yield();
    // Called once the lookup is known to be running. If the lock were held, this would block until
    // the lookup gave up, and replaced, set only afterwards, would still be false when the lookup
    // chose its answer.
    _priv_RVSErrorManager::setHostAddressLookup(nullptr);
    replaced = true;
    errors.waitForQueuedRecordings();
    const auto rows = errors.getUploadErrors();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].arrayValue()->at(3).toString(), "10.0.0.5");
}

}  // namespace
}  // namespace socketrecordstest
