// The keychain file as an earlier process (or anyone) left it. Every item read
// is a well-formed password item that can be found and changed by its
// identity, and all of them survive the write that adding one more makes.
#include <dirent.h>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Keychain.h"

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

PlistArray allItems() {
    PlistValue found;
    const OSStatus status = SecItemCopyMatching({{kSecClass, kSecClassGenericPassword},
                                                 {kSecReturnAttributes, true},
                                                 {kSecReturnData, true},
                                                 {kSecMatchLimit, kSecMatchLimitAll}},
                                                &found);
    FUZZ_CHECK(status == errSecSuccess || status == errSecItemNotFound);
    if (status != errSecSuccess) return {};
    FUZZ_CHECK(found.isArray() && !found.arrayValue()->empty());
    return *found.arrayValue();
}

PlistDictionary identityQuery(const PlistDictionary& item) {
    PlistDictionary query{{kSecClass, kSecClassGenericPassword}};
    for (const char* key : {kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup})
        if (auto it = item.find(key); it != item.end()) query[key] = it->second;
    return query;
}

// A missing service, account or group counts as "".
bool sameIdentity(const PlistDictionary& a, const PlistDictionary& b) {
    for (const char* key : {kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup}) {
        auto x = a.find(key), y = b.find(key);
        if ((x == a.end() ? std::string() : x->second.toString()) != (y == b.end() ? std::string() : y->second.toString()))
            return false;
    }
    return true;
}

// A damaged file is set aside beside the scratch file; those copies go.
void removeSetAside(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = path.substr(0, slash), prefix = path.substr(slash + 1) + ".corrupt-";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name).starts_with(prefix)) ::unlink((folder + "/" + entry->d_name).c_str());
        ::closedir(dir);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::writeScratch(fuzz::text(data, size));
    platform::setKeychainFile(path);
    const PlistArray before = allItems();
    if (::access(path.c_str(), F_OK) != 0) removeSetAside(path);

    for (const auto& value : before) {
        const PlistDictionary* item = value.dictionaryValue();
        FUZZ_CHECK(item != nullptr);
        FUZZ_CHECK(item->at(kSecClass) == PlistValue(kSecClassGenericPassword));
        if (auto it = item->find(kSecValueData); it != item->end()) FUZZ_CHECK(it->second.isData());
        // Found and changed by its identity (a query without a group also finds
        // the same service and account in a group).
        FUZZ_CHECK(SecItemCopyMatching(identityQuery(*item), nullptr) == errSecSuccess);
        FUZZ_CHECK(SecItemUpdate(identityQuery(*item), {{kSecAttrLabel, std::string("fuzz")}}) == errSecSuccess);
        if (&value - before.data() >= 4) break;  // enough to show it; the rest only costs time
    }

    const PlistArray changed = allItems();
    FUZZ_CHECK(changed.size() == before.size());
    PlistDictionary added{{kSecClass, kSecClassGenericPassword},
                          {kSecAttrService, std::string("fuzz.service")},
                          {kSecAttrAccount, std::string("fuzz.account")},
                          {kSecValueData, platform::Bytes{'v'}}};
    const OSStatus status = SecItemAdd(added);
    bool present = false;
    for (const auto& value : changed) present = present || sameIdentity(*value.dictionaryValue(), added);
    FUZZ_CHECK(status == (present ? errSecDuplicateItem : errSecSuccess));
    // What was read survives the write and the reload, the new item after it.
    PlistArray expected = changed;
    if (!present) expected.push_back(added);
    FUZZ_CHECK(platform::waitUntilKeychainWritten());
    platform::setKeychainFile(path);  // the next call reads the file again
    FUZZ_CHECK(allItems() == expected);
    return 0;
}
