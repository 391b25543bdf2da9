// Crypto: message digests as lower-case hex (OpenSSL), random UUID texts from
// the system's secure random source, and strict Base64.
#pragma once

#include <optional>

#include "platform/foundation/PropertyList.h"
#include <string>
#include <string_view>

namespace platform {

// Digests of the bytes as lower-case hexadecimal (32, 40 and 64 digits).
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// Starts the crypto library for the process, kept to the process's end: detached
// threads may be inside it (a TLS handshake) when the process exits. The first
// use of the library in the process must come after this; every function here calls it.
void startCryptoLibrary();

// A fresh random (version 4) UUID in upper-case canonical form,
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string randomUUIDString();

// Standard Base64 with "=" padding.
std::string base64Encode(std::string_view bytes);
inline std::string base64Encode(const Bytes& bytes) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// The bytes of a standard Base64 text; nullopt for anything else (characters
// outside the alphabet, blanks, line breaks, missing or misplaced padding).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace platform
