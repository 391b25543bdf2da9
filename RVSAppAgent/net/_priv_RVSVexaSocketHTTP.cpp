// HTTP over sockets. The URL-level hooks start and finish transactions (the start and
// finish notifications); the registry keeps the running ones by URL key. The socket hooks
// call the recorders on the socket's own thread after each platform call: a send whose
// buffer begins with a request builds the same key from the request line and the Host
// header and joins an HTTP item to the transaction; the first read after it stamps the
// item; the finish copies the item's figures into the transaction before the list stores
// it. Failures and connections that carried no tracked HTTP become raw events.
#include "RVSAppAgent/net/_priv_RVSVexaSocketHTTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/net/RVSRequestMessages.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/Message.h"
#include "platform/runtime/Runtime.h"

// Matches requests seen as raw bytes on a socket with transactions that the URL level announced,
// using a text key of host, path and closing slash. The registry holds weak references under its
// own lock, so it keeps no transaction alive; the HTTP item is the object that a connection record
// and a transaction share. A start must reach the registry before the request's first send, or the
// send finds nothing to join. A finish reads the item before it unlinks the transaction. The
// recorders read errno as their first step, so callers restore it just before the call.
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaSocketActivingHTTPs, "_priv_RVSVexaSocketActivingHTTPs", rvs::_priv_RVS_Lock)

namespace rvs {

namespace {

// Connect failures are raw events only up to this error number: 1 to 34 are the
// classic errors, the same numbers on every system the collector hears from.
constexpr int kRVSMaxReportedConnectErrno = 34;
// The bytes after the request line's CR LF that must read "Host:", and the CR LF itself.
constexpr size_t kRVSHostLineProbe = 7;

struct RequestMethod {
    std::string_view prefix;  // the method, a blank and "/"
};
// No prefix begins another one, so at most one entry can match and the order is free.
constexpr RequestMethod kRVSRequestMethods[] = {{"GET /"},   {"POST /"},  {"HEAD /"},   {"PUT /"},
                                                {"DELETE /"}, {"TRACE /"}, {"OPTIONS /"}};

// Both ways of building a key end here, so "example.com/a" and "example.com/a/" give the same key.
// An empty text becomes "/".
std::string withClosingSlash(std::string key) {
    if (key.empty() || key.back() != '/') key += '/';
    return key;
}

// The key of the request the record started with: a platform request's URL, or what
// another library's request object answers to `URL`.
std::optional<std::string> urlKeyOf(const _priv_RVSHTTPTransaction& transaction) {
    // No request object, or one without a URL, means no key; addAction and removeAction then leave
    // the registry alone.
    NSObject* object = transaction.anyObj.get();
    if (!object) return std::nullopt;
    if (const auto* request = platform::rt::castObject<NSURLRequest>(object)) {
        if (!request->URL()) return std::nullopt;
        return RVSURLKeyOfURLString(request->URL()->absoluteString());
    }
    const auto url = RVSMessageURL(object);
    if (!url) return std::nullopt;
    return RVSURLKeyOfURLString(url->absoluteString());
}

// Truncates toward zero: 1000.0 to 1042.7 gives 42, and anything under one millisecond gives 0.
int64_t wholeMs(double from, double to) { return static_cast<int64_t>(to - from); }

// The error comes in as an argument because errno may have changed since the recorder saved it on
// entry.
void logFailure(int32_t type, int error, const std::optional<std::string>& host, _priv_RVSVexaSocketConnection& record) {
    auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(type);
    event.errorCode = error;
    event.hostName = host;
    event.ip = record.ip();
    event.port = record.port.load();
    _priv_RVSVexaSocketRawItems::sharedObject().logRawSocketEvent(std::move(event));
}


// Removes the request's registry entries once the request goes: a transaction that never
// finishes is dropped with its request, and its entry must not stay for ever.
class RVSActiveRequestWatch : public NSObject {
public:
    // The key is copied at the start, since the request can no longer be asked for its URL while
    // it is being destroyed.
    explicit RVSActiveRequestWatch(std::string key) : key_(std::move(key)) {}
    ~RVSActiveRequestWatch() override { _priv_RVSVexaSocketActivingHTTPs::sharedObject().removeGoneActions(key_); }

private:
    std::string key_;
};
// Only the address of this constant matters: it is the key of the associated object.
const char kRVSActiveRequestWatchKey = 0;

}  // namespace

// Returns the index of the CR that ends the current line, or -1. A bare LF, a CR followed by
// another byte, and a CR as the last byte of the buffer all give -1, so a line cut off at the
// buffer's end does not count.
long RVSFindCRLF(const char* buffer, size_t length, size_t start) {
    for (size_t i = start; i < length; ++i) {
        if (buffer[i] == '\n') return -1;
        if (buffer[i] == '\r') return i + 1 < length && buffer[i + 1] == '\n' ? static_cast<long>(i) : -1;
    }
    return -1;
}

// Accepts a buffer only if Host is the first header, spelled exactly so, and lies in the same
// buffer as the request line. Other buffers are treated as plain data by the send path.
bool RVSIsHTTPRequest(const void* buffer, size_t length) {
    // Five bytes is the shortest prefix, "GET /".
    if (!buffer || length < 5) return false;
    const std::string_view text(static_cast<const char*>(buffer), length);
    for (const auto& method : kRVSRequestMethods) {
        if (!text.starts_with(method.prefix)) continue;
        const long crlf = RVSFindCRLF(text.data(), length, method.prefix.size());
        // Checks that CR, LF and "Host:" fit before they are read. In "GET / HTTP/1.1" the CR is
        // at index 14, so at least 14 + 7 = 21 bytes are needed.
        if (crlf < 0 || static_cast<size_t>(crlf) + kRVSHostLineProbe > length) return false;
        return text.substr(static_cast<size_t>(crlf) + 2, 5) == "Host:";
    }
    return false;
}

// Cuts the target out between the first blank and "HTTP" and puts the Host value before it. "GET
// /a HTTP/1.1" with "Host: example.com" has its blank at 3 and "HTTP" at 7, so the target is bytes
// 4 and 5, "/a", and the key is "example.com/a/". Without a Host value the key is just "/a/". The
// method is not checked here; the send path calls RVSIsHTTPRequest first.
void RVSParseHTTPRequest(const void* buffer, size_t length, std::optional<std::string>* urlKey,
                         std::optional<std::string>* hostValue) {
    *urlKey = std::nullopt;
    *hostValue = std::nullopt;
    if (!buffer) return;
    const std::string_view text(static_cast<const char*>(buffer), length);
    const size_t blank = text.find(' ');
    const size_t http = text.find("HTTP");
    if (blank == std::string_view::npos || http == std::string_view::npos) return;
    const size_t targetStart = blank + 1;
    // The test for zero keeps the unsigned subtraction from wrapping round.
    const size_t targetEnd = http > 0 ? http - 1 : 0;
    const std::string target(targetEnd > targetStart ? text.substr(targetStart, targetEnd - targetStart) : "");
    const size_t hostLine = text.find("Host:", http);
    if (hostLine != std::string_view::npos) {
        // Skips "Host:" and one blank.
        const size_t valueStart = hostLine + 6;
        const size_t lineEnd = text.find("\r\n", hostLine);
        // For "Host:" directly followed by CR LF, the value would start one byte past the line's
        // end, so no host is reported. A line with no CR LF in the buffer gives none either,
        // rather than half a name.
        if (lineEnd != std::string_view::npos && valueStart <= lineEnd) {
            *hostValue = std::string(text.substr(valueStart, lineEnd - valueStart));
        }
    }
    *urlKey = withClosingSlash(hostValue->value_or("") + target);
}

// Sets both results or neither: a null address, another family or a failed conversion leaves no
// address and port -1.
void RVSSockaddrIPAndPort(const sockaddr* address, std::optional<std::string>* ip, int32_t* port) {
    *ip = std::nullopt;
    *port = -1;
    if (!address) return;
    // The IPv6 length also holds any IPv4 text, so one buffer serves both families.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (!inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return;
        *port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (!inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return;
        *port = ntohs(v6->sin6_port);
    } else {
        return;
    }
    *ip = std::string(text);
}

std::optional<std::string> RVSSockaddrIP(const sockaddr* address) {
    std::optional<std::string> ip;
    int32_t port = -1;
    RVSSockaddrIPAndPort(address, &ip, &port);
    return ip;
}

// Splits at the first colon: "example.com:8080" gives "example.com" and "8080". Without a colon
// the whole text is the host and the port stays unset, which differs from the empty port of
// "example.com:".
void RVSSplitHostPort(std::string_view text, std::string* host, std::optional<std::string>* port) {
    const size_t colon = text.find(':');
    *host = std::string(text.substr(0, colon));
    *port = colon == std::string_view::npos ? std::nullopt : std::optional<std::string>(text.substr(colon + 1));
}

std::string RVSURLKeyWithIP(std::string_view urlKey, std::string_view ip) {
    const size_t slash = urlKey.find('/');
    const size_t colon = urlKey.find(':');
    // npos is the largest value, so the comparison picks whichever mark is present and comes
    // first. In "example.com/a:b/" the slash wins and the later colon stays part of the path.
    const size_t tail = colon < slash ? colon : slash;
    return std::string(ip) + std::string(tail == std::string_view::npos ? "" : urlKey.substr(tail));
}

std::string RVSURLKeyOfURLString(std::string_view absoluteURL) {
    const size_t scheme = absoluteURL.find("//");
    std::string_view rest = scheme == std::string_view::npos ? absoluteURL : absoluteURL.substr(scheme + 2);
    // A fragment is not sent in an HTTP request, so a key that kept it could not match.
    rest = rest.substr(0, rest.find('#'));
    return withClosingSlash(std::string(rest));
}

// Subscribes the registry to both notifications; the handlers are called through member pointers.
_priv_RVSVexaSocketActivingHTTPs::_priv_RVSVexaSocketActivingHTTPs() {
    auto center = NSNotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (_priv_RVSVexaSocketActivingHTTPs::*handler)(
                                             const std::shared_ptr<_priv_RVSHTTPTransaction>&)) {
        // The block holds a bare this, so the observers must not outlive the registry. The handler
        // is captured by value because the constructor's locals are gone when a notification
        // arrives.
        return center->addObserverForName(name, nullptr, nullptr, [this, handler](const NSNotification& note) {
            if (auto tx = std::dynamic_pointer_cast<_priv_RVSHTTPTransaction>(note.object())) (this->*handler)(tx);
        });
    };
    startToken_ = observe(kRVSHTTPActionStartNotification, &_priv_RVSVexaSocketActivingHTTPs::onNotification_httpStart);
    finishToken_ =
        observe(kRVSHTTPActionFinishNotification, &_priv_RVSVexaSocketActivingHTTPs::onNotification_httpFinish);
}

_priv_RVSVexaSocketActivingHTTPs::~_priv_RVSVexaSocketActivingHTTPs() {
    auto center = NSNotificationCenter::defaultCenter();
    center->removeObserver(startToken_);
    center->removeObserver(finishToken_);
}

// The first call creates the registry and so starts the observing. The install makes that call
// before it rebinds any function; transactions that started earlier are not in the registry.
_priv_RVSVexaSocketActivingHTTPs& _priv_RVSVexaSocketActivingHTTPs::sharedObject() {
    // Never destroyed: a request may go, and clean its entry, on any thread until exit.
    static auto* registry = new std::shared_ptr<_priv_RVSVexaSocketActivingHTTPs>(
        std::make_shared<_priv_RVSVexaSocketActivingHTTPs>());
    return **registry;
}

// Files the transaction under its key. Requests to the same URL share one entry, in order of their
// start.
void _priv_RVSVexaSocketActivingHTTPs::addAction(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction) {
    if (!transaction) return;
    const auto key = urlKeyOf(*transaction);
    if (!key) return;
    {
        RVSWriteLocked guard(*this);
        Entry& entry = activingHTTPs_[*key];
        entry.transactions.push_back(transaction);
        // Stays set when the list shrinks to one again, and ends only with the entry. findByURL
        // then goes on skipping transactions that already have an item.
        if (entry.transactions.size() > 1) entry.several = true;
    }
    // Outside the lock: replacing an older watch runs its clean-up, which takes it.
    NSObject* request = transaction->anyObj.get();
    // A request object that already has a watch keeps it, so a second transaction on the same
    // object adds none.
    if (objc_getAssociatedObject(request, &kRVSActiveRequestWatchKey).isNil()) {
        objc_setAssociatedObject(request, &kRVSActiveRequestWatchKey,
                                 platform::Value(std::make_shared<RVSActiveRequestWatch>(*key)),
                                 OBJC_ASSOCIATION_RETAIN);
    }
}

// Computes the key afresh, so the request must still answer the URL it had at the start for its
// entry to be found.
void _priv_RVSVexaSocketActivingHTTPs::removeAction(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction) {
    if (!transaction) return;
    const auto key = urlKeyOf(*transaction);
    if (!key) return;
    RVSWriteLocked guard(*this);
    const auto found = activingHTTPs_.find(*key);
    if (found == activingHTTPs_.end()) return;
    auto& list = found->second.transactions;
    // Compares ownership without locking the weak pointer: if neither side orders before the
    // other, both belong to the same transaction.
    const auto held = std::find_if(list.begin(), list.end(), [&](const auto& weak) {
        return !weak.owner_before(transaction) && !transaction.owner_before(weak);
    });
    if (held != list.end()) list.erase(held);
    // Empty entries must go, because RVSRecordSend takes a count of zero as the sign that no
    // request is running.
    if (list.empty()) activingHTTPs_.erase(found);
}

// Runs from the watch's destructor. Only expired references are dropped, so live transactions to
// the same URL keep their place.
void _priv_RVSVexaSocketActivingHTTPs::removeGoneActions(const std::string& urlKey) {
    RVSWriteLocked guard(*this);
    const auto found = activingHTTPs_.find(urlKey);
    if (found == activingHTTPs_.end()) return;
    std::erase_if(found->second.transactions, [](const auto& weak) { return weak.expired(); });
    if (found->second.transactions.empty()) activingHTTPs_.erase(found);
}

// Returns the oldest live transaction for the key that may take an item, or null.
std::shared_ptr<_priv_RVSHTTPTransaction> _priv_RVSVexaSocketActivingHTTPs::findByURL(const std::string& urlKey) {
    // Declared before the lock: a transaction whose last holder let go meanwhile is freed
    // after the lock, since freeing its request takes the lock again.
    std::vector<std::shared_ptr<_priv_RVSHTTPTransaction>> held;
    RVSReadLocked guard(*this);
    const auto found = activingHTTPs_.find(urlKey);
    if (found == activingHTTPs_.end()) return nullptr;
    for (const auto& weak : found->second.transactions) {
        auto transaction = weak.lock();
        if (!transaction) continue;
        held.push_back(transaction);
        // A lone transaction is returned even if it has an item, so a repeated send of its request
        // can replace that item. With several to one URL, those already joined are passed over:
        // the first send gets the first transaction, the second send the second.
        if (!found->second.several || !transaction->socketItem()) return transaction;
    }
    return nullptr;
}

// Counts keys, not transactions: two running requests to one URL count as one.
size_t _priv_RVSVexaSocketActivingHTTPs::count() {
    RVSReadLocked guard(*this);
    return activingHTTPs_.size();
}

void _priv_RVSVexaSocketActivingHTTPs::onNotification_httpStart(
    const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction) {
    addAction(transaction);
}

// The figures are copied first, then the registry entry and the item are let go. A transaction
// that no socket item joined skips the copy but is still removed.
void _priv_RVSVexaSocketActivingHTTPs::onNotification_httpFinish(
    const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction) {
    if (!transaction) return;
    if (auto item = std::dynamic_pointer_cast<_priv_RVSVexaSocketHTTPItem>(transaction->socketItem())) {
        transaction->setIP(item->ip);
        // Only a measured pair makes a first-packet time: a missing stamp (-1) would give a
        // difference near -1.7e12 that no 32-bit row field holds.
        const double firstRead = item->tm_p_firstRead.load(), lastSend = item->tm_p_lastSend.load();
        // With a last send at 1000 and a first read at 1250, the first-packet time is 250 ms.
        transaction->takeMeasuredTimes({static_cast<double>(item->tm_d_DNS.load()),
                                        static_cast<double>(item->tm_d_connect.load()),
                                        static_cast<double>(item->tm_d_SSLHandShake.load()),
                                        firstRead > 0 && lastSend > 0 ? std::optional(firstRead - lastSend)
                                                                      : std::nullopt});
    }
    removeAction(transaction);
    transaction->setSocketItem(nullptr);
}

// Reports the lookup as a raw event when the claim on this address succeeds; a refused claim
// reports nothing.
void RVSNoteFirstUseOfLookup(_priv_RVSVexaSocketDNSItem& lookup, const std::string& address) {
    if (!lookup.claimUsedIP(address)) return;
    auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(kRVSSocketEventDNS);
    event.hostName = lookup.hostName;
    event.ip = address;
    event.duration = static_cast<int32_t>(lookup.pearDNSTime());
    _priv_RVSVexaSocketRawItems::sharedObject().logRawSocketEvent(std::move(event));
}

// Also called by RVSRecordSend with equal start and end times, for a socket whose address only the
// peer query revealed.
void RVSRecordConnect(int descriptor, const sockaddr* address, int result, double start, double end) {
    const int error = errno;
    const auto record = _priv_RVSVexaSocketConnections::sharedObject().findConfirmedSocketItem(descriptor);
    if (!record) return;
    std::optional<std::string> ip;
    int32_t port = -1;
    RVSSockaddrIPAndPort(address, &ip, &port);
    // Addresses that are neither IPv4 nor IPv6 leave the record untouched.
    if (!ip) return;
    // A negative tm1 means that no connect is under way. Repeated calls on a connecting socket
    // therefore keep the address of the first.
    if (record->tm1.load() < 0) {
        record->IPv6 = address->sa_family == AF_INET6;
        record->setIp(ip);
        record->port = port;
    }
    // A non-blocking connect returns with EINPROGRESS, which lies above the reporting limit, so no
    // branch below runs and tm1 stays set. The first send then closes the measurement.
    record->tm1 = start;
    if (result == 0) {
        record->set_connect(wholeMs(start, end));
    } else if (error == EISCONN) {
        // The socket was already connected, so there is no time to measure. Zero is neither
        // negative nor positive: the address is kept and the next send does not compute a
        // duration.
        record->tm1 = 0;
        record->set_connect(0);
    } else if (result < 0 && error <= kRVSMaxReportedConnectErrno) {
        auto event = _priv_RVSVexaSocketRawItem::itemWithEventType(kRVSSocketEventConnection);
        event.errorCode = error;
        event.hostName = RVS_IP_DNSCaches().objectForKey(*ip);
        event.ip = ip;
        event.port = port;
        _priv_RVSVexaSocketRawItems::sharedObject().logRawSocketEvent(std::move(event));
    }
    // Runs after a failed connect too, since the looked-up address was used either way.
    const auto host = RVS_IP_DNSCaches().objectForKey(*ip);
    if (!host) return;
    if (const auto lookup = _priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost(*host)) {
        RVSNoteFirstUseOfLookup(*lookup, *ip);
    }
}

// Creates the item for one request and links it to the connection and, if one is found, to the
// transaction.
std::shared_ptr<_priv_RVSVexaSocketHTTPItem> RVSAttachSocketHTTPItem(_priv_RVSVexaSocketConnection& connection,
                                                                     const std::string& urlKey,
                                                                     const std::optional<std::string>& host,
                                                                     double time, int64_t sslTime, bool plainSocket) {
    auto item = std::make_shared<_priv_RVSVexaSocketHTTPItem>();
    item->url = urlKey;
    item->tm_d_connect = connection.get_connect();
    item->tm_p_lastSend = time;
    item->tm_d_SSLHandShake = sslTime;
    item->ip = connection.ip();
    // Its texts are settled before the connection's list or a transaction shows it.
    auto& registry = _priv_RVSVexaSocketActivingHTTPs::sharedObject();
    auto transaction = registry.findByURL(urlKey);
    // The app may have named the server by address while the Host header carries a name, so the
    // key is tried again with the connection's address.
    if (!transaction) {
        item->url = RVSURLKeyWithIP(urlKey, item->ip.value_or("(null)"));
        transaction = registry.findByURL(*item->url);
    }
    // The item joins the connection even without a transaction, so the next read still finds a
    // request pending.
    connection.addHTTPItem(item);
    if (transaction) transaction->setSocketItem(item);
    const auto lookup = host ? _priv_RVSVexaSocketDNSLogger::sharedObject().findDNSItemOfHost(*host) : nullptr;
    if (lookup) {
        item->tm_d_DNS = lookup->get_dns();
        if (plainSocket && item->ip) RVSNoteFirstUseOfLookup(*lookup, *item->ip);
    }
    return item;
}

// Settles the connect time, decides once whether the connection carries tracked HTTP, then either
// attaches a new item or moves the last-send stamp.
void RVSRecordSend(int descriptor, const sockaddr* peer, std::optional<std::string> urlKey,
                   const std::optional<std::string>& host, ssize_t result, const void* buffer, double time) {
    const int error = errno;
    const auto record = _priv_RVSVexaSocketConnections::sharedObject().findConfirmedSocketItem(descriptor);
    if (!record) return;
    // Only the first send is remembered. The buffer's address is kept as a number and is not read
    // through here.
    if (record->sendDataAddr.load() < 0) {
        record->sendDescriptor = descriptor;
        record->sendDataAddr = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer));
    }
    if (peer && !record->ip()) RVSRecordConnect(descriptor, peer, 0, time, time);
    // Ends a connect that was still in progress: started at 1000.0 with the first send at 1080.5,
    // it took 80 ms. Resetting tm1 keeps later sends from measuring again.
    if (record->tm1.load() > 0 && record->pearConnectTm() < 0) {
        record->set_connect(wholeMs(record->tm1.load(), time));
        record->tm1 = -1.0;
    }
    auto& registry = _priv_RVSVexaSocketActivingHTTPs::sharedObject();
    // isHTTP is -1 while undecided, 1 for tracked and 0 for not tracked. With no request running
    // the value is left as it is, so a later request can still decide it.
    if (registry.count() == 0 || record->isHTTP.load() == 0) {
        if (result < 0) logFailure(kRVSSocketEventSend, error, host, *record);
        return;
    }
    if (urlKey && record->isHTTP.load() == -1) {
        bool tracked = registry.findByURL(*urlKey) != nullptr;
        if (!tracked) {
            // The rewritten key is kept, so the item attached below carries the form that was
            // looked up last.
            urlKey = RVSURLKeyWithIP(*urlKey, record->ip().value_or("(null)"));
            tracked = registry.findByURL(*urlKey) != nullptr;
        }
        record->isHTTP = tracked ? 1 : 0;
    }
    // Also reached while undecided, when the buffer did not begin with a request.
    if (record->isHTTP.load() != 1) {
        if (result < 0) logFailure(kRVSSocketEventSend, error, host, *record);
        return;
    }
    // On a reused connection the decision above is skipped, so the key still has the host name;
    // RVSAttachSocketHTTPItem makes its own second try with the address.
    if (urlKey) {
        RVSAttachSocketHTTPItem(*record, *urlKey, host, time, -1, true);
    } else if (!record->isHTTPS.load()) {
        // A buffer without a request head continues the newest request, such as its body. Moving
        // the stamp makes the first-packet time count from the end of the request.
        if (auto newest = record->lastHTTPItem()) newest->tm_p_lastSend = time;
    }
}

void RVSRecordRead(int descriptor, ssize_t result, double time) {
    const int error = errno;
    auto& connections = _priv_RVSVexaSocketConnections::sharedObject();
    const auto record = connections.findSocketItem(descriptor);
    // A read changes only a record with a request pending: only then is it worth the check.
    if (!record || record->HTTPItemCount() == 0 || !connections.confirmSocketItem(descriptor, record)) return;
    const bool tracked = _priv_RVSVexaSocketActivingHTTPs::sharedObject().count() > 0 && record->isHTTP.load() == 1;
    // An end of stream, result 0, is not a failure. Errors on a tracked connection are not logged
    // as raw events here.
    if (result < 0 && !tracked) logFailure(kRVSSocketEventRead, error, std::nullopt, *record);
    if (record->isHTTPS.load()) return;
    // The transaction holds the item too, so the stamp is still there for the finish after the
    // connection lets it go.
    if (auto newest = record->lastHTTPItem()) newest->tm_p_firstRead = time;
    record->removeHttpItem();
}

}  // namespace rvs
