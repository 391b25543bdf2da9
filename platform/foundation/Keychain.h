// Keychain generic-password items: SecItemAdd / CopyMatching / Update / Delete
// over attribute dictionaries, kept in a 0600 file of the sandbox
// (Library/Keychains/keychain.json). Item values never reach a log.
//
// Calls act on the items in memory; a change returns once a background writer has put
// the file in place (written and renamed: a process killed or crashed right after keeps
// it), and the writer's fsyncs follow without the caller. A change that cannot be
// written gives errSecIO and is undone; the old file stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

using OSStatus = int32_t;

enum : OSStatus {
    errSecSuccess = 0,
    errSecIO = -36,
    errSecParam = -50,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
    errSecDecode = -26275,
};

// Keys of an item's attribute dictionary and of queries.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecAttrService = "service";
inline constexpr const char* kSecAttrAccount = "account";
inline constexpr const char* kSecAttrGeneric = "generic";
inline constexpr const char* kSecAttrAccessGroup = "accessGroup";
inline constexpr const char* kSecAttrLabel = "label";
inline constexpr const char* kSecAttrDescription = "description";
inline constexpr const char* kSecAttrAccessible = "accessible";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "afterFirstUnlock";
inline constexpr const char* kSecValueData = "valueData";  // bytes
inline constexpr const char* kSecReturnData = "returnData";
inline constexpr const char* kSecReturnAttributes = "returnAttributes";
inline constexpr const char* kSecMatchLimit = "matchLimit";
inline constexpr const char* kSecMatchLimitOne = "matchLimitOne";
inline constexpr const char* kSecMatchLimitAll = "matchLimitAll";

// An item is one (service, account, access group); a missing one counts as "".
// Adding another with the same three gives errSecDuplicateItem. A query matches
// the items whose attributes equal every attribute it names (kSecValueData and
// the return/match keys take no part). Only kSecClassGenericPassword exists;
// another or no class gives errSecParam, as does kSecValueData that is not bytes.
OSStatus SecItemAdd(const platform::PlistDictionary& attributes, platform::PlistValue* result = nullptr);
// Result: with kSecReturnData only, the bytes; with kSecReturnAttributes, the
// attribute dictionary (holding kSecValueData too when both are asked); with
// kSecMatchLimitAll, an array of those.
OSStatus SecItemCopyMatching(const platform::PlistDictionary& query, platform::PlistValue* result);
// Changes every matching item; the changes may not name the class.
OSStatus SecItemUpdate(const platform::PlistDictionary& query, const platform::PlistDictionary& attributesToUpdate);
OSStatus SecItemDelete(const platform::PlistDictionary& query);

namespace platform {

// Where the items live; "" means the sandbox's Library/Keychains/keychain.json.
// For tests that keep two keychains apart. What is pending for the file used so far is
// written first.
void setKeychainFile(const std::string& path);
// The file, once what is pending for it is written (callers read or replace it next).
std::string keychainFile();
// Waits until the keychain's pending changes are written; false when they could not be.
bool waitUntilKeychainWritten();

// Text passwords by (service, account), over the generic-password items.
class KeychainPasswords {
public:
    static std::optional<std::string> passwordForService(const std::string& service, const std::string& account);
    // Adds or replaces; kSecAttrAccessibleAfterFirstUnlock. False when it could not be stored.
    static bool setPassword(const std::string& password, const std::string& service, const std::string& account);
    // False when there was no such item or it could not be removed.
    static bool deletePassword(const std::string& service, const std::string& account);
};

}  // namespace platform
