#include "app/KeyChainStore.h"

#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSKeyedArchiver.h"

using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// An item is found by class, service and account alone, whatever else it holds.
PlistDictionary identity(const std::string& service) {
    PlistDictionary query = KeyChainStore::getKeychainQuery(service);
    query.erase(kSecAttrAccessible);
    return query;
}

}  // namespace

PlistDictionary KeyChainStore::getKeychainQuery(const std::string& service) {
    return {{kSecClass, kSecClassGenericPassword},
            {kSecAttrService, service},
            {kSecAttrAccount, service},
            {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock}};
}

bool KeyChainStore::save(const std::string& service, const PlistValue& data) {
    std::string archive = NSKeyedArchiver::archivedDataWithRootObject(data);
    PlistValue bytes(platform::Bytes(archive.begin(), archive.end()));
    // Update in place first, so a failed write never leaves the item deleted.
    OSStatus status = SecItemUpdate(identity(service), {{kSecValueData, bytes}});
    if (status != errSecItemNotFound) return status == errSecSuccess;
    PlistDictionary query = getKeychainQuery(service);
    query[kSecValueData] = bytes;
    return SecItemAdd(query) == errSecSuccess;
}

std::optional<PlistValue> KeyChainStore::load(const std::string& service) {
    PlistDictionary query = identity(service);
    query[kSecReturnData] = true;
    query[kSecMatchLimit] = kSecMatchLimitOne;
    PlistValue result;
    if (SecItemCopyMatching(query, &result) != errSecSuccess) return std::nullopt;
    const platform::Bytes* bytes = result.dataValue();
    if (!bytes) return std::nullopt;
    auto value = NSKeyedUnarchiver::unarchivedPlainValue(std::string(bytes->begin(), bytes->end()));
    if (!value) return std::nullopt;
    return *value;
}

bool KeyChainStore::deleteKeyData(const std::string& service) {
    return SecItemDelete(identity(service)) == errSecSuccess;
}
