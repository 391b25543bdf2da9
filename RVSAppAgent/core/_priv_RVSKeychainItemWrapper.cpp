/*
 * Keeps one keychain item as a dictionary in memory and carries changes through to the system
 * keychain. initWithIdentifier either loads the stored attributes and value or prepares a blank
 * entry that exists only in memory until something is written. setObject changes the dictionary,
 * then writeToKeychain adds or updates the real item. Two static converters sit between the sides,
 * since the value is text in memory and bytes in the keychain. No lock guards this state.
 */
#include "RVSAppAgent/core/_priv_RVSKeychainItemWrapper.h"

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/NSException.h"

namespace rvs {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;

[[noreturn]] void assertionFailure(const std::string& reason) { NSException::raise(NSInternalInconsistencyException, reason); }

}  // namespace

_priv_RVSKeychainItemWrapper::_priv_RVSKeychainItemWrapper(std::string identifier, std::optional<std::string> accessGroup)
    : identifier_(std::move(identifier)), accessGroup_(std::move(accessGroup)) {}

std::shared_ptr<_priv_RVSKeychainItemWrapper> _priv_RVSKeychainItemWrapper::initWithIdentifier(
    const std::string& identifier, const std::optional<std::string>& accessGroup) {
    auto w = std::make_shared<_priv_RVSKeychainItemWrapper>(identifier, accessGroup);
    // This query asks for attributes only; the value itself is fetched by a second query in
    // secItemFormatToDictionary.
    w->genericPasswordQuery_ = {{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, identifier},
                                {kSecMatchLimit, kSecMatchLimitOne}, {kSecReturnAttributes, true}};
    if (accessGroup) w->genericPasswordQuery_[kSecAttrAccessGroup] = *accessGroup;
    PlistValue found;
    if (SecItemCopyMatching(w->genericPasswordQuery_, &found) == errSecSuccess && found.isDictionary()) {
        w->keychainItemData_ = secItemFormatToDictionary(*found.dictionaryValue());
        w->haveItemData_ = true;
    } else {
        // haveItemData_ is still false here, so the reset deletes nothing and just blanks the four
        // text entries.
        w->resetKeychainItem();
        // The generic attribute must equal the one in genericPasswordQuery_, or later lookups
        // would miss the item that writeToKeychain adds.
        w->keychainItemData_[kSecAttrGeneric] = identifier;
        w->keychainItemData_[kSecAttrService] = identifier;
        if (accessGroup) w->keychainItemData_[kSecAttrAccessGroup] = *accessGroup;
    }
    return w;
}

PlistValue _priv_RVSKeychainItemWrapper::objectForKey(const std::string& key) const {
    auto it = keychainItemData_.find(key);
    return it == keychainItemData_.end() ? PlistValue() : it->second;
}

void _priv_RVSKeychainItemWrapper::setObject(const PlistValue& value, const std::string& key) {
    // A blank entry already holds "" under kSecValueData, so storing "" for an unknown identifier
    // stops here and creates no item.
    if (value.isNull() || objectForKey(key) == value) return;
    keychainItemData_[key] = value;
    writeToKeychain();
}

void _priv_RVSKeychainItemWrapper::resetKeychainItem() {
    if (haveItemData_) {
        OSStatus status = SecItemDelete(dictionaryToSecItemFormat(keychainItemData_));
        // A blank entry that was never written also has haveItemData_ set, so a second reset may
        // find nothing to delete; that counts as success.
        if (status != errSecSuccess && status != errSecItemNotFound) assertionFailure("Problem deleting current dictionary.");
    }
    haveItemData_ = true;
    for (const char* key : {kSecAttrAccount, kSecAttrLabel, kSecAttrDescription, kSecValueData}) keychainItemData_[key] = "";
}

void _priv_RVSKeychainItemWrapper::deleteOldValues() {
    // A blank entry got its service from initWithIdentifier, so an identifier with no item returns
    // here too.
    if (!objectForKey(kSecAttrService).toString().empty()) return;
    RVSDebugLog(3, "Delete from Keychain....");
    OSStatus status = SecItemDelete(dictionaryToSecItemFormat(keychainItemData_));
    RVSDebugLog(3, "result=%d", static_cast<int>(status));
}

void _priv_RVSKeychainItemWrapper::writeToKeychain() {
    PlistValue found;
    // The keychain is asked again at each write, so the choice between add and update follows what
    // is stored now, not what was loaded.
    if (SecItemCopyMatching(genericPasswordQuery_, &found) != errSecSuccess || !found.isDictionary()) {
        OSStatus status = SecItemAdd(dictionaryToSecItemFormat(keychainItemData_));
        if (status != errSecSuccess) platform::logWarning("writeToKeychain:errorCode=" + std::to_string(status));
        return;
    }
    PlistDictionary query = *found.dictionaryValue();
    // The class selects the kind of item in the query, but it is not an attribute that an update
    // may change, hence the erase below.
    query[kSecClass] = kSecClassGenericPassword;
    PlistDictionary changes = dictionaryToSecItemFormat(keychainItemData_);
    changes.erase(kSecClass);
    SecItemUpdate(query, changes);
}

PlistDictionary _priv_RVSKeychainItemWrapper::dictionaryToSecItemFormat(const PlistDictionary& item) {
    PlistDictionary out = item;
    out[kSecClass] = kSecClassGenericPassword;
    auto it = out.find(kSecValueData);
    // Only text is converted; a value that is already data passes through unchanged.
    if (it != out.end() && it->second.isString()) {
        const std::string& text = *it->second.stringValue();
        it->second = platform::Bytes(text.begin(), text.end());
    }
    return out;
}

PlistDictionary _priv_RVSKeychainItemWrapper::secItemFormatToDictionary(const PlistDictionary& attributes) {
    // The attributes just found serve as the query for the value. Asking for data and no longer
    // for attributes makes the result plain bytes, which the isData test relies on.
    PlistDictionary query = attributes;
    query[kSecClass] = kSecClassGenericPassword;
    query[kSecReturnData] = true;
    query.erase(kSecReturnAttributes);
    query.erase(kSecValueData);
    PlistValue data;
    if (SecItemCopyMatching(query, &data) != errSecSuccess || !data.isData()) {
        assertionFailure("Serious error, no matching item found in the keychain.\n");
    }
    // This flag belongs to the query alone; left in, it would become part of the item's
    // description and be sent with later writes.
    query.erase(kSecReturnData);
    const auto& bytes = *data.dataValue();
    query[kSecValueData] = std::string(bytes.begin(), bytes.end());
    return query;
}

}  // namespace rvs
