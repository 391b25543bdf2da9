// Leaves of a raw reply object read as the JSON-to-object mapper reads them, for
// code that works on the reply itself rather than on its mapped models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace ReplyLeaves {

// Text as stored: strings as they are, numbers as decimal text (123 and 123.0
// give "123", 2.08 "2.08"); nullopt for null, absent, arrays and dictionaries.
std::optional<std::string> textOf(const platform::PlistValue& value);
// Numbers, and text by its leading number ("12abc" 12); nullopt as above.
std::optional<int64_t> integerOf(const platform::PlistValue& value);
std::optional<double> doubleOf(const platform::PlistValue& value);

}  // namespace ReplyLeaves
