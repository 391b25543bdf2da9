// The demo set's performance tree, asked as the console asks it: the URI lists
// of 演示商城's hosts (four URIs, a URI named like its host, none at all) and
// the charts of the host level and of the URI level.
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

// Requests the performance tree's URI lists and charts from the running demo service over HTTPS
// and compares the replies with fixed values. uris() and chart() each build a query around the
// demo ids and send it through post(), so a test names only what varies: a host id, or a chart
// name with its last parameters. Both helpers use app 2001, while chart() also fixes host 501.
class DemoTree : public qvtest::FakeServiceTest {
protected:
    ordered_json post(const std::string& pathAndQuery) {
        return qvtest::postForJson(service().url(Host::Report, pathAndQuery), service().caFile());
    }
    // Each URI's name and value text, in reply order.
    std::vector<std::pair<std::string, std::string>> uris(const std::string& host) {
        auto reply = post("/mobileApplication/selectFilter/http/host/uri.json?_qv_auth_token=t&timePeriod=30"
                          "&mobileAppId=2001&mobileAppVersionFilterId=&baseonId=1&hostId=" + host);
        // Not an ASSERT, since a fatal assertion cannot leave a function that returns a value. On
        // a wrong status the code reads on, and at() throws if "data" is absent, which also fails
        // the test.
        EXPECT_EQ(reply.at("status"), 200);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& uri : reply.at("data")) out.emplace_back(uri.at("name"), uri.at("value"));
        return out;
    }
    // The caller's query ends the request and is what sets the level: uriId asks for one URI,
    // hideLowerThroughtput for the whole host. A reply with no /data/chart throws here.
    ordered_json chart(const std::string& name, const std::string& query) {
        return post("/highcharts-chart-data/LATEST/account/mobileApplications/charts/" + name +
                    ".json?_qv_auth_token=t&mobileAppId=2001&hostId=501&baseonId=1&" + query)
            .at("/data/chart"_json_pointer);
    }
};

TEST_F(DemoTree, EachHostOfTheShopListsItsUris) {
    using Uris = std::vector<std::pair<std::string, std::string>>;
    // Compared as strings and in order, so "88.5000" must keep its trailing zeros and "/api/ping"
    // must come last.
    EXPECT_EQ(uris("501"), (Uris{{"/api/cart", "520.3"},
                                 {"/api/goods/list", "301.12345"},
                                 {"/api/search", "88.5000"},
                                 {"/api/ping", "0"}}));
    EXPECT_EQ(uris("503"), (Uris{{"/pay/confirm", "210.5"}, {"pay.demo-shop.example", "150.25"}}));
    EXPECT_EQ(uris("502").size(), 1u);
    EXPECT_EQ(uris("504"), Uris{});
}

TEST_F(DemoTree, BothLevelsHaveTheirThreeCharts) {
    struct Case {
        const char* name;
        const char* query;
        const char* unit;
    };
    // Rows 2 and 5 ask for the same chart name and expect the same unit, so this table alone would
    // pass if uriId were ignored. The comparison after the loop covers that.
    const std::vector<Case> cases{{"mobile-application-top-host-uri-performance", "hideLowerThroughtput=1", "秒"},
                                  {"mobile-application-throughput", "hideLowerThroughtput=1", "rpm"},
                                  {"mobile-application-error", "hideLowerThroughtput=1", "%"},
                                  {"mobile-application-host-uri-performance", "uriId=601", "秒"},
                                  {"mobile-application-throughput", "uriId=601", "rpm"},
                                  {"mobile-application-host-uri-byte", "uriId=601", "KB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "?" + c.query);
        auto reply = chart(c.name, c.query);
        EXPECT_GT(reply.at("aggregateValue").get<double>(), 0);
        EXPECT_EQ(reply.at("/yAxis/0/tickUnit"_json_pointer), c.unit);
        // Fatal, because an empty series list would let the loop below pass without checking a
        // single point.
        ASSERT_FALSE(reply.at("series").empty());
        for (const auto& series : reply.at("series")) EXPECT_EQ(series.at("data").size(), 8u);
    }
    // The two throughputs differ: the host's and the URI's.
    EXPECT_NE(chart("mobile-application-throughput", "hideLowerThroughtput=1").at("aggregateValue"),
              chart("mobile-application-throughput", "uriId=601").at("aggregateValue"));
}

}  // namespace
