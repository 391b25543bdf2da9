#include "platform/net/TLSSettings.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Log.h"

namespace {

// The authorities every TLS context of the process verifies against: the system's
// bundle and the extra file's, parsed once into one store that the contexts share.
// A store is complete before any context gets it and is never changed afterwards
// (OpenSSL allows concurrent readers of a store only so); a new extra file makes a
// new store for the contexts made after it.
struct TrustedAuthorities {
    std::mutex mutex;  // guards all below
    std::string path;
    std::vector<X509*> extra;     // parsed from path, owned
    X509_STORE* store = nullptr;  // one reference held here; null until first needed
};

// Never destroyed: a handshake on a loader thread may read it during exit, and the
// certificates stay reachable to the end rather than outliving a destroyed list.
TrustedAuthorities& trustedAuthorities() {
    static auto* authorities = new TrustedAuthorities;
    return *authorities;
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

bool sameCertificates(const std::vector<X509*>& a, const std::vector<X509*>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (X509_cmp(a[i], b[i]) != 0) return false;
    }
    return true;
}

// The system bundle libcurl would load by default plus the extra authorities, with the
// chain rules libcurl gives its own stores. Null if the bundle cannot be read: libcurl
// refuses the connection then too.
X509_STORE* buildStore(const std::vector<X509*>& extra) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    bool ok = X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1;
    if (ok && info->cainfo) ok = X509_STORE_load_file(store, info->cainfo) == 1;
    for (X509* cert : extra) {
        if (ok) ok = X509_STORE_add_cert(store, cert) == 1;  // a duplicate of the system's is accepted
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
        if (!trusted.store) trusted.store = buildStore(trusted.extra);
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
    std::vector<X509*> certs = path.empty() ? std::vector<X509*>() : readPemCertificates(path);
    TrustedAuthorities& trusted = trustedAuthorities();
    std::lock_guard lock(trusted.mutex);
    trusted.path = path;
    if (sameCertificates(certs, trusted.extra)) {
        for (X509* c : certs) X509_free(c);
        return;
    }
    for (X509* c : trusted.extra) X509_free(c);
    trusted.extra = std::move(certs);
    // Contexts already made keep their reference to the old store.
    X509_STORE_free(trusted.store);
    trusted.store = nullptr;
}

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

}  // namespace platform
