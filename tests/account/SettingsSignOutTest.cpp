// The settings screen's sign-out against the fake service: what goes out for
// each reply of the sign-out and of the report host's device removal, what the
// window shows after, and what the user-defaults file keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "account/SettingViewController.h"
#include "app/AppDelegate.h"
#include "app/KeyChainStore.h"
#include "app/PushRegistration.h"
#include "app/PushViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "app/TransitionGuards.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/QVNetworkActivityIndicatorManager.h"
#include "platform/ui/UIApplication.h"
#include "tests/support/DeviceRequests.h"
#include "tests/support/RealWait.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;
using qvtest::deviceRequestOf;
using qvtest::deviceRequestsTo;
using qvtest::lastDeviceRequest;

namespace accpages {

const char* const kSignOutPath = "/api/auth/logout.json";
const char* const kReportRemovalPath = "/client/init/deviceDelete";
const char* const kReportRegistrationPath = "/client/init/device";
const char* const kNetworkRemovalPath = "/netClient/device.do";

using Secrets = std::vector<std::string>;

// How the report host answers the removal of a sign-out.
enum class Removal { Removed, Refused, Dropped };

class SettingsSignOut : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        // The seeded store is a new sign-in in a new run: what an earlier test's sign-out learnt of
        // its session, and of the removals it sent, does not hold for this one.
        SessionGeneration::advance();
        PushRegistration::beginRun();
        service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, Reply::json({{"status", 200}}));
    }

    std::shared_ptr<SettingViewController> openSettings() {
        EXPECT_TRUE(driver().drawer().ok);
        EXPECT_TRUE(driver().tap("设置").ok);
        return std::dynamic_pointer_cast<SettingViewController>(topScreen());
    }
    void confirmSignOut() {
        auto tapped = driver().tap("退出当前账号");
        ASSERT_TRUE(tapped.ok) << tapped.message;
        ASSERT_EQ(alertMessage(), " | 取消 退出");
        ASSERT_TRUE(driver().alertAction("退出").ok);
    }
    static bool signInShown() { return stackClasses() == std::vector<std::string>{"LoginViewController"}; }
    // Signs in as "tok-new" / "key-new" from the sign-in screen, whose form keeps the account. The
    // service holds its reply `held`, and both registrations of the device on their way until the
    // test lets them through when `registrationsStalled`; it answers the app product record with
    // `productRecord`.
    void tapSignIn(Reply productRecord, std::chrono::milliseconds held = {}, bool registrationsStalled = false) {
        auto registered = Reply::json({{"status", 200}});
        if (registrationsStalled) registered.withHoldUntilLetThrough();
        service().setReply(Host::Auth, "POST", "/api/auth/login.json",
                           Reply::json({{"status", 200},
                                        {"data", {{"token", "tok-new"}, {"host", reportBase()}, {"userId", "77"}}}})
                               .withDelay(held));
        service().setReply(Host::Netmon, "POST", "/netClient/login.do",
                           Reply::json({{"status", 200}, {"data", {{"authkey", "key-new"}}}}));
        service().setReply(Host::Report, "POST", "/mobileApplication/timeList", std::move(productRecord));
        service().setReply(Host::Report, "POST", kReportRegistrationPath, registered);
        service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, registered, {{"formAction", "device"}});
        ASSERT_TRUE(driver().tap("登录").ok);
    }
    // A refused token refresh, as a return to the foreground brings it, signs the user out.
    void forceSignOut() {
        service().setReply(Host::Auth, "POST", "/api/auth/token.json", Reply::json({{"status", 2001}}));
        ASSERT_TRUE(driver().run("background").ok);
        ASSERT_TRUE(driver().run("foreground").ok);
        ASSERT_TRUE(pumpUntil([] { return signInShown() && !defaults()->boolForKey(QVKey::login_status); }));
    }
    void signInAgain() {
        tapSignIn(productRecord());
        ASSERT_TRUE(pumpUntil([] { return centre() && defaults()->boolForKey(QVKey::login_status); }));
        ASSERT_EQ(defaults()->stringForKey(QVKey::token), "tok-new");
    }
    static Reply productRecord() {
        return Reply::json({{"status", 200}, {"data", {{"time", "最近30分钟"}, {"id", 7}, {"name", "标准版"}}}});
    }
    // The session keys as the file on disk holds them, once the writer has written.
    static std::shared_ptr<NSUserDefaults> storedFile() {
        defaults()->waitUntilWritten();
        return NSUserDefaults::initWithFile(defaults()->path());
    }
    // The app launched again on this home, as the process entry launches it, reading its store
    // back from the file (this version's, as its sign-in left it); returns once no request of the
    // launch is under way.
    void relaunch() {
        defaults()->setObject(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString"),
                              QVKey::CFBundleShortVersionString);
        defaults()->setObject(platform::PlistArray{"最近30分钟"}, QVKey::nwTimeList);
        NSUserDefaults::resetStandardUserDefaults();
        auto app = UIApplication::sharedApplication();
        auto delegate = std::make_shared<AppDelegate>();
        app->retainDelegate(delegate);
        app->setDelegate(delegate);
        app->launch({});
        driver().settle();
        ASSERT_TRUE(waitForNoRequestUnderWay());
    }
    // Each host's last device request, and whether the file's push flag of its side says registered.
    std::map<Host, std::pair<std::string, bool>> lastRequestsAndFlags() {
        auto file = storedFile();
        return {{Host::Report, {lastDeviceRequest(service(), Host::Report), file->boolForKey(QVKey::push_status)}},
                {Host::Netmon, {lastDeviceRequest(service(), Host::Netmon), file->boolForKey(QVKey::nwpush_status)}}};
    }
    // Earlier sign-outs still owe both hosts the removals of `earlier` (oldest first); the user
    // signs out while this session's registrations are on their way, the service holding them until
    // the test lets them through and accepting the sign-out and its removal.
    void signOutWhileRegistering(const platform::PlistArray& earlier) {
        ASSERT_TRUE(KeyChainStore::save(QVKeychain::owedRemovalsItem,
                                        platform::PlistDictionary{{"report", earlier}, {"network", earlier}}));
        auto held = Reply::json({{"status", 200}}).withHoldUntilLetThrough();
        service().setReply(Host::Report, "POST", kReportRegistrationPath, held);
        service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, held, {{"formAction", "device"}});
        service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}));
        service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
        PushRegistration::registerWhereNeeded(std::make_shared<PushViewModel>());
        ASSERT_TRUE(openSettings());
        confirmSignOut();
        ASSERT_TRUE(pumpUntil(signInShown));
    }
};

TEST_F(SettingsSignOut, ASignOutAndARemovalAnsweredWith200PutTheSignInScreenInTheWindowAndClearTheSession) {
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    defaults()->setObject(std::string("Ann"), QVKey::name);
    defaults()->setObject(std::string("ann@example.com"), QVKey::email);
    defaults()->waitUntilWritten();
    ASSERT_TRUE(openSettings());
    confirmSignOut();

    ASSERT_TRUE(pumpUntil(signInShown));
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 1u);
    EXPECT_EQ(sent(Host::Report, kReportRemovalPath), 1u);
    EXPECT_TRUE(anyRequestTo(Host::Netmon, kNetworkRemovalPath));
    auto file = storedFile();
    for (const char* key : {QVKey::name, QVKey::email, QVKey::userId})
        EXPECT_TRUE(file->objectForKey(key).isNull()) << key;
    EXPECT_EQ(file->objectForKey(QVKey::login_status), platform::PlistValue(false));
    // What the next sign-in fills in stays.
    EXPECT_EQ(file->stringForKey(QVKey::code), qvtest::kSignedInAccount);
}

// What the service answers the retry's sign-out with, while the report host goes on refusing the removal.
struct RetryCase {
    const char* name;
    Reply retriedSignOut;
    Reply removal;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutRetry : public SettingsSignOut, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SettingsSignOutRetry, AfterARefusedRemovalTheRetrySendsTheSignOutAgainAndEndsOnTheSignInScreen) {
    service().setReplies(Host::Auth, "POST", kSignOutPath, {Reply::json({{"status", 200}}), GetParam().retriedSignOut});
    service().setReply(Host::Report, "POST", kReportRemovalPath, GetParam().removal);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();

    ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
    EXPECT_EQ(topScreen(), settings);
    EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(true));
    EXPECT_EQ(defaults()->stringForKey(QVKey::token), "tok-0");

    ASSERT_TRUE(pumpUntil([&] { return !settings->HUD() && toastOn(settings->view()).empty(); }));
    confirmSignOut();
    ASSERT_TRUE(pumpUntil(signInShown));
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 2u);
    EXPECT_EQ(storedFile()->objectForKey(QVKey::login_status), platform::PlistValue(false));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SettingsSignOutRetry,
    ::testing::Values(RetryCase{"NoSession", Reply::json({{"status", 2003}}), Reply::json({{"status", 500}})},
                      RetryCase{"SignedOutAgain", Reply::json({{"status", 200}}), Reply::json({{"status", 500}})},
                      RetryCase{"SignOutUnanswered", Reply::dropped(), Reply::dropped()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsSignOut, AServiceWithoutTheSessionStillHearsBothRemovalsBeforeTheSignInScreenComes) {
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 2003}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    ASSERT_TRUE(openSettings());
    confirmSignOut();

    ASSERT_TRUE(pumpUntil(signInShown));
    EXPECT_TRUE(anyRequestTo(Host::Report, kReportRemovalPath));
    EXPECT_TRUE(anyRequestTo(Host::Netmon, kNetworkRemovalPath));
    auto removal = service().requestsTo(Host::Report, kReportRemovalPath).at(0);
    EXPECT_EQ(removal.query.at("_qv_auth_token"), "tok-0") << "sent before the session was cleared";
}

TEST_F(SettingsSignOut, FailuresShowTheToastAndKeepTheSession) {
    struct Case {
        const char* name;
        Reply signOut;
        Reply removal;
    };
    const Case cases[] = {
        {"transport error", Reply::dropped(), Reply::json({{"status", 200}})},
        {"other status", Reply::json({{"status", 500}}), Reply::json({{"status", 200}})},
        {"removal dropped", Reply::json({{"status", 200}}), Reply::dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        service().setReply(Host::Auth, "POST", kSignOutPath, c.signOut);
        service().setReply(Host::Report, "POST", kReportRemovalPath, c.removal);
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        confirmSignOut();
        ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
        EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(true));
        EXPECT_FALSE(signInShown());
        EXPECT_FALSE(storedFile()->boolForKey(QVKey::signOutUnderWay)) << "a launch would still sign out";
    }
}

// The report host refuses the sign-out's removal, a gateway gives up waiting for it, or its
// connection drops, while nothing of the device is on its way; the network side's removal is
// answered, or its connection drops too. Each side whose removal left registers again after it. A
// removal its host did not answer may still reach the host: the service hears it at once, or a
// proxy that lost the app's connection delivers it only after the registration that followed it. A
// side's flag says registered only where its host's last word is a registration, in the file before
// that removal lands as after; a relaunch registers each side whose flag does not, and each host
// ends with the device registered.
using Requests = std::vector<std::string>;

struct RefusedCase {
    const char* name;
    Reply reportRemoval;
    Reply networkRemoval;
    // Each host's device requests once the removals have landed, and the push flag of its side.
    Requests report;
    bool reportRegistered;
    Requests network;
    bool networkRegistered;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutRemovalRefused : public SettingsSignOut, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SettingsSignOutRemovalRefused, EachHostIsLeftAsThePushFlagsSay) {
    const auto& c = GetParam();
    defaults()->setBool(true, QVKey::push_status);
    defaults()->setBool(true, QVKey::nwpush_status);
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, c.reportRemoval);
    service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, c.networkRemoval, {{"formAction", "deviceDelete"}});
    service().setReply(Host::Report, "POST", kReportRegistrationPath, Reply::json({{"status", 200}}));
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();
    ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));

    // Both sides have registered again and the replies' handlers have run.
    const auto registered = [&](Host host) {
        const auto sent = deviceRequestsTo(service(), host);
        return std::find(sent.begin(), sent.end(), "device tok-0") != sent.end();
    };
    ASSERT_TRUE(pumpUntil([&] { return registered(Host::Report) && registered(Host::Netmon); }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    const auto expectFlags = [&](const char* when) {
        auto file = storedFile();
        EXPECT_EQ(file->boolForKey(QVKey::push_status), c.reportRegistered) << when;
        EXPECT_EQ(file->boolForKey(QVKey::nwpush_status), c.networkRegistered) << when;
    };
    expectFlags("as a kill before the removals landed leaves them");

    service().letHeldThrough();
    for (const auto& sent : {std::pair{Host::Report, c.report}, std::pair{Host::Netmon, c.network}}) {
        ASSERT_TRUE(pumpUntil([&] { return deviceRequestsTo(service(), sent.first).size() >= sent.second.size(); }));
        EXPECT_EQ(deviceRequestsTo(service(), sent.first), sent.second);
    }
    expectFlags("once the removals landed");

    relaunch();
    const std::map<Host, std::pair<std::string, bool>> registeredEverywhere{{Host::Report, {"device tok-0", true}},
                                                                            {Host::Netmon, {"device tok-0", true}}};
    EXPECT_EQ(lastRequestsAndFlags(), registeredEverywhere) << "after a relaunch";
    EXPECT_EQ(storedFile()->objectForKey(QVKey::login_status), platform::PlistValue(true));
}

const Reply kAnswered = Reply::json({{"status", 200}});
const Reply kRefused = Reply::json({{"status", 500}}, 500);
// A proxy loses the app's connection and delivers the request once the test lets it through.
const Reply kDeliveredLate = Reply::dropped().withHoldUntilLetThrough();

const Requests kReportRegisteredLast{"deviceDelete tok-0", "device tok-0"};
const Requests kNetworkRegisteredLast{"deviceDelete key-0", "device tok-0"};

INSTANTIATE_TEST_SUITE_P(
    Removal, SettingsSignOutRemovalRefused,
    ::testing::Values(
        RefusedCase{"Refused", kRefused, kAnswered, kReportRegisteredLast, true, kNetworkRegisteredLast, true},
        RefusedCase{"Dropped", Reply::dropped(), kAnswered, kReportRegisteredLast, false, kNetworkRegisteredLast, true},
        // A gateway in front of the report host gave up waiting for it.
        RefusedCase{"GatewayTimedOut", Reply::json({{"status", 504}}, 504), kAnswered, kReportRegisteredLast, false,
                    kNetworkRegisteredLast, true},
        RefusedCase{"ReportRemovalLandsAfterTheRegistration", kDeliveredLate, kAnswered,
                    Requests{"device tok-0", "deviceDelete tok-0"}, false, kNetworkRegisteredLast, true},
        RefusedCase{"NetworkRemovalLandsAfterTheRegistration", kRefused, kDeliveredLate, kReportRegisteredLast, true,
                    Requests{"device tok-0", "deviceDelete key-0"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed sign-out's removal that a proxy delivers late may reach the report host after a newer
// session's registration too: the service ended the session the sign-out was for, the next token
// refresh signs the user out, and the user signs in again while the removal is held. The newer
// session's flag says registered on that side only once a launch has registered it after the removal.
TEST_F(SettingsSignOut, ARemovalLandingAfterANewerSessionsRegistrationLeavesThatSideToTheNextLaunch) {
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, kDeliveredLate);
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();
    ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
    ASSERT_NO_FATAL_FAILURE(forceSignOut());
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    // The relaunch's refresh keeps the newer session's token.
    service().setReply(Host::Auth, "POST", "/api/auth/token.json",
                       Reply::json({{"status", 200}, {"data", {{"token", "tok-new"}, {"year", "2026"}}}}));
    ASSERT_TRUE(pumpUntil([&] {
        return lastDeviceRequest(service(), Host::Report) == "device tok-new" &&
               lastDeviceRequest(service(), Host::Netmon) == "device tok-new";
    }));
    ASSERT_TRUE(waitForNoRequestUnderWay());

    service().letHeldThrough();
    ASSERT_TRUE(pumpUntil([&] { return lastDeviceRequest(service(), Host::Report) == "deviceDelete tok-0"; }));
    using Heard = std::map<Host, std::pair<std::string, bool>>;
    EXPECT_EQ(lastRequestsAndFlags(), (Heard{{Host::Report, {"deviceDelete tok-0", false}},
                                             {Host::Netmon, {"device tok-new", true}}}));
    relaunch();
    EXPECT_EQ(lastRequestsAndFlags(),
              (Heard{{Host::Report, {"device tok-new", true}}, {Host::Netmon, {"device tok-new", true}}}));
}

// What the removals of one host carried: the report host's "_qv_auth_token", the network
// side's "authkey" (its registrations, which go to the same path, left out).
Secrets removalsSent(qvfake::FakeService& service, Host host) {
    const bool report = host == Host::Report;
    Secrets secrets;
    for (const auto& r : service.requestsTo(host, report ? kReportRemovalPath : kNetworkRemovalPath)) {
        if (!report && r.query.at("formAction") != "deviceDelete") continue;
        secrets.push_back(r.query.at(report ? "_qv_auth_token" : "authkey"));
    }
    return secrets;
}

// The menu button lies outside the sign-out overlay: the user goes to the applications screen
// while the service takes its time to end the session; the report host then answers the removal
// with `removalStatus`.
class SettingsSignOutLeft : public SettingsSignOut {
protected:
    void signOutAndLeave(int removalStatus) {
        // Long enough for the two taps below, on a slow build too.
        delaySeconds = qvtest::heldReplySeconds(3, 30);
        const auto delay = std::chrono::milliseconds(static_cast<int64_t>(delaySeconds * 1000));
        service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}).withDelay(delay));
        service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", removalStatus}}));
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        confirmSignOut();
        ASSERT_TRUE(driver().tap("nav_menu").ok);
        ASSERT_TRUE(driver().tap("应用").ok);
        ASSERT_NE(topScreen(), settings);
        // The sign-out's reply comes after the screen was left.
        ASSERT_EQ(sent(Host::Report, kReportRemovalPath), 0u);
    }
    // Waits past the delayed reply as well as the usual 10 s.
    bool pumpPastTheReplyUntil(const std::function<bool()>& done) const {
        return NSRunLoop::mainRunLoop()->runUntil(done, delaySeconds + 10);
    }

    double delaySeconds = 0;
};

TEST_F(SettingsSignOutLeft, StillRemovesTheDeviceAndEndsOnTheSignInScreen) {
    signOutAndLeave(200);

    ASSERT_TRUE(pumpPastTheReplyUntil(signInShown));
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Report, kReportRemovalPath) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Netmon, kNetworkRemovalPath) == 1; }));
    EXPECT_EQ(storedFile()->objectForKey(QVKey::login_status), platform::PlistValue(false));
}

TEST_F(SettingsSignOutLeft, ARefusedRemovalIsToldOnTheScreenTheUserWentToAndKeepsTheSession) {
    signOutAndLeave(500);

    ASSERT_TRUE(driver().waitFor("退出失败", delaySeconds + 10).ok);
    EXPECT_EQ(sent(Host::Report, kReportRemovalPath), 1u);
    EXPECT_TRUE(pumpUntil([&] { return removalsSent(service(), Host::Netmon).size() == 1; }));
    EXPECT_FALSE(signInShown());
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"ApplicationViewController"});
    EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(true));
}

// The secrets of the removals the keychain keeps owed to one host, oldest first: the report
// host's tokens, the network side's keys.
Secrets owedSecrets(Host host) {
    const auto owed = KeyChainStore::load(QVKeychain::owedRemovalsItem);
    const bool report = host == Host::Report;
    const auto& kept = owed ? (*owed)[report ? "report" : "network"] : platform::PlistValue::null();
    // One removal alone may be kept as it is, not as a list of one.
    const auto list = kept.isDictionary() ? platform::PlistArray{kept}
                                          : kept.isArray() ? *kept.arrayValue() : platform::PlistArray{};
    Secrets secrets;
    for (const auto& o : list) secrets.push_back(o[report ? "token" : "authKey"].toString());
    return secrets;
}

// Each host received its device requests one at a time: each came once the previous one's reply,
// held `removalDelay` for a removal, had left.
void expectEachHostsDeviceRequestsCameOneAtATime(qvfake::FakeService& service, std::chrono::milliseconds removalDelay) {
    std::map<Host, int64_t> previousAnsweredAt;
    for (const auto& r : service.requests()) {
        const std::string request = deviceRequestOf(r);
        if (request.empty()) continue;
        if (auto previous = previousAnsweredAt.find(r.host); previous != previousAnsweredAt.end()) {
            EXPECT_GE(r.timeMs, previous->second) << request << " came while the previous one was on its way";
        }
        const bool removal = request.rfind("deviceDelete ", 0) == 0;
        previousAnsweredAt[r.host] = r.timeMs + (removal ? removalDelay.count() : 0);
    }
}

// The secrets latestOf gives for a session ({} for none).
Secrets latestSecretsOf(SessionGeneration::Tag tag) {
    const auto session = SessionGeneration::latestOf(tag);
    return session ? Secrets{session->token, session->authKey} : Secrets{};
}

// What happens, in turn, between the request of a left screen's sign-out and its late reply.
enum class Step {
    RefreshToken,
    RenewKey,
    ForcedSignOut,
    SignIn,
    SignInHeld,
    SignInWithItsRecordHeld,
    SignInFailingAfterItsToken
};
using Steps = std::vector<Step>;

// Which replies come late: the sign-out's, the removals', or both (the sign-in held meanwhile
// landing between the two).
enum class Late { SignOut, Removals, Both };

struct LateReplyCase {
    const char* name;
    Steps meanwhile;
    Late late;
    Secrets latestBeforeTheReply;  // what latestOf gives for the signed-out session once the steps are done
    std::vector<std::string> stack;  // once the late reply has been handled
    bool signedIn;
    Secrets reportRemovals;   // each one's "_qv_auth_token"
    Secrets networkRemovals;  // each one's "authkey"
};

void PrintTo(const LateReplyCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutLateReply : public SettingsSignOutLeft, public ::testing::WithParamInterface<LateReplyCase> {
protected:
    void take(Step step) {
        switch (step) {
            case Step::RefreshToken:
                return refreshToken();
            case Step::RenewKey:
                return renewKey();
            case Step::ForcedSignOut:
                return forceSignOut();
            case Step::SignIn:
                return signInAgain();
            case Step::SignInHeld:
                return signInHeld();
            case Step::SignInWithItsRecordHeld:
                return signInWithItsRecordHeld();
            case Step::SignInFailingAfterItsToken:
                return signInFailingAfterItsToken();
        }
    }
    // A return to the foreground refreshes the token.
    void refreshToken() {
        ASSERT_TRUE(driver().run("background").ok);
        ASSERT_TRUE(driver().run("foreground").ok);
        ASSERT_TRUE(waitForStoredToken("tok-1"));
    }
    // As a network screen renews an expired key.
    void renewKey() {
        QuvarelTool::getAuthKeyFromNetCompleteHandle({});
        ASSERT_TRUE(pumpUntil([] { return defaults()->stringForKey(QVKey::authKey).value_or("") == "key-1"; }));
    }
    // The service holds the sign-in's reply twice as long as the sign-out's: it lands after that
    // one however late a loaded machine wakes either.
    void signInHeld() {
        tapSignIn(productRecord(), 2 * delay());
    }
    // The sign-in stores its token at once; the service holds the app product record until the test
    // lets it through, once the late reply has been handled: the sign-in completes after that one.
    void signInWithItsRecordHeld() {
        tapSignIn(productRecord().withHoldUntilLetThrough());
        ASSERT_TRUE(pumpUntil([] { return defaults()->stringForKey(QVKey::token).value_or("") == "tok-new"; }));
    }
    // The sign-in stores its token, then fails on the app product record: it takes back what it stored.
    void signInFailingAfterItsToken() {
        tapSignIn(Reply::json({{"status", 500}}));
        ASSERT_TRUE(driver().waitFor("登录失败", 10).ok);
        ASSERT_FALSE(defaults()->boolForKey(QVKey::login_status));
        EXPECT_FALSE(defaults()->stringForKey(QVKey::token).has_value());
        EXPECT_FALSE(defaults()->stringForKey(QVKey::authKey).has_value());
    }
    std::chrono::milliseconds delay() const {
        return std::chrono::milliseconds(static_cast<int64_t>(delaySeconds * 1000));
    }
};

TEST_P(SettingsSignOutLateReply, ActsOnlyForTheSessionItWasSentFor) {
    const auto& c = GetParam();
    // Held twice as long at most for the sign-in: inside the console's two minutes for a POST.
    delaySeconds = qvtest::heldReplySeconds(5, 40);
    const bool signOutLate = c.late != Late::Removals, removalsLate = c.late != Late::SignOut;
    const auto removalDelay = removalsLate ? delay() : std::chrono::milliseconds(0);
    service().setReply(Host::Auth, "POST", kSignOutPath,
                       Reply::json({{"status", 200}}).withDelay(signOutLate ? delay() : std::chrono::milliseconds(0)));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}).withDelay(removalDelay));
    service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, Reply::json({{"status", 200}}).withDelay(removalDelay),
                       {{"formAction", "deviceDelete"}});
    const auto confirmed = std::chrono::steady_clock::now();
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    const auto signedOut = SessionGeneration::current();
    confirmSignOut();
    ASSERT_TRUE(driver().tap("nav_menu").ok);
    ASSERT_TRUE(driver().tap("应用").ok);
    settings.reset();
    for (Step step : c.meanwhile) {
        take(step);
        if (HasFatalFailure()) return;
    }
    ASSERT_LT(std::chrono::steady_clock::now() - confirmed, delay()) << "the late reply came before the steps did";
    const auto rootBefore = root();
    EXPECT_EQ(latestSecretsOf(signedOut), c.latestBeforeTheReply);
    if (!QuvarelTool::isLogin()) {
        // What a kill now leaves: the ended session's secrets are in memory alone.
        ASSERT_TRUE(defaults()->waitUntilWritten());
        ASSERT_TRUE(qvtest::waitUntilPutInPlace(defaults()->path()));
        const std::string file = qvtest::readFile(defaults()->path());
        ASSERT_NE(file, "");
        for (const char* secret : {"tok-0", "key-0", "tok-1", "key-1"})
            EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }

    const auto took = [&](Step step) { return std::count(c.meanwhile.begin(), c.meanwhile.end(), step) != 0; };
    if (took(Step::SignInWithItsRecordHeld)) {
        // The late reply has been handled once the removals it sends have reached the service.
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
            [&] {
                return !removalsSent(service(), Host::Report).empty() && !removalsSent(service(), Host::Netmon).empty();
            },
            delaySeconds + 10));
        service().letHeldThrough();
    }
    // Its handler has run once no request is under way.
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(
        [] { return QVNetworkActivityIndicatorManager::sharedManager()->activityCount() == 0; },
        2 * delaySeconds + 10));
    NSRunLoop::mainRunLoop()->runUntilIdle();
    driver().settle();

    EXPECT_EQ(stackClasses(), c.stack);
    if (took(Step::ForcedSignOut) && !took(Step::SignInHeld) && !took(Step::SignInWithItsRecordHeld)) {
        EXPECT_TRUE(root() == rootBefore) << "the late reply replaced the screen";
    }
    EXPECT_EQ(storedFile()->boolForKey(QVKey::login_status), c.signedIn);
    EXPECT_EQ(removalsSent(service(), Host::Report), c.reportRemovals);
    EXPECT_EQ(removalsSent(service(), Host::Netmon), c.networkRemovals);
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 1u);
    expectEachHostsDeviceRequestsCameOneAtATime(service(), removalDelay);
    EXPECT_EQ(latestSecretsOf(signedOut), Secrets{}) << "the removals are answered, or a newer session signed in";
    // The service ends with the device registered for the live session alone, as the push flags say.
    const std::string registered = c.signedIn ? "device " + defaults()->stringForKey(QVKey::token).value_or("") : "";
    for (auto [host, removals] :
         {std::pair{Host::Report, c.reportRemovals}, std::pair{Host::Netmon, c.networkRemovals}}) {
        const std::string last = lastDeviceRequest(service(), host);
        if (c.signedIn) {
            EXPECT_EQ(last, registered);
        } else {
            EXPECT_EQ(last, removals.empty() ? "" : "deviceDelete " + removals.back());
        }
    }
    auto file = storedFile();
    EXPECT_EQ(file->boolForKey(QVKey::push_status), c.signedIn);
    EXPECT_EQ(file->boolForKey(QVKey::nwpush_status), c.signedIn);
}

const std::vector<std::string> kSignInStack{"LoginViewController"};
const std::vector<std::string> kApplicationsStack{"ApplicationViewController"};

const Secrets kFirstSecrets{"tok-0", "key-0"};

INSTANTIATE_TEST_SUITE_P(
    Between, SettingsSignOutLateReply,
    ::testing::Values(
        LateReplyCase{"Nothing", Steps{}, Late::SignOut, kFirstSecrets, kSignInStack, false, Secrets{"tok-0"},
                      Secrets{"key-0"}},
        LateReplyCase{"TokenRefreshedMeanwhile", Steps{Step::RefreshToken}, Late::SignOut, Secrets{"tok-1", "key-0"},
                      kSignInStack, false, Secrets{"tok-1"}, Secrets{"key-0"}},
        LateReplyCase{"KeyRenewedMeanwhile", Steps{Step::RenewKey}, Late::SignOut, Secrets{"tok-0", "key-1"},
                      kSignInStack, false, Secrets{"tok-0"}, Secrets{"key-1"}},
        // Nothing newer is on the device: the session the service ended still leaves its
        // registrations, with what it last had.
        LateReplyCase{"ForcedSignOutThenAccepted", Steps{Step::ForcedSignOut}, Late::SignOut, kFirstSecrets,
                      kSignInStack, false, Secrets{"tok-0"}, Secrets{"key-0"}},
        LateReplyCase{"KeyRenewedThenForcedSignOut", Steps{Step::RenewKey, Step::ForcedSignOut}, Late::SignOut,
                      Secrets{"tok-0", "key-1"}, kSignInStack, false, Secrets{"tok-0"}, Secrets{"key-1"}},
        LateReplyCase{"SignedInAgain", Steps{Step::ForcedSignOut, Step::SignIn}, Late::SignOut, Secrets{},
                      kApplicationsStack, true, Secrets{}, Secrets{}},
        // A sign-in on its way is no session yet: the removals go, and its registrations come after them.
        LateReplyCase{"SignInOnItsWay", Steps{Step::ForcedSignOut, Step::SignInHeld}, Late::Both, kFirstSecrets,
                      kApplicationsStack, true, Secrets{"tok-0"}, Secrets{"key-0"}},
        // The sign-in completes after the late reply: its registrations come after the removals.
        LateReplyCase{"SignInCompletingAfterTheReply", Steps{Step::ForcedSignOut, Step::SignInWithItsRecordHeld},
                      Late::SignOut, kFirstSecrets, kApplicationsStack, true, Secrets{"tok-0"}, Secrets{"key-0"}},
        // Neither is one that stored its token and failed.
        LateReplyCase{"SignInFailsAfterItsToken", Steps{Step::ForcedSignOut, Step::SignInFailingAfterItsToken},
                      Late::SignOut, kFirstSecrets, kSignInStack, false, Secrets{"tok-0"}, Secrets{"key-0"}},
        // The removals went out for the old session before it ended; their reply ends nothing.
        LateReplyCase{"SignedInAgainBeforeTheRemovalsReply", Steps{Step::ForcedSignOut, Step::SignIn}, Late::Removals,
                      Secrets{}, kApplicationsStack, true, Secrets{"tok-0"}, Secrets{"key-0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The service receives the registrations of a sign-in only once the test lets them through, as
// a stalled proxy in front of it holds them; the user signs out of the new session while they are
// held, the proxy holding the removals `removalsHeld` too, or stays signed in. The sign-out waits
// for no registration, and each host hears the app's last decision about the device last: after a
// sign-out that failed on the report host's removal, the registrations, which the push flags take
// for the host's last word where the host answered the removal before them.
struct HeldRegistrationsCase {
    const char* name;
    bool signsOutWhileHeld;
    bool removalsHeld;
    const char* reportLast;
    const char* networkLast;
    Removal reportRemoval = Removal::Removed;
    // Those held, and after a failed sign-out those that follow its removals.
    size_t registrations = 2;
};

void PrintTo(const HeldRegistrationsCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutWhileRegistering : public SettingsSignOut,
                                        public ::testing::WithParamInterface<HeldRegistrationsCase> {};

TEST_P(SettingsSignOutWhileRegistering, TheOverlayWaitsForNoRegistrationAndEachHostHearsTheLastDecisionLast) {
    const auto& c = GetParam();
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    ASSERT_TRUE(openSettings());
    confirmSignOut();
    ASSERT_TRUE(pumpUntil(signInShown));
    const auto removalsReceived = [&](Host host) { return removalsSent(service(), host).size(); };
    ASSERT_TRUE(pumpUntil([&] { return removalsReceived(Host::Netmon) == 1; }));

    tapSignIn(productRecord(), {}, true);
    ASSERT_TRUE(pumpUntil([] { return centre() && defaults()->boolForKey(QVKey::login_status); }));
    const auto registrationsReceived = [&] {
        return sent(Host::Report, kReportRegistrationPath) +
               service().requests([](const qvfake::RecordedRequest& r) {
                   return r.host == Host::Netmon && r.hostPath == kNetworkRemovalPath &&
                          r.query.at("formAction") == "device";
               }).size();
    };
    const double heldSeconds = c.removalsHeld ? qvtest::heldReplySeconds(2, 30) : 0;
    const bool signedOut = c.signsOutWhileHeld && c.reportRemoval == Removal::Removed;
    if (c.signsOutWhileHeld) {
        const auto held = std::chrono::milliseconds(static_cast<int64_t>(heldSeconds * 1000));
        auto removed = Reply::json({{"status", 200}}).withHoldOnTheWay(held);
        const Reply reportReplies[] = {removed, Reply::json({{"status", 500}}, 500), Reply::dropped()};
        service().setReply(Host::Report, "POST", kReportRemovalPath, reportReplies[static_cast<int>(c.reportRemoval)]);
        service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, removed, {{"formAction", "deviceDelete"}});
        auto settings = openSettings();
        ASSERT_TRUE(settings);
        confirmSignOut();
        // The sign-out's reply and the report host's removal's are all the overlay waits for.
        const auto ended = [&] { return signedOut ? signInShown() : toastOn(settings->view()) == "退出失败"; };
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(ended, heldSeconds + 10))
            << "the sign-out waited for a registration";
        EXPECT_EQ(registrationsReceived(), 0u) << "the registrations were let through before the test did";
        EXPECT_EQ(removalsReceived(Host::Report), 2u);
        ASSERT_TRUE(pumpUntil([&] { return removalsReceived(Host::Netmon) == 2; }));
        EXPECT_EQ(storedFile()->boolForKey(QVKey::login_status), !signedOut);
        // What a kill now leaves: the removals owed after the registrations, with the secrets they
        // carry, in the keychain alone, once the session has ended.
        const auto owed = KeyChainStore::load(QVKeychain::owedRemovalsItem);
        EXPECT_EQ(owed.has_value(), signedOut);
        if (owed) {
            EXPECT_EQ(owedSecrets(Host::Report), Secrets{"tok-new"});
            EXPECT_EQ(owedSecrets(Host::Netmon), Secrets{"key-new"});
            ASSERT_TRUE(qvtest::waitUntilPutInPlace(defaults()->path()));
            EXPECT_EQ(qvtest::readFile(defaults()->path()).find("tok-new"), std::string::npos);
        }
    }

    service().letHeldThrough();
    // The registrations arrive now; after each one's reply its host hears one more removal, once
    // the sign-out has ended the session.
    const auto settled = [&] {
        return signedOut ? removalsReceived(Host::Report) == 3 && removalsReceived(Host::Netmon) == 3
                         : registrationsReceived() == c.registrations;
    };
    ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(settled, heldSeconds + 10));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(registrationsReceived(), c.registrations);
    EXPECT_EQ(lastDeviceRequest(service(), Host::Report), c.reportLast);
    EXPECT_EQ(lastDeviceRequest(service(), Host::Netmon), c.networkLast);
    auto file = storedFile();
    EXPECT_EQ(file->boolForKey(QVKey::login_status), !signedOut);
    // A removal whose connection dropped may still reach its host after the registration that
    // followed it: that side's flag stays off, for the next launch to register again.
    EXPECT_EQ(file->boolForKey(QVKey::push_status), !signedOut && c.reportRemoval != Removal::Dropped);
    EXPECT_EQ(file->boolForKey(QVKey::nwpush_status), !signedOut);
    EXPECT_FALSE(KeyChainStore::load(QVKeychain::owedRemovalsItem).has_value()) << "answered, nothing is owed";
}

INSTANTIATE_TEST_SUITE_P(
    Held, SettingsSignOutWhileRegistering,
    ::testing::Values(
        HeldRegistrationsCase{"SignedOutWhileHeld", true, false, "deviceDelete tok-new", "deviceDelete key-new"},
        HeldRegistrationsCase{"SignedOutWhileHeldWithTheRemovalsHeldToo", true, true, "deviceDelete tok-new",
                              "deviceDelete key-new"},
        HeldRegistrationsCase{"StillSignedIn", false, false, "device tok-new", "device tok-new"},
        HeldRegistrationsCase{"SignOutFailsWhileHeldAsItsRemovalIsRefused", true, false, "device tok-new",
                              "device tok-new", Removal::Refused, 4},
        HeldRegistrationsCase{"SignOutFailsWhileHeldAsItsRemovalIsDropped", true, false, "device tok-new",
                              "device tok-new", Removal::Dropped, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A sign-out whose session's registrations are on their way owes its removals beside those an
// earlier sign-out still owes the same hosts, each with its own session's secrets: its own goes
// after the registrations, and a launch sends the earlier ones.
TEST_F(SettingsSignOut, ALaterSignOutOwesItsRemovalsBesideThoseAnEarlierOneStillOwes) {
    const platform::PlistDictionary older{{"token", "tok-older"}, {"authKey", "key-older"}, {"sends", 1}};
    ASSERT_NO_FATAL_FAILURE(signOutWhileRegistering(platform::PlistArray{older}));
    EXPECT_EQ(owedSecrets(Host::Report), (Secrets{"tok-older", "tok-0"}));
    EXPECT_EQ(owedSecrets(Host::Netmon), (Secrets{"key-older", "key-0"}));

    service().letHeldThrough();
    ASSERT_TRUE(pumpUntil([] {
        return owedSecrets(Host::Report) == Secrets{"tok-older"} && owedSecrets(Host::Netmon) == Secrets{"key-older"};
    })) << "the later sign-out's removals were not answered";
    relaunch();
    EXPECT_TRUE(pumpUntil([] { return !KeyChainStore::load(QVKeychain::owedRemovalsItem).has_value(); }));
    EXPECT_EQ(lastDeviceRequest(service(), Host::Report), "deviceDelete tok-older");
    EXPECT_EQ(lastDeviceRequest(service(), Host::Netmon), "deviceDelete key-older");
}

// The keychain file's text with each data value in it decoded: the archives of its items.
std::string keychainFileDecoded() {
    const std::string text = qvtest::readFile(platform::keychainFile());
    std::string decoded = text;
    const std::regex data(R"re("data"\s*:\s*"([A-Za-z0-9+/=]*)")re");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), data); m != std::sregex_iterator(); ++m) {
        decoded += platform::base64Decode((*m)[1].str()).value_or("");
    }
    return decoded;
}

// Hosts that never answer keep no more than four ended sessions' secrets each: the fifth sign-out
// owing a removal drops the oldest, whatever its sends, and the secrets it carried leave the
// keychain file; a launch sends the four kept, oldest first.
TEST_F(SettingsSignOut, AFifthOwedRemovalDropsTheOldestWithItsSecretsAndALaunchSendsTheFourLeftInOrder) {
    platform::PlistArray earlier;
    for (int i = 1; i <= 4; ++i) {
        const auto n = std::to_string(i);
        earlier.emplace_back(
            platform::PlistDictionary{{"token", "tok-older" + n}, {"authKey", "key-older" + n}, {"sends", i == 1 ? 0 : 2}});
    }
    ASSERT_NO_FATAL_FAILURE(signOutWhileRegistering(earlier));
    const Secrets keptTokens{"tok-older2", "tok-older3", "tok-older4", "tok-0"};
    const Secrets keptKeys{"key-older2", "key-older3", "key-older4", "key-0"};
    EXPECT_EQ(owedSecrets(Host::Report), keptTokens);
    EXPECT_EQ(owedSecrets(Host::Netmon), keptKeys);
    const std::string keychain = keychainFileDecoded();
    EXPECT_NE(keychain.find("tok-older2"), std::string::npos) << "the file reads as the keychain keeps it";
    for (const char* dropped : {"tok-older1", "key-older1"}) EXPECT_EQ(keychain.find(dropped), std::string::npos) << dropped;

    // The sign-out's own removal owed after the registrations: the report host refuses it, the
    // network side's connection drops. Both stay owed, in their place.
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 500}}, 500));
    service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, Reply::dropped(), {{"formAction", "deviceDelete"}});
    service().letHeldThrough();
    ASSERT_TRUE(pumpUntil([&] {
        return removalsSent(service(), Host::Report) == Secrets{"tok-0", "tok-0"} &&
               removalsSent(service(), Host::Netmon) == Secrets{"key-0", "key-0"};
    }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(owedSecrets(Host::Report), keptTokens);
    EXPECT_EQ(owedSecrets(Host::Netmon), keptKeys);

    service().clearRequests();
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}));
    service().setReply(Host::Netmon, "POST", kNetworkRemovalPath, Reply::json({{"status", 200}}),
                       {{"formAction", "deviceDelete"}});
    relaunch();
    EXPECT_TRUE(pumpUntil([] { return !KeyChainStore::load(QVKeychain::owedRemovalsItem).has_value(); }));
    const auto removals = [](const Secrets& secrets) {
        Secrets sent;
        for (const auto& s : secrets) sent.push_back("deviceDelete " + s);
        return sent;
    };
    EXPECT_EQ(deviceRequestsTo(service(), Host::Report), removals(keptTokens));
    EXPECT_EQ(deviceRequestsTo(service(), Host::Netmon), removals(keptKeys));
}

// A return to the foreground sends a token refresh just after the confirmation; the service
// accepts the sign-out first, and the report host, which retires a replaced token, refuses the
// removal that carries the old one, answering in `refusedAfter` (of the sign-out's delay) and the
// refresh in `refreshedAfter`, with `refreshedToken`.
struct RefreshCase {
    const char* name;
    int refusedAfter;
    int refreshedAfter;
    const char* refreshedToken;
    Secrets reportRemovals;
    bool signedOut;
};

void PrintTo(const RefreshCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutRefreshOnItsWay : public SettingsSignOut, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(SettingsSignOutRefreshOnItsWay, ARefusedRemovalGoesAgainOnlyWithTheTokenTheRefreshBrings) {
    const auto& c = GetParam();
    const double seconds = qvtest::heldReplySeconds(3, 30);
    const auto delay = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}).withDelay(delay));
    service().setReply(Host::Auth, "POST", "/api/auth/token.json",
                       Reply::json({{"status", 200}, {"data", {{"token", c.refreshedToken}, {"year", "2031"}}}})
                           .withDelay(c.refreshedAfter * delay));
    service().setReply(Host::Report, "POST", kReportRemovalPath,
                       Reply::json({{"status", 401}}).withDelay(c.refusedAfter * delay), {{"_qv_auth_token", "tok-0"}});
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 200}}),
                       {{"_qv_auth_token", "tok-1"}});
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();
    ASSERT_TRUE(driver().run("background").ok);
    ASSERT_TRUE(driver().run("foreground").ok);

    if (c.signedOut) {
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil(signInShown, (c.refreshedAfter + 1) * seconds + 10));
    } else {
        ASSERT_TRUE(driver().waitFor("退出失败", (c.refreshedAfter + 1) * seconds + 10).ok);
        EXPECT_EQ(defaults()->stringForKey(QVKey::year), "2031") << "failed before the refresh landed";
        EXPECT_TRUE(defaults()->boolForKey(QVKey::login_status));
    }
    EXPECT_EQ(removalsSent(service(), Host::Report), c.reportRemovals);
    EXPECT_EQ(removalsSent(service(), Host::Netmon), Secrets{"key-0"});
    EXPECT_EQ(storedFile()->boolForKey(QVKey::login_status), !c.signedOut);
}

INSTANTIATE_TEST_SUITE_P(
    Refusal, SettingsSignOutRefreshOnItsWay,
    ::testing::Values(RefreshCase{"AnsweredAfterTheRefresh", 2, 2, "tok-1", Secrets{"tok-0", "tok-1"}, true},
                      RefreshCase{"AnsweredBeforeTheRefresh", 0, 2, "tok-1", Secrets{"tok-0", "tok-1"}, true},
                      RefreshCase{"AnsweredBeforeARefreshWithTheSameToken", 0, 2, "tok-0", Secrets{"tok-0"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The menu button lies outside the overlay: the user opens a new settings screen while the
// sign-out runs and confirms there too; the report host then answers the removal with `removalStatus`.
struct JoinCase {
    const char* name;
    int removalStatus;
    std::vector<std::string> stack;
    bool signedIn;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class SettingsSignOutJoined : public SettingsSignOutLeft, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(SettingsSignOutJoined, ASecondConfirmationWaitsForTheRunningSignOut) {
    const auto& c = GetParam();
    delaySeconds = qvtest::heldReplySeconds(3, 30);
    const auto delay = std::chrono::milliseconds(static_cast<int64_t>(delaySeconds * 1000));
    service().setReply(Host::Auth, "POST", kSignOutPath, Reply::json({{"status", 200}}).withDelay(delay));
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", c.removalStatus}}));
    auto first = openSettings();
    ASSERT_TRUE(first);
    confirmSignOut();
    // The menu's button ignores a second tap within its repeat interval.
    drain(ButtonRepeatGuard::kDefaultInterval + 0.2);
    auto second = openSettings();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    ASSERT_TRUE(first->HUD()) << "the first sign-out has ended already";
    confirmSignOut();
    ASSERT_TRUE(second->HUD());

    ASSERT_TRUE(pumpPastTheReplyUntil([&] { return !first->HUD() && !second->HUD(); }));
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 1u);
    EXPECT_EQ(removalsSent(service(), Host::Report), Secrets{"tok-0"});
    EXPECT_EQ(removalsSent(service(), Host::Netmon), Secrets{"key-0"});
    EXPECT_EQ(stackClasses(), c.stack);
    EXPECT_EQ(defaults()->objectForKey(QVKey::login_status), platform::PlistValue(c.signedIn));
    if (c.signedIn) {
        EXPECT_EQ(toastOn(second->view()), "退出失败");
    }
}

INSTANTIATE_TEST_SUITE_P(Removal, SettingsSignOutJoined,
                         ::testing::Values(JoinCase{"Removed", 200, {"LoginViewController"}, false},
                                           JoinCase{"Refused", 500, {"SettingViewController"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsSignOut, CancellingTheConfirmationSendsNothing) {
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(driver().tap("退出当前账号").ok);
    ASSERT_TRUE(driver().alertAction("取消").ok);
    EXPECT_FALSE(anyRequestTo(Host::Auth, kSignOutPath));
    EXPECT_EQ(topScreen(), settings);
    EXPECT_FALSE(settings->HUD());
}

TEST_F(SettingsSignOut, TheOverlayCoversTheSignOutBarWhileTheRequestRuns) {
    auto slow = Reply::json({{"status", 200}});
    slow.delay = std::chrono::milliseconds(1000);
    service().setReply(Host::Auth, "POST", kSignOutPath, slow);
    service().setReply(Host::Report, "POST", kReportRemovalPath, Reply::json({{"status", 500}}));
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    confirmSignOut();
    ASSERT_TRUE(settings->HUD());
    // A second tap lands on the overlay: no second confirmation.
    driver().tap("退出当前账号");
    EXPECT_EQ(alertMessage(), "");
    ASSERT_TRUE(pumpUntil([&] { return toastOn(settings->view()) == "退出失败"; }));
    EXPECT_EQ(sent(Host::Auth, kSignOutPath), 1u);
}

}  // namespace accpages
