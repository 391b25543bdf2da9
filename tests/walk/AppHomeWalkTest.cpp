// The real qvmo program walks tools/walks/app-home.txt against the fake service
// serving the demo set: after sign-in the applications screen shows the demo
// cards, a pull fetches the list again, the card without data opens nothing and
// 演示商城 opens its container, and the local copy holds the demo applications.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace apphomewalk {

// The application names in the run's local copy, in rowid order.
std::vector<std::string> copiedNames(const std::string& home) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    const std::string path = home + "/Library/Caches/AppList.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* rows = nullptr;
        const char* query = "select mobileAppName from app_List order by rowid";
        if (sqlite3_prepare_v2(db, query, -1, &rows, nullptr) == SQLITE_OK) {
            while (sqlite3_step(rows) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return names;
}

class AppHomeWalk : public qvtest::FakeServiceTest {};

TEST_F(AppHomeWalk, TheDemoAccountLandsOnItsCardsAndOpensAnApplication) {
    qvtest::TempDir home;
    const auto everythingAsked = [this] {
        return service().requestsTo(Host::Report, "/mobileApplication/mobileAppList").size() >= 2 &&
               !service().requestsTo(Host::Report, "/mobileApplication/selectFilter/2001/versionList").empty() &&
               !service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder").empty() &&
               !service().requestsTo(Host::Netmon, "/netClient/alarmLog.do").empty();
    };
    auto steps = qvtest::runWalk("app-home.txt", service().baseUrl(Host::Collector), service().caFile(), home.path(),
                                 everythingAsked);
    ASSERT_FALSE(steps.empty());

    // Signed in: the cards with a ring, without figures and without data.
    const auto* landed = lastStep(steps, "waitfor \"412.5ms\"");
    ASSERT_NE(landed, nullptr);
    for (const char* text : {"title=\"应用\"", "AppListViewCell", "AppListNoDataCell", "\"演示商城\"",
                             "\"412.5ms\"", "\"0.12%\"", "\"92\"", "\"演示钱包\"", "\"68\"", "\"新接入应用\"",
                             "\"此应用未嵌码,请到电脑端控制台完成嵌码。\"", "\"演示资讯\"", "\"N/A\""})
        EXPECT_TRUE(shows(landed, text)) << text << "\n" << landed->screen;

    // The card without data opens nothing; 演示商城 opens its container, titled with its name.
    const auto* noData = lastStep(steps, "tap \"新接入应用\"");
    ASSERT_NE(noData, nullptr);
    EXPECT_FALSE(shows(noData, "image=nav_back")) << noData->screen;
    const auto* opened = lastStep(steps, "tap \"演示商城\"");
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(shows(opened, "title=\"演示商城\"")) << opened->screen;
    EXPECT_TRUE(shows(opened, "image=nav_back")) << opened->screen;
    const auto* returned = lastStep(steps, "back");
    ASSERT_NE(returned, nullptr);
    EXPECT_FALSE(shows(returned, "image=nav_back")) << returned->screen;
    EXPECT_TRUE(shows(returned, "AppListViewCell")) << returned->screen;

    // The list at sign-in with no period and again on the pull; both unread counts.
    auto lists = service().requestsTo(Host::Report, "/mobileApplication/mobileAppList");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].query.at("timePeriod"), "");
    EXPECT_EQ(lists[0].query.at("_qv_auth_token"), "demo-session-token");
    // The container opened before any range was picked: its version picker asks for 30 minutes.
    auto versions = service().requestsTo(Host::Report, "/mobileApplication/selectFilter/2001/versionList");
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions[0].query.at("timePeriod"), "30");
    EXPECT_FALSE(service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder").empty());
    EXPECT_FALSE(service().requestsTo(Host::Netmon, "/netClient/alarmLog.do").empty());

    EXPECT_EQ(copiedNames(home.path()),
              (std::vector<std::string>{"演示商城", "演示钱包", "新接入应用", "演示资讯", "演示出行"}));
}

}  // namespace apphomewalk
