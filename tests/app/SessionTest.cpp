#include <gtest/gtest.h>

#include <regex>

#include "app/KeyChainStore.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/UUIDTool.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/SandboxHome.h"

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

enum class AtSignOut { Removed, SetNo, Stays };

// Every user-defaults key of the console and what a sign-out does with it.
const std::pair<const char*, AtSignOut> kSignOutTable[] = {
    {"login_status", AtSignOut::SetNo}, {"token", AtSignOut::Removed}, {"authKey", AtSignOut::Removed},
    {"appHost", AtSignOut::Stays}, {"code", AtSignOut::Stays}, {"user_name", AtSignOut::Stays},
    {"device", AtSignOut::Stays}, {"client_id", AtSignOut::Stays}, {"userId", AtSignOut::Removed},
    {"mobile", AtSignOut::Removed}, {"name", AtSignOut::Removed}, {"email", AtSignOut::Removed},
    {"userTrade", AtSignOut::Removed}, {"userPosition", AtSignOut::Removed}, {"company", AtSignOut::Removed},
    {"companyAddress", AtSignOut::Removed}, {"year", AtSignOut::Stays}, {"mtime", AtSignOut::Stays},
    {"user_status", AtSignOut::SetNo}, {"CFBundleShortVersionString", AtSignOut::Stays},
    {"signOutUnderWay", AtSignOut::Removed},
    {"productID", AtSignOut::Removed}, {"productName", AtSignOut::Removed}, {"timeList", AtSignOut::Removed},
    {"nwProductID", AtSignOut::Removed}, {"nwTimeList", AtSignOut::Removed},
    {"netWorkPermissions", AtSignOut::SetNo}, {"push_status", AtSignOut::SetNo},
    {"nwpush_status", AtSignOut::SetNo}, {"ChangeLeftIndexPath", AtSignOut::Removed},
    {"unReadCont", AtSignOut::Removed}, {"nwUnReadCont", AtSignOut::Removed},
    {"unReadAppListCount", AtSignOut::Stays}, {"unReadKeyListCount", AtSignOut::Stays},
    {"unReadTaskCount", AtSignOut::Stays}, {"unReadAppListCountTarget", AtSignOut::Stays},
    {"unReadKeyListCountTarget", AtSignOut::Stays}, {"unReadTaskCountTarget", AtSignOut::Stays},
    {"upReadAppListCount", AtSignOut::Stays},
    {"upReadKeyListCount", AtSignOut::Stays}, {"timePeriod", AtSignOut::Removed},
    {"AppDetailTimePeriod", AtSignOut::Stays}, {"mobileAppId", AtSignOut::Removed},
    {"mobileKeyUrlId", AtSignOut::Removed}, {"versionId", AtSignOut::Removed}, {"versionName", AtSignOut::Removed},
    {"keyVersionId", AtSignOut::Removed}, {"keyTimePeriod", AtSignOut::Removed},
    {"keyUrlVersionName", AtSignOut::Removed}, {"ChangeAppListIndexPath", AtSignOut::Removed},
    {"ChangeVersionIndexPath", AtSignOut::Removed}, {"ChangeKeyUrlVersionIndexPath", AtSignOut::Removed},
    {"uriRowCount", AtSignOut::Removed}, {"networkTimePeriod", AtSignOut::Removed},
    {"taskDetailId", AtSignOut::Removed}, {"TaskSummaryType", AtSignOut::Removed},
    {"taskAffairId", AtSignOut::Removed}, {"affairPageType", AtSignOut::Removed}, {"seqId", AtSignOut::Removed},
    {"ChangeTaskListIndexPath", AtSignOut::Removed}, {"TaskDetailTimePeriod", AtSignOut::Stays},
    {"AffairDetailTimePeriod", AtSignOut::Stays}, {"ChangeAffairDetailListIndexPath", AtSignOut::Stays},
};

PlistValue seedValue(const std::string& key) {
    if (key == "timeList" || key == "nwTimeList") return PlistArray{"最近30分钟", "最近1小时"};
    return "value of " + key;
}

}  // namespace

TEST(Session, SignOutClearsExactlyTheSessionKeysInTheStoredFile) {
    qvtest::SandboxHome home;
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& [key, _] : kSignOutTable) defaults->setObject(seedValue(key), key);
    for (const char* flag : {"login_status", "user_status", "netWorkPermissions", "push_status", "nwpush_status"})
        defaults->setBool(true, flag);
    defaults->setObject("not a session key", "someOtherKey");
    defaults->waitUntilWritten();
    ASSERT_TRUE(QuvarelTool::isLogin());
    ASSERT_TRUE(QuvarelTool::isNetWorkStatus() && QuvarelTool::isPushId() && QuvarelTool::isNWPushId());

    QuvarelTool::doLogout();

    // The file itself, read by a separate store once the writer has written.
    defaults->waitUntilWritten();
    auto stored = NSUserDefaults::initWithFile(defaults->path());
    for (const auto& [key, expected] : kSignOutTable) {
        SCOPED_TRACE(key);
        switch (expected) {
            case AtSignOut::Removed: EXPECT_TRUE(stored->objectForKey(key).isNull()); break;
            case AtSignOut::SetNo: EXPECT_EQ(stored->objectForKey(key), PlistValue(false)); break;
            case AtSignOut::Stays: EXPECT_EQ(stored->objectForKey(key), seedValue(key)); break;
        }
    }
    EXPECT_EQ(stored->stringForKey("someOtherKey"), "not a session key");
    EXPECT_FALSE(QuvarelTool::isLogin());
    EXPECT_FALSE(QuvarelTool::isNetWorkStatus());
    EXPECT_FALSE(QuvarelTool::isPushId());
    EXPECT_FALSE(QuvarelTool::isNWPushId());
}

TEST(Session, FlagsReadNoUntilWrittenYesAndSurviveRelaunch) {
    qvtest::SandboxHome home;
    EXPECT_FALSE(QuvarelTool::isLogin());
    EXPECT_FALSE(QuvarelTool::isNetWorkStatus());
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBool(true, QVKey::login_status);
    defaults->setBool(true, QVKey::netWorkPermissions);
    defaults->setBool(false, QVKey::push_status);
    defaults->waitUntilWritten();
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(QuvarelTool::isLogin());
    EXPECT_TRUE(QuvarelTool::isNetWorkStatus());
    EXPECT_FALSE(QuvarelTool::isPushId());
}

TEST(Session, SignOutLeavesBothKeychainItems) {
    qvtest::SandboxHome home;
    ASSERT_TRUE(platform::KeychainPasswords::setPassword("pw", QVKeychain::passwordService, "alice"));
    std::string device = UUIDTool::getUUID();
    QuvarelTool::doLogout();
    EXPECT_EQ(platform::KeychainPasswords::passwordForService(QVKeychain::passwordService, "alice"), "pw");
    EXPECT_EQ(UUIDTool::getUUID(), device);
}

TEST(KeyChainStore, SavesReplacesLoadsAndDeletesPlainData) {
    qvtest::SandboxHome home;
    EXPECT_EQ(KeyChainStore::load("item"), std::nullopt);

    EXPECT_TRUE(KeyChainStore::save("item", "first"));
    EXPECT_EQ(KeyChainStore::load("item"), PlistValue("first"));
    PlistValue dictionary(PlistDictionary{{"n", 7}, {"list", PlistArray{"a", true}}});
    EXPECT_TRUE(KeyChainStore::save("item", dictionary));
    EXPECT_EQ(KeyChainStore::load("item"), dictionary);
    EXPECT_EQ(KeyChainStore::load("other"), std::nullopt);

    // One generic password, service and account both the name, readable after first unlock.
    PlistValue attributes;
    PlistDictionary query{{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "item"},
                          {kSecReturnAttributes, true}, {kSecMatchLimit, kSecMatchLimitAll}};
    ASSERT_EQ(SecItemCopyMatching(query, &attributes), errSecSuccess);
    ASSERT_EQ(attributes.arrayValue()->size(), 1u);
    EXPECT_EQ((*attributes.arrayValue())[0][kSecAttrAccount], PlistValue("item"));
    EXPECT_EQ((*attributes.arrayValue())[0][kSecAttrAccessible], PlistValue(kSecAttrAccessibleAfterFirstUnlock));

    EXPECT_TRUE(KeyChainStore::deleteKeyData("item"));
    EXPECT_EQ(KeyChainStore::load("item"), std::nullopt);
    EXPECT_FALSE(KeyChainStore::deleteKeyData("item"));
}

TEST(KeyChainStore, ContentThatIsNoPlainArchiveLoadsAsNothing) {
    qvtest::SandboxHome home;
    struct Coded : NSCoding {
        std::string classNameForCoder() const override { return "SomeClass"; }
        void encodeWithCoder(NSKeyedArchiver& coder) const override { coder.encodeObject("x", "field"); }
    };
    for (const std::string& content : {std::string("not an archive"), std::string("{\"class\":"),
                                       NSKeyedArchiver::archivedDataWithRootObject(Coded())}) {
        SCOPED_TRACE(content);
        KeyChainStore::deleteKeyData("item");
        PlistDictionary item = KeyChainStore::getKeychainQuery("item");
        item[kSecValueData] = platform::Bytes(content.begin(), content.end());
        ASSERT_EQ(SecItemAdd(item), errSecSuccess);
        EXPECT_EQ(KeyChainStore::load("item"), std::nullopt);
    }
}

TEST(UUIDTool, OneCanonicalIdentifierKeptAcrossCallsAndRelaunches) {
    qvtest::SandboxHome home;
    std::string first = UUIDTool::getUUID();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << first;
    EXPECT_EQ(UUIDTool::getUUID(), first);
    EXPECT_EQ(KeyChainStore::load(QVKeychain::deviceIdentifierItem), PlistValue(first));

    // A relaunch: every platform store is read again from the files.
    NSUserDefaults::resetStandardUserDefaults();
    platform::setKeychainFile("");
    platform::Sandbox::reset();
    EXPECT_EQ(UUIDTool::getUUID(), first);

    qvtest::SandboxHome otherDevice;
    EXPECT_NE(UUIDTool::getUUID(), first);
}

TEST(UUIDTool, EmptyOrUnreadableItemIsReplacedOnce) {
    qvtest::SandboxHome home;
    for (const PlistValue& stored : {PlistValue(""), PlistValue(42)}) {
        ASSERT_TRUE(KeyChainStore::save(QVKeychain::deviceIdentifierItem, stored));
        std::string replaced = UUIDTool::getUUID();
        EXPECT_EQ(replaced.size(), 36u);
        EXPECT_EQ(UUIDTool::getUUID(), replaced);
    }
}
