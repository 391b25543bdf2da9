/*
 * Turns text into a Json tree and back, and maps such trees to and from PlistValue by recursion.
 * Text comes in through parseJson, whose depth limit also bounds how deep the two decoders recurse
 * on its result, and goes out through dumpJson. The plain pair takes a value's kind from the JSON
 * itself and loses some kinds on the way; the typed pair writes the kind as a tag and checks it
 * against the member when reading. No state is kept between calls.
 */
#include "platform/foundation/Json.h"

#include "platform/foundation/Crypto.h"

#include <array>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Text that does not parse and a tree that is wrongly tagged both fail through here with the same
// code; only `why` tells them apart.
NSError corrupt(const std::string& why) {
    return NSError::withDescription(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
                                    "The data couldn't be read because it isn't in the correct format. " + why);
}


}  // namespace

Result<Json> parseJson(const std::string& text) {
    bool tooDeep = false;
    // The parser reports the outermost value at depth 0 and what it contains at 1. Once the limit
    // is passed the flag stays set, so every later call answers false and the parser drops those
    // values instead of building them, though it still reads on and checks the syntax.
    auto depthGuard = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > static_cast<int>(kJsonMaxDepth)) tooDeep = true;
        return !tooDeep;
    };
    try {
        Json parsed = Json::parse(text, depthGuard);
        // Dropped values raise no exception, so without this test an incomplete tree would be
        // returned as a success.
        if (tooDeep) return corrupt("Nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels.");
        // The base class also covers numbers out of range: 1e999 is well formed but throws
        // out_of_range, not parse_error.
        return parsed;
    } catch (const Json::exception& e) {
        return corrupt(e.what());
    }
}

std::string dumpJson(const Json& json, int indent) {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

PlistValue plistFromJson(const Json& json) {
    switch (json.type()) {
        case Json::value_t::boolean:
            return json.get<bool>();
        case Json::value_t::number_integer:
            return json.get<int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = json.get<uint64_t>();
            // The parser gives every non-negative integer this type, so a plain 3 comes here too
            // and ends as an int64. 9223372036854775808, one above the int64 maximum, becomes a
            // double rather than wrapping to a negative number.
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<double>(u);
            return static_cast<int64_t>(u);
        }
        case Json::value_t::number_float:
            return json.get<double>();
        case Json::value_t::string:
            return json.get<std::string>();
        case Json::value_t::array: {
            PlistArray out;
            out.reserve(json.size());
            for (const auto& item : json) out.push_back(plistFromJson(item));
            return out;
        }
        case Json::value_t::object: {
            PlistDictionary out;
            for (const auto& [key, item] : json.items()) out[key] = plistFromJson(item);
            return out;
        }
        case Json::value_t::binary: {
            const auto& bin = json.get_binary();
            return Bytes(bin.begin(), bin.end());
        }
        default:
            return nullptr;
    }
}

Json jsonFromPlist(const PlistValue& value) {
    switch (value.type()) {
        case PlistValue::Type::Null:
            return nullptr;
        case PlistValue::Type::Bool:
            return *value.boolValue();
        case PlistValue::Type::Integer:
            return *value.integerValue();
        case PlistValue::Type::Double:
            // NaN and infinity stay doubles in the tree, but dumpJson writes them as null;
            // typedJsonFromPlist keeps them.
            return *value.doubleValue();
        case PlistValue::Type::String:
            return *value.stringValue();
        case PlistValue::Type::Data:
            return base64Encode(*value.dataValue());
        case PlistValue::Type::Date:
            return value.dateValue()->ms;
        case PlistValue::Type::Array: {
            Json out = Json::array();
            for (const auto& item : *value.arrayValue()) out.push_back(jsonFromPlist(item));
            return out;
        }
        case PlistValue::Type::Dictionary: {
            Json out = Json::object();
            for (const auto& [key, item] : *value.dictionaryValue()) out[key] = jsonFromPlist(item);
            return out;
        }
    }
    return nullptr;
}

Json typedJsonFromPlist(const PlistValue& value) {
    switch (value.type()) {
        case PlistValue::Type::Null:
            // The double braces matter: nlohmann makes an object of a list whose elements are all
            // pairs starting with a string, while a single pair would become the array ["null",
            // null].
            return {{"null", nullptr}};
        case PlistValue::Type::Bool:
            return {{"bool", *value.boolValue()}};
        case PlistValue::Type::Integer:
            return {{"integer", *value.integerValue()}};
        case PlistValue::Type::Double:
            // JSON has no NaN or infinity: keep them as text.
            if (!std::isfinite(*value.doubleValue())) return {{"real", std::to_string(*value.doubleValue())}};
            return {{"real", *value.doubleValue()}};
        case PlistValue::Type::String:
            return {{"string", *value.stringValue()}};
        case PlistValue::Type::Data:
            return {{"data", base64Encode(*value.dataValue())}};
        case PlistValue::Type::Date:
            return {{"date", value.dateValue()->ms}};
        case PlistValue::Type::Array: {
            Json items = Json::array();
            for (const auto& item : *value.arrayValue()) items.push_back(typedJsonFromPlist(item));
            return {{"array", std::move(items)}};
        }
        case PlistValue::Type::Dictionary: {
            Json members = Json::object();
            for (const auto& [key, item] : *value.dictionaryValue()) members[key] = typedJsonFromPlist(item);
            return {{"dict", std::move(members)}};
        }
    }
    return {{"null", nullptr}};
}

Result<PlistValue> plistFromTypedJson(const Json& json) {
    // The size is checked before begin() is read, as an empty object has no member. Below, a tag
    // counts only with a member of its kind; {"integer": "3"} matches no branch and reaches the
    // final error.
    if (!json.is_object() || json.size() != 1) return corrupt("A stored value is not a one-member object.");
    auto member = json.begin();
    const std::string& tag = member.key();
    const Json& v = member.value();
    if (tag == "null" && v.is_null()) return PlistValue();
    if (tag == "bool" && v.is_boolean()) return PlistValue(v.get<bool>());
    // Unsigned numbers pass this test as well, so plistFromJson does the range check.
    if (tag == "integer" && v.is_number_integer()) return plistFromJson(v);
    // Accepts whole numbers too: {"real": 3} gives the double 3.0, not an integer.
    if (tag == "real" && v.is_number()) return PlistValue(v.get<double>());
    if (tag == "real" && v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // These are the spellings std::to_string produced when writing; the sign of a NaN is
        // dropped, and other text falls through to the error.
        if (s == "nan" || s == "-nan") return PlistValue(std::numeric_limits<double>::quiet_NaN());
        if (s == "inf") return PlistValue(std::numeric_limits<double>::infinity());
        if (s == "-inf") return PlistValue(-std::numeric_limits<double>::infinity());
    }
    if (tag == "string" && v.is_string()) return PlistValue(v.get<std::string>());
    if (tag == "data" && v.is_string()) {
        // Text that base64Decode refuses also falls through to the final error.
        if (auto text = base64Decode(v.get_ref<const std::string&>()))
            return PlistValue(Bytes(text->begin(), text->end()));
    }
    if (tag == "date" && v.is_number_integer()) return PlistValue(Date{v.get<int64_t>()});
    if (tag == "array" && v.is_array()) {
        PlistArray out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto decoded = plistFromTypedJson(item);
            // One bad item fails the whole value, at whatever depth it lies; no partial array is
            // returned.
            if (!decoded) return decoded.error();
            out.push_back(std::move(*decoded));
        }
        return PlistValue(std::move(out));
    }
    if (tag == "dict" && v.is_object()) {
        PlistDictionary out;
        for (const auto& [key, item] : v.items()) {
            auto decoded = plistFromTypedJson(item);
            if (!decoded) return decoded.error();
            out[key] = std::move(*decoded);
        }
        return PlistValue(std::move(out));
    }
    return corrupt("A stored value of kind \"" + tag + "\" does not hold that kind.");
}


}  // namespace platform
