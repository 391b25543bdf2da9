// The sign-out request, what the forced sign-out clears, and what a launch sends that an ended
// session still owes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/KeyChainStore.h"
#include "app/LogOutNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "tests/session/SessionFixture.h"
#include "tests/support/DeviceRequests.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace {
// Sign-out is checked at three points: the request by itself, the local state after a forced
// sign-out, and the device removals that a later launch sends. The first two work on the defaults
// and need no launch of their own. The removals live in a keychain item, so the OwedRemovals tests
// write that item, launch, and then compare the requests sent with what the item still holds. Both
// hosts are checked each time, because each keeps its own list.
class SignOut : public qvtest::SessionTest {};
}  // namespace

TEST_F(SignOut, TheRequestSendsTheStoredCredentialsAndKeepsTheReplyForItsStatus) {
    struct Case {
        const char* name;
        Reply reply;
        int64_t status;
        bool error;
    };
    // The order matters: one view model serves all three cases, and the dropped request expects
    // the 2003 left by the case before it.
    const Case cases[] = {
        {"200", Reply::json({{"status", 200}, {"data", {{"msg", "ok"}}}}), 200, false},
        {"2003", Reply::json({{"status", 2003}}), 2003, false},
        {"transport", Reply::dropped(), 2003, true},
    };
    store()->setObject(PlistValue("tok0"), QVKey::token);
    auto vm = std::make_shared<LogOutViewModel>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().setReply(Host::Auth, "POST", "/api/auth/logout.json", c.reply);
        // Declared afresh in each round, so the pump waits for this request's handler and not an
        // earlier one.
        bool called = false;
        std::optional<NSError> error;
        vm->getDataFromNetCompleteHandle([&](const std::optional<NSError>& e) {
            called = true;
            error = e;
        });
        ASSERT_TRUE(pump([&] { return called; }));
        EXPECT_EQ(error.has_value(), c.error);
        EXPECT_EQ(vm->status(), c.status) << "a failed request keeps the last reply";
    }
    // Only the token was stored, so the name and device must still go out as empty parameters
    // instead of being left out.
    auto sent = service().requestsTo(Host::Auth, "/api/auth/logout.json").at(0);
    EXPECT_EQ(sent.query.at("code"), "") << "missing: sent empty";
    EXPECT_EQ(sent.query.at("device"), "");
    EXPECT_EQ(sent.query.at("_qv_auth_token"), "tok0");
}

TEST_F(SignOut, TheForcedSignOutClearsTheSessionAndKeepsWhatTheNextSignInReuses) {
    seedSignedIn();
    const char* const removed[] = {QVKey::name, QVKey::email, QVKey::mobile, QVKey::userId, QVKey::productName,
                                   QVKey::timeList, QVKey::nwTimeList, QVKey::nwProductID, QVKey::unReadCont,
                                   QVKey::nwUnReadCont, QVKey::ChangeLeftIndexPath, QVKey::mobileAppId};
    // Each key gets a value of its own first, so a null afterwards proves a removal and not a key
    // that was never set.
    for (const char* key : removed) store()->setObject(PlistValue(std::string("v-") + key), key);
    // Set to true beforehand, so the false expected later must have been written by the sign-out.
    for (const char* flag : {QVKey::push_status, QVKey::nwpush_status, QVKey::netWorkPermissions})
        store()->setBool(true, flag);
    store()->setObject(PlistValue("client-1"), QVKey::client_id);
    // This count survives, unlike unReadCont and nwUnReadCont in the list above.
    store()->setInteger(4, QVKey::unReadTaskCount);

    QuvarelTool::logingOut();
    driver().settle();

    ASSERT_TRUE(signInScreen());
    for (const char* key : removed) EXPECT_TRUE(store()->objectForKey(key).isNull()) << key;
    for (const char* flag : {QVKey::login_status, QVKey::user_status, QVKey::push_status, QVKey::nwpush_status,
                             QVKey::netWorkPermissions}) {
        // Compared as an object: the flag must be present and false, which a removed key would not
        // satisfy.
        EXPECT_EQ(store()->objectForKey(flag), PlistValue(false)) << flag;
    }
    EXPECT_EQ(store()->stringForKey(QVKey::code), kUser);
    EXPECT_EQ(store()->stringForKey(QVKey::user_name), kUser);
    EXPECT_EQ(store()->stringForKey(QVKey::appHost), reportBase());
    EXPECT_EQ(store()->stringForKey(QVKey::client_id), "client-1");
    EXPECT_EQ(store()->stringForKey(QVKey::mtime), "m0");
    EXPECT_EQ(store()->integerForKey(QVKey::unReadTaskCount), 4);
    EXPECT_EQ(platform::KeychainPasswords::passwordForService(QVKeychain::passwordService, kUser), kPassword);
}

namespace {

const char* const kReportRemovalPath = "/client/init/deviceDelete";
// Registrations and removals share this path on the network host and differ in formAction, so a
// test that wants to answer only removals has to match that field too.
const char* const kNetworkDevicePath = "/netClient/device.do";

// Stages the keychain item that a launch reads and reads it back afterwards. Seeding has to come
// before launch().
class OwedRemovals : public qvtest::SessionTest {
protected:
    // The keychain as a sign-out leaves it once its session has ended with registrations on their
    // way: a list per host, or the one dictionary per host an earlier build kept (`asList` false).
    static void seedOwed(int64_t sends, bool asList = true) {
        // The same entry is filed under both hosts, but each removal uses a different credential
        // from it: the report host is sent the token, the network host the authKey.
        const platform::PlistDictionary owedOne{{"token", "tok-old"}, {"authKey", "key-old"}, {"sends", sends}};
        const platform::PlistValue kept = asList ? platform::PlistValue(platform::PlistArray{owedOne}) : owedOne;
        ASSERT_TRUE(KeyChainStore::save(QVKeychain::owedRemovalsItem,
                                        platform::PlistDictionary{{"report", kept}, {"network", kept}}));
    }
    // Empty once the item is gone, which is how the tests recognise that nothing is owed.
    static std::optional<platform::PlistValue> owed() { return KeyChainStore::load(QVKeychain::owedRemovalsItem); }
    std::vector<std::string> deviceRequests(Host host) { return qvtest::deviceRequestsTo(service(), host); }
    // Runs the main loop until no request is under way and its reply's handler has run.
    static bool settled() {
        return NSRunLoop::mainRunLoop()->runUntil(
            [] { return QVNetworkActivityIndicatorManager::sharedManager()->activityCount() == 0; }, 10);
    }
};

}  // namespace

// Each launch that sends a removal without an answer raises `sends` by one: 1 becomes 2 and the
// entry stays. An answer drops the entry, and so does a count already at 3, in that case without
// sending anything.
TEST_F(OwedRemovals, ALaunchSendsWhatAnEndedSessionOwesUntilItsHostAnswersAtThreeLaunchesAtMost) {
    struct Case {
        const char* name;
        int64_t sentAtLaunchesBefore;
        Reply removal;
        std::vector<std::string> report, network;
        int64_t sendsKept;  // -1: nothing owed after
        bool keptAsList = true;
    };
    const Case cases[] = {
        {"answered", 0, Reply::json({{"status", 200}}), {"deviceDelete tok-old"}, {"deviceDelete key-old"}, -1},
        {"unanswered", 1, Reply::dropped(), {"deviceDelete tok-old"}, {"deviceDelete key-old"}, 2},
        {"sent at three launches already", 3, Reply::json({{"status", 200}}), {}, {}, -1},
        {"kept by an earlier build, unanswered", 0, Reply::dropped(), {"deviceDelete tok-old"},
         {"deviceDelete key-old"}, 1, false},
    };
    // No sign-in runs here to store the report host's address, so the test stores it.
    store()->setObject(PlistValue(reportBase()), QVKey::appHost);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected lists cover this launch alone, so requests from earlier cases must not
        // remain.
        service().clearRequests();
        service().setReply(Host::Report, "POST", kReportRemovalPath, c.removal);
        service().setReply(Host::Netmon, "POST", kNetworkDevicePath, c.removal, {{"formAction", "deviceDelete"}});
        seedOwed(c.sentAtLaunchesBefore, c.keptAsList);

        launch();
        // The keychain is read only after the replies were handled, since they decide whether an
        // entry stays.
        ASSERT_TRUE(settled());
        EXPECT_EQ(deviceRequests(Host::Report), c.report);
        EXPECT_EQ(deviceRequests(Host::Netmon), c.network);
        const auto kept = owed();
        if (c.sendsKept < 0) {
            EXPECT_FALSE(kept.has_value());
        } else {
            ASSERT_TRUE(kept.has_value());
            for (const char* host : {"report", "network"}) {
                const auto* list = (*kept)[host].arrayValue();
                // Also holds for the case seeded as a single dictionary: the launch must rewrite
                // it as a list of one, with its count going from 0 to 1.
                ASSERT_TRUE(list && list->size() == 1) << host;
                EXPECT_EQ(list->front()["sends"].toInteger(), c.sendsKept) << host;
                EXPECT_EQ(list->front()["token"].toString(), "tok-old") << host;
            }
        }
    }
}

// The old removal must go first and the new registration second, on each host, even though the
// store already marks the newer session as registered.
TEST_F(OwedRemovals, ALaunchSignedInToANewerSessionRegistersItAgainAfterWhatTheEndedOneOwes) {
    scriptHealthyService();
    seedSignedIn();
    store()->setBool(true, QVKey::push_status);
    store()->setBool(true, QVKey::nwpush_status);
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    // No formAction is given, so the removal and the registration that share this path both get
    // this answer.
    service().setReply(Host::Netmon, "POST", kNetworkDevicePath, Reply::json({{"status", 200}}));
    seedOwed(0);

    launch();
    // The flags were seeded true and may pass at once, so the emptied keychain item is what shows
    // that the removals were answered. settled() then covers any request still under way.
    ASSERT_TRUE(pump([] { return QuvarelTool::isPushId() && QuvarelTool::isNWPushId() && !owed(); }));
    ASSERT_TRUE(settled());
    for (Host host : {Host::Report, Host::Netmon}) {
        const auto sent = deviceRequests(host);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], host == Host::Report ? "deviceDelete tok-old" : "deviceDelete key-old");
        // A prefix test. The space after "device" matters, because without it "deviceDelete ..."
        // would match as well.
        EXPECT_EQ(sent[1].rfind("device ", 0), 0u) << "the newer session registers after it: " << sent[1];
    }
}
