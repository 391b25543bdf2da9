/*
 * Turns coded objects and plain values into JSON text and reads them back. On writing, each object
 * encodes itself into a fresh coder whose fields become a node, and the root is wrapped like a
 * field and stored beside a format name and a version. Reading runs the other way: readArchive
 * checks size, syntax and header, then nestedNode or plainField opens the one-member wrapper that
 * tells objects from plain values. The typed reads share plainField, while object reads compare
 * the recorded class before a coder is made from the node.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include "platform/foundation/Json.h"

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// Both constants are written into the archive and compared for equality on reading, so changing
// either one makes existing archives unreadable.
constexpr const char* kFormat = "qvmo.keyed-archive";
constexpr int64_t kVersion = 1;

NSError corrupt(const std::string& why) {
    return NSError::withDescription(NSCocoaErrorDomain, NSCoderReadCorruptError, "Cannot read archive: " + why);
}

// decodeNode dereferences the "fields" dictionary without a check, so a node must pass here first.
bool wellFormedNode(const PlistValue& node, const std::string& expectedClass) {
    return node["class"].isString() && *node["class"].stringValue() == expectedClass && node["fields"].isDictionary();
}

std::string archiveText(const PlistValue& rootField) {
    PlistDictionary archive{{"archive", kFormat}, {"version", kVersion}, {"root", rootField}};
    return platform::dumpJson(platform::typedJsonFromPlist(archive));
}

platform::Result<PlistDictionary> readArchive(const std::string& data, size_t maxBytes) {
    // Text of exactly maxBytes still passes.
    if (data.size() > maxBytes)
        return corrupt("larger than " + std::to_string(maxBytes) + " bytes");
    auto parsed = platform::parseJson(data);
    if (!parsed) return corrupt(parsed.error().localizedDescription());
    auto decoded = platform::plistFromTypedJson(*parsed);
    if (!decoded) return corrupt(decoded.error().localizedDescription());
    // The isDictionary test has to come first, since dictionaryValue() is dereferenced once the
    // header matches.
    if (!decoded->isDictionary() || (*decoded)["archive"] != PlistValue(kFormat) ||
        (*decoded)["version"] != PlistValue(kVersion))
        return corrupt("not a keyed archive of this version");
    return std::move(*decoded->dictionaryValue());
}

}  // namespace

// All overloads write to the same fields_, so a later value under a key replaces an earlier one of
// any kind. Because of the wrapper, a plain dictionary that happens to hold "class" and "fields"
// still reads back as a plain value.
void NSKeyedArchiver::encodeObject(const PlistValue& value, const std::string& key) {
    fields_[key] = PlistDictionary{{"value", value}};
}

// A coder of its own for each object lets nested objects reuse their parent's keys without a
// clash. Nothing tracks objects already seen: one reached by two paths is written twice, and the
// objects must not form a cycle, or the recursion would not end.
PlistValue NSKeyedArchiver::nodeFor(const NSCoding& object) {
    NSKeyedArchiver coder;
    object.encodeWithCoder(coder);
    return PlistDictionary{{"class", object.classNameForCoder()}, {"fields", std::move(coder.fields_)}};
}

void NSKeyedArchiver::encodeObject(const NSCoding& object, const std::string& key) {
    fields_[key] = PlistDictionary{{"object", nodeFor(object)}};
}

void NSKeyedArchiver::encodeObject(const std::shared_ptr<const NSCoding>& object, const std::string& key) {
    // With a null pointer, a field already stored under the key stays as it was.
    if (object) encodeObject(*object, key);
}

void NSKeyedArchiver::encodeObjects(const std::vector<std::shared_ptr<const NSCoding>>& objects,
                                    const std::string& key) {
    PlistArray nodes;
    for (const auto& object : objects) {
        // Nulls are dropped and later elements move up: {a, null, b} becomes two nodes. An empty
        // vector still writes its field, so it reads back as an empty array and not as absent.
        if (object) nodes.push_back(nodeFor(*object));
    }
    fields_[key] = PlistDictionary{{"objects", std::move(nodes)}};
}

std::string NSKeyedArchiver::archivedDataWithRootObject(const NSCoding& root) {
    return archiveText(PlistDictionary{{"object", nodeFor(root)}});
}

std::string NSKeyedArchiver::archivedDataWithRootObject(const PlistValue& root) {
    return archiveText(PlistDictionary{{"value", root}});
}

platform::Result<PlistValue> NSKeyedUnarchiver::rootNode(const std::string& data, size_t maxBytes,
                                                         const std::string& expectedClass) {
    auto archive = readArchive(data, maxBytes);
    if (!archive) return archive.error();
    // The whole archive stands in for an object's fields here, with "root" as the key, which works
    // because the root is wrapped like a field. The node is copied out because the pointer refers
    // to the local archive.
    if (const PlistValue* node = nestedNode(*archive, "root", "object", expectedClass)) return *node;
    const PlistValue& found = (*archive)["root"]["object"]["class"];
    return corrupt("expected an object of class " + expectedClass + ", found " +
                   (found.isString() ? "class " + *found.stringValue() : std::string("no object")));
}

platform::Result<PlistValue> NSKeyedUnarchiver::unarchivedPlainValue(const std::string& data, size_t maxBytes) {
    auto archive = readArchive(data, maxBytes);
    if (!archive) return archive.error();
    const PlistValue& root = (*archive)["root"];
    // Presence of the "value" member is tested, not its content, so an archived null is a valid
    // result and an object root is an error.
    if (!root.isDictionary() || root.dictionaryValue()->size() != 1 || !root.dictionaryValue()->count("value"))
        return corrupt("the root is not a plain value");
    return root["value"];
}

NSError NSKeyedUnarchiver::refused(const std::string& className) {
    return NSError::withDescription(NSCocoaErrorDomain, NSCoderValueNotFoundError,
                                    "An object of class " + className + " could not be made from the archive");
}

// The returned pointer refers into the caller's dictionary and is good only while that dictionary
// lives unchanged.
const PlistValue* NSKeyedUnarchiver::nestedNode(const PlistDictionary& fields, const std::string& key,
                                                const char* kind, const std::string& expectedClass) {
    auto it = fields.find(key);
    if (it == fields.end()) return nullptr;
    const PlistDictionary* field = it->second.dictionaryValue();
    // A field holds exactly one member, its kind; a field with both "value" and "object" is
    // refused, not guessed at.
    if (!field || field->size() != 1) return nullptr;
    auto member = field->find(kind);
    if (member == field->end()) return nullptr;
    // For "objects" only the array itself is checked here, and expectedClass is not used;
    // nestedNodes checks the elements.
    if (std::string(kind) == "objects") return member->second.isArray() ? &member->second : nullptr;
    return wellFormedNode(member->second, expectedClass) ? &member->second : nullptr;
}

std::optional<PlistArray> NSKeyedUnarchiver::nestedNodes(const std::string& key,
                                                         const std::string& expectedClass) const {
    const PlistValue* nodes = nestedNode(fields_, key, "objects", expectedClass);
    if (!nodes) return std::nullopt;
    // One bad element refuses the whole array: if the second of three nodes has another class, the
    // result is nullopt, not a list of two.
    for (const auto& node : *nodes->arrayValue())
        if (!wellFormedNode(node, expectedClass)) return std::nullopt;
    return *nodes->arrayValue();
}

// Null means no plain value under the key; a stored null gives a pointer to a null value instead.
const PlistValue* NSKeyedUnarchiver::plainField(const std::string& key) const {
    auto it = fields_.find(key);
    if (it == fields_.end()) return nullptr;
    const PlistDictionary* field = it->second.dictionaryValue();
    if (!field || field->size() != 1) return nullptr;
    auto value = field->find("value");
    return value == field->end() ? nullptr : &value->second;
}

PlistValue NSKeyedUnarchiver::decodeObjectForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    // An absent key, an object field and a stored null look the same to the caller;
    // containsValueForKey tells the absent key from the other two.
    return v ? *v : PlistValue();
}

std::optional<std::string> NSKeyedUnarchiver::decodeStringForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    // No conversion is made: a stored number 5 reads as nullopt here, not as "5".
    if (v && v->isString()) return *v->stringValue();
    return std::nullopt;
}

std::optional<platform::Bytes> NSKeyedUnarchiver::decodeDataForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    if (v && v->isData()) return *v->dataValue();
    return std::nullopt;
}

std::optional<platform::Date> NSKeyedUnarchiver::decodeDateForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    if (v && v->isDate()) return *v->dateValue();
    return std::nullopt;
}

std::optional<PlistArray> NSKeyedUnarchiver::decodeArrayForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    if (v && v->isArray()) return *v->arrayValue();
    return std::nullopt;
}

std::optional<PlistDictionary> NSKeyedUnarchiver::decodeDictionaryForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    if (v && v->isDictionary()) return *v->dictionaryValue();
    return std::nullopt;
}

int64_t NSKeyedUnarchiver::decodeIntegerForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    // A stored 0 and a missing field give the same result.
    return v ? v->toInteger(0) : 0;
}

double NSKeyedUnarchiver::decodeDoubleForKey(const std::string& key) const {
    const PlistValue* v = plainField(key);
    return v ? v->toDouble(0) : 0;
}

// Reading through the double keeps fractions, so a stored 0.5 counts as true.
bool NSKeyedUnarchiver::decodeBoolForKey(const std::string& key) const { return decodeDoubleForKey(key) != 0; }
