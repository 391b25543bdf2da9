// How a session crosses launches. A new connection's context (one per connection in
// libcurl) is marked with its origin. When its handshake starts and libcurl has offered no
// session of this process, the stored one of that origin goes into the hello. If the
// collector resumes it, the link's check before the request (checkSessionTrust) asks
// RVSStoredTLSSessionStillTrusted: the authority that verified the collector's chain when
// the session was made must still be trusted, else the connection is cut unused and the post
// made again with a full handshake. The collector's session tickets on a connection whose
// verifying authority is known are kept in memory and written at the end of the upload
// loop's pass, one file of a few origins, once per origin and process.
//
// Security: the file holds each session's secret, which lets whoever has it resume the
// session as the collector. It is written with mode 0600 in the app's private folder, beside
// the host cache, which names the collector the link trusts and is as powerful. A stored
// session is offered to its own origin only, and each entry is parsed as untrusted input.
#include "RVSAppAgent/core/RVSStoredTLSSessions.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Crypto.h"

namespace rvs {
namespace {

constexpr size_t kMaxSessionFileBytes = 64 * 1024;
// The redirect lookup's and the collector's, with room for a moved collector.
constexpr size_t kMaxStoredOrigins = 4;

template <class Object, class Write>
std::string derOf(Object* object, Write write) {
    const int length = write(object, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    return write(object, &out) == length ? bytes : std::string();
}

// An authority as stored: its subject, to find it among the trusted ones by, and the
// SHA-256 of its DER. Parsing a certificate costs the crypto library millions of
// instructions the first time in a process, about what resuming saves.
struct Authority {
    std::string subject;  // DER
    std::string digest;
};

struct SessionEntry {
    SSL_SESSION* session = nullptr;  // a reference
    Authority authority;             // what verified the chain the session was made on
};

void release(SessionEntry& entry) {
    SSL_SESSION_free(entry.session);
    entry = {};
}

Authority authorityOf(X509* certificate) {
    Authority authority;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    authority.digest.assign(reinterpret_cast<const char*>(digest), length);
    authority.subject = derOf(X509_get_subject_name(certificate), i2d_X509_NAME);
    if (authority.subject.empty()) return {};
    return authority;
}

// Never destroyed: an upload thread may post while the process exits.
struct StoredSessions {
    std::mutex mutex;  // guards all below; held for no file or libcurl call
    bool loaded = false;
    std::map<std::string, SessionEntry> stored;      // read from the file, then as written
    std::map<std::string, Authority> verifiedBy;     // per origin, from this process's full handshakes
    std::map<std::string, SSL_SESSION*> received;    // the last ticket per origin, not yet written
    std::set<std::string> written;                   // origins written in this process
    int resumptions = 0;
};

StoredSessions& storedSessions() {
    static auto* sessions = new StoredSessions;
    return *sessions;
}

// libcurl's own callback for new sessions, which the link's calls first.
std::atomic<int (*)(SSL*, SSL_SESSION*)> gLibraryNewSession{nullptr};

void freeOrigin(void*, void* origin, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(origin); }

int contextOriginIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeOrigin);
    return index;
}

const std::string* originOf(const SSL* ssl) {
    return static_cast<const std::string*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextOriginIndex()));
}

bool expired(const SSL_SESSION* session) {
    return SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session) <= static_cast<long>(std::time(nullptr));
}

// An entry of the file: [authority's subject, authority's SHA-256, session], DER in Base64.
SessionEntry parseEntry(const nlohmann::json& value) {
    SessionEntry entry;
    if (!value.is_array() || value.size() != 3) return entry;
    for (const auto& part : value) {
        if (!part.is_string()) return entry;
    }
    const auto subject = platform::base64Decode(value[0].get<std::string>());
    const auto digest = platform::base64Decode(value[1].get<std::string>());
    const auto session = platform::base64Decode(value[2].get<std::string>());
    if (!subject || subject->empty() || !digest || digest->size() != SHA256_DIGEST_LENGTH || !session) return entry;
    const auto* in = reinterpret_cast<const unsigned char*>(session->data());
    entry.session = d2i_SSL_SESSION(nullptr, &in, static_cast<long>(session->size()));
    if (!entry.session || !SSL_SESSION_is_resumable(entry.session)) {
        release(entry);
        return entry;
    }
    entry.authority = {*subject, *digest};
    return entry;
}

std::string sessionFilePath() { return _priv_RVSConfig::filePath(kRVSCollectorSessionCacheFile); }

// Called by OpenSSL as a handshake starts: the stored session goes into the hello when
// libcurl has set none of its own.
void offerStoredSession(const SSL* ssl, int where, int) {
    if (where != SSL_CB_HANDSHAKE_START || SSL_get_session(ssl)) return;
    const std::string* origin = originOf(ssl);
    if (!origin) return;
    auto& sessions = storedSessions();
    std::lock_guard guard(sessions.mutex);
    const auto found = sessions.stored.find(*origin);
    if (found == sessions.stored.end() || expired(found->second.session)) return;
    // Before the hello is made, the session is the connection's to offer; nothing else of
    // the connection changes.
    SSL_set_session(const_cast<SSL*>(ssl), found->second.session);
}

// Called by OpenSSL for each session ticket the collector sends.
int keepNewSession(SSL* ssl, SSL_SESSION* session) {
    const auto library = gLibraryNewSession.load();
    const int taken = library ? library(ssl, session) : 0;
    const std::string* origin = originOf(ssl);
    if (!origin || !SSL_SESSION_is_resumable(session)) return taken;
    auto& sessions = storedSessions();
    std::lock_guard guard(sessions.mutex);
    if (sessions.written.count(*origin)) return taken;
    SSL_SESSION_up_ref(session);
    auto [slot, added] = sessions.received.try_emplace(*origin, session);
    if (!added) {
        SSL_SESSION_free(slot->second);
        slot->second = session;
    }
    return taken;
}

}  // namespace

std::string RVSOriginOfURL(const std::string& url) {
    constexpr std::string_view kScheme = "https://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) return {};
    const size_t start = kScheme.size();
    const size_t end = url.find_first_of("/?#", start);
    std::string origin = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (origin.empty() || origin.find('@') != std::string::npos) return {};
    const size_t bracket = origin.rfind(']');
    const size_t colon = origin.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) origin += ":443";
    return origin;
}

void RVSLoadStoredTLSSessions() {
    auto& sessions = storedSessions();
    {
        std::lock_guard guard(sessions.mutex);
        if (sessions.loaded) return;
    }
    const auto text = platform::readWholeFile(sessionFilePath(), kMaxSessionFileBytes);
    std::map<std::string, SessionEntry> read;
    if (text.ok()) {
        const auto json = nlohmann::json::parse(text.value(), nullptr, false);
        if (json.is_object()) {
            for (const auto& [origin, value] : json.items()) {
                if (read.size() == kMaxStoredOrigins) break;
                SessionEntry entry = parseEntry(value);
                if (entry.session) read.emplace(origin, entry);
            }
        }
    }
    std::lock_guard guard(sessions.mutex);
    if (sessions.loaded) {  // another post read it meanwhile
        for (auto& [origin, entry] : read) release(entry);
        return;
    }
    sessions.stored = std::move(read);
    sessions.loaded = true;
}

bool RVSPrepareStoredTLSSessions(SSL_CTX* context, const std::string& origin) {
    if (!context || origin.empty()) return false;
    auto* marked = new std::string(origin);
    if (SSL_CTX_set_ex_data(context, contextOriginIndex(), marked) != 1) {
        delete marked;
        return false;
    }
    // libcurl installs its own before the application's set-up runs.
    if (const auto library = SSL_CTX_sess_get_new_cb(context); library && library != keepNewSession) {
        gLibraryNewSession = library;
    }
    SSL_CTX_sess_set_new_cb(context, keepNewSession);
    SSL_CTX_set_info_callback(context, offerStoredSession);
    return true;
}

bool RVSStoredTLSSessionStillTrusted(const std::string& origin, SSL_SESSION* session, X509_STORE* authorities) {
    if (!session || !authorities) return false;
    Authority authority;
    {
        auto& sessions = storedSessions();
        std::lock_guard guard(sessions.mutex);
        const auto found = sessions.stored.find(origin);
        if (found == sessions.stored.end() || found->second.session != session) return false;
        authority = found->second.authority;
    }
    bool trusted = false;
    const auto* in = reinterpret_cast<const unsigned char*>(authority.subject.data());
    X509_NAME* subject = d2i_X509_NAME(nullptr, &in, static_cast<long>(authority.subject.size()));
    X509_STORE_CTX* lookup = X509_STORE_CTX_new();
    if (subject && lookup && X509_STORE_CTX_init(lookup, authorities, nullptr, nullptr) == 1) {
        STACK_OF(X509)* named = X509_STORE_CTX_get1_certs(lookup, subject);
        for (int i = 0; named && i < sk_X509_num(named) && !trusted; ++i) {
            trusted = authorityOf(sk_X509_value(named, i)).digest == authority.digest;
        }
        sk_X509_pop_free(named, X509_free);
    }
    X509_STORE_CTX_free(lookup);
    X509_NAME_free(subject);
    auto& sessions = storedSessions();
    std::lock_guard guard(sessions.mutex);
    if (trusted) {
        ++sessions.resumptions;
        // The tickets of this connection are made from this session: stored with its authority.
        sessions.verifiedBy[origin] = authority;
        return true;
    }
    // Not offered again: the post's next connection makes a full handshake.
    const auto found = sessions.stored.find(origin);
    if (found != sessions.stored.end() && found->second.session == session) {
        release(found->second);
        sessions.stored.erase(found);
    }
    return false;
}

void RVSNoteVerifiedAuthority(const std::string& origin, SSL* ssl) {
    STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl);
    const int length = chain ? sk_X509_num(chain) : 0;
    if (origin.empty() || length == 0) return;
    Authority authority = authorityOf(sk_X509_value(chain, length - 1));
    if (authority.digest.empty()) return;
    auto& sessions = storedSessions();
    std::lock_guard guard(sessions.mutex);
    sessions.verifiedBy[origin] = std::move(authority);
}

void RVSWriteStoredTLSSessions() {
    auto& sessions = storedSessions();
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    {
        std::lock_guard guard(sessions.mutex);
        bool changed = false;
        for (auto it = sessions.received.begin(); it != sessions.received.end();) {
            const auto authority = sessions.verifiedBy.find(it->first);
            if (authority == sessions.verifiedBy.end()) {
                ++it;
                continue;
            }
            auto& entry = sessions.stored[it->first];
            release(entry);
            entry.session = it->second;  // the reference moves
            entry.authority = authority->second;
            sessions.written.insert(it->first);
            it = sessions.received.erase(it);
            changed = true;
        }
        if (!changed) return;
        // The most recently made entries are kept when there are too many.
        while (sessions.stored.size() > kMaxStoredOrigins) {
            auto oldest = sessions.stored.begin();
            for (auto it = sessions.stored.begin(); it != sessions.stored.end(); ++it) {
                if (SSL_SESSION_get_time(it->second.session) < SSL_SESSION_get_time(oldest->second.session)) oldest = it;
            }
            release(oldest->second);
            sessions.stored.erase(oldest);
        }
        for (const auto& [origin, entry] : sessions.stored) {
            const std::string session = derOf(entry.session, i2d_SSL_SESSION);
            if (session.empty()) continue;
            file[origin] = {platform::base64Encode(entry.authority.subject), platform::base64Encode(entry.authority.digest),
                            platform::base64Encode(session)};
        }
    }
    if (!platform::writeFileAtomically(sessionFilePath(), file.dump(), 0600).ok()) {
        RVSDebugLog(3, "err=%s", std::string("TLS sessions not stored"));
    }
}

void RVSResetStoredTLSSessions() {
    auto& sessions = storedSessions();
    std::lock_guard guard(sessions.mutex);
    for (auto& [origin, entry] : sessions.stored) release(entry);
    for (auto& [origin, session] : sessions.received) SSL_SESSION_free(session);
    sessions.stored.clear();
    sessions.verifiedBy.clear();
    sessions.received.clear();
    sessions.written.clear();
    sessions.loaded = false;
    sessions.resumptions = 0;
}

int RVSStoredTLSSessionResumptions() {
    auto& sessions = storedSessions();
    std::lock_guard guard(sessions.mutex);
    return sessions.resumptions;
}

}  // namespace rvs
