// The real qvmo program walks tools/walks/app-container.txt against the fake
// service serving the demo set: the demo shop's container from the home
// screen, a range and a version chosen, its alarm list and back to its badge,
// then a range for the home screen's list.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace {

// The step after the `n`-th (from 1) run of `command`; nullptr when there is none.
const qvtest::WalkStep* nthStep(const std::vector<qvtest::WalkStep>& steps, const std::string& command, int n) {
    for (const auto& step : steps) {
        if (step.command == command && --n == 0) return &step;
    }
    return nullptr;
}

// The screen's line holding `text`; "" when none does.
std::string lineWith(const std::string& screen, const std::string& text) {
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
}

bool anyQueryWith(const std::vector<qvfake::RecordedRequest>& requests, const std::string& key,
                  const std::string& value) {
    for (const auto& request : requests) {
        auto found = request.query.find(key);
        if (found != request.query.end() && found->second == value) return true;
    }
    return false;
}

class AppContainerWalk : public qvtest::FakeServiceTest {};

TEST_F(AppContainerWalk, TheDemoShopOpensInItsContainerWhoseChoicesReachTheService) {
    qvtest::TempDir home;
    const auto bothRangesAsked = [this] {
        return anyQueryWith(service().requestsTo(Host::Report, "/mobileApplication/selectFilter/2001/versionList"),
                            "timePeriod", "360") &&
               anyQueryWith(service().requestsTo(Host::Report, "/mobileApplication/mobileAppList"), "timePeriod", "60");
    };
    auto steps = qvtest::runWalk("app-container.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path(), bothRangesAsked);
    ASSERT_FALSE(steps.empty());

    const auto* opened = nthStep(steps, "tap \"演示商城\"", 1);
    ASSERT_NE(opened, nullptr);
    for (const char* tab : {"\"情报汇总\"", "\"错误\"", "\"网络请求\""}) EXPECT_TRUE(shows(opened, tab)) << tab;
    EXPECT_TRUE(shows(opened, "title=\"演示商城\"")) << opened->screen;

    EXPECT_TRUE(anyQueryWith(service().requestsTo(Host::Report, "/mobileApplication/selectFilter/2001/versionList"),
                             "timePeriod", "360"));

    const auto* alarms = lastStep(steps, "tap \"leftbar_alarm\"");
    ASSERT_NE(alarms, nullptr);
    EXPECT_TRUE(std::regex_search(alarms->screen, std::regex("UINavigationBar [^\\n]*title=\"[^\"\\n]*演示商城")))
        << alarms->screen;
    EXPECT_FALSE(shows(alarms, "\"网络请求\""));

    // Back on the container: the demo counts one unread alarm of the shop.
    const auto* returned = nthStep(steps, "back", 1);
    ASSERT_NE(returned, nullptr);
    const std::string badge = lineWith(returned->screen, "{{15, -5}, {17, 17}}");
    EXPECT_NE(badge.find("\"1\""), std::string::npos) << returned->screen;
    EXPECT_EQ(badge.find("hidden"), std::string::npos) << badge;

    ASSERT_NE(lastStep(steps, "tap \"最近1小时\""), nullptr);
    EXPECT_TRUE(anyQueryWith(service().requestsTo(Host::Report, "/mobileApplication/mobileAppList"), "timePeriod", "60"));
}

}  // namespace
