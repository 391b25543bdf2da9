// KeyChainStore: one plain-data object per name in the keychain, as a generic
// password whose service and account are both the name, archived as plain data.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"

class KeyChainStore {
public:
    // Replaces the item of that name with the archive of the object. False when
    // it could not be stored (an existing item then keeps its old content).
    static bool save(const std::string& service, const platform::PlistValue& data);
    // The object stored under the name; nullopt when there is no item or its
    // content is no archive of plain data.
    static std::optional<platform::PlistValue> load(const std::string& service);
    // False when there was no such item or it could not be removed.
    static bool deleteKeyData(const std::string& service);
    // The item's identifying attributes, readable after the first unlock.
    static platform::PlistDictionary getKeychainQuery(const std::string& service);
};
