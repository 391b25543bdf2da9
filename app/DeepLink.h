// Links of the app's URL scheme: whether a link is one, and the name-value
// pairs of its query, which carry the short alarm key under "key".
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace DeepLink {

using Params = std::map<std::string, std::string>;

inline constexpr std::string_view kSchemePrefix = "qvmo://";
// The absolute text begins with "qvmo://" (case as written).
bool isAppLink(std::string_view url);

// The query (after the first "?", before any "#") percent-decoded as UTF-8, then
// split at "&" into pairs and each pair at "=": name before the first "=",
// value up to a second "=" (the rest dropped). Pairs without "=" are skipped,
// a later name replaces an earlier one. Empty for no query or a query that
// does not decode.
Params getParamsWithURL(std::string_view url);

}  // namespace DeepLink
