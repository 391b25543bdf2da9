// JSON for the platform layer: parsing that returns errors as values, and the
// two mappings between JSON and PlistValue (plain, and typed for storage).
// Heavy on purpose (it includes nlohmann): include it only where JSON is built.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace platform {

// Key order is kept as read or inserted.
using Json = nlohmann::ordered_json;


// Parses one JSON text (any value, fragments included). Errors: NSCocoaErrorDomain
// NSPropertyListReadCorruptError with the byte position in the description.
// Integers stay integers; an unsigned beyond int64 becomes a double.
Result<Json> parseJson(const std::string& text);

// Plain mapping. JSON -> value: objects become dictionaries, numbers integers or
// doubles. Value -> JSON: bytes become base64 text, dates milliseconds since 1970.
PlistValue plistFromJson(const Json& json);
Json jsonFromPlist(const PlistValue& value);

// Typed mapping for what we store: each value is a one-member object naming its
// type ({"string": "x"}, {"integer": 3}, {"real": 1.5}, {"bool": true},
// {"data": "<base64>"}, {"date": ms}, {"array": [...]}, {"dict": {...}},
// {"null": null}), so bytes, dates and integer-vs-double survive a round trip.
Json typedJsonFromPlist(const PlistValue& value);
// NSCocoaErrorDomain NSPropertyListReadCorruptError when a member is not typed.
Result<PlistValue> plistFromTypedJson(const Json& json);

// Text of a JSON value; never throws (bad UTF-8 in strings becomes U+FFFD).
// indent < 0: compact; otherwise pretty with that many spaces.
std::string dumpJson(const Json& json, int indent = -1);

// Base64 (standard alphabet, padded). Decoding refuses anything else.

}  // namespace platform
