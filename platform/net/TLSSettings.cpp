#include "platform/net/TLSSettings.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Log.h"

namespace {

// The authorities every TLS context of the process verifies against: the system's and
// the extra file's, in one store that the contexts share, built when the first context
// after a change needs it. The extra file is parsed into the store before any context
// gets it; the system's authorities are, from a hashed folder, read by the store's own
// lookup (under the store's lock) when a chain first names one, else parsed from the
// bundle up front. Naming an extra file or a system location drops the store: the
// contexts made after it get a new one.
struct TrustedAuthorities {
    std::mutex mutex;  // guards all below; held while a store is built, which reads the extra file and may read the bundle
    std::string path;  // the extra file
    std::optional<platform::SystemAuthorities> system;  // libcurl's defaults when unset
    X509_STORE* store = nullptr;  // one reference held here; null until first needed
};

std::atomic<uint64_t> gTrustGeneration{0};

// Never destroyed: a connection starting on a loader thread may take its store during exit.
TrustedAuthorities& trustedAuthorities() {
    static auto* authorities = new TrustedAuthorities;
    return *authorities;
}

// A name the hashed lookup opens: eight hex digits of the subject hash, a dot, a number.
bool isHashLinkName(const char* name) {
    int i = 0;
    for (; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    if (name[i++] != '.' || !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    while (std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    return name[i] == '\0';
}

// Whether the folder holds at least one hash link: one kept by the system's tools holds one
// for each authority of the bundle beside it.
bool holdsHashLinks(const std::string& folder) {
    if (folder.empty()) return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (isHashLinkName(entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::vector<X509*> readPemCertificates(const std::string& path) {
    std::vector<X509*> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return out;
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
        // Every handshake's store shares these objects across threads. The library fills a
        // certificate's cached extensions at its first verification and publishes them
        // with a flag that ThreadSanitizer cannot see in the uninstrumented library:
        // filled here, they are complete before any store holds the certificate.
        X509_check_purpose(cert, -1, 0);
        out.push_back(cert);
    }
    std::fclose(f);
    return out;
}

// Has the store's folder lookup add every authority whose subject is the certificate's.
void loadNamesakes(X509_STORE* store, X509* cert) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // Asked through a verification context, which takes a reference to what it hands back (the
    // lookup asked directly hands out the store's own objects without one).
    if (ctx && X509_STORE_CTX_init(ctx, store, nullptr, nullptr) == 1) {
        sk_X509_pop_free(X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(cert)), X509_free);  // none is no error
    }
    X509_STORE_CTX_free(ctx);
}

// The system's authorities plus the extra file's (none when it cannot be read), with the
// chain rules libcurl gives its own stores. Null if the system's cannot be read: libcurl
// refuses the connection then too.
X509_STORE* buildStore(const platform::SystemAuthorities& system, const std::string& extraFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const std::vector<X509*> extra = extraFile.empty() ? std::vector<X509*>() : readPemCertificates(extraFile);
    bool ok = X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1;
    if (ok && holdsHashLinks(system.folder)) {
        // Parsing the whole bundle costs tens of milliseconds; a handshake needs one or two of its
        // authorities.
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        ok = lookup && X509_LOOKUP_add_dir(lookup, system.folder.c_str(), X509_FILETYPE_PEM) == 1;
        // The store asks the folder for a name only while it holds no authority of that name: the
        // system's namesakes of an extra authority are read now, or they would never be.
        for (X509* cert : extra) {
            if (ok) loadNamesakes(store, cert);
        }
    } else if (ok && !system.bundle.empty()) {
        ok = X509_STORE_load_file(store, system.bundle.c_str()) == 1;
    }
    for (X509* cert : extra) {
        if (ok) ok = X509_STORE_add_cert(store, cert) == 1;  // a duplicate of the system's is accepted
        X509_free(cert);  // the store holds its own reference
    }
    if (ok) return store;
    X509_STORE_free(store);
    return nullptr;
}

// Gives a new TLS context the shared store to verify the peer with. libcurl sets up the
// context's own store later and may keep it across connections, so the shared one is
// the separate verification store, which libcurl never touches.
CURLcode useSharedAuthorities(CURL*, void* sslctx, void*) {
    X509_STORE* store = nullptr;
    {
        TrustedAuthorities& trusted = trustedAuthorities();
        std::lock_guard lock(trusted.mutex);
        if (!trusted.system) trusted.system = platform::defaultSystemAuthorities();
        if (!trusted.store) trusted.store = buildStore(*trusted.system, trusted.path);
        store = trusted.store;
        if (store) X509_STORE_up_ref(store);
    }
    if (!store) {
        platform::logError("TLS set-up failed: the system's certificate authorities cannot be read");
        return CURLE_SSL_CACERT_BADFILE;
    }
    const bool set = SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(sslctx), store) == 1;
    X509_STORE_free(store);  // the context holds its own reference
    return set ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Sets one option; false (logged) when libcurl refuses it.
template <class T>
bool setOption(CURL* handle, CURLoption option, const char* name, T value, CURLcode& result) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code == CURLE_OK) return true;
    platform::logError(std::string("TLS set-up failed: ") + name + ": " + curl_easy_strerror(code));
    result = code;
    return false;
}

}  // namespace

namespace platform {

void startURLLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        startCryptoLibrary();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

void setExtraCAFile(const std::string& path) {
    // Often the process's first use of the crypto library: started here, it keeps no exit
    // clean-up that agent threads could still be inside.
    startCryptoLibrary();
    TrustedAuthorities& trusted = trustedAuthorities();
    std::lock_guard lock(trusted.mutex);
    trusted.path = path;
    // Read with the first connection that needs it, not here: the process's first certificate
    // costs the crypto library's one-time set-up, which would fall on the launching thread.
    // Contexts already made keep their reference to the old store.
    X509_STORE_free(trusted.store);
    trusted.store = nullptr;
    gTrustGeneration.fetch_add(1);
}

SystemAuthorities defaultSystemAuthorities() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    SystemAuthorities system;
    if (info->cainfo) system.bundle = info->cainfo;
    if (info->capath) {
        system.folder = info->capath;
    } else if (const auto slash = system.bundle.rfind('/'); slash != std::string::npos) {
        system.folder = system.bundle.substr(0, std::max<std::size_t>(slash, 1));
    }
    return system;
}

void setSystemAuthorities(const SystemAuthorities& system) {
    TrustedAuthorities& trusted = trustedAuthorities();
    std::lock_guard lock(trusted.mutex);
    trusted.system = system;
    X509_STORE_free(trusted.store);  // contexts already made keep their reference
    trusted.store = nullptr;
    gTrustGeneration.fetch_add(1);
}

uint64_t trustGeneration() { return gTrustGeneration.load(); }

std::string extraCAFile() {
    TrustedAuthorities& trusted = trustedAuthorities();
    std::lock_guard lock(trusted.mutex);
    return trusted.path;
}

CURLcode applyTLSSettings(CURL* handle) {
    CURLcode result = CURLE_OK;
    // Each option narrows what the handle accepts: the first refusal ends the set-up.
    if (!setOption(handle, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https", result)) return result;
    if (!setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http,https", result)) return result;
    if (!setOption(handle, CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L, result)) return result;
    if (!setOption(handle, CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L, result)) return result;
    // libcurl would parse the bundle again for every connection: it loads nothing, and
    // the connection verifies with the shared store instead.
    if (!setOption(handle, CURLOPT_CAINFO, "CURLOPT_CAINFO", static_cast<const char*>(nullptr), result)) return result;
    if (!setOption(handle, CURLOPT_CAPATH, "CURLOPT_CAPATH", static_cast<const char*>(nullptr), result)) return result;
    // A resumed TLS session skips verification and keeps the result of the one it resumes:
    // a handle kept across a change of authorities would go on trusting what they no
    // longer do. Every connection verifies the server afresh.
    if (!setOption(handle, CURLOPT_SSL_SESSIONID_CACHE, "CURLOPT_SSL_SESSIONID_CACHE", 0L, result)) return result;
    setOption(handle, CURLOPT_SSL_CTX_FUNCTION, "CURLOPT_SSL_CTX_FUNCTION", &useSharedAuthorities, result);
    return result;
}

CURLcode setUpTLSContext(CURL* handle, void* sslctx) { return useSharedAuthorities(handle, sslctx, nullptr); }

}  // namespace platform
