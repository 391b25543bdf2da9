// The chart requests against the fake service on loopback: every chart name of
// every family table, the query each family sends, the language header, the
// alarm chart choice, and requests that have no chart.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "app/ReportHostJoin.h"
#include "tests/charts/ChartDataTestSupport.h"
#include "tests/support/console/ScopedNoLanguageHeader.h"

using qvfake::Host;
using qvfake::Reply;
using Family = ChartsNetManager::Family;
using Query = std::map<std::string, std::string>;
using chartdatatest::chartPath;
using Send = std::function<BaseNetManager::DataTask(ChartsNetManager::ChartsCompletion)>;

namespace {

struct Outcome {
    bool called = false;
    BaseNetManager::DataTask task;
    std::shared_ptr<ChartsModel> model;
    std::optional<NSError> error;
};

Outcome call(const Send& send) {
    Outcome out;
    out.task = send([&out](const std::shared_ptr<ChartsModel>& m, const std::optional<NSError>& e) {
        out.called = true;
        out.model = m;
        out.error = e;
    });
    EXPECT_TRUE(chartdatatest::pumpUntil([&] { return out.called; }));
    return out;
}

class ChartsNet : public chartdatatest::ReportHostTest {
protected:
    // The query of the last request that reached the path (two families share a
    // chart), endTime checked and left out.
    Query lastQueryTo(const std::string& path) {
        auto requests = service().requestsTo(Host::Report, path);
        EXPECT_FALSE(requests.empty()) << path;
        if (requests.empty()) return {};
        EXPECT_EQ(requests.back().method, "POST");
        EXPECT_EQ(requests.back().header("X-Accept-Language"), "zh-cn") << path;
        Query q = requests.back().query;
        EXPECT_TRUE(std::regex_match(q["endTime"], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << q["endTime"];
        q.erase("endTime");
        return q;
    }
};

// One family operation called with fixed arguments: its names by type and the extras it adds per type.
struct FamilyCase {
    Family family;
    const char* folder;
    std::vector<const char*> names;
    std::function<Send(uint64_t type)> send;
    std::function<Query(uint64_t type)> extras;
};

std::vector<FamilyCase> familyCases() {
    const ChartsNetManager::Arg app = "app7", key = "key3", period = "3600000", filter = "v2";
    auto none = [](uint64_t) { return Query{}; };
    return {
        {Family::HostPerformance, "mobileApplications",
         {"mobile-application-top-host-performance", "mobile-application-top-host-throughput"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getHostPerformanceWithChartsType(t, app, period, filter, done);
             };
         },
         [](uint64_t) { return Query{{"hideLowerThroughtput", "1"}}; }},
        {Family::Tree, "mobileApplications",
         {"mobile-application-top-host-uri-performance", "mobile-application-throughput", "mobile-application-error"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getChartsTreeWithChartsTreeType(t, app, period, filter, "5", "h9", done);
             };
         },
         [](uint64_t) { return Query{{"hideLowerThroughtput", "1"}, {"baseonId", "1"}, {"hostId", "h9"}}; }},
        {Family::ChildTree, "mobileApplications",
         {"mobile-application-host-uri-performance", "mobile-application-throughput",
          "mobile-application-host-uri-byte"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getChartsChildTreeWithChartsTreeType(t, app, period, filter, "5", "h9",
                                                                               "u4", done);
             };
         },
         [](uint64_t) { return Query{{"uriId", "u4"}, {"baseonId", "5"}, {"hostId", "h9"}}; }},
        {Family::Intelligence, "mobileApplications",
         {"mobile-application-crash-percent", "mobile-application-performance", "mobile-application-error-http",
          "mobile-application-error-net"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getChartsIntelligenceWithChartsIntelligenceType(t, app, period, filter,
                                                                                         done);
             };
         },
         none},
        {Family::Error, "mobileApplications",
         {"mobile-application-top-host-http-error", "mobile-application-http-error",
          "mobile-application-network-error"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getChartsErrorWithChartsErrorType(t, app, period, filter, done);
             };
         },
         [](uint64_t t) { return t == 0 ? Query{{"hideLowerThroughtput", "1"}} : Query{}; }},
        {Family::KeyUrlSummary, "mobileKeyUrl",
         {"mobile-key-url-url-performance", "mobile-key-url-throughput", "mobile-key-url-error",
          "mobile-key-url-url-byte"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getChartsKeyUrlSummaryWithChartsKeyUrlSummaryType(t, key, period, filter,
                                                                                           done);
             };
         },
         none},
        {Family::KeyUrlError, "mobileKeyUrl", {"mobile-key-url-http-error", "mobile-key-url-network-error"},
         [=](uint64_t t) -> Send {
             return [=](auto done) {
                 return ChartsNetManager::getChartsKeyUrlErrorWithChartsKeyUrlErrorType(t, key, period, filter, done);
             };
         },
         none},
    };
}

}  // namespace

TEST_F(ChartsNet, EveryFamilyAsksForEachChartOfItsTableWithItsQueryAndMapsTheReply) {
    for (const auto& fc : familyCases()) {
        const bool keyUrl = std::string(fc.folder) == "mobileKeyUrl";
        for (uint64_t type = 0; type < fc.names.size(); ++type) {
            const auto path = chartPath(fc.folder, fc.names[type]);
            SCOPED_TRACE(path);
            service().setReply(Host::Report, "POST", path,
                               Reply::jsonText(R"({"status":200,"data":{"type":"area","chart":{"aggregateValue":2.5,)"
                                               R"("series":[{"name":")" + std::string(fc.names[type]) +
                                               R"(","data":[{"x":1497240000000,"y":2.08}]}]}}})"));
            auto out = call(fc.send(type));
            ASSERT_FALSE(out.error) << out.error->description();
            ASSERT_TRUE(out.model && out.model->data && out.model->data->chart);
            ASSERT_EQ(out.model->data->chart->series.size(), 1u);
            EXPECT_EQ(out.model->data->chart->series[0]->name, fc.names[type]);
            EXPECT_EQ(out.model->data->chart->series[0]->data.at(0)->y, "2.08");

            Query expected{{"_qv_auth_token", "tok 1"},
                           {keyUrl ? "mobileKeyUrlId" : "mobileAppId", keyUrl ? "key3" : "app7"},
                           {"mobileAppVersionFilterId", "v2"},
                           {"timePeriod", "60"}};
            expected.merge(fc.extras(type));
            EXPECT_EQ(lastQueryTo(path), expected);
            EXPECT_EQ(ChartsNetManager::chartFor(fc.family, type), (ChartsNetManager::Chart{fc.folder, fc.names[type]}));
        }
    }
}

TEST_F(ChartsNet, AbsentArgumentsTravelAsTheirDefaults) {
    defaults()->removeObjectForKey(QVKey::token);
    const auto path = chartPath("mobileApplications", "mobile-application-host-uri-performance");
    service().setReply(Host::Report, "POST", path, Reply::json({{"status", 200}}));
    auto out = call([](auto done) {
        return ChartsNetManager::getChartsChildTreeWithChartsTreeType(0, std::nullopt, std::nullopt, std::nullopt,
                                                                      std::nullopt, std::nullopt, std::nullopt, done);
    });
    ASSERT_FALSE(out.error);
    EXPECT_EQ(lastQueryTo(path), (Query{{"_qv_auth_token", ""},
                                        {"mobileAppId", ""},
                                        {"mobileAppVersionFilterId", ""},
                                        {"timePeriod", "30"},
                                        {"uriId", ""},
                                        {"baseonId", "1"},
                                        {"hostId", ""}}));
}

TEST(ChartsNetTables, PeriodsBecomeWholeMinutes) {
    const std::pair<ChartsNetManager::Arg, const char*> table[] = {
        {"1800000", "30"}, {"86400000", "1440"}, {"90000", "1"}, {"59999", "0"},
        {std::nullopt, "30"}, {"abc", "0"}, {"-120000", "-2"}, {"", "0"},
    };
    for (const auto& [period, minutes] : table)
        EXPECT_EQ(ChartsNetManager::minutesText(period), minutes) << period.value_or("(absent)");
}

namespace {

struct AlarmCase {
    uint64_t kind;
    int64_t metric, target;
    const char* folder;  // nullptr: no chart
    const char* name;
};
const char* const apps = "mobileApplications";
const char* const keys = "mobileKeyUrl";
const AlarmCase kAlarmTable[] = {
    {0, 1, 1, apps, "mobile-application-performance"},  {0, 9, 1, apps, "mobile-application-performance"},
    {1, 8, 1, apps, "mobile-application-error"},        {2, 1, 1, nullptr, nullptr},
    {3, 9, 1, nullptr, nullptr},                        {0, 2, 1, apps, "mobile-application-interaction-time"},
    {3, 3, 3, apps, "mobile-application-view-loading-time"},
    {1, 4, 1, apps, "mobile-application-interaction-image-time"},
    {2, 5, 3, apps, "mobile-application-interaction-storage-time"},
    {0, 6, 1, apps, "mobile-application-interaction-network-time"},
    {0, 7, 3, apps, "mobile-application-interaction-json-time"},
    {3, 11, 1, apps, "mobile-application-crash-percent"}, {0, 11, 3, nullptr, nullptr},
    {1, 1, 2, apps, "mobile-application-performance"},  {0, 8, 2, apps, "mobile-application-error"},
    {3, 9, 2, apps, "mobile-application-error"},        {0, 2, 2, nullptr, nullptr},
    {2, 1, 4, keys, "mobile-key-url-url-performance"},  {3, 1, 4, keys, "mobile-key-url-error"},
    {0, 1, 4, nullptr, nullptr},                        {1, 1, 4, nullptr, nullptr},
    {0, 8, 4, keys, "mobile-key-url-error"},            {2, 9, 4, keys, "mobile-key-url-error"},
    {1, 10, 4, keys, "mobile-key-url-url-byte"},        {0, 10, 1, nullptr, nullptr},
    {0, 2, 4, nullptr, nullptr},                        {0, 1, 0, nullptr, nullptr},
    {0, 1, 5, nullptr, nullptr},                        {0, 12, 1, nullptr, nullptr},
};

}  // namespace

TEST(ChartsNetTables, AlarmChartChoiceByTargetMetricAndKind) {
    for (const auto& c : kAlarmTable) {
        auto chart = ChartsNetManager::alarmChartFor(c.kind, c.metric, c.target);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " metric " << c.metric << " target " << c.target);
        if (!c.folder) {
            EXPECT_FALSE(chart);
        } else {
            ASSERT_TRUE(chart);
            EXPECT_EQ(*chart, (ChartsNetManager::Chart{c.folder, c.name}));
        }
    }
}

TEST_F(ChartsNet, EveryAlarmChartIsAskedForAtItsAddress) {
    for (const auto& c : kAlarmTable) {
        if (!c.folder) continue;
        const auto path = chartPath(c.folder, c.name);
        SCOPED_TRACE(path);
        service().setReply(Host::Report, "POST", path, Reply::json({{"status", 200}}));
        const auto before = service().requestsTo(Host::Report, path).size();
        auto out = call([&](auto done) {
            return ChartsNetManager::getAppAlarmChartsWithType(c.kind, "k1", "a1", c.metric, c.target, 60, "t", done);
        });
        ASSERT_FALSE(out.error);
        ASSERT_TRUE(out.model);
        EXPECT_EQ(service().requestsTo(Host::Report, path).size(), before + 1);
    }
}

TEST_F(ChartsNet, AlarmChartSendsItsEightParametersWithThePeriodUnchanged) {
    const auto path = chartPath("mobileApplications", "mobile-application-performance");
    service().setReply(Host::Report, "POST", path, Reply::json({{"status", 200}}));
    auto out = call([](auto done) {
        return ChartsNetManager::getAppAlarmChartsWithType(0, std::nullopt, "app7", 9, 1, 30, "2017-06-12 12:00:00",
                                                           done);
    });
    ASSERT_FALSE(out.error);
    auto requests = service().requestsTo(Host::Report, path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, (Query{{"_qv_auth_token", "tok 1"},
                                        {"mobileKeyUrlId", ""},
                                        {"mobileAppId", "app7"},
                                        {"endTime", "2017-06-12 12:00:00"},
                                        {"timePeriod", "30"},
                                        {"timeType", "1"},
                                        {"hostId", ""},
                                        {"hideLowerThroughtput", "1"}}));
    EXPECT_EQ(requests[0].header("X-Accept-Language"), "zh-cn");
}

TEST_F(ChartsNet, ARequestWithoutAChartSendsNothingAndCompletesWithAnError) {
    std::vector<Send> noChart = {
        [](auto done) { return ChartsNetManager::getAppAlarmChartsWithType(0, "k", "a", 1, 4, 30, "t", done); },
    };
    for (const auto& fc : familyCases()) noChart.push_back(fc.send(fc.names.size()));
    for (const auto& send : noChart) {
        auto out = call(send);
        EXPECT_FALSE(out.task);
        EXPECT_FALSE(out.model);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), NSURLErrorBadURL);
    }
    EXPECT_TRUE(service().requests().empty());
}

TEST_F(ChartsNet, NoPermissionStatusReachesTheCallerAsAModel) {
    const auto path = chartPath("mobileApplications", "mobile-application-crash-percent");
    service().setReply(Host::Report, "POST", path, Reply::json({{"status", 300}, {"data", nullptr}}));
    auto out = call([](auto done) {
        return ChartsNetManager::getChartsIntelligenceWithChartsIntelligenceType(0, "a", "1800000", "", done);
    });
    ASSERT_FALSE(out.error);
    ASSERT_TRUE(out.model);
    EXPECT_EQ(out.model->status, 300);
}

TEST_F(ChartsNet, TheLanguageHeaderStaysOnLaterRequestsOfTheProcess) {
    qvtest::ScopedNoLanguageHeader noHeaderBefore;
    service().setReply(Host::Report, "POST", "/mobileApplication/list", Reply::json({{"status", 200}}));
    auto before = call([](auto done) {
        return BaseNetManager::POSTReportModel<ChartsModel>("mobileApplication/list", ReportHostJoin::forStoredHost(),
                                                            std::nullopt, done);
    });
    ASSERT_FALSE(before.error);
    EXPECT_FALSE(service().requestsTo(Host::Report, "/mobileApplication/list").at(0).hasHeader("X-Accept-Language"));

    call([](auto done) { return ChartsNetManager::getChartsErrorWithChartsErrorType(1, "a", "", "", done); });
    call([](auto done) {
        return BaseNetManager::POSTReportModel<ChartsModel>("mobileApplication/list", ReportHostJoin::forStoredHost(),
                                                            std::nullopt, done);
    });
    EXPECT_EQ(service().requestsTo(Host::Report, "/mobileApplication/list").at(1).header("X-Accept-Language"), "zh-cn");
}
