// The real qvmo program walks tools/walks/alarm-counts.txt against the fake
// service serving the demo set: signed in, an alarm notification while the app
// is active fetches both unread counts again, and the drawer's "App" and
// "Network" rows show the demo's counts.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;

namespace {

// The texts of the labels on the menu row titled `title` (the title and a shown badge), sorted.
std::vector<std::string> rowTexts(const std::string& screen, const std::string& title) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> texts;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("\"" + title + "\"") == std::string::npos) continue;
        size_t begin = i, end = i;
        while (begin > 0 && lines[begin].find("LeftTableViewCell") == std::string::npos) --begin;
        while (end + 1 < lines.size() && lines[end + 1].find("LeftTableViewCell") == std::string::npos) ++end;
        for (size_t j = begin; j <= end; ++j) {
            auto open = lines[j].find("UILabel");
            auto quote = lines[j].find('"', open == std::string::npos ? lines[j].size() : open);
            if (quote == std::string::npos) continue;
            texts.push_back(lines[j].substr(quote + 1, lines[j].find('"', quote + 1) - quote - 1));
        }
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

class AlarmCountsWalk : public qvtest::FakeServiceTest {};

TEST_F(AlarmCountsWalk, AnActiveNotificationRefreshesBothCountsThatTheDrawerRowsShow) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("alarm-counts.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());

    const auto* drawer = lastStep(steps, "drawer");
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(rowTexts(drawer->screen, "App"), (std::vector<std::string>{"3", "App"})) << drawer->screen;
    EXPECT_EQ(rowTexts(drawer->screen, "Network"), (std::vector<std::string>{"2", "Network"})) << drawer->screen;

    // Sign-in counts the app alarms, the applications screen both as it appears,
    // and the notification both again.
    auto app = service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder");
    ASSERT_EQ(app.size(), 3u);
    auto network = service().requestsTo(Host::Netmon, "/netClient/alarmLog.do");
    ASSERT_EQ(network.size(), 2u);
    for (auto& count : app) {
        count.query.erase("endTime");
        EXPECT_EQ(count.query, (std::map<std::string, std::string>{
                                   {"_qv_auth_token", "demo-session-token"}, {"type", "10"}, {"operate", "1"},
                                   {"targetType", "0"}, {"eventType", "1"}, {"eventLevel", "0"}, {"targetName", ""},
                                   {"eventStatus", "1"}, {"readStatus", "0"}, {"pageNo", "1"}, {"timePeriod", "20160"},
                                   {"metricId", "0"}, {"version", "3"}}));
    }
    auto query = network[0].query;
    EXPECT_EQ(query.size(), 7u);
    EXPECT_EQ(query["authkey"], "demo-network-key");
    EXPECT_EQ(query["formAction"], "count");
    EXPECT_EQ(query["taskId"], "");
    EXPECT_EQ(query["curPage"], "1");
    EXPECT_EQ(query["pageSize"], "1400");
    const std::regex minute(R"(\d{4}-\d\d-\d\d \d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(query["timeFrom"], minute)) << query["timeFrom"];
    EXPECT_TRUE(std::regex_match(query["timeTo"], minute)) << query["timeTo"];
    EXPECT_LT(query["timeFrom"], query["timeTo"]);
}

}  // namespace
