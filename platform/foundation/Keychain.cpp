// The keychain in memory. The items of the current keychain file live in a
// KeychainStore, a BackgroundFile: a call reads and changes them in memory under
// gKeychainMutex and returns, and the process-wide background writer writes the file
// (the same format, mode 0600) shortly after, so a burst of changes makes one write and
// the caller never waits for the disk. A crash before that write loses the changes of
// its last gathering window; at normal exit what is queued is written.
//
// The file stays the truth for other writers: while nothing is pending, each call
// compares the identity (device, inode, size, modification time) of the file and of its
// pending copy with the one last read or written and reads them again when it changed. When a write failed,
// the next change is written before its call returns, and undone with errSecIO when
// that write fails too (as a call did when every call wrote the file).
#include "platform/foundation/Keychain.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"

using platform::Bytes;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// Every call runs under this lock, so callers on other threads always see one
// consistent keychain. Taken before a store's mutex(), never under it; the writer
// thread never takes it.
std::mutex gKeychainMutex;  // guards gFileOverride, storeSlot() and the store's items against callers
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

platform::Result<PlistValue> decodeKeychain(const std::string& text) {
    auto parsed = platform::parseJson(text);
    return parsed ? platform::plistFromTypedJson(*parsed) : parsed.error();
}

OSStatus loadItems(const std::string& path, PlistArray& items) {
    items.clear();
    auto text = platform::readStoredFile(path, kKeychainMaxBytes, [](const std::string& candidate) {
        auto decoded = decodeKeychain(candidate);
        return decoded && decoded->isArray();
    });
    if (!text) return text.error().code() == NSFileReadNoSuchFileError ? errSecSuccess : errSecIO;
    platform::Result<PlistValue> decoded = decodeKeychain(*text);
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

// What tells one version of a file from another: a replace or a rewrite by another
// writer changes at least one of these.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A load reads the pending copy or the file: a change of either may change what it finds.
struct StoredIdentity {
    FileIdentity pending, file;
    bool operator==(const StoredIdentity&) const = default;
};

StoredIdentity storedIdentityOf(const std::string& path) {
    return {identityOf(platform::pendingPathOf(path)), identityOf(path)};
}

class KeychainStore final : public platform::BackgroundFile {
public:
    explicit KeychainStore(std::string path) : BackgroundFile(std::move(path), 0600, true) {}

    // Read under gKeychainMutex; changed under it and mutex() (the writer reads them
    // under mutex() alone).
    PlistArray items;

    // Under gKeychainMutex: reads the file when it was never read or another writer
    // changed it since, unless this store has changes of its own on the way.
    OSStatus refresh() {
        StoredIdentity now = storedIdentityOf(path());
        {
            std::lock_guard lock(mutex());
            if (loaded_ && (pendingLocked() || now == seen_)) return errSecSuccess;
        }
        PlistArray fresh;
        if (OSStatus status = loadItems(path(), fresh)) return status;
        std::lock_guard lock(mutex());
        items = std::move(fresh);
        loaded_ = true;
        seen_ = now;
        return errSecSuccess;
    }

private:
    std::function<std::string()> snapshotLocked() const override {
        return [snapshot = PlistValue(items)] { return platform::dumpJson(platform::typedJsonFromPlist(snapshot), 1); };
    }

    void writeEndedLocked(const platform::Result<void>& result) override {
        if (result) {
            seen_ = storedIdentityOf(path());
            return;
        }
        std::fprintf(stderr, "qvmo: %s; the keychain's changes stay pending\n",
                     result.error().localizedDescription().c_str());
    }

    bool loaded_ = false;  // guarded by mutex()
    StoredIdentity seen_;  // guarded by mutex(): the files as this store last read or wrote them
};

// Never destroyed: agent threads may use the keychain while the process exits.
std::shared_ptr<KeychainStore>& storeSlot() {
    static auto* store = new std::shared_ptr<KeychainStore>;
    return *store;
}

// Under gKeychainMutex: the current file's store, its items up to date with the file;
// null when the file could not be read (*status says why).
KeychainStore* currentStoreLocked(OSStatus* status) {
    std::shared_ptr<KeychainStore>& store = storeSlot();
    std::string path = fileLocked();
    if (store && store->path() != path) {
        // The file may be read again by a later store: its writes land first.
        store->waitUntilWritten();
        store.reset();
    }
    if (!store) store = std::make_shared<KeychainStore>(path);
    *status = store->refresh();
    return *status == errSecSuccess ? store.get() : nullptr;
}

// Under gKeychainMutex: makes `changed` the store's items and waits until the file holds
// them (an item a call stored survives a crash right after it, as the device identifier
// must); undone with errSecIO when they cannot be written.
OSStatus commitLocked(KeychainStore& store, PlistArray changed) {
    PlistArray before;
    bool queue;
    {
        std::lock_guard lock(store.mutex());
        before = std::move(store.items);
        store.items = std::move(changed);
        queue = store.changedLocked();
    }
    if (queue) store.queueWrite();
    if (store.waitUntilWritten()) return errSecSuccess;
    std::lock_guard lock(store.mutex());
    store.items = std::move(before);
    return errSecIO;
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
    OSStatus status;
    KeychainStore* store = currentStoreLocked(&status);
    if (!store) return status;
    PlistDictionary item;
    for (const auto& [key, value] : attributes)
        if (!isSearchKey(key)) item[key] = value;
    for (const auto& existing : store->items)
        if (identity(*existing.dictionaryValue()) == identity(item)) return errSecDuplicateItem;
    PlistArray items = store->items;
    items.push_back(item);
    if (OSStatus failed = commitLocked(*store, std::move(items))) return failed;
    bool wantData = flag(attributes, kSecReturnData), wantAttributes = flag(attributes, kSecReturnAttributes);
    if (result && (wantData || wantAttributes)) *result = resultFor(item, wantData, wantAttributes);
    return errSecSuccess;
}

OSStatus SecItemCopyMatching(const PlistDictionary& query, PlistValue* result) {
    if (OSStatus bad = checkQuery(query)) return bad;
    bool all = query.count(kSecMatchLimit) && isText(query.at(kSecMatchLimit), kSecMatchLimitAll);
    bool wantData = flag(query, kSecReturnData), wantAttributes = flag(query, kSecReturnAttributes);
    std::lock_guard lock(gKeychainMutex);
    OSStatus status;
    KeychainStore* store = currentStoreLocked(&status);
    if (!store) return status;
    PlistArray found;
    for (const auto& item : store->items) {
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
    OSStatus status;
    KeychainStore* store = currentStoreLocked(&status);
    if (!store) return status;
    PlistArray items = store->items;
    bool any = false;
    for (auto& item : items) {
        PlistDictionary& attributes = *item.dictionaryValue();
        if (!matches(attributes, query)) continue;
        any = true;
        for (const auto& [key, value] : attributesToUpdate) attributes[key] = value;
    }
    if (!any) return errSecItemNotFound;
    if (hasDuplicates(items)) return errSecDuplicateItem;
    return commitLocked(*store, std::move(items));
}

OSStatus SecItemDelete(const PlistDictionary& query) {
    if (OSStatus bad = checkQuery(query)) return bad;
    std::lock_guard lock(gKeychainMutex);
    OSStatus status;
    KeychainStore* store = currentStoreLocked(&status);
    if (!store) return status;
    PlistArray items = store->items;
    auto kept = std::erase_if(items, [&](const PlistValue& item) { return matches(*item.dictionaryValue(), query); });
    if (kept == 0) return errSecItemNotFound;
    return commitLocked(*store, std::move(items));
}

namespace platform {

void setKeychainFile(const std::string& path) {
    std::lock_guard lock(gKeychainMutex);
    gFileOverride = path;
    // Its file may be read or removed next (a test's home going away).
    if (auto& store = storeSlot()) {
        store->waitUntilWritten();
        store.reset();
    }
}

std::string keychainFile() {
    std::lock_guard lock(gKeychainMutex);
    if (auto& store = storeSlot()) store->waitUntilInPlace();
    return fileLocked();
}

bool waitUntilKeychainWritten() {
    std::lock_guard lock(gKeychainMutex);
    auto& store = storeSlot();
    return !store || store->waitUntilWritten();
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
