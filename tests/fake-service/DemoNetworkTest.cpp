// The demo set's network requests tab, asked as the console asks it: 演示商城's
// hosts for each basis (a host list per "baseonId", values that show the value
// text's cuts and its empty text), 演示钱包's response times, and the overview's
// two host charts with series and a tick unit.
#include "tests/fake-service/DemoRequests.h"
#include "tests/support/FakeServiceFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

using nlohmann::ordered_json;
using qvfake::Host;

namespace {

class DemoNetworkTab : public qvtest::FakeServiceTest {
protected:
    ordered_json post(const std::string& pathAndQuery) {
        return qvtest::postForJson(service().url(Host::Report, pathAndQuery), service().caFile());
    }
    // Each host's name and value, in reply order.
    std::vector<std::pair<std::string, double>> hosts(const std::string& app, const std::string& basis) {
        auto reply = post("/mobileApplication/selectFilter/http/host.json?_qv_auth_token=t&timePeriod=30&mobileAppId=" +
                          app + "&mobileAppVersionFilterId=&baseonId=" + basis);
        std::vector<std::pair<std::string, double>> out;
        for (const auto& host : reply.at("data")) out.emplace_back(host.at("name"), host.at("value").get<double>());
        return out;
    }
};

TEST_F(DemoNetworkTab, EachBasisHasItsOwnHostsInRankOrder) {
    using Hosts = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(hosts("2001", "1"), (Hosts{{"api.demo-shop.example", 412.5}, {"pay.demo-shop.example", 180.123456},
                                         {"img.demo-shop.example", 95.10049}, {"log.demo-shop.example", 0}}));
    EXPECT_EQ(hosts("2001", "3"), (Hosts{{"img.demo-shop.example", 1200}, {"api.demo-shop.example", 845.5},
                                         {"pay.demo-shop.example", 12.25}}));
    EXPECT_EQ(hosts("2001", "4").front(), (std::pair<std::string, double>{"api.demo-shop.example", 62.12345}));
    EXPECT_EQ(hosts("2001", "5").at(1), (std::pair<std::string, double>{"api.demo-shop.example", 3.0001}));
    EXPECT_EQ(hosts("2002", "1").front().first, "api.demo-wallet.example");
    for (const char* basis : {"1", "3", "4", "5"}) {
        auto list = hosts("2001", basis);
        for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i].second, list[0].second) << basis << " " << i;
    }
}

TEST_F(DemoNetworkTab, TheOverviewHasTheSlowestAndTheBusiestHostsCharts) {
    const std::string charts = "/highcharts-chart-data/LATEST/account/mobileApplications/charts/";
    for (const auto& [name, unit] : {std::pair<std::string, std::string>{"mobile-application-top-host-performance", "秒"},
                                     {"mobile-application-top-host-throughput", "rpm"}}) {
        auto reply = post(charts + name + ".json?_qv_auth_token=t&mobileAppId=2001&hideLowerThroughtput=1");
        const auto& chart = reply.at("/data/chart"_json_pointer);
        EXPECT_GT(chart.at("aggregateValue").get<double>(), 0) << name;
        EXPECT_EQ(chart.at("/yAxis/0/tickUnit"_json_pointer), unit) << name;
        ASSERT_EQ(chart.at("series").size(), 3u) << name;
        for (const auto& series : chart.at("series")) EXPECT_EQ(series.at("data").size(), 8u) << name;
    }
}

}  // namespace
