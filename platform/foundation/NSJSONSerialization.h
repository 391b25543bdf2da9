// NSJSONSerialization: JSON text <-> plain data (PlistValue), with failures as
// NSError values. Light header; the parser lives in Json.cpp.
#pragma once

#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

enum NSJSONWritingOptions : unsigned {
    NSJSONWritingNone = 0,
    NSJSONWritingPrettyPrinted = 1,
};

class NSJSONSerialization {
public:
    // Any JSON value, fragments ("3", "\"x\"") included. On bad text: a null
    // value and *error set (NSCocoaErrorDomain, NSPropertyListReadCorruptError).
    static platform::PlistValue JSONObjectWithData(const std::string& text, NSError* error = nullptr);
    // JSON text of a value (bytes as base64, dates as milliseconds). Non-finite
    // numbers cannot be written: "" and *error set (NSPropertyListWriteInvalidError).
    static std::string dataWithJSONObject(const platform::PlistValue& value,
                                          unsigned options = NSJSONWritingNone, NSError* error = nullptr);
    // True for the values that a JSON document's top level may hold (array, dictionary).
    static bool isValidJSONObject(const platform::PlistValue& value);
};
