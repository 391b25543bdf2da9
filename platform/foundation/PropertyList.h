// PlistValue: the plain data that user defaults, notification user info, keyed
// archives and JSON hold (null, bool, integer, double, string, bytes, date,
// array, dictionary). Light on purpose: JSON conversion lives in Json.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

// JSON and archives nested deeper than this are refused rather than risking the stack.
inline constexpr std::size_t kJsonMaxDepth = 512;

// A point in time, milliseconds since 1970-01-01 UTC.
struct Date {
    int64_t ms = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

class PlistValue {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary };

    PlistValue() = default;
    PlistValue(std::nullptr_t) {}
    PlistValue(bool v) : v_(v) {}
    PlistValue(int v) : v_(static_cast<int64_t>(v)) {}
    PlistValue(unsigned v) : v_(static_cast<int64_t>(v)) {}
    PlistValue(long v) : v_(static_cast<int64_t>(v)) {}
    PlistValue(long long v) : v_(static_cast<int64_t>(v)) {}
    PlistValue(unsigned long v) : v_(static_cast<int64_t>(v)) {}
    PlistValue(double v) : v_(v) {}
    PlistValue(const char* v) : v_(std::string(v)) {}
    PlistValue(std::string v) : v_(std::move(v)) {}
    PlistValue(Bytes v) : v_(std::move(v)) {}
    PlistValue(Date v) : v_(v) {}
    PlistValue(PlistArray v) : v_(std::move(v)) {}
    PlistValue(PlistDictionary v) : v_(std::move(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Typed reads: nullptr when the value holds another type.
    const bool* boolValue() const { return std::get_if<bool>(&v_); }
    const int64_t* integerValue() const { return std::get_if<int64_t>(&v_); }
    const double* doubleValue() const { return std::get_if<double>(&v_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&v_); }
    const Bytes* dataValue() const { return std::get_if<Bytes>(&v_); }
    const Date* dateValue() const { return std::get_if<Date>(&v_); }
    const PlistArray* arrayValue() const { return std::get_if<PlistArray>(&v_); }
    const PlistDictionary* dictionaryValue() const { return std::get_if<PlistDictionary>(&v_); }
    PlistArray* arrayValue() { return std::get_if<PlistArray>(&v_); }
    PlistDictionary* dictionaryValue() { return std::get_if<PlistDictionary>(&v_); }

    // Numbers read as numbers whatever their stored kind (bool, integer, double);
    // anything else gives the fallback.
    int64_t toInteger(int64_t fallback = 0) const {
        if (auto* i = integerValue()) return *i;
        if (auto* d = doubleValue()) {
            // Saturate: casting NaN or an out-of-range double is undefined.
            if (*d != *d) return fallback;
            if (*d >= 9223372036854775807.0) return INT64_MAX;
            if (*d <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<int64_t>(*d);
        }
        if (auto* b = boolValue()) return *b ? 1 : 0;
        return fallback;
    }
    double toDouble(double fallback = 0) const {
        if (auto* d = doubleValue()) return *d;
        if (auto* i = integerValue()) return static_cast<double>(*i);
        if (auto* b = boolValue()) return *b ? 1 : 0;
        return fallback;
    }
    std::string toString(const std::string& fallback = "") const {
        if (auto* s = stringValue()) return *s;
        return fallback;
    }

    // Member of a dictionary; a null value when absent or not a dictionary.
    const PlistValue& operator[](const std::string& key) const {
        if (auto* d = dictionaryValue()) {
            auto it = d->find(key);
            if (it != d->end()) return it->second;
        }
        return null();
    }

    friend bool operator==(const PlistValue&, const PlistValue&) = default;

    // Never destroyed: agent threads still read absent members after the statics go at exit.
    static const PlistValue& null() {
        static const PlistValue& n = *new PlistValue();
        return n;
    }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, Date, PlistArray, PlistDictionary> v_;
};

}  // namespace platform
