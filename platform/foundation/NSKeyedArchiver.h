// Keyed archiving of plain data: objects write named fields (PlistValue, nested
// coded objects, arrays of them) into JSON that records each object's class name.
// Reading names the expected class, checks every field's type and never makes
// an object of a class the caller did not ask for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

class NSKeyedArchiver;
class NSKeyedUnarchiver;

// An archivable object. A class T that is read back also provides
//   static const char* coderClassName();                         // same text
//   static std::shared_ptr<T> initWithCoder(NSKeyedUnarchiver&); // nullptr refuses
class NSCoding {
public:
    virtual ~NSCoding() = default;
    virtual std::string classNameForCoder() const = 0;
    virtual void encodeWithCoder(NSKeyedArchiver& coder) const = 0;
};

class NSKeyedArchiver {
public:
    void encodeObject(const platform::PlistValue& value, const std::string& key);
    void encodeObject(const NSCoding& object, const std::string& key);
    // A null pointer encodes nothing.
    void encodeObject(const std::shared_ptr<const NSCoding>& object, const std::string& key);
    void encodeObjects(const std::vector<std::shared_ptr<const NSCoding>>& objects, const std::string& key);
    void encodeInteger(int64_t value, const std::string& key) { encodeObject(platform::PlistValue(value), key); }
    void encodeBool(bool value, const std::string& key) { encodeObject(platform::PlistValue(value), key); }
    void encodeDouble(double value, const std::string& key) { encodeObject(platform::PlistValue(value), key); }

    // The archive text of an object, or of a plain value.
    static std::string archivedDataWithRootObject(const NSCoding& root);
    static std::string archivedDataWithRootObject(const platform::PlistValue& root);

private:
    static platform::PlistValue nodeFor(const NSCoding& object);  // {"class", "fields"}

    platform::PlistDictionary fields_;  // key -> {"value": v} | {"object": node} | {"objects": [node]}
};

class NSKeyedUnarchiver {
public:
    // Archives larger than this are refused before they are parsed.
    static constexpr size_t kDefaultMaxBytes = 16u << 20;

    // The root object when its recorded class is T::coderClassName(). Errors
    // (NSCocoaErrorDomain): NSCoderReadCorruptError for text that is no archive,
    // too large or of another class; NSCoderValueNotFoundError when
    // T::initWithCoder refuses.
    template <class T>
    static platform::Result<std::shared_ptr<T>> unarchivedObjectOfClass(const std::string& data,
                                                                        size_t maxBytes = kDefaultMaxBytes) {
        auto root = rootNode(data, maxBytes, T::coderClassName());
        if (!root) return root.error();
        if (auto object = decodeNode<T>(*root)) return object;
        return refused(T::coderClassName());
    }
    // The root of an archive of a plain value.
    static platform::Result<platform::PlistValue> unarchivedPlainValue(const std::string& data,
                                                                      size_t maxBytes = kDefaultMaxBytes);

    bool containsValueForKey(const std::string& key) const { return fields_.count(key) > 0; }
    // Plain values; null when absent or when the field holds an object.
    platform::PlistValue decodeObjectForKey(const std::string& key) const;
    // Typed reads: a field of another type reads as absent (nullopt, 0, NO).
    std::optional<std::string> decodeStringForKey(const std::string& key) const;
    std::optional<platform::Bytes> decodeDataForKey(const std::string& key) const;
    std::optional<platform::Date> decodeDateForKey(const std::string& key) const;
    std::optional<platform::PlistArray> decodeArrayForKey(const std::string& key) const;
    std::optional<platform::PlistDictionary> decodeDictionaryForKey(const std::string& key) const;
    // Numbers (integer, real or bool); anything else reads as 0.
    int64_t decodeIntegerForKey(const std::string& key) const;
    double decodeDoubleForKey(const std::string& key) const;
    bool decodeBoolForKey(const std::string& key) const;

    // A nested object of class T; nullptr when absent, of another class or refused.
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(const std::string& key) const {
        const platform::PlistValue* node = nestedNode(fields_, key, "object", T::coderClassName());
        return node ? decodeNode<T>(*node) : nullptr;
    }
    // An array of objects of class T; nullopt when absent or when any element
    // is of another class or refused.
    template <class T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeArrayOfObjectsOfClass(const std::string& key) const {
        auto nodes = nestedNodes(key, T::coderClassName());
        if (!nodes) return std::nullopt;
        std::vector<std::shared_ptr<T>> out;
        for (const auto& node : *nodes) {
            auto object = decodeNode<T>(node);
            if (!object) return std::nullopt;
            out.push_back(std::move(object));
        }
        return out;
    }

private:
    explicit NSKeyedUnarchiver(platform::PlistDictionary fields) : fields_(std::move(fields)) {}

    template <class T>
    static std::shared_ptr<T> decodeNode(const platform::PlistValue& node) {
        NSKeyedUnarchiver coder(*node["fields"].dictionaryValue());
        return T::initWithCoder(coder);
    }
    // The archive's root object node ({"class", "fields"}) when its class is expected.
    static platform::Result<platform::PlistValue> rootNode(const std::string& data, size_t maxBytes,
                                                           const std::string& expectedClass);
    static NSError refused(const std::string& className);
    // The node under fields[key][kind] when well formed and of the expected class.
    static const platform::PlistValue* nestedNode(const platform::PlistDictionary& fields, const std::string& key,
                                                  const char* kind, const std::string& expectedClass);
    std::optional<platform::PlistArray> nestedNodes(const std::string& key, const std::string& expectedClass) const;
    const platform::PlistValue* plainField(const std::string& key) const;

    platform::PlistDictionary fields_;
};
