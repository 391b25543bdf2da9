// The demo set's network alarm details and monitoring points, asked as the
// console asks them ("formAction" "viewCyc" with "curPage", "view" with "id"):
// the performance alarm's 27 timeline entries over two pages, the error alarm's
// long error types, and the entries with three points and with none.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

using nlohmann::ordered_json;
using qvfake::Host;

namespace {

class DemoNetworkAlarmDetail : public qvtest::FakeServiceTest {
protected:
    ordered_json alarmLog(const std::string& query) {
        return qvtest::postForJson(service().url(Host::Netmon, "/netClient/alarmLog.do?authkey=demo-network-key&" + query), service().caFile());
    }
    ordered_json detailPage(int alarmId, int itemseq, int page) {
        return alarmLog("formAction=viewCyc&alarmid=" + std::to_string(alarmId) + "&itemseq=" + std::to_string(itemseq) +
                        "&curPage=" + std::to_string(page));
    }
};

TEST_F(DemoNetworkAlarmDetail, ThePerformanceAlarmHasTwentySevenEntriesOverTwoPages) {
    auto first = detailPage(703, 13, 1);
    auto second = detailPage(703, 13, 2);
    for (const auto* page : {&first, &second}) {
        EXPECT_EQ(page->at("status"), 200);
        EXPECT_EQ(page->at("/data/isPerf"_json_pointer), "true");
    }
    ASSERT_EQ(first.at("/data/timeList"_json_pointer).size(), 20u) << "a full page: another may follow";
    ASSERT_EQ(second.at("/data/timeList"_json_pointer).size(), 7u) << "a short page ends the timeline";
    std::set<int64_t> ids;
    for (const auto* page : {&first, &second}) {
        for (const auto& entry : page->at("/data/timeList"_json_pointer)) ids.insert(entry.at("id").get<int64_t>());
    }
    EXPECT_EQ(ids.size(), 27u) << "no entry twice";
    const auto& reason = first.at("/data/reason"_json_pointer);
    EXPECT_EQ(reason.at("groupBy"), "城市");
    EXPECT_GT(reason.at("gName").get<std::string>().size(), 300u) << "long enough to fold";
    EXPECT_TRUE(reason.contains("reason1") && reason.contains("reason2"));
    EXPECT_EQ(second.at("/data/timeList/6/id"_json_pointer), 70327) << "the entry with points";
    EXPECT_EQ(first.at("/data/timeList/1/canNext"_json_pointer), "0") << "an entry that opens nothing";
}

TEST_F(DemoNetworkAlarmDetail, TheErrorAlarmHasLongErrorTypes) {
    auto page = detailPage(702, 12, 1);
    EXPECT_EQ(page.at("/data/isPerf"_json_pointer), "false");
    EXPECT_GT(page.at("/data/reason/errorTypes"_json_pointer).get<std::string>().size(), 300u);
    EXPECT_EQ(page.at("/data/reason/groupBy"_json_pointer), "无");
    const auto& entries = page.at("/data/timeList"_json_pointer);
    ASSERT_FALSE(entries.empty());
    EXPECT_LT(entries.size(), 20u);
    for (const char* field : {"datapoint_error", "datapoint_total", "errorPercent"}) {
        EXPECT_TRUE(entries[0].contains(field)) << field;
    }
}

TEST_F(DemoNetworkAlarmDetail, AnyOtherAlarmHasOneShortPage) {
    auto page = detailPage(701, 11, 1);
    EXPECT_EQ(page.at("status"), 200);
    EXPECT_EQ(page.at("/data/timeList"_json_pointer).size(), 3u);
}

TEST_F(DemoNetworkAlarmDetail, MonitoringPointsOfEntriesWithThreeAndWithNone) {
    struct Case {
        const char* id;
        size_t points;
        bool speed;
    } cases[] = {{"70327", 3, true}, {"70201", 3, false}, {"70303", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto reply = alarmLog(std::string("formAction=view&id=") + c.id);
        EXPECT_EQ(reply.at("status"), 200);
        const auto& points = reply.at("data");
        ASSERT_EQ(points.size(), c.points);
        if (!c.points) continue;
        EXPECT_EQ(points[0].contains("downloadSpeedAvg"), c.speed);
        EXPECT_EQ(points[1].at("time"), 0) << "a point without its time";
        EXPECT_FALSE(points[1].contains("cityName")) << "a point without its city";
    }
}

}  // namespace
