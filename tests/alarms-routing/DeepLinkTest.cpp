// Links of the app's scheme: the query's pairs, and each outcome of a short
// alarm key resolved through the fake service (expired, other account, opened,
// signed out, unknown letter).
#include <gtest/gtest.h>

#include <set>

#include "alarms/AlarmProcessViewController.h"
#include "app/AlarmRouting.h"
#include "app/DeepLink.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Log.h"
#include "tests/alarms-routing/RoutingHarness.h"
#include "tests/support/TempDir.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

constexpr const char* kShortUrl = "/netClient/shortUrl.do";
constexpr const char* kSmsParam = "/alarm/alarm/0/json/event/smsparam";
constexpr const char* kValidate = "/mobileApplication/validateAppId";
constexpr const char* kToken = "/api/auth/token.json";
constexpr const char* kKey = "/netClient/login.do";

TEST(DeepLinkParams, QueryIsDecodedThenSplitIntoPairs) {
    using P = DeepLink::Params;
    const std::pair<const char*, P> cases[] = {
        {"qvmo://alarm?key=N12ab", {{"key", "N12ab"}}},
        {"qvmo://alarm?key%3DA77", {{"key", "A77"}}},
        {"qvmo://alarm?junk&key=N1", {{"key", "N1"}}},
        {"qvmo://alarm?key=N1&key=A2", {{"key", "A2"}}},
        {"qvmo://alarm?key=N1=rest=more&x=", {{"key", "N1"}, {"x", ""}}},
        {"qvmo://alarm?key=N1#frag", {{"key", "N1"}}},
        {"qvmo://alarm?key=%E8%AD%A6%26b=2", {{"key", "警"}, {"b", "2"}}},
        {"qvmo://alarm", {}},
        {"qvmo://alarm?", {}},
        {"qvmo://alarm?key=%ZZ", {}},
        {"qvmo://alarm?key=%FF", {}},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(DeepLink::getParamsWithURL(url), expected) << url;
    EXPECT_TRUE(DeepLink::isAppLink("qvmo://x"));
    EXPECT_FALSE(DeepLink::isAppLink("QVMO://x?key=N1"));
    EXPECT_FALSE(DeepLink::isAppLink("https://x?key=N1"));
}

class DeepLinks : public alarmtest::RoutingTest {
protected:
    void replyNetwork(const std::string& code, const std::string& expiration) {
        service().setReply(Host::Netmon, "POST", kShortUrl,
                           Reply::json({{"status", 200},
                                        {"data",
                                         {{"alarm_id", "5"}, {"itemseq", 7}, {"status", "1"}, {"time", "1700000000000"},
                                          {"code", code}, {"taskName", "首页"}, {"groupName", "核心"},
                                          {"expiration", expiration}}}}));
    }
    void replyApp(const std::string& code, const std::string& expiration, bool confirmed) {
        service().setReply(Host::AlarmReport, "POST", kSmsParam,
                           Reply::json({{"status", 0},
                                        {"data",
                                         {{"code", code}, {"expiration", expiration}, {"targetType", "4"},
                                          {"targetId", "31"}, {"eventId", 901}, {"targetName", "登录"},
                                          {"targetParentId", "8"}, {"status", 1}, {"beginTime", "1700000000000"},
                                          {"metricId", "1"}, {"value", "4"}, {"threshold", "3"}}}}));
        service().setReply(Host::Report, "POST", kValidate, Reply::json({{"status", 200}, {"data", confirmed}}));
    }
    // Opens the link and waits for the window's root to change.
    bool openAndWaitForNewRoot(const std::string& url) {
        auto before = root();
        if (!driver().openURL(url).ok) return false;
        return pumpUntil([&] { return root() != before; });
    }
};

TEST_F(DeepLinks, NetworkKeyOfThisAccountOpensTheAlarmAfterAKeyRefresh) {
    replyNetwork(alarmtest::kAccountCode, "0");
    ASSERT_TRUE(openAndWaitForNewRoot("qvmo://alarm?from=sms&key=Nab%2Bc/d"));
    EXPECT_EQ(service().requestsTo(Host::Netmon, kShortUrl).at(0).query.at("key"), "ab+c/d")
        << "the short key travels as one escaped parameter";
    EXPECT_EQ(service().requestsTo(Host::Netmon, kKey).size(), 1u);
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"QVNWAlarmViewController", "QVNWAlarmDetailViewController"}));
    EXPECT_TRUE(driver().findText("任务：首页")) << "the page's head card";
    EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), 6);
    // The page loads its detail besides the read mark.
    std::map<std::string, std::string> mark;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto& r : service().requestsTo(Host::Netmon, "/netClient/alarmLog.do")) {
            if (r.query["formAction"] == "read") mark = r.query;
        }
        return !mark.empty();
    }));
    EXPECT_EQ(mark["alarmid"], "5");
    EXPECT_EQ(mark["itemseq"], "7");
    EXPECT_EQ(alertMessage(), "");
}

TEST_F(DeepLinks, AppKeyOpensWhenTheApplicationIsConfirmedOrTheAccountMatches) {
    struct Case {
        const char* name;
        std::string code;
        bool confirmed;
    } cases[] = {{"confirmed application, other account", "bob", true},
                 {"unconfirmed application, same account", alarmtest::kAccountCode, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        replyApp(c.code, "0", c.confirmed);
        service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/31/json/clientevent/update",
                           Reply::json({{"status", 0}}));
        ASSERT_TRUE(openAndWaitForNewRoot("qvmo://alarm?key=Ar%26nd%3D"));
        EXPECT_EQ(service().requestsTo(Host::AlarmReport, kSmsParam).at(0).query.at("randomCode"), "r");
        auto check = service().requestsTo(Host::Report, kValidate).at(0).query;
        EXPECT_EQ(check.at("userId"), "77");
        EXPECT_EQ(check.at("appId"), "8");
        EXPECT_EQ(service().requestsTo(Host::Auth, kToken).size(), 1u);
        EXPECT_EQ(stackClasses(), (std::vector<std::string>{"AlarmViewController", "AlarmProcessViewController"}));
        auto page = std::dynamic_pointer_cast<AlarmProcessViewController>(centre()->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->titleLabel()->text(), "关键元素：登录");
        EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), 5);
        auto mark = waitForQuery(Host::AlarmReport, "/alarm/alarm/31/json/clientevent/update");
        EXPECT_EQ(mark["eventIds"], "901");
        EXPECT_EQ(mark["targetType"], "4");
    }
}

TEST_F(DeepLinks, ExpiredAlarmsOpenTheirListWithTheFourteenDayNotice) {
    struct Case {
        std::string url;
        const char* list;
        int64_t row;
        Host refreshHost;
        const char* refreshPath;
    } cases[] = {{"qvmo://a?key=Nold", "QVNWAlarmViewController", 6, Host::Netmon, kKey},
                 {"qvmo://a?key=Aold", "AlarmViewController", 5, Host::Auth, kToken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        freshDrawer();
        replyNetwork("someone else", "1");
        replyApp("someone else", "", false);
        ASSERT_TRUE(openAndWaitForNewRoot(c.url));
        EXPECT_EQ(service().requestsTo(c.refreshHost, c.refreshPath).size(), 1u);
        EXPECT_TRUE(service().requestsTo(Host::Report, kValidate).empty()) << "an expired alarm checks no account";
        EXPECT_EQ(stackClasses(), std::vector<std::string>{c.list});
        EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), c.row);
        ASSERT_TRUE(pumpUntil([] { return !alertMessage().empty(); }));
        EXPECT_EQ(alertMessage(), "只能查看最近14天内警报 | 确定");
        ASSERT_TRUE(driver().alertAction("确定").ok);
        EXPECT_EQ(alertMessage(), "");
    }
}

TEST_F(DeepLinks, AlarmOfAnotherAccountAsksAndEachAnswerDoesWhatItSays) {
    // "取消" for the network key leaves everything as it was.
    replyNetwork("bob", "0");
    auto drawerBefore = root();
    ASSERT_TRUE(driver().openURL("qvmo://a?key=Nk1").ok);
    ASSERT_TRUE(pumpUntil([] { return !alertMessage().empty(); }));
    EXPECT_EQ(alertMessage(), "您要查看的警报不属于当前登录账号,是否切换登录？ | 取消 是");
    ASSERT_TRUE(driver().alertAction("取消").ok);
    EXPECT_EQ(alertMessage(), "");
    EXPECT_EQ(root(), drawerBefore);
    EXPECT_TRUE(defaults()->boolForKey(QVKey::login_status));
    EXPECT_EQ(defaults()->stringForKey(QVKey::token), std::optional<std::string>("tok-0"));
    EXPECT_TRUE(service().requestsTo(Host::Netmon, kKey).empty()) << "no refresh for another account's alarm";

    // "是" for the app key (application not confirmed, other account): sign-in screen, signed out.
    service().clearRequests();
    replyApp("bob", "0", false);
    ASSERT_TRUE(driver().openURL("qvmo://a?key=Ak2").ok);
    ASSERT_TRUE(pumpUntil([] { return !alertMessage().empty(); }));
    EXPECT_EQ(alertMessage(), "您要查看的警报不属于当前登录账号,是否切换登录？ | 取消 是");
    ASSERT_TRUE(driver().alertAction("是").ok);
    driver().settle();
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"LoginViewController"});
    auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->isNavigationBarHidden());
    EXPECT_FALSE(defaults()->boolForKey(QVKey::login_status));
    EXPECT_FALSE(defaults()->stringForKey(QVKey::token));
    EXPECT_TRUE(service().requestsTo(Host::Auth, kToken).empty());
}

TEST_F(DeepLinks, AnAbsentStoredCodeMatchesAnEmptyNetworkCodeButNeverAnAppCode) {
    defaults()->removeObjectForKey(QVKey::code);
    replyApp("", "0", false);
    ASSERT_TRUE(driver().openURL("qvmo://a?key=Ax").ok);
    ASSERT_TRUE(pumpUntil([] { return !alertMessage().empty(); }));
    EXPECT_EQ(alertMessage().substr(0, 12), std::string("您要查看的警报不属于当前登录账号").substr(0, 12));
    ASSERT_TRUE(driver().alertAction("取消").ok);

    replyNetwork("", "0");
    ASSERT_TRUE(openAndWaitForNewRoot("qvmo://a?key=Nx"));
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"QVNWAlarmViewController", "QVNWAlarmDetailViewController"}));
}

TEST_F(DeepLinks, LinksThatCannotBeFollowedSendNothingAndChangeNothing) {
    replyNetwork(alarmtest::kAccountCode, "0");
    replyApp(alarmtest::kAccountCode, "0", true);
    const char* urls[] = {"qvmo://a?key=X123", "qvmo://a?key=n123", "qvmo://a?key=a123", "qvmo://a?key=",
                          "qvmo://a?id=N123",  "qvmo://a",          "qvmo://a?keyN123", "other://a?key=N123"};
    auto drawerBefore = root();
    for (const char* url : urls) {
        EXPECT_TRUE(driver().openURL(url).ok) << "every link is taken: " << url;
        ASSERT_TRUE(waitForNoRequestUnderWay());
        EXPECT_TRUE(service().requests().empty()) << url;
    }
    defaults()->setBool(false, QVKey::login_status);
    for (const char* url : {"qvmo://a?key=N123", "qvmo://a?key=A123"}) {
        EXPECT_TRUE(driver().openURL(url).ok);
        ASSERT_TRUE(waitForNoRequestUnderWay());
        EXPECT_TRUE(service().requests().empty()) << "signed out: " << url;
    }
    EXPECT_EQ(root(), drawerBefore);
    EXPECT_EQ(alertMessage(), "");
}

TEST_F(DeepLinks, FailedLookupsAndRefreshesShowNothing) {
    auto drawerBefore = root();
    struct Case {
        const char* name;
        std::function<void()> script;
        std::string url;
        Host lastHost;
        const char* lastPath;
        std::set<std::string> paths;  // all that are asked, the failing one last
    } cases[] = {
        {"network lookup status 500", [&] { service().setReply(Host::Netmon, "POST", kShortUrl, Reply::json({{"status", 500}})); },
         "qvmo://a?key=N1", Host::Netmon, kShortUrl, {kShortUrl}},
        {"network lookup dropped", [&] { service().setReply(Host::Netmon, "POST", kShortUrl, Reply::dropped()); },
         "qvmo://a?key=N1", Host::Netmon, kShortUrl, {kShortUrl}},
        {"app lookup status 200 is not found", [&] { service().setReply(Host::AlarmReport, "POST", kSmsParam, Reply::json({{"status", 200}})); },
         "qvmo://a?key=A1", Host::AlarmReport, kSmsParam, {kSmsParam}},
        {"app lookup not JSON", [&] { service().setReply(Host::AlarmReport, "POST", kSmsParam, Reply::text("<html>", "text/html")); },
         "qvmo://a?key=A1", Host::AlarmReport, kSmsParam, {kSmsParam}},
        {"application check dropped",
         [&] {
             replyApp("bob", "0", true);
             service().setReply(Host::Report, "POST", kValidate, Reply::dropped());
         },
         "qvmo://a?key=A1", Host::Report, kValidate, {kSmsParam, kValidate}},
        {"expired, key refresh dropped",
         [&] {
             replyNetwork(alarmtest::kAccountCode, "3");
             service().setReply(Host::Netmon, "POST", kKey, Reply::dropped());
         },
         "qvmo://a?key=N1", Host::Netmon, kKey, {kShortUrl, kKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().clearRequests();
        c.script();
        ASSERT_TRUE(driver().openURL(c.url).ok);
        ASSERT_TRUE(pumpUntil([&] { return !service().requestsTo(c.lastHost, c.lastPath).empty(); }));
        // A dropped connection may be tried again; nothing else may follow once the
        // failed step's reply has been handled.
        ASSERT_TRUE(waitForNoRequestUnderWay());
        for (const auto& r : service().requests()) {
            EXPECT_TRUE(c.paths.contains(r.hostPath)) << "nothing follows the failed step: " << r.hostPath;
        }
        EXPECT_EQ(root(), drawerBefore);
        EXPECT_EQ(alertMessage(), "");
    }
}

}  // namespace

TEST_F(DeepLinks, TheDebugLogShowsTheRouteOfALinkWithoutItsShortKey) {
    qvtest::TempDir dir;
    const std::string logFile = dir.path() + "/debug.log";
    ASSERT_TRUE(platform::setLogFile(logFile));
    platform::setDebugLogEnabled(true);
    replyNetwork(alarmtest::kAccountCode, "0");
    replyApp(alarmtest::kAccountCode, "0", true);
    // The last names its key in escapes, which the link's decoding reads as "key".
    const char* const links[] = {"qvmo://alarm?key=Nsecret1&from=sms", "qvmo://alarm?key%3DAsecret2",
                                 "qvmo://alarm?%6Bey=Asecret3"};
    for (const char* url : links) ASSERT_TRUE(openAndWaitForNewRoot(url)) << url;
    platform::setDebugLogEnabled(std::nullopt);
    platform::setLogFile("");

    const std::string log = qvtest::readFile(logFile);
    size_t routes = 0;
    for (size_t at = log.find("openURL: qvmo://alarm\n"); at != std::string::npos;
         at = log.find("openURL: qvmo://alarm\n", at + 1))
        ++routes;
    EXPECT_EQ(routes, std::size(links)) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("from=sms"), std::string::npos) << log;
}
