#include "RVSAppAgent/core/RVSPostToCollector.h"

#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "RVSAppAgent/core/GZData.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSStoredTLSSessions.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/TLSSettings.h"

namespace rvs {
namespace {

constexpr size_t kMaxReplyBytes = 1u << 20;

// Never destroyed: the agent's upload threads still read the link while the process exits.
std::mutex& gHostMutex = *new std::mutex;  // guards gHost, gRedirectBase, gUploadURL, gHeaders, gDisableHandler
std::optional<std::string>& gHost = *new std::optional<std::string>;
std::string& gRedirectBase = *new std::string(kRVSDefaultRedirectBase);
std::optional<std::string>& gUploadURL = *new std::optional<std::string>;
std::optional<platform::PlistDictionary>& gHeaders = *new std::optional<platform::PlistDictionary>;
std::function<void()>& gDisableHandler = *new std::function<void()>;
std::atomic<bool> gHostFound{false};
std::atomic<bool> gTestSwitchAllowed{false};
std::atomic<bool> gInitialized{false};
std::atomic<bool> gDisabledByCollector{false};  // set by reply 460: nothing more leaves the process
std::atomic<int32_t> gHandshakes{0};
std::atomic<int32_t> gTimeout{kRVSCollectorDefaultTimeout};

// The hosts the link has sent to, a few at most: the redirect base and the collector.
constexpr size_t kMaxLinkHosts = 8;
std::mutex& gLinkHostsMutex = *new std::mutex;  // guards gLinkHosts
std::vector<std::string>& gLinkHosts = *new std::vector<std::string>;
std::atomic<bool> gAnyLinkHost{false};  // lets lookups skip the lock until the link has sent
thread_local bool tInTransfer = false;

struct TransferMark {
    const bool outer = tInTransfer;  // a mark inside another leaves it in place
    TransferMark() { tInTransfer = true; }
    ~TransferMark() { tInTransfer = outer; }
    TransferMark(const TransferMark&) = delete;
    TransferMark& operator=(const TransferMark&) = delete;
};

void noteLinkHost(const std::string& url) {
    const auto begin = url.find("://");
    if (begin == std::string::npos) return;
    const auto nameStart = begin + 3;
    const auto nameEnd = url.find_first_of(":/?#", nameStart);
    std::string host = url.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
    if (host.empty()) return;
    std::lock_guard guard(gLinkHostsMutex);
    if (std::find(gLinkHosts.begin(), gLinkHosts.end(), host) != gLinkHosts.end()) return;
    if (gLinkHosts.size() == kMaxLinkHosts) gLinkHosts.erase(gLinkHosts.begin());
    gLinkHosts.push_back(std::move(host));
    gAnyLinkHost = true;
}

size_t appendReply(char* data, size_t size, size_t count, void* target) {
    auto* reply = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    if (reply->size() + bytes > kMaxReplyBytes) return 0;  // ends the transfer
    reply->append(data, bytes);
    return bytes;
}

std::string appSign() {
    const std::string stored = RVSAgentState::bundleIdentifier();
    return stored.empty() ? NSBundle::mainBundle().bundleIdentifier() : stored;
}

// Easy handles kept between posts with their connections: a post to the origin of an
// earlier one goes out on that one's connection, without a new TCP connection and TLS
// handshake. A kept handle leaves its share and has its options reset when its post ends:
// it carries nothing of its last post into the next but the connection. Each is kept with
// the count of trust changes at the start of its first post (see checkSessionTrust): one
// taken after a change is closed, connections and all, and never carries a post again.
constexpr size_t kMaxIdleHandles = 2;  // the upload thread's, and one of a post beside it
// A connection idle longer is closed rather than reused: collectors commonly drop idle
// connections about then, and one that dies as the post is written fails the post.
constexpr long kMaxIdleConnectionSeconds = 50;

struct KeptHandle {
    CURL* curl = nullptr;
    uint64_t trustGeneration = 0;
};

// Never destroyed: an upload thread may post while the process exits.
std::mutex& gIdleHandlesMutex = *new std::mutex;  // guards gIdleHandles; no libcurl call while held
std::vector<KeptHandle>& gIdleHandles = *new std::vector<KeptHandle>;
std::atomic<int32_t> gConnections{0};

// A kept handle of the trust settings in force, else a new one. A crashing thread's post
// never waits here for the upload thread: a handle in use is not among the kept ones.
KeptHandle takeHandle() {
    const uint64_t generation = platform::trustGeneration();
    KeptHandle found{nullptr, generation};
    std::vector<CURL*> stale;
    {
        std::lock_guard guard(gIdleHandlesMutex);
        while (!gIdleHandles.empty() && !found.curl) {
            const KeptHandle kept = gIdleHandles.back();
            gIdleHandles.pop_back();
            if (kept.trustGeneration == generation) {
                found.curl = kept.curl;
            } else {
                stale.push_back(kept.curl);
            }
        }
    }
    for (CURL* curl : stale) curl_easy_cleanup(curl);
    if (!found.curl) found.curl = curl_easy_init();
    return found;
}

// A handle that cannot leave its share is not kept: the share could never be cleaned up.
// Nor is one once the collector has disabled the agent.
void giveBackHandle(const KeptHandle& handle, bool keep) {
    if (!keep || gDisabledByCollector ||
        curl_easy_setopt(handle.curl, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr)) != CURLE_OK) {
        curl_easy_cleanup(handle.curl);
        return;
    }
    curl_easy_reset(handle.curl);
    {
        std::lock_guard guard(gIdleHandlesMutex);
        if (gIdleHandles.size() < kMaxIdleHandles) {
            gIdleHandles.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(handle.curl);
}

// Closes the kept handles and their connections, unseen by the socket and TLS hooks.
void closeKeptHandles() {
    const TransferMark mark;
    std::vector<KeptHandle> kept;
    {
        std::lock_guard guard(gIdleHandlesMutex);
        kept.swap(gIdleHandles);
    }
    for (const KeptHandle& handle : kept) curl_easy_cleanup(handle.curl);
}

struct CurlHandle {
    KeptHandle handle = takeHandle();
    CURL* curl = handle.curl;
    curl_slist* headers = nullptr;
    bool keep = true;  // false: closed with its connections when the post ends
    ~CurlHandle() {
        if (curl) giveBackHandle(handle, keep);  // before the headers it points to go
        curl_slist_free_all(headers);
    }
    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    void addHeader(const std::string& name, const std::string& value) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
};

// TLS sessions of the link. A post that needs a new connection resumes the session of an
// earlier one instead of verifying the collector's chain afresh, the most costly part of a
// connection. A session keeps, as its extra data, the authorities its chain was verified
// against (a reference, so that another store made at a freed one's address is never taken
// for it); a connection that resumed a session verified against other authorities than its
// own (the settings changed since) is cut before its request goes out, and the post is made
// again with a full handshake.
std::atomic<int32_t> gResumedPosts{0};

void freeVerifiedAgainst(void*, void* store, CRYPTO_EX_DATA*, int, long, void*) {
    X509_STORE_free(static_cast<X509_STORE*>(store));
}

// A session's copy (one per ticket) shares the reference's store.
int copyVerifiedAgainst(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** store, int, long, void*) {
    if (*store) X509_STORE_up_ref(static_cast<X509_STORE*>(*store));
    return 1;
}

int verifiedAgainstIndex() {
    static const int index =
        SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, copyVerifiedAgainst, freeVerifiedAgainst);
    return index;
}

struct LinkSessions {
    CURLSH* share = curl_share_init();
    std::mutex locks[CURL_LOCK_DATA_LAST];  // one per kind of shared data, held by libcurl only

    LinkSessions() {
        if (!share) return;
        const bool set = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock) == CURLSHE_OK &&
                         curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock) == CURLSHE_OK &&
                         curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                         curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
        if (set) return;
        curl_share_cleanup(share);
        share = nullptr;
    }
    ~LinkSessions() {
        if (share) curl_share_cleanup(share);
    }
    LinkSessions(const LinkSessions&) = delete;
    LinkSessions& operator=(const LinkSessions&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<LinkSessions*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<LinkSessions*>(self)->locks[data].unlock();
    }
};

// Never destroyed: an upload thread may post while the process exits. A post holds the
// share it uses until its handle is gone; a share found holding a session of other
// authorities is replaced, and freed once its last post ends.
std::mutex& gSessionsMutex = *new std::mutex;  // guards gSessions
std::shared_ptr<LinkSessions>& gSessions = *new std::shared_ptr<LinkSessions>;

std::shared_ptr<LinkSessions> linkSessions() {
    std::lock_guard guard(gSessionsMutex);
    if (!gSessions) gSessions = std::make_shared<LinkSessions>();
    return gSessions;
}

void replaceLinkSessions(const std::shared_ptr<LinkSessions>& stale) {
    std::lock_guard guard(gSessionsMutex);
    if (gSessions == stale) gSessions.reset();
}

struct TrustCheck {
    CURL* curl = nullptr;
    uint64_t trustGeneration = 0;  // of the handle, read before its connections were opened
    bool resumedElsewhere = false;  // resumed a session verified against other authorities
    // A kept connection opened under other trust settings, or ended by the collector since.
    bool unfitConnection = false;
    int requests = 0;               // made in this transfer
    // "host:port" of the post; empty when its connections neither offer nor keep the
    // sessions stored across launches.
    std::string storedSessionsOrigin{};
    // The sockets libcurl made for connections in this transfer, a few at most.
    std::array<curl_socket_t, 4> sockets{};
    size_t socketCount = 0;
};

int noteSocket(void* check, curl_socket_t socket, curlsocktype purpose) {
    auto& state = *static_cast<TrustCheck*>(check);
    if (purpose == CURLSOCKTYPE_IPCXN && state.socketCount < state.sockets.size()) {
        state.sockets[state.socketCount++] = socket;
    }
    return CURL_SOCKOPT_OK;
}

// The socket of the connection just made: the transfer's only one, else the one bound to
// its local port. CURL_SOCKET_BAD when none is known.
curl_socket_t connectionSocket(const TrustCheck& state, int localPort) {
    if (state.socketCount == 1) return state.sockets[0];
    for (size_t i = 0; i < state.socketCount; ++i) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(state.sockets[i], reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        int port = -1;
        if (local.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
        if (local.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
        if (port == localPort) return state.sockets[i];
    }
    return CURL_SOCKET_BAD;
}

// A connection's TLS object carries the count of trust changes its handle was taken under
// (libcurl matches kept connections by its own options, which do not show the authorities
// our context callback gives) and its socket, which libcurl does not tell before a
// transfer ends. Never zero.
int connectionMarkIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void* connectionMark(uint64_t trustGeneration, curl_socket_t socket) {
    return reinterpret_cast<void*>(((static_cast<uintptr_t>(trustGeneration) + 1) << 32) |
                                   static_cast<uint32_t>(socket + 1));
}

uint64_t markedTrustGeneration(const void* mark) { return (reinterpret_cast<uintptr_t>(mark) >> 32) - 1; }

curl_socket_t markedSocket(const void* mark) {
    return static_cast<curl_socket_t>(reinterpret_cast<uintptr_t>(mark) & 0xffffffffu) - 1;
}

// Runs once the connection's handshake is done, or a kept connection is taken, before the
// request goes out.
int checkSessionTrust(void* check, char*, char*, int, int localPort) {
    auto& state = *static_cast<TrustCheck*>(check);
    // libcurl sends a request again, on a new connection, when a kept one ended without a
    // byte of reply. The collector may have taken the first: a post goes out once, and one
    // without a reply is the caller's to send again, as on a connection of its own.
    if (++state.requests > 1) return CURL_PREREQFUNC_ABORT;
    const curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(state.curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info || !info->internals) {
        return CURL_PREREQFUNC_OK;  // no TLS: plain HTTP
    }
    if (info->backend != CURLSSLBACKEND_OPENSSL) {  // its sessions cannot be judged: posts go without them
        state.resumedElsewhere = true;
        return CURL_PREREQFUNC_ABORT;
    }
    auto* ssl = static_cast<SSL*>(info->internals);
    const int mark = connectionMarkIndex();
    if (const void* opened = SSL_get_ex_data(ssl, mark)) {
        // Verified (or resumed under this check) when it was opened. A kept connection with
        // anything to read was ended by the collector (its close alert, or the end of the
        // stream): libcurl would only find that out by sending.
        pollfd events{markedSocket(opened), POLLIN | POLLRDHUP, 0};
        const bool quiet = events.fd >= 0 && ::poll(&events, 1, 0) == 0;
        if (quiet && markedTrustGeneration(opened) == platform::trustGeneration()) return CURL_PREREQFUNC_OK;
        state.unfitConnection = true;
        return CURL_PREREQFUNC_ABORT;
    }
    SSL_set_ex_data(ssl, mark, connectionMark(state.trustGeneration, connectionSocket(state, localPort)));
    SSL_SESSION* session = SSL_get_session(ssl);
    X509_STORE* authorities = nullptr;
    SSL_get0_verify_cert_store(ssl, &authorities);
    const int index = verifiedAgainstIndex();
    if (SSL_session_reused(ssl)) {
        if (session && authorities && SSL_SESSION_get_ex_data(session, index) == authorities) {
            gResumedPosts.fetch_add(1);
            return CURL_PREREQFUNC_OK;
        }
        if (RVSStoredTLSSessionStillTrusted(state.storedSessionsOrigin, session, authorities)) {
            // Verified in an earlier launch by an authority still trusted: from now on as if
            // verified against these.
            auto* earlier = static_cast<X509_STORE*>(SSL_SESSION_get_ex_data(session, index));
            X509_STORE_up_ref(authorities);
            if (SSL_SESSION_set_ex_data(session, index, authorities) != 1) {
                X509_STORE_free(authorities);
            } else if (earlier) {
                X509_STORE_free(earlier);
            }
            gResumedPosts.fetch_add(1);
            return CURL_PREREQFUNC_OK;
        }
        state.resumedElsewhere = true;
        return CURL_PREREQFUNC_ABORT;
    }
    RVSNoteVerifiedAuthority(state.storedSessionsOrigin, ssl);
    if (!session || !authorities) return CURL_PREREQFUNC_OK;
    X509_STORE_up_ref(authorities);
    if (SSL_SESSION_set_ex_data(session, index, authorities) != 1) X509_STORE_free(authorities);
    return CURL_PREREQFUNC_OK;
}

// The process's TLS set-up, then the sessions stored across launches on the link's
// connections that use them.
CURLcode setUpLinkTLSContext(CURL* curl, void* context, void* check) {
    const CURLcode code = platform::setUpTLSContext(curl, context);
    const auto& state = *static_cast<const TrustCheck*>(check);
    if (code == CURLE_OK && !state.storedSessionsOrigin.empty()) {
        RVSPrepareStoredTLSSessions(static_cast<SSL_CTX*>(context), state.storedSessionsOrigin);
    }
    return code;
}

std::optional<std::string> send(const std::string& url, const std::optional<platform::PlistDictionary>& given,
                                const std::string& body, bool compressed, int attempt = 0) {
    // A second cut is possible only where another post is adding sessions, or the trust
    // settings change, meanwhile.
    constexpr int kLastSharedAttempt = 1;
    constexpr int kLastAttempt = 2;
    platform::startURLLibraries();
    noteLinkHost(url);
    const TransferMark mark;
    // Outlives the handle, which leaves the share when it is given back.
    const std::shared_ptr<LinkSessions> sessions = attempt <= kLastSharedAttempt ? linkSessions() : nullptr;
    CurlHandle h;
    if (!h.curl) return std::nullopt;
    if (given) {
        for (const auto& [name, value] : *given) h.addHeader(name, value.toString());
    }
    h.addHeader("Content-Type", "application/json");
    h.addHeader("Content-Length", std::to_string(body.size()));
    h.addHeader("Accept", "application/json");
    h.addHeader("X-App-Sign", appSign());
    if (compressed) h.addHeader("Content-Encoding", "gzip");
    h.addHeader("Expect", "");

    std::string reply;
    // TLS as every handle of the process has it (the settings' CA file included); a
    // request whose options cannot all be set does not go out.
    CURLcode code = platform::applyTLSSettings(h.curl);
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(h.curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, body.data());
    set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    set(CURLOPT_HTTPHEADER, h.headers);
    set(CURLOPT_TIMEOUT, static_cast<long>(gTimeout.load()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, appendReply);
    set(CURLOPT_WRITEDATA, &reply);
    // A kept connection that the collector closed meanwhile is found dead and replaced.
    // Names are looked up afresh for each new connection, as by a new handle.
    set(CURLOPT_MAXAGE_CONN, kMaxIdleConnectionSeconds);
    set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    TrustCheck check{h.curl, h.handle.trustGeneration};
    set(CURLOPT_PREREQFUNCTION, checkSessionTrust);
    set(CURLOPT_PREREQDATA, &check);
    set(CURLOPT_SOCKOPTFUNCTION, noteSocket);
    set(CURLOPT_SOCKOPTDATA, &check);
    if (sessions && sessions->share) {
        set(CURLOPT_SHARE, sessions->share);
        // The process's TLS settings turn resumption off; the link's sessions may resume
        // because checkSessionTrust refuses one verified against other authorities.
        set(CURLOPT_SSL_SESSIONID_CACHE, 1L);
        check.storedSessionsOrigin = RVSOriginOfURL(url);
        if (!check.storedSessionsOrigin.empty()) RVSLoadStoredTLSSessions();
    }
    set(CURLOPT_SSL_CTX_FUNCTION, setUpLinkTLSContext);
    set(CURLOPT_SSL_CTX_DATA, &check);
    if (code != CURLE_OK) {
        RVSDebugLog(3, "err=request not set up: %s", std::string(curl_easy_strerror(code)));
        return std::nullopt;
    }
    code = curl_easy_perform(h.curl);
    long connections = 0;
    if (curl_easy_getinfo(h.curl, CURLINFO_NUM_CONNECTS, &connections) == CURLE_OK) {
        gConnections.fetch_add(static_cast<int32_t>(connections));
    }
    if (check.resumedElsewhere || check.unfitConnection) {
        // Nothing was sent: the post goes again, on a new connection verified under the
        // settings in force; after a foreign session, this post and the next ones start a
        // share afresh. The other kept connection, if any, is most likely unfit as well.
        if (check.resumedElsewhere) replaceLinkSessions(sessions);
        if (check.unfitConnection) {
            h.keep = false;
            closeKeptHandles();
        }
        if (attempt < kLastAttempt) return send(url, given, body, compressed, attempt + 1);
        RVSDebugLog(3, "err=%s", std::string("no connection verified under the trust settings in force"));
        return std::nullopt;
    }
    if (code != CURLE_OK) {
        RVSDebugLog(3, "err=%s", std::string(curl_easy_strerror(code)));
        return std::nullopt;
    }
    return reply;
}

}  // namespace

std::optional<std::string> RVSStoredCollectorHost() {
    std::lock_guard guard(gHostMutex);
    return gHost;
}

void RVSSetCollectorHost(std::optional<std::string> host) {
    std::lock_guard guard(gHostMutex);
    gHost = std::move(host);
}

bool RVSInCollectorTransfer() { return tInTransfer; }

bool RVSIsCollectorLinkHost(const char* host) {
    if (!host || !gAnyLinkHost.load()) return false;
    std::lock_guard guard(gLinkHostsMutex);
    return std::find(gLinkHosts.begin(), gLinkHosts.end(), host) != gLinkHosts.end();
}

bool RVSCollectorNotInitialized() { return !gInitialized.load(); }
bool RVSCollectorLinkUp() { return gInitialized.load(); }
void RVSSetCollectorInitialized(bool initialized) { gInitialized.store(initialized); }
int32_t RVSHandshakeCount() { return gHandshakes.load(); }
int32_t RVSCollectorResumedPosts() { return gResumedPosts.load(); }
int32_t RVSCollectorConnections() { return gConnections.load(); }

void RVSCloseCollectorConnectionsIdleFor(double seconds) {
    if (seconds > kMaxIdleConnectionSeconds) closeKeptHandles();
}
void RVSCountSuccessfulHandshake() { gHandshakes.fetch_add(1); }
int32_t RVSCollectorTimeout() { return gTimeout.load(); }
void RVSSetCollectorTimeout(int32_t seconds) { gTimeout.store(seconds); }

platform::PlistDictionary RVSCollectorCommonHeaders() {
    std::lock_guard guard(gHostMutex);
    if (!gHeaders) {
        gHeaders = platform::PlistDictionary{
            {"User-Agent",
             "RVS Ostrana Agent/" + std::string(kRVSAgentVersion) + "(iOS " + _priv_RVSDevice::systemVersion() + ")"},
            {"X-License-Key", RVSAgentState::appKey()},
        };
    }
    return *gHeaders;
}

void RVSResetCollectorLink() {
    {
        std::lock_guard guard(gHostMutex);
        gHost.reset();
        gRedirectBase = kRVSDefaultRedirectBase;
        gUploadURL.reset();
        gHeaders.reset();
        gDisableHandler = nullptr;
    }
    {
        std::lock_guard guard(gSessionsMutex);
        gSessions.reset();
    }
    closeKeptHandles();
    RVSResetStoredTLSSessions();
    gHostFound = false;
    gTestSwitchAllowed = false;
    gInitialized = false;
    gDisabledByCollector = false;
    gHandshakes = 0;
    gTimeout = kRVSCollectorDefaultTimeout;
}

bool RVSIsValidCollectorHost(const std::string& host) {
    if (host.empty() || host.size() > 253 + 6) return false;
    const auto colon = host.find(':');
    const std::string name = host.substr(0, colon);
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    }
    if (colon == std::string::npos) return true;
    const std::string port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    const long value = std::stol(port);
    return value > 0 && value <= 65535;
}

std::string RVSRedirectBase() {
    std::lock_guard guard(gHostMutex);
    return gRedirectBase;
}

void RVSSetRedirectBase(const std::string& base) {
    std::lock_guard guard(gHostMutex);
    gRedirectBase = base;
}

void RVSAllowTestPostSwitchFile(bool allowed) { gTestSwitchAllowed = allowed; }

std::optional<std::string> RVSFetchCollectorHost() {
    if (gTestSwitchAllowed && RVSSwitchFileExists(kRVSTestPostSwitchFile)) {
        RVSSetCollectorHost(std::string(kRVSTestCollectorHost));
        return std::string(kRVSTestCollectorHost);
    }
    const std::string cachePath = _priv_RVSConfig::filePath(kRVSCollectorHostCacheFile);
    // The cache file as read here, kept to compare the host found with; nothing when unread.
    std::optional<std::string> cacheRead;
    if (!RVSStoredCollectorHost()) {
        auto cached = platform::readWholeFile(cachePath, 1024);
        cacheRead = cached.ok() ? cached.value() : std::string();
        if (cached && RVSIsValidCollectorHost(cached.value())) RVSSetCollectorHost(cached.value());
    }
    const auto reply = RVSPostToCollector(RVSRedirectBase() + "/getMobileRedirectHost", RVSCollectorCommonHeaders());
    const platform::PlistValue* result = nullptr;
    if (reply) {
        auto found = reply->find("result");
        if (found != reply->end() && found->second.isString() && RVSIsValidCollectorHost(found->second.toString())) {
            result = &found->second;
        }
    }
    if (!result) {
        RVSDebugLog(3, "getRedirectURL,FAIL!");
        return RVSStoredCollectorHost();
    }
    const std::string host = result->toString();
    RVSSetCollectorHost(host);
    if (!cacheRead) {
        auto cached = platform::readWholeFile(cachePath, 1024);
        if (cached.ok()) cacheRead = cached.value();
    }
    if (!cacheRead || *cacheRead != host) platform::writeFileAtomically(cachePath, host, 0600);
    gHostFound = true;
    RVSDebugLog(3, "getRedirectURL,SUCCESS:redirectServerURL=%s", host);
    return host;
}

std::optional<std::string> RVSCollectorHost() {
    if (!gHostFound) return RVSFetchCollectorHost();
    return RVSStoredCollectorHost();
}

void RVSSetCollectorDisableHandler(std::function<void()> handler) {
    std::lock_guard guard(gHostMutex);
    gDisableHandler = std::move(handler);
}

void RVSDropUploadDataURL() {
    std::lock_guard guard(gHostMutex);
    gUploadURL.reset();
}

std::optional<std::string> RVSCollectorUploadURL(const std::string& endpoint, bool withToken) {
    const auto host = RVSStoredCollectorHost();
    if (!host || host->empty()) return std::nullopt;
    const std::string token = withToken ? _priv_RVSConfig::sharedConfig().dataToken().value_or("") : "";
    RVSRegisterSecretValue(token);
    return std::string(kRVSCollectorScheme) + "://" + *host + "/" + endpoint + "?version=" +
           kRVSCollectorProtocolVersion + "&token=" + platform::percentEncodeComponent(token);
}

std::optional<std::string> RVSUploadDataURL() {
    {
        std::lock_guard guard(gHostMutex);
        if (gUploadURL) return gUploadURL;
    }
    auto url = RVSCollectorUploadURL("uploadMobileData");
    std::lock_guard guard(gHostMutex);
    if (url) gUploadURL = url;
    return url;
}

namespace {

std::mutex gOutcomeMutex;  // orders the handshakes' outcomes: gInitialized with gHandshakes

// A handshake that fails after one begun later has succeeded does not undo that success
// (concurrent handshakes: a delayed one beside the upload thread's, an upload thread
// replaced while it was still handshaking).
void publishHandshakeOutcome(bool succeeded, int32_t successesAtStart) {
    std::lock_guard guard(gOutcomeMutex);
    if (succeeded) {
        gInitialized = true;
        gHandshakes.fetch_add(1);
        RVSWakeUploadLoops();  // their checks that wait for the link
    } else if (gHandshakes.load() == successesAtStart) {
        gInitialized = false;
    }
}

}  // namespace

void RVSInitMobileApp() {
    const int32_t successesAtStart = gHandshakes.load();
    RVSDropUploadDataURL();
    const auto host = RVSCollectorHost();
    if (!host) return;
    const std::string url = std::string(kRVSCollectorScheme) + "://" + *host + "/initMobileApp?version=" +
                            kRVSCollectorProtocolVersion;
    const auto probe = RVSAgentState::probe();
    if (!probe) return;
    const platform::PlistArray dev = probe->getDeviceInfo();
    const platform::PlistArray app = probe->getAppInfo();
    if (dev.empty() || app.size() < 5) return;
    auto& config = _priv_RVSConfig::sharedConfig();
    const std::string did = config.rvsID().value_or("");
    RVSRegisterSecretValue(did);
    platform::Json body = platform::Json::object();
    body["did"] = did;
    body["dev"] = platform::jsonFromPlist(dev);
    body["app"] = platform::jsonFromPlist(app);
    if (RVSDebugLogEnabled()) RVSDebugLog(3, "initMobileAppData:%s", platform::dumpJson(body));
    const auto reply = RVSPostToCollector(url, RVSCollectorCommonHeaders(), body);
    if (!reply) {
        publishHandshakeOutcome(false, successesAtStart);
        return;
    }
    const auto status = reply->find("status");
    const auto result = reply->find("result");
    if (result == reply->end() || !result->second.isDictionary() || status->second.toString() == "error") {
        publishHandshakeOutcome(false, successesAtStart);
        return;
    }
    platform::PlistDictionary block = *result->second.dictionaryValue();
    if (auto found = block.find("disabledTimeout"); found != block.end()) {
        const int64_t minutes = std::clamp<int64_t>(found->second.toInteger(), 0, 10080);
        const auto now = platform::Clock::current().nowMs() / 1000;
        block["sleepBefore"] = now + minutes * 60;
    }
    std::fputs("Success to connect to RVSSERVER\n", stderr);
    config.setHandshakeRecord(app[2].toString(), app[3].toString(), kRVSAgentVersion, app.back().toString());
    // Files that now hold the block would only give it back: it is applied as it is.
    if (config.saveConfig(block)) {
        config.loadConfig1From(block);
        config.loadFromDictionary(block);
    } else {
        config.loadConfig1();
        config.loadConfig2();
    }
    _priv_RVSConfig::removeLoadGuard();
    // Last: whoever sees the link initialised finds the configuration it brought.
    publishHandshakeOutcome(true, successesAtStart);
}

std::optional<platform::PlistDictionary> RVSPostToCollector(const std::string& url,
                                                            const std::optional<platform::PlistDictionary>& headers,
                                                            const platform::Json& body) {
    if (gDisabledByCollector || RVSCurrentNetworkType() == RVSNetworkNone) return std::nullopt;
    if (url.empty()) return std::nullopt;
    std::string payload;
    bool compressed = false;
    if (body.is_array() || body.is_object()) {
        payload = platform::dumpJson(body);
        RVSDebugLog(3, "postData.unzip.length:%lu", static_cast<unsigned long>(payload.size()));
        if (auto zipped = _priv_RVSGZData::getZipedFrom(payload)) {
            payload.assign(zipped->begin(), zipped->end());
            compressed = true;
        } else {
            RVSDebugLog(3, "兼容不能成功压缩的情况");
        }
        RVSDebugLog(3, "postData.zip.length:%lu", static_cast<unsigned long>(payload.size()));
    }
    auto reply = send(url, headers, payload, compressed);
    if (!reply) return std::nullopt;
    return RVSReadCollectorReply(*reply);
}

std::optional<platform::PlistDictionary> RVSReadCollectorReply(const std::string& reply) {
    RVSDebugLog(3, "postToServer,response:%s", reply);
    auto json = platform::parseJson(reply);
    if (!json.ok()) return std::nullopt;
    auto value = platform::plistFromJson(json.value());
    auto* dictionary = value.dictionaryValue();
    if (!dictionary || !dictionary->count("status")) return std::nullopt;
    if (value["status"].toString() != "error") return *dictionary;
    std::fprintf(stderr, "Fail to connect to RVSSERVER:%s\n",
                 RVSMaskSecrets(platform::dumpJson(platform::jsonFromPlist(value["result"]))).c_str());
    // Refusals that the link itself acts on reach the caller as no reply.
    const auto code = RVSIntegerOrDecimalText(value["result"]["errorCode"]);
    if (!code) return std::nullopt;
    switch (*code) {
        case 460: {
            gDisabledByCollector = true;
            closeKeptHandles();  // nothing goes out on them again
            _priv_RVSConfig::sharedConfig().setSdk_enabled(false);
            std::function<void()> handler;
            {
                std::lock_guard guard(gHostMutex);
                handler = gDisableHandler;
            }
            if (handler) handler();
            return std::nullopt;
        }
        case 461:
        case 470:
            RVSDropUploadDataURL();
            gInitialized = false;
            _priv_RVSConfig::sharedConfig().clearDataToken();
            return std::nullopt;
        case 463:
        case -1: {
            RVSDropUploadDataURL();
            gInitialized = false;
            auto& config = _priv_RVSConfig::sharedConfig();
            config.setAppVersion("");
            config.setIosSysVersion("");
            config.setRvs_SDKVersion("");
            config.setQuvarelID("");
            return std::nullopt;
        }
        default: return *dictionary;
    }
}

std::optional<platform::PlistDictionary> RVSPostToCollector(const std::string& url,
                                                            const std::optional<platform::PlistDictionary>& headers) {
    return RVSPostToCollector(url, headers, platform::Json());
}

}  // namespace rvs
