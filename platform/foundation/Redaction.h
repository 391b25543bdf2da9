// Redaction: the one helper that masks secret values (session tokens, network
// keys, passwords, alarm short keys) in text and data before anything is logged or recorded.
#pragma once

#include "platform/foundation/PropertyList.h"

#include <span>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kRedactionMask = "***";

// "token", "_qv_auth_token", "authkey", "passwd", "pwd", "password", and the
// alarm short keys "key" and "randomCode", in any case; a longer key that
// contains one ("tokenType", "pwdHint", "monkey") is no secret.
bool isSecretKey(std::string_view key);

// The text with the value of every secret key replaced by "***" and all else
// kept byte for byte. Recognised shapes: query and form pairs ("k=v&...",
// also inside percent-encoded URLs as "k%3Dv"), cookies and dictionary texts
// ("k = v;"), JSON members ("k": "v" or a number, also with escaped quotes),
// and "k: v" header lines (the value runs to the end of the line).
std::string redactSecrets(std::string_view text);
// The same, with further keys that count as secret for this caller only (the
// agent adds its own identifiers).
std::string redactSecrets(std::string_view text, std::span<const std::string_view> extraKeys);

// A copy in which secret keys of every dictionary hold "***" and every other
// string went through redactSecrets.
PlistValue redactSecretsInPlist(const PlistValue& value);

}  // namespace platform
