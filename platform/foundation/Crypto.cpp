/*
 * Turns bytes into hex digests and Base64 text and back, and makes random UUID texts. The digest
 * functions differ only in the algorithm they pass to one shared helper, which starts OpenSSL
 * before using it. UUIDs draw on the kernel first and reach OpenSSL only if that fails. Base64 is
 * plain arithmetic on groups of three bytes and four characters, with no library call. The one
 * state shared between calls is the library's one-time start.
 */
#include "platform/foundation/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace platform {
namespace {

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// OpenSSL writes the digest's real length to size, and only that many bytes of the maximum-size
// buffer are turned to hex: 16 bytes for MD5 give 32 digits.
std::string digestHex(const EVP_MD* md, std::string_view bytes) {
    startCryptoLibrary();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr) != 1) {
        throw std::runtime_error("message digest failed");  // only when OpenSSL itself is broken
    }
    return hex(out, size);
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Fills `out` from the kernel's random source. The crypto library's generator would
// do as well, but setting it up costs millions of instructions and a heap of its own,
// which the first identifier of a launch would pay on the main thread.
void secureRandomBytes(unsigned char* out, size_t n) {
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
    // retries on EINTR and otherwise moves past what it got. On any other failure, out and n
    // describe just the part still to fill.
    while (n > 0) {
        const ssize_t got = ::getrandom(out, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out += got;
        n -= static_cast<size_t>(got);
    }
    if (n == 0) return;
    // A kernel without getrandom: the library reads the system's source itself.
    startCryptoLibrary();
    if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("no secure random bytes");
}

}  // namespace

// The function-local static makes the start happen once, even when several threads arrive
// together; later calls only check that it is done.
void startCryptoLibrary() {
    // The library's own exit clean-up would free its state under those threads.
    static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)started;
}

std::string md5Hex(std::string_view bytes) { return digestHex(EVP_md5(), bytes); }
std::string sha1Hex(std::string_view bytes) { return digestHex(EVP_sha1(), bytes); }
std::string sha256Hex(std::string_view bytes) { return digestHex(EVP_sha256(), bytes); }

std::string randomUUIDString() {
    unsigned char b[16];
    secureRandomBytes(b, sizeof b);
    // Only the top four bits are replaced, so 0xAB becomes 0x4B and the third group starts with 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char digits[] = "0123456789ABCDEF";
    std::string text(36, '-');
    size_t at = 0;
    for (size_t i = 0; i < sizeof b; ++i) {
        // The text starts as all hyphens, and stepping over these four positions leaves them in
        // place: after four bytes at is 8, so the fifth byte goes to 9 and 10.
        if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
        text[at++] = digits[b[i] >> 4];
        text[at++] = digits[b[i] & 0xF];
    }
    return text;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t keeps a byte above 0x7F from sign-extending over the other bits. A
        // lone "M" (0x4D) gives n = 0x4D0000, whose first two sextets are 19 and 16, hence "TQ==".
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + static_cast<size_t>(k)];
            // Padding counts only in the last two places of the final group; elsewhere "=" falls
            // through to base64Value, which rejects it.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            v[k] = base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out += static_cast<char>(n >> 16 & 0xFF);
        // Each "=" drops one byte: "TQ==" has padding 2 and yields just "M".
        if (padding < 2) out += static_cast<char>(n >> 8 & 0xFF);
        if (padding < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace platform
