// Remote notifications and push-client payloads through the application's
// callbacks, against the fake service: what opens, what is marked read, which
// counts refresh, and what malformed payloads leave alone.
#include <gtest/gtest.h>

#include "alarms/AlarmProcessViewController.h"
#include "alarms/QVNWAlarmDetailViewController.h"
#include "app/AlarmRouting.h"
#include "app/AlarmViewModels.h"
#include "app/LeftTableViewCell.h"
#include "app/LeftViewController.h"
#include "app/QuvarelConst.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "tests/alarms-routing/RoutingHarness.h"

using qvfake::Host;
using qvfake::Reply;

namespace pushroutingtest {
namespace {

constexpr const char* kToken = "/api/auth/token.json";
constexpr const char* kKey = "/netClient/login.do";
constexpr const char* kAlarmLog = "/netClient/alarmLog.do";
constexpr const char* kAppCount = "/alarm/alarm/0/json/clientevent/listOrder";

std::string localTime(int64_t ms, const char* pattern) {
    return platform::formatDate(ms, pattern, platform::TimeZone::device());
}

class PushRouting : public alarmtest::RoutingTest {
protected:
    std::shared_ptr<UIApplication> app() { return UIApplication::sharedApplication(); }
    // The texts the top screen shows, its title first; for the app alarm page,
    // its header card's title, detail, head title and time.
    std::string topTexts() {
        auto stack = centre();
        if (!stack) return "";
        auto top = stack->topViewController();
        if (auto page = std::dynamic_pointer_cast<AlarmProcessViewController>(top)) {
            page->view()->layoutIfNeeded();
            return page->titleLabel()->text() + " | " + page->detailLabel()->text() + " | " +
                   page->headTitleLabel()->text() + " | " + page->timeLabel()->text();
        }
        std::string out = top->title();
        top->view()->layoutIfNeeded();
        auto lines = top->view()->subviews();
        // The network page shows its opener's texts in its head card, top to bottom.
        if (auto network = std::dynamic_pointer_cast<QVNWAlarmDetailViewController>(top)) {
            lines.clear();
            std::function<void(const std::shared_ptr<UIView>&)> collect = [&](const std::shared_ptr<UIView>& v) {
                if (std::dynamic_pointer_cast<UILabel>(v)) lines.push_back(v);
                for (auto& sub : v->subviews()) collect(sub);
            };
            collect(network->headView());
        }
        for (auto& v : lines) {
            std::string t = platform::ui::Driver::textOf(v);
            if (!t.empty()) out += " | " + t;
        }
        return out;
    }
    int clicks() {
        int n = 0;
        for (auto& e : AnalyticsClient::shared().record().entries) n += e.name == "Clicknotification";
        return n;
    }
};

TEST_F(PushRouting, EachTargetTypeOpenedByTheUserOpensItsDetailOverAFreshAlarmList) {
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/31/json/clientevent/update",
                       Reply::json({{"status", 0}}));
    // An app alarm with every number as text, then the same with numbers.
    const std::string appFields =
        R"("beginTime":"1700000000999","eventId":"901","eventLevel":2,"eventType":"1","metricId":"1","status":1,)"
        R"("targetId":"31","targetName":"商城","threshold":"3.5","unitText":"s","targetParentId":8,)"
        R"("timePeriod":"60","endTimePeriod":"2023-11-15 06:13","value":"4.2")";
    std::string metric = QuvarelConst::thresholdForMetricId(1).value_or("?");
    std::string appDetail = metric + QuvarelConst::eventTypeStr(1).value_or("?") +
                            QuvarelConst::eventLevelStr(2).value_or("?") + "\n" + metric + "4.2s，阈值3.5s";
    std::string appTime = localTime(1700000000000, "yyyy-MM-dd  HH:mm");
    std::string nwTime = localTime(1700000000000, "yyyy-MM-dd  HH:mm:ss");
    struct Case {
        std::string payload;
        std::vector<std::string> stack;
        std::string texts;  // title, then the page's texts (detail, head title, time; the network head card's order)
        int64_t row;
        std::string markedType;  // "targetType" of the app read mark
    } cases[] = {
        {R"({"targetType":1,)" + appFields + "}", {"AlarmViewController", "AlarmProcessViewController"},
         "应用：商城 | " + appDetail + " | 警报持续中 | " + appTime, 5, "1"},
        {R"({"targetType":"2",)" + appFields + "}", {"AlarmViewController", "AlarmProcessViewController"},
         "应用：商城 | " + appDetail + " | 警报持续中 | " + appTime, 5, "2"},
        {R"({"targetType":3,)" + appFields + "}", {"AlarmViewController", "AlarmProcessViewController"},
         "应用：商城 | " + appDetail + " | 警报持续中 | " + appTime, 5, "3"},
        {R"({"targetType":4,)" + appFields + "}", {"AlarmViewController", "AlarmProcessViewController"},
         "关键元素：商城 | " + appDetail + " | 警报持续中 | " + appTime, 5, "4"},
        {R"({"targetType":41,"time":1700000000999,"alarm_id":5,"itemseq":"7","groupName":"核心","status":0,)"
         R"("taskName":"首页"})",
         {"QVNWAlarmViewController", "QVNWAlarmDetailViewController"},
         "警报详情 | 警报解除 | 任务：首页 | 警报组名称：核心 | " + nwTime, 6, ""},
        {R"({"targetType":"41","time":"1700000000000","alarm_id":"5","itemseq":7,"groupName":"核心","status":2,)"
         R"("taskName":"首页"})",
         {"QVNWAlarmViewController", "QVNWAlarmDetailViewController"}, "警报详情 | 任务：首页 | 警报组名称：核心 | " + nwTime,
         6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        freshDrawer();
        app()->setApplicationIconBadgeNumber(3);
        int clicksBefore = clicks();
        auto drawerBefore = root();

        ASSERT_TRUE(driver().push(c.payload, UIApplicationStateInactive).ok);
        bool isApp = c.row == 5;
        ASSERT_TRUE(pumpUntil([&] { return root() != drawerBefore; })) << "nothing opened";
        EXPECT_EQ(stackClasses(), c.stack);
        EXPECT_EQ(topTexts(), c.texts);
        EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), c.row);
        EXPECT_EQ(app()->applicationIconBadgeNumber(), 0);
        EXPECT_EQ(clicks(), clicksBefore + 1);

        // Refreshed first, then marked read; a done mark refreshes that product's count.
        // (Coming forward to open it refreshes the token as well: a request of its own, which
        // may reach the service after the alarm opened.)
        const auto refreshes = qvfake::FakeService::to(isApp ? Host::Auth : Host::Netmon, isApp ? kToken : kKey);
        EXPECT_TRUE(service().waitForRequests(isApp ? 2 : 1, std::chrono::seconds(5), refreshes));
        EXPECT_EQ(service().requests(refreshes).size(), isApp ? 2u : 1u);
        if (isApp) {
            auto mark = waitForQuery(Host::AlarmReport, "/alarm/alarm/31/json/clientevent/update");
            EXPECT_EQ(mark["eventIds"], "901");
            EXPECT_EQ(mark["targetType"], c.markedType);
            EXPECT_EQ(mark["userFlag"], "0");
            EXPECT_EQ(mark["type"], "10");
            EXPECT_EQ(mark["_qv_auth_token"], "tok-1") << "sent after the token refresh stored the new token";
            ASSERT_TRUE(pumpUntil(
                [&] { return !posted.empty() && defaults()->integerForKey(QVKey::unReadCont) == 4; }));
            EXPECT_EQ(posted, std::vector<std::string>{"unReadCont"});
        } else {
            // The opened page loads its detail besides.
            auto marksAndCounts = [&] {
                auto all = service().requestsTo(Host::Netmon, kAlarmLog);
                std::erase_if(all, [](auto& r) { return r.query["formAction"] == "viewCyc"; });
                return all;
            };
            ASSERT_TRUE(pumpUntil([&] { return marksAndCounts().size() == 2; }));
            auto log = marksAndCounts();
            EXPECT_EQ(log[0].query.at("formAction"), "read");
            EXPECT_EQ(log[0].query.at("alarmid"), "5");
            EXPECT_EQ(log[0].query.at("itemseq"), "7");
            EXPECT_EQ(log[0].query.at("authkey"), "key-1");
            EXPECT_EQ(log[1].query.at("formAction"), "count");
            ASSERT_TRUE(pumpUntil(
                [&] { return !posted.empty() && defaults()->integerForKey(QVKey::nwUnReadCont) == 9; }));
            EXPECT_EQ(posted, std::vector<std::string>{"nwUnReadCont"});
        }
        defaults()->removeObjectForKey(QVKey::unReadCont);
        defaults()->removeObjectForKey(QVKey::nwUnReadCont);
    }
}

TEST_F(PushRouting, WithoutANotificationCentreDelegateTheFetchCallbackOpensTheAlarm) {
    UNUserNotificationCenter::currentNotificationCenter()->setDelegate(nullptr);
    auto drawerBefore = root();
    app()->setApplicationIconBadgeNumber(2);
    ASSERT_TRUE(driver().push(R"({"targetType":41,"alarm_id":5,"itemseq":7,"taskName":"首页"})").ok);
    ASSERT_TRUE(pumpUntil([&] { return root() != drawerBefore; }));
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"QVNWAlarmViewController", "QVNWAlarmDetailViewController"}));
    EXPECT_EQ(app()->applicationIconBadgeNumber(), 0);
    EXPECT_EQ(clicks(), 1);
}

TEST_F(PushRouting, WhileActiveEveryTargetTypeOnlyRefreshesBothCountsAndShowsNoBanner) {
    for (const char* payload : {R"({"targetType":1,"targetId":31,"eventId":2})",
                                R"({"targetType":"2","targetId":31,"eventId":2})",
                                R"({"targetType":3,"targetId":31,"eventId":2})",
                                R"({"targetType":4,"targetId":31,"eventId":2})",
                                R"({"targetType":41,"alarm_id":5,"itemseq":7})"}) {
        SCOPED_TRACE(payload);
        freshDrawer();
        auto drawerBefore = root();
        app()->setApplicationIconBadgeNumber(3);

        ASSERT_TRUE(driver().push(payload, UIApplicationStateActive).ok);
        ASSERT_TRUE(pumpUntil([&] { return posted.size() == 2; }));
        std::sort(posted.begin(), posted.end());
        EXPECT_EQ(posted, (std::vector<std::string>{"nwUnReadCont", "unReadCont"}));
        EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 4);
        EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 9);
        auto count = service().requestsTo(Host::AlarmReport, kAppCount).at(0).query;
        EXPECT_EQ(count["readStatus"], "0");
        EXPECT_EQ(count["eventStatus"], "1");
        EXPECT_EQ(count["type"], "10");
        EXPECT_EQ(root(), drawerBefore) << "nothing opens";
        EXPECT_TRUE(service().requestsTo(Host::Auth, kToken).empty());
        EXPECT_TRUE(service().requestsTo(Host::Netmon, kKey).empty());
        EXPECT_EQ(app()->applicationIconBadgeNumber(), 3);
    }
    auto shown = UNUserNotificationCenter::currentNotificationCenter()->presentNotification(
        UNNotification::make({{"payload", R"({"targetType":1})"}}, true));
    EXPECT_EQ(shown, std::optional<uint64_t>(UNNotificationPresentationOptionNone)) << "no banner in the foreground";
}

TEST_F(PushRouting, CountsThatFailKeepTheStoredCountsAndTheDrawerBadges) {
    service().setReplies(Host::AlarmReport, "POST", kAppCount,
                         {Reply::json({{"status", -1}}), Reply::json({{"status", 0}, {"totalRecoreds", 6}})});
    service().setReplies(Host::Netmon, "POST", kAlarmLog,
                         {Reply::json({{"status", -1}}), Reply::json({{"status", 200}, {"data", 11}})},
                         {{"formAction", "count"}});
    defaults()->setInteger(4, QVKey::unReadCont);
    defaults()->setInteger(9, QVKey::nwUnReadCont);
    auto drawer = std::dynamic_pointer_cast<SideDrawerController>(root());
    ASSERT_TRUE(drawer);
    drawer->openDrawerSide(SideDrawerSideLeft, false);
    driver().settle();
    auto menu = std::dynamic_pointer_cast<LeftViewController>(drawer->leftDrawerViewController());
    ASSERT_TRUE(menu);
    auto badges = [&] {
        menu->view()->layoutIfNeeded();
        std::string shown;
        for (int64_t row : {5, 6}) {
            auto cell = std::dynamic_pointer_cast<LeftTableViewCell>(
                menu->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
            auto badge = cell ? cell->alarmLabel() : nullptr;
            shown += badge && !badge->isHidden() ? badge->text() + " " : "- ";
        }
        return shown;
    };
    ASSERT_EQ(badges(), "4 9 ");

    ASSERT_TRUE(driver().push(R"({"targetType":41,"alarm_id":5,"itemseq":7})", UIApplicationStateActive).ok);
    auto routing = AlarmRouting::shared();
    auto finished = [](const std::shared_ptr<NSURLSessionDataTask>& task) {
        return task && task->state() == NSURLSessionTaskStateCompleted;
    };
    ASSERT_TRUE(pumpUntil(
        [&] { return finished(routing->unReadVM()->dataTask()) && finished(routing->nwUnReadVM()->dataTask()); }));
    driver().settle();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 4);
    EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 9);
    EXPECT_EQ(badges(), "4 9 ");

    // The next notification's counts succeed: only they are stored and announced.
    ASSERT_TRUE(driver().push(R"({"targetType":1,"targetId":31,"eventId":2})", UIApplicationStateActive).ok);
    ASSERT_TRUE(pumpUntil([&] { return posted.size() == 2; }));
    driver().settle();
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), 6);
    EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), 11);
    EXPECT_EQ(badges(), "6 11 ");
}

TEST_F(PushRouting, MalformedPayloadsOpenNothingAndStillClearTheBadge) {
    using platform::PlistDictionary;
    const PlistDictionary aps{{"alert", std::string("alarm")}};
    const std::pair<const char*, PlistDictionary> cases[] = {
        {"no payload", {{"aps", aps}}},
        {"payload is a number", {{"payload", int64_t{41}}}},
        {"payload is an object", {{"payload", PlistDictionary{{"targetType", int64_t{41}}}}}},
        {"not JSON", {{"payload", std::string("{\"targetType\":41,")}}},
        {"bytes that are no text", {{"payload", std::string("\xff\xfe{\x01")}}},
        {"a JSON array", {{"payload", std::string("[41]")}}},
        {"a JSON string", {{"payload", std::string("\"{\\\"targetType\\\":41}\"")}}},
        {"no targetType", {{"payload", std::string(R"({"alarm_id":5})")}}},
        {"null targetType", {{"payload", std::string(R"({"targetType":null,"alarm_id":5})")}}},
        {"object targetType", {{"payload", std::string(R"({"targetType":{"v":41}})")}}},
        {"array targetType", {{"payload", std::string(R"({"targetType":[1]})")}}},
        {"text targetType", {{"payload", std::string(R"({"targetType":"alarm"})")}}},
        {"unknown targetType", {{"payload", std::string(R"({"targetType":5})")}}},
    };
    for (const auto& [name, userInfo] : cases) {
        SCOPED_TRACE(name);
        freshDrawer();
        auto drawerBefore = root();
        defaults()->setInteger(1, QVKey::ChangeLeftIndexPath);
        app()->setApplicationIconBadgeNumber(3);

        ASSERT_TRUE(driver().notify(userInfo, UIApplicationStateInactive).ok);
        // Only the token refresh of coming forward goes out, and nothing after its reply.
        ASSERT_TRUE(waitForNoRequestUnderWay());
        EXPECT_LE(service().requestsTo(Host::Auth, kToken).size(), 1u);
        for (const auto& r : service().requests()) EXPECT_NE(r.host, Host::AlarmReport) << r.path;
        for (const auto& r : service().requests()) EXPECT_NE(r.host, Host::Netmon) << r.path;
        EXPECT_EQ(root(), drawerBefore);
        EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), 1);
        EXPECT_EQ(app()->applicationIconBadgeNumber(), 0) << "the user opened it";
    }
}

TEST_F(PushRouting, FieldsOfTheWrongTypeReadAsZeroOrEmptyAndUnknownNamesShowNothing) {
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/0/json/clientevent/update",
                       Reply::json({{"status", 0}}));
    auto drawerBefore = root();
    ASSERT_TRUE(driver()
                    .push(R"({"targetType":1,"eventId":{"id":3},"eventLevel":"high","eventType":77,"metricId":9999,)"
                          R"("status":null,"targetId":[31],"targetName":{"n":1},"threshold":5,"unitText":null,)"
                          R"("beginTime":"soon","value":true})",
                          UIApplicationStateInactive)
                    .ok);
    ASSERT_TRUE(pumpUntil([&] { return root() != drawerBefore; }));
    auto page = std::dynamic_pointer_cast<AlarmProcessViewController>(centre()->topViewController());
    ASSERT_TRUE(page);
    page->view()->layoutIfNeeded();
    EXPECT_EQ(page->titleLabel()->text(), "应用：");
    // Level "high" reads 0, the first level; metric 9999 and type 77 are unknown.
    EXPECT_EQ(page->detailLabel()->text(), QuvarelConst::eventLevelStr(0).value_or("?") + "\ntrue，阈值5");
    EXPECT_EQ(page->headTitleLabel()->text(), "警报解除");
    EXPECT_EQ(page->timeLabel()->text(), localTime(0, "yyyy-MM-dd  HH:mm"));
    auto mark = waitForQuery(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/update");
    EXPECT_EQ(mark["eventIds"], "0");
    EXPECT_EQ(mark["targetType"], "1");
}

TEST_F(PushRouting, NothingOpensWhenSignedOutOrWhenTheRefreshFailsOrSignsOut) {
    auto drawerBefore = root();
    // Signed out: no refresh is sent, so nothing can open.
    defaults()->setBool(false, QVKey::login_status);
    for (const char* payload : {R"({"targetType":1,"targetId":31})", R"({"targetType":41,"alarm_id":5})"}) {
        app()->setApplicationIconBadgeNumber(2);
        ASSERT_TRUE(driver().push(payload, UIApplicationStateInactive).ok);
        EXPECT_FALSE(anyRequestTo(Host::Auth, kToken));
        EXPECT_TRUE(service().requests().empty());
        EXPECT_EQ(root(), drawerBefore);
        EXPECT_EQ(app()->applicationIconBadgeNumber(), 0);
    }

    // A network key that cannot be fetched leaves the screens as they are.
    defaults()->setBool(true, QVKey::login_status);
    service().setReply(Host::Netmon, "POST", kKey, Reply::dropped());
    ASSERT_TRUE(driver().push(R"({"targetType":41,"alarm_id":5})", UIApplicationStateInactive).ok);
    ASSERT_TRUE(pumpUntil([&] { return !service().requestsTo(Host::Netmon, kKey).empty(); }));
    ASSERT_TRUE(waitForNoRequestUnderWay()) << "the failed refresh has been handled";
    EXPECT_TRUE(service().requestsTo(Host::Netmon, kAlarmLog).empty());
    EXPECT_EQ(root(), drawerBefore);

    // A refused token signs the user out and the alarm stays closed.
    service().setReply(Host::Auth, "POST", kToken, Reply::json({{"status", 401}}));
    ASSERT_TRUE(driver().push(R"({"targetType":2,"targetId":31})", UIApplicationStateInactive).ok);
    ASSERT_TRUE(pumpUntil([&] { return !defaults()->boolForKey(QVKey::login_status); }));
    driver().settle();
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"LoginViewController"});
    EXPECT_FALSE(anyRequestTo(Host::AlarmReport, "/alarm/alarm/31/json/clientevent/update"));
}

TEST_F(PushRouting, BackgroundDeliveryChangesNothing) {
    auto drawerBefore = root();
    app()->setApplicationIconBadgeNumber(3);
    ASSERT_TRUE(driver().push(R"({"targetType":41,"alarm_id":5})", UIApplicationStateBackground).ok);
    EXPECT_FALSE(anyRequestTo(Host::Netmon, kKey));
    EXPECT_TRUE(service().requests().empty());
    EXPECT_EQ(root(), drawerBefore);
    EXPECT_EQ(app()->applicationIconBadgeNumber(), 3);
    EXPECT_EQ(clicks(), 1) << "reported whatever the state";
}

TEST_F(PushRouting, PushClientPayloadsAreAcknowledgedAndRefreshCountsInEveryState) {
    const char* payloads[] = {R"({"targetType":41,"alarm_id":5})", "\xff not json", ""};
    int n = 0;
    for (auto state : {UIApplicationStateActive, UIApplicationStateInactive, UIApplicationStateBackground}) {
        for (const char* payload : payloads) {
            SCOPED_TRACE(std::to_string(state) + " " + payload);
            freshDrawer();
            auto drawerBefore = root();
            app()->setState(state);
            app()->setApplicationIconBadgeNumber(5);
            std::string task = "task-" + std::to_string(++n);
            ASSERT_TRUE(PushClient::shared().deliverPayload(payload, task, "msg-" + std::to_string(n), false, "app"));
            driver().settle();

            EXPECT_EQ(app()->applicationIconBadgeNumber(), 0);
            auto feedback = PushClient::shared().record().feedback;
            ASSERT_FALSE(feedback.empty());
            EXPECT_EQ(feedback.back().actionId, 90001);
            EXPECT_EQ(feedback.back().taskId, task);
            EXPECT_EQ(feedback.back().msgId, "msg-" + std::to_string(n));
            ASSERT_TRUE(pumpUntil([&] { return posted.size() == 2; }));
            EXPECT_EQ(root(), drawerBefore) << "nothing opens";
            EXPECT_TRUE(service().requestsTo(Host::Netmon, kKey).empty());
        }
    }
}

TEST_F(PushRouting, DeviceTokenClientIdAndLaunchOptionsReachTheirStores) {
    auto app = UIApplication::sharedApplication();
    app->deliverDeviceToken({0xa0, 0x01, 0xff, 0x10, 0x22});
    EXPECT_EQ(PushClient::shared().record().deviceToken, "a001ff1022");
    app->deliverRegistrationError(NSError("NSCocoaErrorDomain", 3010));
    EXPECT_EQ(PushClient::shared().record().deviceToken, "");
    EXPECT_EQ(PushClient::shared().record().deviceTokenRegistrations, 2);

    ASSERT_TRUE(PushClient::shared().deliverClientId("cid-42"));
    EXPECT_EQ(defaults()->stringForKey(QVKey::client_id), std::optional<std::string>("cid-42"));

    int resumes = PushClient::shared().record().resumes;
    std::optional<UIBackgroundFetchResult> fetched;
    app->performBackgroundFetch([&](UIBackgroundFetchResult r) { fetched = r; });
    EXPECT_EQ(fetched, UIBackgroundFetchResultNewData);
    EXPECT_EQ(PushClient::shared().record().resumes, resumes + 1);

    app->setApplicationIconBadgeNumber(4);
    AlarmRouting::shared()->receiveNotificationByLaunchingOptions({});
    EXPECT_EQ(app->applicationIconBadgeNumber(), 4);
    auto drawerBefore = root();
    AlarmRouting::shared()->receiveNotificationByLaunchingOptions(
        {{UIApplicationLaunchOptionsRemoteNotificationKey,
          platform::PlistDictionary{{"payload", std::string(R"({"targetType":41,"alarm_id":5})")}}}});
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    EXPECT_FALSE(anyRequestTo(Host::Netmon, kKey)) << "the launch notification opens nothing";
    EXPECT_EQ(root(), drawerBefore);
}

}  // namespace
}  // namespace pushroutingtest
