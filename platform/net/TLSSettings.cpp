#include "platform/net/TLSSettings.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Log.h"

namespace {

struct ExtraAuthorities {
    std::mutex mutex;  // guards path and certs
    std::string path;
    std::vector<X509*> certs;  // parsed from path, owned
};

// Never destroyed: a handshake on a loader thread may read it during exit, and the
// certificates stay reachable to the end rather than outliving a destroyed list.
ExtraAuthorities& extraAuthorities() {
    static auto* authorities = new ExtraAuthorities;
    return *authorities;
}

std::vector<X509*> readPemCertificates(const std::string& path) {
    std::vector<X509*> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return out;
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) out.push_back(cert);
    std::fclose(f);
    return out;
}

// Adds the extra authorities to the verification store of a new TLS context,
// beside the system's own.
CURLcode addExtraAuthorities(CURL*, void* sslctx, void*) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    ExtraAuthorities& extra = extraAuthorities();
    std::lock_guard lock(extra.mutex);
    for (X509* cert : extra.certs) X509_STORE_add_cert(store, cert);  // a duplicate is refused harmlessly
    return CURLE_OK;
}

bool hasExtraAuthorities() {
    ExtraAuthorities& extra = extraAuthorities();
    std::lock_guard lock(extra.mutex);
    return !extra.certs.empty();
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
    // Reading the file may be the process's first use of the TLS library, which would
    // otherwise start with its exit clean-up registered.
    startURLLibraries();
    std::vector<X509*> certs = path.empty() ? std::vector<X509*>() : readPemCertificates(path);
    ExtraAuthorities& extra = extraAuthorities();
    std::lock_guard lock(extra.mutex);
    for (X509* c : extra.certs) X509_free(c);
    extra.certs = std::move(certs);
    extra.path = path;
}

std::string extraCAFile() {
    ExtraAuthorities& extra = extraAuthorities();
    std::lock_guard lock(extra.mutex);
    return extra.path;
}

CURLcode applyTLSSettings(CURL* handle) {
    CURLcode result = CURLE_OK;
    const bool extra = hasExtraAuthorities();
    const curl_ssl_ctx_callback addAuthorities = extra ? &addExtraAuthorities : nullptr;
    // Each option narrows what the handle accepts: the first refusal ends the set-up.
    if (!setOption(handle, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https", result)) return result;
    if (!setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http,https", result)) return result;
    if (!setOption(handle, CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L, result)) return result;
    if (!setOption(handle, CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L, result)) return result;
#if LIBCURL_VERSION_NUM >= 0x075700
    // The extra authorities may change between exchanges: no cached store then.
    if (!setOption(handle, CURLOPT_CA_CACHE_TIMEOUT, "CURLOPT_CA_CACHE_TIMEOUT", extra ? 0L : 86400L, result)) return result;
#endif
    setOption(handle, CURLOPT_SSL_CTX_FUNCTION, "CURLOPT_SSL_CTX_FUNCTION", addAuthorities, result);
    return result;
}

}  // namespace platform
