// Replies that come back after a sign-out against the fake service: whatever a
// refresh or a sign-in's follow-up would store stays out of the signed-out
// store, and no caller's block runs. A reply's arrival is read from the debug
// log line that says it was dropped (or from the key it wrote, on a build that
// keeps it).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/LoginView.h"
#include "app/LoginViewController.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "netmon/QVNWTaskListViewModels.h"
#include "platform/foundation/Log.h"
#include "tests/session/SessionFixture.h"
#include "tests/support/TempDir.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr std::chrono::milliseconds kLate{600};
constexpr const char* kDropped = "a reply to a request sent before the last sign-out is dropped";

class LateReply : public qvtest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(platform::setLogFile(logFile));
        platform::setDebugLogEnabled(true);
    }
    void TearDown() override {
        platform::setDebugLogEnabled(std::nullopt);
        platform::setLogFile("");
        SessionTest::TearDown();
    }
    size_t droppedSoFar() const {
        const std::string log = qvtest::readFile(logFile);
        size_t n = 0;
        for (size_t at = log.find(kDropped); at != std::string::npos; at = log.find(kDropped, at + 1)) ++n;
        return n;
    }
    static bool stored(const char* key) { return !store()->objectForKey(key).isNull(); }
    static bool flagSet(const char* key) { return store()->boolForKey(key); }

    qvtest::TempDir dir;
    const std::string logFile = dir.path() + "/debug.log";
};

}  // namespace

TEST_F(LateReply, ARefreshAnsweredAfterASignOutStoresNothingAndCallsNoBlock) {
    struct Case {
        const char* what;
        Host host;
        const char* path;
        Reply reply;
        std::function<void(QuvarelTool::ErrorBlock)> refresh;
        const char* key;  // what the reply would store
    };
    const Case cases[] = {
        {"network key", Host::Netmon, "/netClient/login.do",
         Reply::json({{"status", 200}, {"data", {{"authkey", "late-key"}}}}),
         QuvarelTool::getAuthKeyFromNetCompleteHandle, QVKey::authKey},
        {"token", Host::Auth, "/api/auth/token.json",
         Reply::json({{"status", 200}, {"data", {{"token", "late-token"}, {"year", "2027"}, {"mtime", "m9"}}}}),
         QuvarelTool::getTokenFromNetCompleteHandle, QVKey::token},
        {"token on return to the foreground", Host::Auth, "/api/auth/token.json",
         Reply::json({{"status", 200}, {"data", {{"token", "late-token"}, {"year", "2027"}, {"mtime", "m9"}}}}),
         QuvarelTool::getTokenEnterForegroundFromNetCompleteHandle, QVKey::token},
    };
    scriptHealthyService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seedSignedIn();
        auto reply = c.reply;
        service().setReply(c.host, "POST", c.path, reply.withDelay(kLate));
        service().clearRequests();
        const size_t droppedBefore = droppedSoFar();
        int calls = 0;
        c.refresh([&calls](const std::optional<NSError>&) { ++calls; });
        ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5), qvfake::FakeService::to(c.host, c.path)));

        QuvarelTool::logingOut();
        ASSERT_FALSE(stored(c.key)) << "the sign-out removes it";
        ASSERT_TRUE(pump([&] { return droppedSoFar() > droppedBefore || stored(c.key); }));
        EXPECT_FALSE(stored(c.key)) << store()->stringForKey(c.key).value_or("");
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(QuvarelTool::isLogin());
        EXPECT_EQ(service().requestsTo(Host::Portal, "/api/user/userInfo.json").size(), 0u)
            << "a new stamp loads no profile";
    }
}

TEST_F(LateReply, TheSignInsFollowUpsAnsweredAfterASignOutLeaveTheSignedOutStoreAsItIs) {
    scriptHealthyService();
    // The device registrations and the unread count come back once the user has signed out again.
    service().setReply(Host::Report, "POST", "/client/init/device", Reply::json({{"status", 200}}).withDelay(kLate));
    service().setReply(Host::Netmon, "POST", "/netClient/device.do", Reply::json({{"status", 200}}).withDelay(kLate));
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/0/json/clientevent/listOrder",
                       Reply::json({{"status", 0}, {"totalRecoreds", 3}}).withDelay(kLate));
    launch();
    auto screen = signInScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver().type("手机号/邮箱/用户名", kUser).ok);
    ASSERT_TRUE(driver().type("密码", kPassword).ok);
    ASSERT_TRUE(driver().tapView(screen->loginView()->loginButton()).ok);
    ASSERT_TRUE(pump([&] { return drawerIsRoot(); }));
    const size_t droppedBefore = droppedSoFar();

    QuvarelTool::logingOut();
    ASSERT_TRUE(pump([&] {
        return droppedSoFar() >= droppedBefore + 3 || flagSet(QVKey::push_status) ||
               flagSet(QVKey::nwpush_status) || stored(QVKey::unReadCont);
    }));
    EXPECT_FALSE(flagSet(QVKey::push_status));
    EXPECT_FALSE(flagSet(QVKey::nwpush_status));
    EXPECT_FALSE(stored(QVKey::unReadCont));
    EXPECT_FALSE(QuvarelTool::isLogin());
}

// A screen's list fetch sent before a sign-out: its reply keeps the old rows and
// completes as cancelled, which shows nothing over the sign-in screen.
TEST_F(LateReply, AViewModelsFetchAnsweredAfterASignOutCompletesAsCancelledAndKeepsItsRows) {
    scriptHealthyService();
    seedSignedIn();
    service().setReply(Host::Netmon, "POST", "/netClient/taskPingList.do",
                       Reply::json({{"status", 200}, {"data", {{"ping", nlohmann::json::array({{{"id", 7}}})}}}}));
    auto vm = QVNWPingListViewModel::initWithStartDate(std::nullopt);
    std::optional<std::optional<NSError>> first;
    vm->getDataWithStartDate("2024-05-20 10:00", [&](const std::optional<NSError>& error) { first = error; });
    ASSERT_TRUE(pump([&] { return first.has_value(); }));
    ASSERT_FALSE(*first);
    ASSERT_EQ(vm->rowCount(), 1);

    service().setReply(Host::Netmon, "POST", "/netClient/taskPingList.do",
                       Reply::json({{"status", 500}}).withDelay(kLate));
    std::optional<std::optional<NSError>> late;
    vm->getDataWithStartDate("2024-05-20 10:00", [&](const std::optional<NSError>& error) { late = error; });
    QuvarelTool::logingOut();
    ASSERT_TRUE(pump([&] { return late.has_value(); }));
    ASSERT_TRUE(*late);
    EXPECT_EQ((*late)->code(), -999);
    EXPECT_EQ(vm->rowCount(), 1);
    EXPECT_EQ(vm->status, 200);
}
