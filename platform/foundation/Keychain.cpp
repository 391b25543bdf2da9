#include "platform/foundation/Keychain.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"

using platform::Bytes;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// Every call reads the file, changes it and writes it back under this lock, so
// instances and callers on other threads always see one consistent keychain.
std::mutex gKeychainMutex;  // guards the keychain file and gFileOverride
std::string gFileOverride;

constexpr size_t kKeychainMaxBytes = 16u << 20;

bool isText(const PlistValue& value, const char* text) {
    auto* s = value.stringValue();
    return s && *s == text;
}

bool isControlKey(const std::string& key) {
    return key == kSecClass || key == kSecValueData || key == kSecReturnData || key == kSecReturnAttributes ||
           key == kSecMatchLimit;
}

bool isSearchKey(const std::string& key) {
    return key == kSecReturnData || key == kSecReturnAttributes || key == kSecMatchLimit;
}

std::string fileLocked() {
    return gFileOverride.empty() ? platform::Sandbox::path("Library/Keychains/keychain.json") : gFileOverride;
}

bool validClass(const PlistDictionary& dict) {
    auto it = dict.find(kSecClass);
    return it != dict.end() && isText(it->second, kSecClassGenericPassword);
}

// Value data, when given, must be bytes; key attributes, when given, text.
bool validValues(const PlistDictionary& dict) {
    if (auto it = dict.find(kSecValueData); it != dict.end() && !it->second.isData()) return false;
    for (const char* key : {kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup}) {
        if (auto it = dict.find(key); it != dict.end() && !it->second.isString()) return false;
    }
    return true;
}

bool flag(const PlistDictionary& dict, const char* key) {
    auto it = dict.find(key);
    return it != dict.end() && it->second.toInteger(0) != 0;
}

std::tuple<std::string, std::string, std::string> identity(const PlistDictionary& item) {
    auto text = [&](const char* key) {
        auto it = item.find(key);
        return it == item.end() ? std::string() : it->second.toString();
    };
    return {text(kSecAttrService), text(kSecAttrAccount), text(kSecAttrAccessGroup)};
}

bool hasDuplicates(const PlistArray& items) {
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& item : items)
        if (!seen.insert(identity(*item.dictionaryValue())).second) return true;
    return false;
}

bool matches(const PlistDictionary& item, const PlistDictionary& query) {
    for (const auto& [key, value] : query) {
        if (isControlKey(key)) continue;
        auto it = item.find(key);
        if (it == item.end() || it->second != value) return false;
    }
    return true;
}

OSStatus loadItems(const std::string& path, PlistArray& items) {
    items.clear();
    auto text = platform::readWholeFile(path, kKeychainMaxBytes);
    if (!text) return text.error().code() == NSFileReadNoSuchFileError ? errSecSuccess : errSecIO;
    auto parsed = platform::parseJson(*text);
    platform::Result<PlistValue> decoded = parsed ? platform::plistFromTypedJson(*parsed) : parsed.error();
    if (decoded && decoded->isArray()) {
        // Of items sharing an identity only the first counts (the one a search
        // finds): with both kept, no change to that item could ever be saved.
        std::set<std::tuple<std::string, std::string, std::string>> seen;
        for (auto& item : *decoded->arrayValue())
            if (auto* dict = item.dictionaryValue();
                dict && validClass(*dict) && validValues(*dict) && seen.insert(identity(*dict)).second)
                items.push_back(std::move(item));
        return errSecSuccess;
    }
    // A damaged keychain cannot be repaired; keep it for inspection and go on empty.
    std::string aside = platform::setAsideCorruptFile(path);
    std::fprintf(stderr, "qvmo: keychain file %s is corrupt; moved to %s, starting empty\n", path.c_str(),
                 aside.empty() ? "nowhere (rename failed)" : aside.c_str());
    return errSecSuccess;
}

OSStatus saveItems(const std::string& path, const PlistArray& items) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) mkdir(path.substr(0, slash).c_str(), 0700);
    auto written = platform::writeFileAtomically(path, platform::dumpJson(platform::typedJsonFromPlist(items), 1), 0600);
    return written ? errSecSuccess : errSecIO;
}

PlistValue resultFor(const PlistDictionary& item, bool wantData, bool wantAttributes) {
    auto data = item.find(kSecValueData);
    if (!wantAttributes) return data == item.end() ? PlistValue(Bytes{}) : data->second;
    PlistDictionary attributes;
    for (const auto& [key, value] : item)
        if (key != kSecValueData || wantData) attributes[key] = value;
    return attributes;
}

OSStatus checkQuery(const PlistDictionary& query) {
    if (!validClass(query) || !validValues(query)) return errSecParam;
    auto limit = query.find(kSecMatchLimit);
    if (limit != query.end() && !isText(limit->second, kSecMatchLimitOne) &&
        !isText(limit->second, kSecMatchLimitAll))
        return errSecParam;
    return errSecSuccess;
}

}  // namespace

OSStatus SecItemAdd(const PlistDictionary& attributes, PlistValue* result) {
    if (OSStatus bad = checkQuery(attributes)) return bad;
    std::lock_guard lock(gKeychainMutex);
    std::string path = fileLocked();
    PlistArray items;
    if (OSStatus status = loadItems(path, items)) return status;
    PlistDictionary item;
    for (const auto& [key, value] : attributes)
        if (!isSearchKey(key)) item[key] = value;
    for (const auto& existing : items)
        if (identity(*existing.dictionaryValue()) == identity(item)) return errSecDuplicateItem;
    items.push_back(item);
    if (OSStatus status = saveItems(path, items)) return status;
    bool wantData = flag(attributes, kSecReturnData), wantAttributes = flag(attributes, kSecReturnAttributes);
    if (result && (wantData || wantAttributes)) *result = resultFor(item, wantData, wantAttributes);
    return errSecSuccess;
}

OSStatus SecItemCopyMatching(const PlistDictionary& query, PlistValue* result) {
    if (OSStatus bad = checkQuery(query)) return bad;
    bool all = query.count(kSecMatchLimit) && isText(query.at(kSecMatchLimit), kSecMatchLimitAll);
    bool wantData = flag(query, kSecReturnData), wantAttributes = flag(query, kSecReturnAttributes);
    std::lock_guard lock(gKeychainMutex);
    PlistArray items;
    if (OSStatus status = loadItems(fileLocked(), items)) return status;
    PlistArray found;
    for (const auto& item : items) {
        if (!matches(*item.dictionaryValue(), query)) continue;
        found.push_back(resultFor(*item.dictionaryValue(), wantData, wantAttributes));
        if (!all) break;
    }
    if (found.empty()) return errSecItemNotFound;
    if (result && (wantData || wantAttributes)) *result = all ? PlistValue(std::move(found)) : found.front();
    return errSecSuccess;
}

OSStatus SecItemUpdate(const PlistDictionary& query, const PlistDictionary& attributesToUpdate) {
    if (OSStatus bad = checkQuery(query)) return bad;
    for (const auto& [key, value] : attributesToUpdate)
        if (key == kSecClass || isSearchKey(key)) return errSecParam;
    if (!validValues(attributesToUpdate)) return errSecParam;
    std::lock_guard lock(gKeychainMutex);
    std::string path = fileLocked();
    PlistArray items;
    if (OSStatus status = loadItems(path, items)) return status;
    bool any = false;
    for (auto& item : items) {
        PlistDictionary& attributes = *item.dictionaryValue();
        if (!matches(attributes, query)) continue;
        any = true;
        for (const auto& [key, value] : attributesToUpdate) attributes[key] = value;
    }
    if (!any) return errSecItemNotFound;
    if (hasDuplicates(items)) return errSecDuplicateItem;
    return saveItems(path, items);
}

OSStatus SecItemDelete(const PlistDictionary& query) {
    if (OSStatus bad = checkQuery(query)) return bad;
    std::lock_guard lock(gKeychainMutex);
    std::string path = fileLocked();
    PlistArray items;
    if (OSStatus status = loadItems(path, items)) return status;
    auto kept = std::erase_if(items, [&](const PlistValue& item) { return matches(*item.dictionaryValue(), query); });
    if (kept == 0) return errSecItemNotFound;
    return saveItems(path, items);
}

namespace platform {

void setKeychainFile(const std::string& path) {
    std::lock_guard lock(gKeychainMutex);
    gFileOverride = path;
}

std::string keychainFile() {
    std::lock_guard lock(gKeychainMutex);
    return fileLocked();
}

namespace {

PlistDictionary passwordQuery(const std::string& service, const std::string& account) {
    return {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}, {kSecAttrAccount, account}};
}

}  // namespace

std::optional<std::string> KeychainPasswords::passwordForService(const std::string& service,
                                                                 const std::string& account) {
    PlistDictionary query = passwordQuery(service, account);
    query[kSecReturnData] = true;
    PlistValue data;
    if (SecItemCopyMatching(query, &data) != errSecSuccess || !data.isData()) return std::nullopt;
    return std::string(data.dataValue()->begin(), data.dataValue()->end());
}

bool KeychainPasswords::setPassword(const std::string& password, const std::string& service,
                                    const std::string& account) {
    PlistDictionary query = passwordQuery(service, account);
    Bytes data(password.begin(), password.end());
    OSStatus status = SecItemUpdate(query, {{kSecValueData, data}});
    if (status != errSecItemNotFound) return status == errSecSuccess;
    query[kSecValueData] = std::move(data);
    query[kSecAttrAccessible] = kSecAttrAccessibleAfterFirstUnlock;
    return SecItemAdd(query) == errSecSuccess;
}

bool KeychainPasswords::deletePassword(const std::string& service, const std::string& account) {
    return SecItemDelete(passwordQuery(service, account)) == errSecSuccess;
}

}  // namespace platform
