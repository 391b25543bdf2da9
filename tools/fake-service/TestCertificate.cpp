/*
 * Builds a throwaway certificate authority and a server certificate signed by it, using OpenSSL
 * and keeping both in memory. generate makes the authority first, because the leaf takes its
 * issuer name, key identifier and signature from it. Each certificate gets its extensions before
 * sign runs, since the signature covers them. The TestCertificate object owns the resulting keys
 * and certificates, and caPem exports the authority for clients to trust.
 */
#include "tools/fake-service/TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace qvfake {

namespace {

constexpr long kDaySeconds = 24L * 60 * 60;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate generation: ") + what + " failed");
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "EC key generation");
    return key;
}

// The context gives OpenSSL the certificates from which it derives values: "hash" uses the
// subject's public key, and "keyid" copies the issuer's key identifier. Both must already be in
// place when this is called.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(ext);
}

// An unsigned certificate for subjectKey, issued by issuer (itself when null).
X509* newCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer) {
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    BIGNUM* serial = BN_new();
    check(serial && BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    // Starting a day back lets clients whose clock runs somewhat behind accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -kDaySeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30 * kDaySeconds);
    X509_set_pubkey(cert, subjectKey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qvmo fake service"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// X509_sign returns the signature length, or 0 on failure, hence the test for more than 0.
void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "signing"); }

}  // namespace

std::unique_ptr<TestCertificate> TestCertificate::generate(const std::vector<std::string>& ipAddresses,
                                                          const std::vector<std::string>& dnsNames) {
    // Keys and certificates stored in c are released by its destructor if a later step throws.
    std::unique_ptr<TestCertificate> c(new TestCertificate);

    c->caKey_ = newKey();
    c->ca_ = newCertificate(c->caKey_, "qvmo fake service test authority", nullptr);
    addExtension(c->ca_, c->ca_, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(c->ca_, c->ca_, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(c->ca_, c->ca_, NID_subject_key_identifier, "hash");
    sign(c->ca_, c->caKey_);

    c->leafKey_ = newKey();
    c->leaf_ = newCertificate(c->leafKey_, dnsNames.empty() ? "localhost" : dnsNames.front().c_str(), c->ca_);
    std::string altNames;
    for (const auto& ip : ipAddresses) altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    for (const auto& dns : dnsNames) altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;
    check(!altNames.empty(), "a certificate without names");
    addExtension(c->leaf_, c->ca_, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c->leaf_, c->ca_, NID_key_usage, "critical,digitalSignature");
    addExtension(c->leaf_, c->ca_, NID_ext_key_usage, "serverAuth");
    addExtension(c->leaf_, c->ca_, NID_subject_alt_name, altNames);
    addExtension(c->leaf_, c->ca_, NID_authority_key_identifier, "keyid:always");
    sign(c->leaf_, c->caKey_);
    return c;
}

TestCertificate::~TestCertificate() {
    // The OpenSSL free functions accept null, so a partly built object can be destroyed too.
    X509_free(leaf_);
    EVP_PKEY_free(leafKey_);
    X509_free(ca_);
    EVP_PKEY_free(caKey_);
}

std::string TestCertificate::caPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr && PEM_write_bio_X509(bio, ca_) == 1, "PEM encoding");
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own buffer, so the text is copied before BIO_free, and
    // by length because it has no terminating zero.
    std::string pem(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return pem;
}

}  // namespace qvfake
