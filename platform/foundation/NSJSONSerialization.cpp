#include "platform/foundation/NSJSONSerialization.h"

#include <cmath>

#include "platform/foundation/Json.h"

using platform::PlistValue;

namespace {

bool allFinite(const PlistValue& value) {
    if (auto* d = value.doubleValue()) return std::isfinite(*d);
    if (auto* a = value.arrayValue()) {
        for (const auto& item : *a)
            if (!allFinite(item)) return false;
    }
    if (auto* m = value.dictionaryValue()) {
        for (const auto& [key, item] : *m)
            if (!allFinite(item)) return false;
    }
    return true;
}

}  // namespace

PlistValue NSJSONSerialization::JSONObjectWithData(const std::string& text, NSError* error) {
    auto parsed = platform::parseJson(text);
    if (!parsed) {
        if (error) *error = parsed.error();
        return {};
    }
    return platform::plistFromJson(*parsed);
}

std::string NSJSONSerialization::dataWithJSONObject(const PlistValue& value, unsigned options, NSError* error) {
    if (!allFinite(value)) {
        if (error)
            *error = NSError::withDescription(NSCocoaErrorDomain, NSPropertyListWriteInvalidError,
                                              "Invalid number value (NaN or infinity) in JSON write.");
        return {};
    }
    return platform::dumpJson(platform::jsonFromPlist(value), (options & NSJSONWritingPrettyPrinted) ? 2 : -1);
}

bool NSJSONSerialization::isValidJSONObject(const PlistValue& value) {
    return (value.isArray() || value.isDictionary()) && allFinite(value);
}
