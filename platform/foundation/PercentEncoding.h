// PercentEncoding: "%XX" escaping of text for URLs: strict per-component
// encoding, the platform's legacy whole-URL escaping, decoding and form queries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Every UTF-8 byte outside A-Z a-z 0-9 "-._~" as upper-case %XX: safe for any
// part of a URL, so "&", "=", "#", "+", "%" and spaces inside a value stay data.
std::string percentEncodeComponent(std::string_view text);

// The legacy escaping of a whole URL: only what may never stand in a URL
// (controls, space, non-ASCII bytes, and " < > \ ^ ` { | }) becomes %XX;
// reserved characters and an existing "%" stay, plus any byte of `alsoEscape`
// is escaped too.
std::string percentEscapeLegacy(std::string_view text, std::string_view alsoEscape = {});
// What the strict variant of the legacy escaping adds to the escaped set.
inline constexpr std::string_view kLegacyReservedCharacters = "!*'();:@&=+$,/?%#[]";

// Every %XX replaced by its byte. nullopt when a "%" is not followed by two
// hex digits or the result is not well-formed UTF-8. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);

// "k=v&k2=v2" with each key and value encoded on its own, in the given order.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace platform
