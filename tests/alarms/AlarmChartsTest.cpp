// The alarm chart view model against the fake service as report host: which
// chart each kind, metric and target type asks for and with what, which
// replies it keeps, the arrays it derives, and its stacking through the chart
// kit's shared preparation.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "alarms/QVAppAlarmChartsViewModel.h"
#include "charts/ChartsViewModels.h"
#include "charts/SeriesPreparation.h"
#include "platform/kits/JsonModel.h"
#include "platform/foundation/Log.h"
#include "platform/net/NSURLError.h"
#include "tests/support/TempDir.h"
#include "tests/charts/ChartDataTestSupport.h"

using chartdatatest::chartPath;
using chartdatatest::pumpUntil;
using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;
using Strings = std::vector<std::string>;
using Stacked = std::map<std::string, std::string>;  // time -> stacked value
using Points = std::vector<std::pair<int64_t, std::string>>;
using Fill = SeriesPreparation::FillWithoutBase;

namespace {

struct Done {
    std::shared_ptr<std::optional<std::optional<NSError>>> got = std::make_shared<std::optional<std::optional<NSError>>>();
    BaseViewModel::CompletionHandler handler() const {
        return [got = got](const std::optional<NSError>& e) { *got = e; };
    }
    bool called() const { return got->has_value(); }
    const std::optional<NSError>& error() const { return **got; }
};

struct SeriesSpec {
    std::string name;
    Points points;
    std::string color = "";
};

ordered_json chartReply(int64_t status, const std::vector<SeriesSpec>& specs, bool withAxis = true) {
    ordered_json series = ordered_json::array();
    for (const auto& s : specs) {
        ordered_json data = ordered_json::array();
        for (const auto& [x, y] : s.points) data.push_back({{"x", x}, {"y", y}});
        series.push_back({{"name", s.name}, {"color", s.color}, {"data", data}});
    }
    ordered_json chart = {{"series", series}};
    if (withAxis) chart["xAxis"] = ordered_json::array({{{"tickInterval", "HH:mm"}}});
    return {{"status", status}, {"data", {{"type", "area"}, {"chart", chart}}}};
}

SeriesPreparation::SeriesList seriesOf(const std::vector<SeriesSpec>& specs) {
    auto model = platform::modelFromJSON<ChartsModel>(chartReply(200, specs).dump());
    return model->data->chart->series;
}

// By name index, each series' stacked value at each of its times.
std::vector<Stacked> stacked(const std::vector<SeriesSpec>& specs, Fill fill) {
    return SeriesPreparation::stackedLines(SeriesPreparation::stack(seriesOf(specs), fill)).lineY;
}

constexpr int64_t t1 = 1000, t2 = 2000, t3 = 3000;

class AlarmCharts : public chartdatatest::ReportHostTest {
protected:
    Done refresh(const std::shared_ptr<QVAppAlarmChartsViewModel>& vm, int64_t metric, int64_t targetType) {
        Done done;
        vm->refreshDataWithMobileKeyUrlId("k7", "a9", metric, targetType, 60, "2024-05-20 10:07", done.handler());
        EXPECT_TRUE(pumpUntil([&] { return done.called(); }));
        return done;
    }
    const std::string performance = chartPath("mobileApplications", "mobile-application-performance");
};

TEST_F(AlarmCharts, EachKindMetricAndTargetTypeAsksForItsChartOrForNothing) {
    struct Case {
        int64_t targetType, metric;
        uint64_t kind;
        const char* folder;
        const char* name;  // nullptr: no chart
    };
    const char* app = "mobileApplications";
    const char* key = "mobileKeyUrl";
    const Case cases[] = {
        {1, 1, 0, app, "mobile-application-performance"},
        {1, 9, 1, app, "mobile-application-error"},
        {3, 2, 3, app, "mobile-application-interaction-time"},
        {1, 3, 0, app, "mobile-application-view-loading-time"},
        {3, 4, 1, app, "mobile-application-interaction-image-time"},
        {1, 5, 2, app, "mobile-application-interaction-storage-time"},
        {3, 6, 0, app, "mobile-application-interaction-network-time"},
        {1, 7, 3, app, "mobile-application-interaction-json-time"},
        {1, 11, 2, app, "mobile-application-crash-percent"},
        {2, 1, 3, app, "mobile-application-performance"},
        {2, 8, 0, app, "mobile-application-error"},
        {4, 1, 2, key, "mobile-key-url-url-performance"},
        {4, 1, 3, key, "mobile-key-url-error"},
        {4, 9, 0, key, "mobile-key-url-error"},
        {4, 10, 1, key, "mobile-key-url-url-byte"},
        // Outside the table.
        {1, 1, 2, nullptr, nullptr},
        {4, 1, 0, nullptr, nullptr},
        {3, 1, 0, nullptr, nullptr},
        {3, 11, 0, nullptr, nullptr},
        {2, 2, 0, nullptr, nullptr},
        {1, 10, 1, nullptr, nullptr},
        {5, 1, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetType) + "/" + std::to_string(c.metric) + "/" + std::to_string(c.kind));
        service().clearRequests();
        auto vm = QVAppAlarmChartsViewModel::initWithChartsAlarmType(c.kind);
        if (c.name) service().setReply(Host::Report, "POST", chartPath(c.folder, c.name), Reply::json(chartReply(200, {})));
        auto done = refresh(vm, c.metric, c.targetType);
        if (!c.name) {
            EXPECT_TRUE(service().requests().empty());
            ASSERT_TRUE(done.error());
            EXPECT_EQ(done.error()->domain(), QVAppAlarmChartsViewModel::kNoChartDomain);
            EXPECT_FALSE(vm->model) << "nothing is kept";
            continue;
        }
        EXPECT_FALSE(done.error());
        auto sent = service().requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].hostPath, chartPath(c.folder, c.name));
        EXPECT_EQ(sent[0].header("X-Accept-Language"), "zh-cn");
        EXPECT_EQ(sent[0].query, (std::map<std::string, std::string>{{"_qv_auth_token", "tok 1"},
                                                                       {"mobileKeyUrlId", "k7"},
                                                                       {"mobileAppId", "a9"},
                                                                       {"endTime", "2024-05-20 10:07"},
                                                                       {"timePeriod", "60"},
                                                                       {"timeType", "1"},
                                                                       {"hostId", ""},
                                                                       {"hideLowerThroughtput", "1"}}));
    }

    // Absent ids travel as "", and a dead request is a transport error, not "no chart".
    service().clearRequests();
    service().setReply(Host::Report, "POST", performance, Reply::dropped());
    Done done;
    auto vm = QVAppAlarmChartsViewModel::initWithChartsAlarmType(0);
    vm->refreshDataWithMobileKeyUrlId(std::nullopt, std::nullopt, 1, 1, 30, "e", done.handler());
    ASSERT_TRUE(pumpUntil([&] { return done.called(); }));
    ASSERT_TRUE(done.error());
    EXPECT_EQ(done.error()->domain(), NSURLErrorDomain);
    ASSERT_FALSE(service().requests().empty());
    EXPECT_EQ(service().requests()[0].query.at("mobileKeyUrlId"), "");
    EXPECT_EQ(service().requests()[0].query.at("mobileAppId"), "");
}

TEST_F(AlarmCharts, AReplyOfAnyStatusIsKeptAndATransportErrorKeepsTheLast) {
    auto vm = QVAppAlarmChartsViewModel::initWithChartsAlarmType(0);
    service().setReplies(Host::Report, "POST", performance,
                         {Reply::json(chartReply(200, {{"A", {{10, "1.5"}, {9, "3"}}, "#a"},
                                                       {"B", {{9, "1"}}, "#b"},
                                                       {"C", {{10, "2"}}, "#c"}})),
                          Reply::dropped()});
    ASSERT_FALSE(refresh(vm, 1, 1).error());
    EXPECT_EQ(vm->status, 200);
    EXPECT_EQ(vm->lineCount(), 3);
    EXPECT_EQ(vm->nameArray(), (Strings{"C", "B", "A"}));
    EXPECT_EQ(vm->colorArray(), (Strings{"#a", "#b", "#c"}));
    EXPECT_EQ(vm->xPointArray(), (std::vector<Strings>{{"10", "9"}, {"9"}, {"10"}}));
    EXPECT_EQ(vm->yPointArrayWithForLine(0), (Strings{"1.5", "3"}));
    EXPECT_EQ(vm->xAxisArray(), (Strings{"9", "10"})) << "by number, not as text";
    EXPECT_EQ(vm->yAxisArray(), (Strings{"1", "1.5", "2", "3"}));
    EXPECT_EQ(vm->yMinPoint(), "1");
    EXPECT_EQ(vm->yMaxPoint(), "3");
    EXPECT_EQ(vm->dateTimeFormat(), "HH:mm");
    const auto& lines = vm->stackedLines();
    ASSERT_EQ(lines.lineY.size(), 3u);
    EXPECT_EQ(lines.lineX[2], (Strings{"10", "9"})) << "the stacked lists are in text order";
    EXPECT_EQ(lines.lineY[2], (Stacked{{"10", "3.500000"}, {"9", "4.000000"}}));

    EXPECT_TRUE(refresh(vm, 1, 1).error());
    EXPECT_EQ(vm->status, 200);
    EXPECT_EQ(vm->nameArray(), (Strings{"C", "B", "A"}));

    service().setReply(Host::Report, "POST", performance, Reply::json(chartReply(-1, {{"Z", {{5, "8"}}}}, false)));
    EXPECT_FALSE(refresh(vm, 1, 1).error()) << "the status is the page's to judge";
    EXPECT_EQ(vm->status, -1);
    EXPECT_EQ(vm->nameArray(), (Strings{"Z"})) << "the arrays follow the newly kept reply";
    EXPECT_EQ(vm->xAxisArray(), (Strings{"5"}));
    EXPECT_EQ(vm->yMinPoint(), "8") << "one value is both ends";
    EXPECT_EQ(vm->yMaxPoint(), "8");
    EXPECT_EQ(vm->stackedLines().lineY, (std::vector<Stacked>{{{"5", "8"}}}));
    EXPECT_EQ(vm->dateTimeFormat(), "") << "a reply without an x axis";
}

TEST_F(AlarmCharts, AnOlderReplyArrivingAfterANewerOneIsNotKept) {
    auto vm = QVAppAlarmChartsViewModel::initWithChartsAlarmType(0);
    service().setReplies(Host::Report, "POST", performance,
                         {Reply::json(chartReply(200, {{"old", {{1, "1"}}}})).withDelay(std::chrono::milliseconds(400)),
                          Reply::json(chartReply(200, {{"new", {{1, "1"}}}}))});
    Done first, second;
    vm->refreshDataWithMobileKeyUrlId("", "a", 1, 1, 60, "e", first.handler());
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    vm->refreshDataWithMobileKeyUrlId("", "a", 1, 1, 60, "e", second.handler());
    ASSERT_TRUE(pumpUntil([&] { return first.called() && second.called(); }));
    EXPECT_EQ(vm->nameArray(), (Strings{"new"}));
}

TEST_F(AlarmCharts, TheSortedValuesReachTheDebugLogOnlyWhileItIsOn) {
    qvtest::TempDir dir;
    const std::string path = dir.file("qvmo.log");
    ASSERT_TRUE(platform::setLogFile(path));
    service().setReply(Host::Report, "POST", performance,
                       Reply::json(chartReply(200, {{"A", {{1, "30"}, {2, "4"}}}, {"B", {{1, "12.5"}}}})));
    for (bool on : {false, true}) {
        platform::setDebugLogEnabled(on);
        auto vm = QVAppAlarmChartsViewModel::initWithChartsAlarmType(0);
        refresh(vm, 1, 1);
        EXPECT_EQ(vm->yMaxPoint(), "30");
        platform::logWarning(on ? "end of on" : "end of off");
    }
    platform::setDebugLogEnabled(std::nullopt);
    platform::setLogFile("");
    const std::string text = qvtest::readFile(path);
    const auto offEnd = text.find("end of off"), line = text.find("yAxisArray: 4 12.5 30");
    ASSERT_NE(offEnd, std::string::npos);
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_GT(line, offEnd) << "nothing was written while the debug log was off";
    EXPECT_EQ(text.find("yAxisArray:", line + 1), std::string::npos);
}

TEST(AlarmChartStacking, TheSharedPreparationWithTheLastValueFill) {
    struct Case {
        const char* what;
        std::vector<SeriesSpec> series;
        std::vector<Stacked> expected;
    };
    const Case table[] = {
        {"single precision, six decimals", {{"A", {{t1, "100.1"}}}, {"B", {{t1, "0.2"}}}},
         {{{"1000", "0.2"}}, {{"1000", "100.299995"}}}},
        {"single precision again", {{"A", {{t1, "12.34"}}}, {"B", {{t1, "0.56"}}}},
         {{{"1000", "0.56"}}, {{"1000", "12.900001"}}}},
        {"two series over partly shared times",
         {{"S0", {{t1, "1"}, {t2, "2"}}}, {"S1", {{t2, "3"}, {t3, "4"}}}},
         {{{"1000", "0"}, {"2000", "3"}, {"3000", "4"}}, {{"1000", "1.000000"}, {"2000", "5.000000"}, {"3000", "4"}}}},
        {"two points at one time: the later one", {{"A", {{t1, "1"}, {t1, "9"}}}, {"B", {{t1, "2"}}}},
         {{{"1000", "2"}}, {{"1000", "11.000000"}}}},
        {"one series keeps its own texts", {{"A", {{t1, "1.50"}, {t2, "2"}}}}, {{{"1000", "1.50"}, {"2000", "2"}}}},
        {"no series", {}, {}},
        {"six series stack as running totals",
         {{"F", {{t1, "1"}}}, {"E", {{t1, "1"}}}, {"D", {{t1, "1"}}}, {"C", {{t1, "1"}}}, {"B", {{t1, "1"}}},
          {"A", {{t1, "1"}, {t2, "2"}}}},
         {{{"1000", "1"}, {"2000", "2"}},
          {{"1000", "2.000000"}, {"2000", "2"}},
          {{"1000", "3.000000"}, {"2000", "2"}},
          {{"1000", "4.000000"}, {"2000", "2"}},
          {{"1000", "5.000000"}, {"2000", "2"}},
          {{"1000", "6.000000"}, {"2000", "2"}}}},
        {"a band whose later series are all empty holds its last value",
         {{"A", {{t3, "4"}}}, {"B", {{t1, "5"}, {t2, "7"}}}, {"C", {}}},
         {{}, {{"1000", "5"}, {"2000", "7"}, {"3000", "7"}}, {{"1000", "5"}, {"2000", "7"}, {"3000", "11.000000"}}}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stacked(c.series, Fill::LastValue), c.expected);
    }
    // The analysis pages keep "0" there.
    EXPECT_EQ(stacked(table[7].series, Fill::Zero),
              (std::vector<Stacked>{{},
                                    {{"1000", "5"}, {"2000", "7"}, {"3000", "0"}},
                                    {{"1000", "5"}, {"2000", "7"}, {"3000", "4.000000"}}}));
}

TEST_F(AlarmCharts, TheViewModelStacksWithTheLastValueAndTheAnalysisPagesWithZero) {
    const auto reply = chartReply(200, {{"A", {{t3, "4"}}}, {"B", {{t1, "5"}, {t2, "7"}}}, {"C", {}}});
    service().setReply(Host::Report, "POST", performance, Reply::json(reply));
    auto vm = QVAppAlarmChartsViewModel::initWithChartsAlarmType(0);
    ASSERT_FALSE(refresh(vm, 1, 1).error());
    EXPECT_EQ(vm->lineArray().at(1).valueAt("3000"), "7");

    auto page = ChartsIntelligenceViewModel::initWithChartsIntelligenceType(1);  // the same chart
    Done done;
    page->refreshDataWithTimePeriod("", "", "", done.handler());
    ASSERT_TRUE(pumpUntil([&] { return done.called(); }));
    ASSERT_EQ(page->lineArray().size(), 3u);
    EXPECT_EQ(page->lineArray()[1].valueAt("3000"), "0");
}

}  // namespace
