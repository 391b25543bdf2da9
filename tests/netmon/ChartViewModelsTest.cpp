// The two network chart view models: what they derive from a kept reply (point
// lists without absent values, numeric axis order, range, labels, unit and date
// pattern), which replies they keep, that an older fetch's late reply changes
// nothing, and the error types' names and shares.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netmon/QVNWChartsIndicatorViewModel.h"
#include "netmon/QVNWErrorChartsViewModel.h"
#include "platform/kits/JsonModel.h"
#include "tests/alarms/AlarmDataTest.h"

using qvfake::Host;
using qvfake::Reply;
using nlohmann::json;

namespace {

using Texts = std::vector<std::string>;
using TextTable = std::vector<Texts>;

// A chart reply: series of {name, baseName, points}, a point being {x, y} where
// y is a text, null (JSON null) or missing (no "y" member).
struct Point {
    std::string x;
    std::optional<json> y;  // nullopt: no "y" member
};
struct Series {
    std::optional<std::string> name, baseName;
    std::vector<Point> points;
};
json chartReply(int status, const std::vector<Series>& series, std::optional<json> tickInterval = std::nullopt,
                std::optional<json> tickUnit = std::nullopt, const json& index = json()) {
    json list = json::array();
    for (const auto& s : series) {
        json points = json::array();
        for (const auto& p : s.points) {
            json point{{"x", p.x}};
            if (p.y) point["y"] = *p.y;
            points.push_back(point);
        }
        json one{{"data", points}, {"color", "#e8a33d"}};
        if (s.name) one["name"] = *s.name;
        if (s.baseName) one["baseName"] = *s.baseName;
        list.push_back(one);
    }
    json chart{{"series", list}};
    if (tickInterval) chart["xAxis"] = json::array({{{"tickInterval", *tickInterval}}});
    if (tickUnit) chart["yAxis"] = json::array({{{"tickUnit", *tickUnit}}});
    json data{{"chart", chart}, {"type", "line"}};
    if (!index.is_null()) data["index"] = index;
    return {{"status", status}, {"data", data}};
}

template <class M>
std::shared_ptr<BaseModel> mapped(const json& reply) {
    return platform::modelFromJSON<M>(reply.dump());
}

TEST(NetworkChartViewModel, BeforeAnyReplyEveryValueIsEmptyAndTheDatePatternIsTheDefault) {
    auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
    EXPECT_EQ(vm->lineCount(), 0);
    EXPECT_TRUE(vm->nameArray().empty());
    EXPECT_TRUE(vm->xPointArray().empty());
    EXPECT_TRUE(vm->yPointArray().empty());
    EXPECT_TRUE(vm->xAxisArray().empty());
    EXPECT_TRUE(vm->yAxisArray().empty());
    EXPECT_EQ(vm->yMinPoint(), std::nullopt);
    EXPECT_EQ(vm->yMaxPoint(), std::nullopt);
    EXPECT_EQ(vm->dateTimeFormat(), "MM-dd HH:mm");
    EXPECT_EQ(vm->tickUnit(), "");
    EXPECT_EQ(vm->status, 0);
    EXPECT_EQ(vm->inteChartsType, UINT64_MAX);
    EXPECT_EQ(vm->affairInteChartsType, UINT64_MAX);
    EXPECT_EQ(vm->modelForRowInSeriesModel(0), nullptr);
    EXPECT_EQ(vm->modelForRowInSeriesDataModel(0, 0), nullptr);
    EXPECT_TRUE(vm->xPointArrayWithForLine(-1).empty());
}

TEST(NetworkChartViewModel, AKeptReplyGivesPointsWithoutAbsentValuesAxesInNumericOrderAndItsRange) {
    auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
    vm->applyReply(mapped<QVNWChartsModel>(chartReply(
        200,
        {{"A", "a", {{"100", "5"}, {"200", "null"}, {"300", std::nullopt}, {"350", json()}, {"400", "7"}}},
         {"B", std::nullopt, {{"20", "12"}, {"100", "9.5"}}},
         {std::nullopt, "c", {{"9", "100"}, {"100", "5"}}}},
        "HH:mm", "%")));
    EXPECT_EQ(vm->status, 200);
    EXPECT_EQ(vm->lineCount(), 3);
    EXPECT_EQ(vm->xPointArray(), (TextTable{{"100", "400"}, {"20", "100"}, {"9", "100"}}));
    EXPECT_EQ(vm->yPointArray(), (TextTable{{"5", "7"}, {"12", "9.5"}, {"100", "5"}}));
    EXPECT_EQ(vm->xPointArrayWithForLine(1), (Texts{"20", "100"}));
    EXPECT_EQ(vm->yPointArrayWithForLine(0), (Texts{"5", "7"}));
    EXPECT_TRUE(vm->yPointArrayWithForLine(3).empty());
    EXPECT_EQ(vm->xAxisArray(), (Texts{"9", "20", "100", "400"})) << "numeric order, not text order";
    EXPECT_EQ(vm->yAxisArray(), (Texts{"5", "7", "9.5", "12", "100"}));
    EXPECT_EQ(vm->yMinPoint(), "5");
    EXPECT_EQ(vm->yMaxPoint(), "100");
    EXPECT_EQ(vm->nameArray(), (Texts{"", "B", "A"})) << "a drill-down shows names, last series first";
    EXPECT_EQ(vm->tickUnit(), "(%)");
    EXPECT_EQ(vm->dateTimeFormat(), "HH:mm");
    ASSERT_NE(vm->modelForRowInSeriesDataModel(4, 0), nullptr);
    EXPECT_EQ(vm->modelForRowInSeriesDataModel(4, 0)->y, "7");
    EXPECT_EQ(vm->modelForRowInSeriesDataModel(5, 0), nullptr);
    EXPECT_EQ(vm->modelForRowInSeriesModel(3), nullptr);
    EXPECT_EQ(vm->dataArr()->size(), 3u);
}

TEST(NetworkChartViewModel, EqualValuesKeepTheirFirstTextAndTextsWithoutANumberSortAsZero) {
    auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
    vm->applyReply(mapped<QVNWChartsModel>(
        chartReply(200, {{"A", "", {{"1", "2.50"}, {"2", "abc"}, {"3", "-1"}, {"4", "2.5"}, {"5", "2.50"}}}})));
    EXPECT_EQ(vm->yAxisArray(), (Texts{"-1", "abc", "2.50", "2.5"}));
    EXPECT_EQ(vm->yMinPoint(), "-1");
    EXPECT_EQ(vm->yMaxPoint(), "2.5");
}

TEST(NetworkChartViewModel, TheUnitAndTheDatePatternFollowTheAxesTheReplySends) {
    struct Case {
        const char* what;
        std::optional<json> tickInterval, tickUnit;
        std::string dateTimeFormat, unit;
    } cases[] = {
        {"no axes", std::nullopt, std::nullopt, "MM-dd HH:mm", ""},
        {"a date pattern and a unit", "yyyy-MM-dd", "ms", "yyyy-MM-dd", "(ms)"},
        {"a time pattern, an empty unit", "HH:mm", "", "HH:mm", "()"},
        {"quoted literals", "MM'月'dd'日' HH:mm", "%", "MM'月'dd'日' HH:mm", "(%)"},
        {"C conversions are refused", "%s%n", "s", "MM-dd HH:mm", "(s)"},
        {"a letter the formatter does not know", "yyyy-MM-dd Q", "s", "MM-dd HH:mm", "(s)"},
        {"an unclosed quote", "HH:mm 'x", "s", "MM-dd HH:mm", "(s)"},
        {"4,000 characters", std::string(4000, 'y'), "s", "MM-dd HH:mm", "(s)"},
        {"33 characters", std::string(33, 'd'), "s", "MM-dd HH:mm", "(s)"},
        {"32 characters", std::string(32, 'd'), "s", std::string(32, 'd'), "(s)"},
        {"a JSON null", json(), json(), "MM-dd HH:mm", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
        vm->applyReply(mapped<QVNWChartsModel>(chartReply(200, {{"A", "a", {{"1", "1"}}}}, c.tickInterval,
                                                          c.tickUnit)));
        EXPECT_EQ(vm->dateTimeFormat(), c.dateTimeFormat);
        EXPECT_EQ(vm->tickUnit(), c.unit);
    }
}

TEST(NetworkChartViewModel, TheNoPermissionStatusIsKeptAndOtherStatusesKeepTheEarlierReply) {
    auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
    vm->applyReply(mapped<QVNWChartsModel>(chartReply(300, {{"A", "a", {{"1", "3"}}}})));
    EXPECT_EQ(vm->status, 300);
    EXPECT_EQ(vm->nameArray(), (Texts{"A"}));
    for (int status : {-2, -1, 400, 0}) {
        SCOPED_TRACE(status);
        vm->applyReply(mapped<QVNWChartsModel>(chartReply(status, {{"B", "b", {{"2", "4"}}}})));
        EXPECT_EQ(vm->status, status);
        EXPECT_EQ(vm->nameArray(), (Texts{"A"}));
        EXPECT_EQ(vm->yAxisArray(), (Texts{"3"}));
    }
    vm->applyReply(mapped<QVNWChartsModel>(chartReply(200, {})));
    EXPECT_EQ(vm->status, 200);
    EXPECT_EQ(vm->lineCount(), 0) << "a reply without series empties the chart";
    EXPECT_TRUE(vm->yAxisArray().empty());
}

TEST(NetworkErrorChartViewModel, NamesAndSharesAnswerByPositionWithEmptyTextPastTheEnd) {
    auto vm = std::make_shared<QVNWErrorChartsViewModel>();
    EXPECT_EQ(vm->errorTypeNumber(), 0);
    EXPECT_EQ(vm->summaryErrorNameWithNumber(0), "");
    EXPECT_EQ(vm->summaryErrorOccupyWithNumber(0), "");
    EXPECT_EQ(vm->lineCount(), 0);

    json index = json::array({{{"err_name", "DNS解析失败"}, {"occupy", 35.71}},
                              {{"err_name", "连接超时"}},
                              {{"occupy", "12.5"}}});
    vm->applyReply(mapped<QVNWErrorChartsModel>(chartReply(
        200, {{"A", "a", {{"1", "2"}, {"2", "null"}, {"3", std::nullopt}, {"4", json()}}}, {"B", "b", {{"1", "1"}}}},
        std::nullopt, "次", index)));
    EXPECT_EQ(vm->errorTypeNumber(), 3);
    struct Case {
        int64_t n;
        std::optional<std::string> name;
        std::string share;
    } cases[] = {{0, "DNS解析失败", "35.71%"}, {1, "连接超时", "N/A"}, {2, std::nullopt, "12.5%"}, {3, "", ""},
                 {-1, "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(vm->summaryErrorNameWithNumber(c.n), c.name);
        EXPECT_EQ(vm->summaryErrorOccupyWithNumber(c.n), c.share);
    }
    EXPECT_EQ(vm->nameArray(), (Texts{"B", "A"})) << "names, never base names";
    EXPECT_EQ(vm->xPointArray(), (TextTable{{"1", "3", "4"}, {"1"}}));
    EXPECT_EQ(vm->yPointArray(), (TextTable{{"2", "", ""}, {"1"}})) << "an absent value stays, as empty text";
    EXPECT_EQ(vm->tickUnit(), "(次)");

    vm->applyReply(mapped<QVNWErrorChartsModel>(chartReply(-2, {}, std::nullopt, std::nullopt, json::array())));
    EXPECT_EQ(vm->status, -2);
    EXPECT_EQ(vm->errorTypeNumber(), 3);
    EXPECT_EQ(vm->summaryErrorOccupyWithNumber(0), "35.71%");
    EXPECT_EQ(vm->lineCount(), 2);
}

// The fetches over loopback.
class ChartViewModels : public alarmdata::AlarmDataTest {};

TEST_F(ChartViewModels, TheLabelsAreBaseNamesAfterAnIntelligenceChartOverTimeAndNamesOtherwise) {
    service().setReply(Host::Netmon, "POST", "/netClient/charts.do",
                       Reply::json(chartReply(200, {{"A", "a", {{"1", "1"}}}, {"B", "b", {{"1", "2"}}}})));
    struct Step {
        const char* what;
        std::function<void(QVNWChartsIndicatorViewModel&, BaseViewModel::CompletionHandler)> fetch;
        Texts names;
    };
    const Step steps[] = {
        {"drill-down on a fresh object",
         [](auto& vm, auto done) { vm.getDataFromNetWithChartsType(1, "T", "FS", std::nullopt, done); },
         {"B", "A"}},
        {"intelligence type 1",
         [](auto& vm, auto done) { vm.getInteDataFromNetWithChartsType(1, "T", std::nullopt, done); },
         {"b", "a"}},
        {"Ping chart after it: the last intelligence fetch still counts",
         [](auto& vm, auto done) { vm.getDataFromNetWithPingChartsType(1, "T", std::nullopt, done); },
         {"b", "a"}},
        {"intelligence type 3, the error types",
         [](auto& vm, auto done) { vm.getInteDataFromNetWithChartsType(3, "T", std::nullopt, done); },
         {"B", "A"}},
        {"transaction page intelligence type 2",
         [](auto& vm, auto done) { vm.getAffairInteDataFromNetWithAffairChartsType(2, "T", "7", std::nullopt, done); },
         {"b", "a"}},
        {"transaction page drill-down",
         [](auto& vm, auto done) {
             vm.getAffairDataFromNetWithAffairChartsType(0, "T", "7", "FS", std::nullopt, done);
         },
         {"b", "a"}},
    };
    auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto out = fetch([&](auto done) { step.fetch(*vm, done); });
        EXPECT_FALSE(out.error());
        EXPECT_EQ(vm->status, 200);
        EXPECT_EQ(vm->nameArray(), step.names);
        EXPECT_NE(vm->dataTask(), nullptr);
    }
    EXPECT_EQ(vm->inteChartsType, 3u);
    EXPECT_EQ(vm->affairInteChartsType, 2u);
}

TEST_F(ChartViewModels, AnExpiredKeyReplyKeepsTheChartAndATransportFailureChangesNothing) {
    service().setReplies(Host::Netmon, "POST", "/netClient/charts.do",
                         {Reply::json(chartReply(300, {{"A", "a", {{"1", "1"}}}})),
                          Reply::json(chartReply(-2, {{"B", "b", {{"1", "2"}}}})), Reply::dropped()});
    auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
    auto drill = [&](auto done) { vm->getDataFromNetWithChartsType(3, "T", "FS", std::nullopt, done); };
    EXPECT_FALSE(fetch(drill).error());
    EXPECT_EQ(vm->status, 300);
    EXPECT_FALSE(fetch(drill).error()) << "the status is the screen's to judge";
    EXPECT_EQ(vm->status, -2);
    EXPECT_EQ(vm->nameArray(), (Texts{"A"}));
    EXPECT_TRUE(fetch(drill).error());
    EXPECT_EQ(vm->status, -2);
    EXPECT_EQ(vm->nameArray(), (Texts{"A"}));
}

TEST_F(ChartViewModels, AnOlderFetchsReplyArrivingAfterTheNewerOneChangesNeitherTheChartNorTheStatus) {
    service().setReplies(
        Host::Netmon, "POST", "/netClient/charts.do",
        {Reply::json(chartReply(300, {{"old", "old", {{"1", "1"}}}})).withDelay(std::chrono::milliseconds(400)),
         Reply::json(chartReply(200, {{"new", "new", {{"1", "1"}}}}))});
    for (bool errorChart : {false, true}) {
        SCOPED_TRACE(errorChart ? "error types" : "indicator");
        service().clearRequests();
        std::shared_ptr<BaseViewModel> keep;
        std::function<void(BaseViewModel::CompletionHandler)> start;
        std::function<std::pair<int64_t, Texts>()> read;
        if (errorChart) {
            auto vm = std::make_shared<QVNWErrorChartsViewModel>();
            keep = vm;
            start = [vm](auto done) { vm->getInteDataFromNetWithChartsType(3, "T", std::nullopt, done); };
            read = [vm] { return std::make_pair(vm->status, vm->nameArray()); };
        } else {
            auto vm = std::make_shared<QVNWChartsIndicatorViewModel>();
            keep = vm;
            start = [vm](auto done) { vm->getDataFromNetWithChartsType(2, "T", "FS", std::nullopt, done); };
            read = [vm] { return std::make_pair(vm->status, vm->nameArray()); };
        }
        alarmdata::Outcome older, newer;
        start(older.handler());
        ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
        start(newer.handler());
        ASSERT_TRUE(pumpUntil([&] { return newer.calls() == 1; }));
        EXPECT_EQ(read(), std::make_pair(int64_t(200), Texts{"new"}));
        ASSERT_TRUE(pumpUntil([&] { return older.calls() == 1; })) << "the older fetch still completes";
        EXPECT_TRUE(older.error()) << "as cancelled";
        EXPECT_EQ(read(), std::make_pair(int64_t(200), Texts{"new"}));
        // The next round starts the sequence again.
        service().setReplies(
            Host::Netmon, "POST", "/netClient/charts.do",
            {Reply::json(chartReply(300, {{"old", "old", {{"1", "1"}}}})).withDelay(std::chrono::milliseconds(400)),
             Reply::json(chartReply(200, {{"new", "new", {{"1", "1"}}}}))});
    }
}

}  // namespace
