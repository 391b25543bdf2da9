// A certificate authority and a server certificate made in memory at start, so
// that the fake service speaks HTTPS that clients verify as they always do.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace qvfake {

class TestCertificate {
public:
    // A fresh EC P-256 authority and a leaf for the given addresses and DNS
    // names (subjectAltName), valid from a day ago for thirty days. Throws
    // std::runtime_error when OpenSSL fails.
    static std::unique_ptr<TestCertificate> generate(const std::vector<std::string>& ipAddresses,
                                                     const std::vector<std::string>& dnsNames);
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    // Owned by this object; valid for its lifetime.
    X509* leaf() const { return leaf_; }
    EVP_PKEY* leafKey() const { return leafKey_; }
    std::string caPem() const;

private:
    TestCertificate() = default;
    X509* ca_ = nullptr;
    EVP_PKEY* caKey_ = nullptr;
    X509* leaf_ = nullptr;
    EVP_PKEY* leafKey_ = nullptr;
};

}  // namespace qvfake
