/*
 * Checks the keychain through its item calls and the password helpers built for service and
 * account, and then in the file itself. Most tests store something, ask the keychain for it, and
 * compare that with what the file holds, since a change counts as done when it is in both. The
 * tests about crashes and exits store in a forked child and let the parent read the file after the
 * child has ended. Those about full disks limit the file size for one block and check that a
 * refused change leaves no trace.
 */
#include "platform/foundation/Keychain.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Json.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/CrashChild.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/ThreadWrites.h"

using namespace platform;

namespace {

// Class, service and account: the three values the tests use to name one item. The same dictionary
// serves as the query and as the base of an add.
PlistDictionary item(const std::string& service, const std::string& account) {
    return {{kSecClass, kSecClassGenericPassword}, {kSecAttrService, service}, {kSecAttrAccount, account}};
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Takes the base by value, so the caller's query stays as it was. On a key both hold, extra wins:
// that is how the bad service number below replaces "s".
PlistDictionary with(PlistDictionary base, const PlistDictionary& extra) {
    for (const auto& [k, v] : extra) base[k] = v;
    return base;
}

}  // namespace

TEST(Keychain, AddDuplicateUpdateReadDeleteWithStatusCodes) {
    qvtest::SandboxHome home;
    auto query = item("svc", "alice");
    PlistValue result;
    EXPECT_EQ(SecItemCopyMatching(with(query, {{kSecReturnData, true}}), &result), errSecItemNotFound);
    EXPECT_EQ(SecItemAdd(with(query, {{kSecValueData, bytes("s3cret")},
                                      {kSecAttrGeneric, bytes("g")},
                                      {kSecAttrAccessGroup, "group.a"},
                                      {kSecAttrAccessible, kSecAttrAccessibleAfterFirstUnlock}})),
              errSecSuccess);
    // The file and its folder are looked at next, so the write has to be over by then.
    ASSERT_TRUE(waitUntilKeychainWritten());
    EXPECT_EQ(qvtest::fileMode(keychainFile()), 0600);
    EXPECT_EQ(qvtest::fileMode(home.file("Library/Keychains")), 0700);
    // Another value doesn't make another item: with the same identity the add is refused, and the
    // reads below still find the first value.
    EXPECT_EQ(SecItemAdd(with(query, {{kSecValueData, bytes("other")}, {kSecAttrAccessGroup, "group.a"}})),
              errSecDuplicateItem);

    ASSERT_EQ(SecItemCopyMatching(with(query, {{kSecReturnData, true}}), &result), errSecSuccess);
    EXPECT_EQ(result, PlistValue(bytes("s3cret")));
    ASSERT_EQ(SecItemCopyMatching(with(query, {{kSecReturnAttributes, true}}), &result), errSecSuccess);
    EXPECT_EQ(result[kSecAttrAccessGroup], PlistValue("group.a"));
    EXPECT_EQ(result[kSecAttrGeneric], PlistValue(bytes("g")));
    EXPECT_EQ(result[kSecClass], PlistValue(kSecClassGenericPassword));
    // The secret is left out unless kSecReturnData asks for it. Asking for both, as below, adds it
    // to the attributes.
    EXPECT_TRUE(result[kSecValueData].isNull());
    ASSERT_EQ(SecItemCopyMatching(with(query, {{kSecReturnAttributes, true}, {kSecReturnData, true}}), &result),
              errSecSuccess);
    EXPECT_EQ(result[kSecValueData], PlistValue(bytes("s3cret")));
    // Search by any attribute, e.g. the generic one.
    PlistDictionary byGeneric{{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, bytes("g")}, {kSecReturnData, true}};
    ASSERT_EQ(SecItemCopyMatching(byGeneric, &result), errSecSuccess);
    EXPECT_EQ(result, PlistValue(bytes("s3cret")));

    EXPECT_EQ(SecItemUpdate(query, {{kSecValueData, bytes("new")}}), errSecSuccess);
    ASSERT_EQ(SecItemCopyMatching(with(query, {{kSecReturnData, true}}), &result), errSecSuccess);
    EXPECT_EQ(result, PlistValue(bytes("new")));
    // An update changes what exists and creates nothing: bob was never added, so the call reports
    // that no item was found.
    EXPECT_EQ(SecItemUpdate(item("svc", "bob"), {{kSecValueData, bytes("x")}}), errSecItemNotFound);

    EXPECT_EQ(SecItemDelete(query), errSecSuccess);
    EXPECT_EQ(SecItemDelete(query), errSecItemNotFound);
    EXPECT_EQ(SecItemCopyMatching(with(query, {{kSecReturnData, true}}), &result), errSecItemNotFound);
}

// The keychain starts empty, so the update, the deletion and the lookup would answer
// errSecItemNotFound if they searched first. Expecting errSecParam shows that the parameters are
// checked before the search. An update may not name the class even with the value the item would
// have.
TEST(Keychain, BadParametersAreRefused) {
    qvtest::SandboxHome home;
    PlistValue result;
    PlistDictionary noClass{{kSecAttrService, "s"}};
    // The calls run while the array is being filled, in the order written; the loop below merely
    // compares the collected codes.
    struct Case {
        const char* what;
        OSStatus status;
    } cases[] = {
        {"add without class", SecItemAdd(noClass)},
        {"add of another class", SecItemAdd(with(noClass, {{kSecClass, "cert"}}))},
        {"text as value data", SecItemAdd(with(item("s", "a"), {{kSecValueData, "text"}}))},
        {"number as service", SecItemAdd(with(item("s", "a"), {{kSecAttrService, 5}}))},
        {"bad match limit", SecItemCopyMatching(with(item("s", "a"), {{kSecMatchLimit, 3}}), &result)},
        {"update changing class", SecItemUpdate(item("s", "a"), {{kSecClass, kSecClassGenericPassword}})},
        {"delete without class", SecItemDelete(noClass)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.status, errSecParam) << c.what;
}

TEST(Keychain, ItemsPersistAcrossKeychainInstancesAndMatchLimitAll) {
    qvtest::SandboxHome home;
    ASSERT_TRUE(KeychainPasswords::setPassword("pw1", "com.company.app.appClient", "alice"));
    ASSERT_TRUE(KeychainPasswords::setPassword("pw2", "com.company.app.appClient", "bob"));
    // The second password for alice replaces the first, so two items remain after three stores,
    // the number that the search for all items finds below.
    ASSERT_TRUE(KeychainPasswords::setPassword("pw1b", "com.company.app.appClient", "alice"));

    // Another keychain file that starts as a copy of this one answers the same.
    std::string copy = home.file("copy.json");
    std::filesystem::copy_file(keychainFile(), copy);
    // From here on the calls work on the copy, whose items have to be loaded from the file, so the
    // answers can't come from what was stored above.
    setKeychainFile(copy);
    EXPECT_EQ(KeychainPasswords::passwordForService("com.company.app.appClient", "alice"), "pw1b");
    EXPECT_EQ(KeychainPasswords::passwordForService("com.company.app.appClient", "bob"), "pw2");
    EXPECT_EQ(KeychainPasswords::passwordForService("com.company.app.appClient", "carol"), std::nullopt);

    PlistValue all;
    ASSERT_EQ(SecItemCopyMatching({{kSecClass, kSecClassGenericPassword},
                                   {kSecMatchLimit, kSecMatchLimitAll},
                                   {kSecReturnAttributes, true}},
                                  &all),
              errSecSuccess);
    ASSERT_TRUE(all.isArray());
    EXPECT_EQ(all.arrayValue()->size(), 2u);
    // setPassword was given no accessibility, so this is the default it stores.
    EXPECT_EQ((*all.arrayValue())[0][kSecAttrAccessible], PlistValue(kSecAttrAccessibleAfterFirstUnlock));

    EXPECT_TRUE(KeychainPasswords::deletePassword("com.company.app.appClient", "bob"));
    EXPECT_FALSE(KeychainPasswords::deletePassword("com.company.app.appClient", "bob"));
    setKeychainFile("");
    // bob was deleted from the copy alone, so the first file still has his password.
    EXPECT_EQ(KeychainPasswords::passwordForService("com.company.app.appClient", "bob"), "pw2");

    // An update that would give two items one identity is refused as a whole.
    EXPECT_EQ(SecItemUpdate(item("com.company.app.appClient", "bob"), {{kSecAttrAccount, "alice"}}),
              errSecDuplicateItem);
    EXPECT_EQ(KeychainPasswords::passwordForService("com.company.app.appClient", "bob"), "pw2");
}

TEST(Keychain, CorruptFileIsSetAsideAndSecretsStayOutOfTheFileName) {
    qvtest::SandboxHome home;
    ASSERT_TRUE(KeychainPasswords::setPassword("pw", "s", "a"));
    std::string path = keychainFile();
    // Overwrites the file without telling the keychain. The next lookup has to notice, and not
    // answer from the items it holds in memory.
    qvtest::writeFile(path, "{not json");
    EXPECT_EQ(KeychainPasswords::passwordForService("s", "a"), std::nullopt);
    // Damage must not block later stores: the keychain goes on as an empty one and writes a new
    // file.
    ASSERT_TRUE(KeychainPasswords::setPassword("pw2", "s", "a"));
    EXPECT_EQ(KeychainPasswords::passwordForService("s", "a"), "pw2");
    int asideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("Library/Keychains"))) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 tests whether the name starts with the prefix; the number after it
        // depends on the time and is left open.
        if (name.rfind("keychain.json.corrupt-", 0) == 0) {
            ++asideFiles;
            EXPECT_EQ(qvtest::readFile(entry.path()), "{not json");
        }
    }
    // The lookup and the store both came after the damage, yet the file is set aside once.
    EXPECT_EQ(asideFiles, 1);
}

// A file written elsewhere may hold one identity twice: the first item is the one
// that counts, and it can still be changed.
TEST(Keychain, ItemsOfOneIdentityInTheFileCountOnceAndStayChangeable) {
    qvtest::SandboxHome home;
    ASSERT_TRUE(KeychainPasswords::setPassword("pw", "s", "b"));
    // Builds one item in the typed JSON form, where each value is wrapped in an object that names
    // its kind, and the password is base64.
    auto entry = [](const char* account, const char* base64) {
        return std::string(R"({"dict": {"class": {"string": "genp"}, "service": {"string": "s"}, "account": {"string": ")") +
               account + R"("}, "valueData": {"data": ")" + base64 + R"("}}})";
    };
    qvtest::writeFile(keychainFile(), R"({"array": [)" + entry("a", "b25l") + ", " + entry("a", "dHdv") + ", " +
                                          entry("b", "cHc=") + "]}");
    EXPECT_EQ(KeychainPasswords::passwordForService("s", "a"), "one");
    // The change has to reach the item that lookups return. Were it refused as a duplicate, or
    // made to the second entry, the next check would fail.
    ASSERT_TRUE(KeychainPasswords::setPassword("new", "s", "a"));
    EXPECT_EQ(KeychainPasswords::passwordForService("s", "a"), "new");
    PlistValue all;
    ASSERT_EQ(SecItemCopyMatching({{kSecClass, kSecClassGenericPassword}, {kSecMatchLimit, kSecMatchLimitAll},
                                   {kSecReturnData, true}},
                                  &all),
              errSecSuccess);
    // Two items are left of the three in the file: the second entry for a no longer shows, and the
    // order of the others is kept.
    EXPECT_EQ(all, PlistValue(PlistArray{bytes("new"), bytes("pw")}));
}

namespace {

// The password the keychain's files hold for (s, account), as the next load would find it.
std::optional<std::string> passwordInFile(const std::string& path, const std::string& account) {
    // Reads the file without asking the keychain, so nothing held in memory can hide a missing
    // write. Contents up to 1 MiB are accepted, and the check tells readStoredFile which candidate
    // text is usable: one that parses as JSON.
    auto text = readStoredFile(path, 1 << 20, [](const std::string& candidate) { return parseJson(candidate).ok(); });
    if (!text) return std::nullopt;
    auto json = parseJson(*text);
    // A missing file, broken JSON and a wrong shape all end as no password, the same answer as for
    // an account that isn't there.
    if (!json) return std::nullopt;
    auto items = plistFromTypedJson(*json);
    if (!items || !items->isArray()) return std::nullopt;
    for (const auto& entry : *items->arrayValue()) {
        // The first match wins, the same rule the keychain follows for a repeated identity.
        if (entry[kSecAttrService] != PlistValue("s") || entry[kSecAttrAccount] != PlistValue(account)) continue;
        const Bytes& data = *entry[kSecValueData].dataValue();
        return std::string(data.begin(), data.end());
    }
    return std::nullopt;
}

}  // namespace

// The screens store the session on the main thread: a change is seen at once and is in
// the file when the call returns, written by the writer thread, not the calling one.
TEST(Keychain, ChangesAreInTheFileWhenTheCallReturnsWrittenByAnotherThread) {
    qvtest::SandboxHome home;
    ASSERT_TRUE(KeychainPasswords::setPassword("first", "s", "a"));
    // The count covers the calling thread alone, so writes made by the writer thread don't change
    // it. A negative value means there is no count, and the comparison at the end is skipped.
    const int64_t writesBefore = qvtest::writeCallsOfThisThread();
    // Outside sanitizer builds the count must exist, or the test would pass without having checked
    // which thread writes.
    if (!qvtest::kSanitizerWrites) {
        ASSERT_GE(writesBefore, 0);
    }
    const std::string path = home.file("Library/Keychains/keychain.json");
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(KeychainPasswords::setPassword("pw" + std::to_string(i), "s", "a"));
        // Looks in memory first and then in the file, without waiting in between: a write finished
        // after the return could fail the second check on one of the 20 rounds.
        ASSERT_EQ(KeychainPasswords::passwordForService("s", "a"), "pw" + std::to_string(i));
        ASSERT_EQ(passwordInFile(path, "a"), "pw" + std::to_string(i));
    }
    ASSERT_TRUE(KeychainPasswords::setPassword("other", "s", "b"));
    EXPECT_EQ(passwordInFile(path, "b"), "other");
    // A deletion is held to the same promise as a store: gone from the file on return.
    ASSERT_TRUE(KeychainPasswords::deletePassword("s", "b"));
    EXPECT_EQ(passwordInFile(path, "b"), std::nullopt);
    if (writesBefore >= 0) {
        EXPECT_EQ(qvtest::writeCallsOfThisThread(), writesBefore) << "the calling thread wrote";
    }
    EXPECT_EQ(qvtest::fileMode(keychainFile()), 0600);
}

// The device identifier must not change under a crash: an item stored just before the
// process is killed or crashes is in the file.
TEST(Keychain, AnItemStoredJustBeforeAKillOrACrashIsInTheFile) {
    qvtest::TempDir dir;
    for (const int signal : {SIGKILL, SIGSEGV}) {
        // Each signal gets its own file, so the second round can't pass on the item the first one
        // left.
        const std::string path = dir.file("killed-" + std::to_string(signal) + ".json");
        const qvtest::ChildEnd end = qvtest::runForkedChild([&] {
            // Back to the default action, so that a handler inherited from the parent can't turn
            // the crash into an ordinary exit, which the parent would take for a refused store.
            std::signal(SIGSEGV, SIG_DFL);
            setKeychainFile(path);
            // The signal is raised only after the store has answered true. If it answers false,
            // the child ends without a signal and the parent reports that.
            if (KeychainPasswords::setPassword("before the end", "s", "a")) std::raise(signal);
        });
        ASSERT_TRUE(end.signaled) << "the store answered false";
        EXPECT_EQ(end.signal, signal);
        EXPECT_EQ(passwordInFile(path, "a"), "before the end") << strsignal(signal);
    }
}

// Also when a change was refused before (the disk was full for a moment).
TEST(Keychain, AChangeJustBeforeExitIsOnDisk) {
    qvtest::TempDir dir;
    for (int child = 0; child < 4; ++child) {
        const std::string path = dir.file("exit-" + std::to_string(child) + ".json");
        // Children 1 and 3 meet the full disk first, 0 and 2 do not, so each case runs twice.
        const bool fullAtFirst = child % 2 == 1;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setKeychainFile(path);
            if (fullAtFirst) {
                // The limit lasts for this inner block, so the store after it has room again.
                qvtest::ScopedFileSizeLimit full(16);
                // The exit code tells the parent what went wrong: 2 for a store that succeeded in
                // spite of the limit, 1 for one that failed with room to write.
                if (KeychainPasswords::setPassword("refused", "s", "a")) std::exit(2);
            }
            if (!KeychainPasswords::setPassword("before exit", "s", "a")) std::exit(1);
            // std::exit runs the exit handlers and destroys static objects, as a normal end of the
            // program does. It also keeps the child from returning into the test runner and going
            // on with the parent's tests.
            std::exit(0);
        }
        int status = 0;
        // Waits for the child to end before the file is read, and collects its status.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(passwordInFile(path, "a"), "before exit") << "child " << child;
    }
}

// A full disk keeps the old file; a change that cannot be written is refused and undone,
// and once there is room the next change reaches the file.
TEST(Keychain, AFullDiskKeepsTheOldFileAndRefusesTheChange) {
    qvtest::SandboxHome home;
    ASSERT_TRUE(KeychainPasswords::setPassword("old", "s", "a"));
    const std::string path = home.file("Library/Keychains/keychain.json");
    // With 1000 characters the file can't stay within the 64 bytes allowed below, whatever else it
    // holds.
    const std::string big(1000, 'x');
    {
        qvtest::ScopedFileSizeLimit full(64);
        EXPECT_FALSE(KeychainPasswords::setPassword(big, "s", "a"));
        // Both the file and the keychain's answer must still be the old password. If the refused
        // value stayed in memory, the two would disagree until the next load.
        EXPECT_EQ(passwordInFile(path, "a"), "old");
        EXPECT_EQ(KeychainPasswords::passwordForService("s", "a"), "old");
        EXPECT_FALSE(KeychainPasswords::setPassword(big, "s", "b"));
        // A refused new item is taken back entirely, so b is unknown and not present with an empty
        // password.
        EXPECT_EQ(KeychainPasswords::passwordForService("s", "b"), std::nullopt);
    }
    EXPECT_TRUE(KeychainPasswords::setPassword("room", "s", "b"));
    // The write for b also shows that the refused value for a wasn't kept and slipped in with the
    // next change that succeeded.
    EXPECT_EQ(passwordInFile(path, "a"), "old");
    EXPECT_EQ(passwordInFile(path, "b"), "room");
}
