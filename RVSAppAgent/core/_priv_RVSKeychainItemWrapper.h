// One text value in one generic-password keychain item, named by an identifier. The
// probe keeps the collector's device identifier here and clears items of an older form.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Keychain.h"

namespace rvs {

// Each identifier is its own item: generic and service attributes both hold it, so two
// identifiers never collide. Items whose service attribute is missing or empty have the
// older form that deleteOldValues removes. Failures that the item description cannot
// survive raise NSException; callers catch it.
class _priv_RVSKeychainItemWrapper {
public:
    static std::shared_ptr<_priv_RVSKeychainItemWrapper> initWithIdentifier(const std::string& identifier,
                                                                             const std::optional<std::string>& accessGroup);

    // The stored entry: the value is text under kSecValueData.
    platform::PlistValue objectForKey(const std::string& key) const;
    // A null or unchanged value does nothing; otherwise stores it and writes the item.
    void setObject(const platform::PlistValue& value, const std::string& key);
    void resetKeychainItem();
    void deleteOldValues();
    void writeToKeychain();

    static platform::PlistDictionary dictionaryToSecItemFormat(const platform::PlistDictionary& item);
    static platform::PlistDictionary secItemFormatToDictionary(const platform::PlistDictionary& attributes);

    _priv_RVSKeychainItemWrapper(std::string identifier, std::optional<std::string> accessGroup);

private:
    std::string identifier_;
    std::optional<std::string> accessGroup_;
    platform::PlistDictionary keychainItemData_;
    bool haveItemData_ = false;
    platform::PlistDictionary genericPasswordQuery_;
};

}  // namespace rvs
