// Redaction: the one rule that masks secrets (session tokens, network keys, passwords,
// signatures, cookies, alarm short keys, URL user-info) in text and data before anything
// is logged or recorded. Every output that records a URL, a header or a parameter goes
// through it.
#pragma once

#include "platform/foundation/PropertyList.h"

#include <span>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kRedactionMask = "***";

// Whether a key, parameter or header name names a secret. The name is split into parts at
// "_", "-", ".", changes of case ("accessToken", "APIKey") and between letters and digits;
// it is secret when a part is token, secret, key, pass, password, passwd, pwd, session,
// sessionid, sid, sig, signature, auth, authenticate, authorization, cookie, credential,
// credentials, passcode, otp, totp, jwt; the plural keys, secrets or passwords; or one
// word made of api, access, auth, client, refresh, session, id, private, secret, csrf, xsrf,
// device, user or push and then key, token or secret, or their plural ("apikey",
// "accesstokens", "csrftoken"); or when two parts name one together: one of those first
// words and then tokens ("access_tokens", "deviceTokens"), otp, totp, mfa, pin or
// verification and then code ("mfaCode"), oauth and then verifier; in any case
// ("access_token", "X-Api-Key", "APIKEY", "WWW-Authenticate"), or when the whole name is
// "authkey", "randomCode" (an alarm's short key), "jsessionid", "phpsessid" or "pin". A
// secret part followed by digits, length or algorithm names a setting ("otpDigits",
// "jwtAlgorithm"), and key or keys after sort an order ("sortKeys"): no secrets, as are
// "errorCode", "keyword", "monkey", "tokens", "mytoken" and "pinyin".
bool isSecretKey(std::string_view key);

// The text with the value of every secret key replaced by "***" and the user-info of every
// URL ("https://bob:pw@host/" reads "https://host/", also percent-encoded inside another
// URL) dropped; all else is kept byte for byte. Recognised pairs: query, fragment and form
// pairs ("k=v&...", also inside percent-encoded URLs as "k%3Dv"), cookies and dictionary
// texts ("k = v;"), JSON members ("k": "v" or a number, also with escaped quotes), and
// "k: v" header lines (the value runs to the end of the line; a dotted name or one right
// after "/" or "@" is a host and port, not a header). Text it gave, with no "@" or "%40"
// left in it, comes back the same.
std::string redactSecrets(std::string_view text);
// The same, with further names that count as secret for this caller only, compared whole
// in any case (the agent adds its own identifiers).
std::string redactSecrets(std::string_view text, std::span<const std::string_view> extraKeys);

// A value recorded under a name (a captured parameter, a header field): "***" when the
// name is secret, else the value through redactSecrets, so that a URL it carries (a
// Location field, an encoded return address) loses its secrets too.
std::string redactedValue(std::string_view name, std::string_view value);

// A copy in which secret keys of every dictionary hold "***" and every other
// string went through redactSecrets.
PlistValue redactSecretsInPlist(const PlistValue& value);

}  // namespace platform
