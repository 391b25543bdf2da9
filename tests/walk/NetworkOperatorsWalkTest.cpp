// The real qvmo program walks the operators tab of the demo page task against
// the demo service (tools/walks/network-operators.txt): the operators by
// province with another indicator picked; and every drill-down screen class is
// in the program by name.
#include "tests/netmon/DrillDownClassNames.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using qvfake::Host;
using qvtest::shows;

namespace networkoperatorswalktest {

class NetworkOperatorsWalk : public qvtest::FakeServiceTest {};

TEST_F(NetworkOperatorsWalk, TheProvinceOperatorsOfThePageTaskFollowAnIndicatorPick) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-operators.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* tab = qvtest::stepAfter(steps, "tap \"运营商\"");
    ASSERT_NE(tab, nullptr);
    for (const char* text : {"\"按全部\"", "\"按省份运营商\"", "\"按城市运营商\"", "\"指标\"", "\"首屏时间\"",
                             "\"运营商性能图-首屏时间\""}) {
        EXPECT_TRUE(shows(tab, text)) << text << "\n" << tab->screen;
    }
    const auto* picked = qvtest::stepAfter(steps, "tap \"DNS时间\"");
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(shows(picked, "\"省份运营商性能图-DNS时间\"")) << picked->screen;

    auto charts = service().requestsTo(Host::Netmon, "/netClient/charts.do");
    EXPECT_TRUE(std::any_of(charts.begin(), charts.end(), [](qvfake::RecordedRequest r) {
        return r.query["chartId"] == "compPerfProvIsp" && r.query["basedOn"] == "D" && r.query["taskId"] == "1101";
    })) << "the province chart of the picked indicator";
}

TEST(NetworkDrillDownClasses, EachDrillDownScreenIsInTheProgramByName) {
    qvtest::TempDir home;
    for (const char* name : qvtest::kDrillDownClassNames) {
        EXPECT_EQ(qvtest::runQvmo({"--has-class", name}, home.path()).exitCode, 0) << name;
    }
}

}  // namespace networkoperatorswalktest
