// Lenient reading of JSON leaf values: the conversions that the model mapper
// applies when a reply sends a number as text, text as a number, and the like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One JSON leaf as the mapper hands it to a member. `text` views the reader's
// buffer and is valid only during the call that receives it.
struct JsonScalar {
    enum class Type : uint8_t { Null, Bool, Integer, Unsigned, Double, String };
    Type type = Type::Null;
    bool boolean = false;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double real = 0;
    std::string_view text;

    static JsonScalar null() { return {}; }
    static JsonScalar ofBool(bool v) { JsonScalar s; s.type = Type::Bool; s.boolean = v; return s; }
    static JsonScalar ofInteger(int64_t v) { JsonScalar s; s.type = Type::Integer; s.integer = v; return s; }
    static JsonScalar ofUnsigned(uint64_t v) { JsonScalar s; s.type = Type::Unsigned; s.unsignedInteger = v; return s; }
    // A double that is not finite carries no value: it reads as null.
    static JsonScalar ofDouble(double v);
    static JsonScalar ofText(std::string_view v) { JsonScalar s; s.type = Type::String; s.text = v; return s; }
};

// Text read as numbers the way the phone platform reads them: leading blanks are
// skipped, then the longest numeric prefix is read ("12abc" -> 12, " 12 " -> 12,
// "2.5" -> 2 as an integer); text without a leading number reads as 0.
// Integers out of range clamp to the int64 limits; a double out of range reads as 0.
int64_t lenientInteger(std::string_view text);
double lenientDouble(std::string_view text);
// "true"/"yes" (any case, first letter decides) are true, "false"/"no" false,
// anything else is true when it reads as a non-zero integer.
bool lenientBool(std::string_view text);

// The shortest text that reads back as the same double: plain decimals from
// 1e-6 up to 1e21 ("2.08", "7", "1500000000000"), exponent form beyond ("1e+21").
std::string shortestNumberText(double value);

// A JSON leaf converted for a member of the given type. nullopt means "no value"
// (null, or a leaf that cannot stand for the type, such as a NaN). Numbers
// convert to text (2.08 -> "2.08"; true -> "true"); text converts to numbers by
// the lenient rules above; doubles convert to integers toward zero, clamping at
// the int64 limits; booleans are 1 and 0 as numbers.
std::optional<bool> jsonToBool(const JsonScalar& s);
std::optional<int64_t> jsonToInteger(const JsonScalar& s);
std::optional<double> jsonToDouble(const JsonScalar& s);
std::optional<std::string> jsonToText(const JsonScalar& s);

}  // namespace platform
