// The requests of both alarm products as the service receives them: the path,
// every query parameter, with and without a stored token and network key, and
// the time windows under a fixed clock and zone.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/AlarmNetManager.h"
#include "app/QVNWAlarmNetManager.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "tests/alarms/AlarmDataTest.h"

using qvfake::Host;
using Query = std::map<std::string, std::string>;

namespace {

class AlarmRequests : public alarmdata::AlarmDataTest {};

// 2024-05-20 10:07:45 in Asia/Shanghai.
constexpr int64_t kBuiltAtMs = 1716170865000;

TEST_F(AlarmRequests, EveryOperationSendsItsPathAndExactlyItsParameters) {
    platform::ScopedManualClock clock(kBuiltAtMs, "Asia/Shanghai");
    const std::string now = "2024-05-20 10:07:45";
    const std::string from = "2024-05-06 10:07", to = "2024-05-20 10:07";
    auto done = [](auto&&...) {};

    struct Case {
        const char* what;
        std::function<void()> send;
        Host host;
        std::string path;
        Query query;  // "_qv_auth_token" and "authkey" are added per round
    };
    const Case cases[] = {
        {"app list of one application",
         [&] { AlarmNetManager::getAlarmListWithPageNo(0, 2001, 1, done); }, Host::AlarmReport,
         "/alarm/alarm/2001/json/clientevent/listOrder",
         {{"type", "1"}, {"operate", "0"}, {"targetType", "0"}, {"eventType", "1"}, {"eventLevel", "0"},
          {"targetName", ""}, {"eventStatus", "-1"}, {"readStatus", "-1"}, {"pageNo", "0"}, {"endTime", now},
          {"pageSize", "1400"}, {"timePeriod", "20160"}, {"metricId", "0"}, {"version", "3"}}},
        {"app unread count of key URL 57",
         [&] { AlarmNetManager::getAlarmUnreadContTargetId(57, 2, done); }, Host::AlarmReport,
         "/alarm/alarm/57/json/clientevent/listOrder",
         {{"type", "2"}, {"operate", "1"}, {"targetType", "0"}, {"eventType", "1"}, {"eventLevel", "0"},
          {"targetName", ""}, {"eventStatus", "1"}, {"readStatus", "0"}, {"pageNo", "1"}, {"endTime", now},
          {"timePeriod", "20160"}, {"metricId", "0"}, {"version", "3"}}},
        {"app read mark of one event",
         [&] { AlarmNetManager::getAlarmUpdateWithTargetId(31, "12345", 1, 4, 0, done); }, Host::AlarmReport,
         "/alarm/alarm/31/json/clientevent/update",
         {{"eventIds", "12345"}, {"type", "1"}, {"endTime", now}, {"timePeriod", "20160"}, {"targetType", "4"},
          {"userFlag", "0"}}},
        {"app read mark of the whole account",
         [&] { AlarmNetManager::getAlarmUpdateWithTargetId(0, "", 10, 0, 1, done); }, Host::AlarmReport,
         "/alarm/alarm/0/json/clientevent/update",
         {{"eventIds", ""}, {"type", "10"}, {"endTime", now}, {"timePeriod", "20160"}, {"targetType", "0"},
          {"userFlag", "1"}}},
        {"app history of one event, ids past double precision written whole",
         [&] { AlarmNetManager::getAlarmHistoryWithTargetId(2001, 9007199254740993, 2, done); }, Host::AlarmReport,
         "/alarm/alarm/2001/json/clientevent/history/9007199254740993",
         {{"type", "2"}, {"endTime", now}, {"timePeriod", "20160"}}},
        {"network list, page argument ignored",
         [&] { QVNWAlarmNetManager::getNWAlarmListWithCurPage(5, "", done); }, Host::Netmon, "/netClient/alarmLog.do",
         {{"curPage", "1"}, {"taskId", ""}, {"pageSize", "1400"}, {"timeFrom", from}, {"timeTo", to}}},
        {"network count of one task",
         [&] { QVNWAlarmNetManager::getNWAlarmCountWithTaskId("88", done); }, Host::Netmon, "/netClient/alarmLog.do",
         {{"curPage", "1"}, {"taskId", "88"}, {"pageSize", "1400"}, {"formAction", "count"}, {"timeFrom", from},
          {"timeTo", to}}},
        {"network detail",
         [&] { QVNWAlarmNetManager::getNWAlarmDetailWithCurPage(2, 5, 7, done); }, Host::Netmon,
         "/netClient/alarmLog.do",
         {{"formAction", "viewCyc"}, {"alarmid", "5"}, {"itemseq", "7"}, {"curPage", "2"}, {"pageSize", "20"}}},
        {"network monitoring points",
         [&] { QVNWAlarmNetManager::getNWAlarmMonitorWithID(99, done); }, Host::Netmon, "/netClient/alarmLog.do",
         {{"formAction", "view"}, {"id", "99"}}},
        {"network read mark",
         [&] { QVNWAlarmNetManager::getNWAlarmReadWithAlarmid(5, 7, done); }, Host::Netmon, "/netClient/alarmLog.do",
         {{"formAction", "read"}, {"alarmid", "5"}, {"itemseq", "7"}}},
        {"network read-all mark",
         [&] { QVNWAlarmNetManager::getNWAlarmReadAllCompletionHandle(done); }, Host::Netmon,
         "/netClient/alarmLog.do", {{"formAction", "readAll"}, {"timeFrom", from}, {"timeTo", to}}},
    };

    struct Round {
        const char* what;
        std::optional<std::string> token, key;
    };
    for (const Round& round : {Round{"signed in", "tok 1&x", "key+1"}, Round{"nothing stored", {}, {}}}) {
        if (round.token) defaults()->setObject(*round.token, QVKey::token);
        else defaults()->removeObjectForKey(QVKey::token);
        if (round.key) defaults()->setObject(*round.key, QVKey::authKey);
        else defaults()->removeObjectForKey(QVKey::authKey);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(round.what) + ": " + c.what);
            service().clearRequests();
            c.send();
            ASSERT_TRUE(pumpUntil([&] { return service().requests().size() == 1; }));
            auto sent = service().requests().front();
            EXPECT_EQ(sent.method, "POST");
            EXPECT_EQ(sent.host, c.host);
            EXPECT_EQ(sent.hostPath, c.path);
            Query expected = c.query;
            if (c.host == Host::AlarmReport) expected["_qv_auth_token"] = round.token.value_or("");
            else expected["authkey"] = round.key.value_or("");
            EXPECT_EQ(sent.query, expected);
        }
    }
}

TEST_F(AlarmRequests, EachRequestTakesItsTimesWhenItIsBuilt) {
    platform::ScopedManualClock clock(kBuiltAtMs, "Asia/Shanghai");
    auto done = [](auto&&...) {};
    AlarmNetManager::getAlarmUnreadContTargetId(0, 10, done);
    QVNWAlarmNetManager::getNWAlarmCountWithTaskId("", done);
    clock->advanceMs(61'000);
    AlarmNetManager::getAlarmUnreadContTargetId(0, 10, done);
    QVNWAlarmNetManager::getNWAlarmCountWithTaskId("", done);
    ASSERT_TRUE(pumpUntil([&] { return service().requests().size() == 4; }));

    auto app = service().requestsTo(Host::AlarmReport, "/alarm/alarm/0/json/clientevent/listOrder");
    auto network = service().requestsTo(Host::Netmon, "/netClient/alarmLog.do");
    ASSERT_EQ(app.size(), 2u);
    ASSERT_EQ(network.size(), 2u);
    std::set<std::string> endTimes{app[0].query["endTime"], app[1].query["endTime"]};
    EXPECT_EQ(endTimes, (std::set<std::string>{"2024-05-20 10:07:45", "2024-05-20 10:08:46"}));
    std::set<std::string> windows;
    for (auto& r : network) windows.insert(r.query["timeFrom"] + " - " + r.query["timeTo"]);
    EXPECT_EQ(windows, (std::set<std::string>{"2024-05-06 10:07 - 2024-05-20 10:07",
                                              "2024-05-06 10:08 - 2024-05-20 10:08"}));
}

}  // namespace
