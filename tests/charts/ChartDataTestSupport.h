// The chart-data tests' shared setup: the fake service as the signed-in
// account's report host, and a request run to its completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/SessionKeys.h"
#include "charts/ChartsNetManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

namespace chartdatatest {

inline std::string chartPath(const std::string& folder, const std::string& name) {
    return "/highcharts-chart-data/LATEST/account/" + folder + "/charts/" + name + ".json";
}

// A chart reply: `series` series of two points each, the aggregate and the y unit.
inline nlohmann::ordered_json chartReplyJson(int series, double aggregate, const std::string& unit,
                                             int64_t status = 200) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int s = 0; s < series; ++s) {
        list.push_back({{"name", "h" + std::to_string(s)},
                        {"color", "#0085c9"},
                        {"id", s},
                        {"params", "{}"},
                        {"data", {{{"x", 1765497600000}, {"y", "0.40"}}, {{"x", 1765497900000}, {"y", "0.47"}}}}});
    }
    return {{"status", status},
            {"data",
             {{"type", "line"},
              {"chart",
               {{"aggregateValue", aggregate},
                {"series", list},
                {"xAxis", {{{"tickInterval", "HH:mm"}, {"type", "datetime"}}}},
                {"yAxis", {{{"tickUnit", unit}}}}}}}}};
}

inline bool pumpUntil(const std::function<bool()>& done) { return NSRunLoop::mainRunLoop()->runUntil(done, 10); }

// A fresh home with the service's report host, as the sign-in reply names it
// (trailing "/"), and a token stored.
class ReportHostTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        defaults()->setObject(
            platform::PlistValue(service().baseUrl(qvfake::Host::Report, qvfake::Scheme::Http) + "/"), QVKey::appHost);
        defaults()->setObject(platform::PlistValue("tok 1"), QVKey::token);
    }
    static std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    qvtest::SandboxHome home;
};

}  // namespace chartdatatest
