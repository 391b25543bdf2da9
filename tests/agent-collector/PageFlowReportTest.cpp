// The page flow through the agent core: screens shown, a trip to the background that
// saves the app session with its rows, and the report of that session once a new one
// begins after a long absence.
#include <gtest/gtest.h>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/CrashChild.h"

namespace pageflowreporttest {

using namespace rvs;

// Two distinct screen classes are needed because a report row is identified by the class name of
// its screen.
class FlowScreenA : public UIViewController {
    QV_OBJECT(FlowScreenA)
};
class FlowScreenB : public UIViewController {
    QV_OBJECT(FlowScreenB)
};

class PageFlowReportTest : public collectortest::AgentTest {};

}  // namespace pageflowreporttest

using namespace pageflowreporttest;

// Registering the bare name makes the rows read "FlowScreenA", without the namespace.
QV_REGISTER_CLASS_AS(pageflowreporttest::FlowScreenA, "FlowScreenA", UIViewController)
QV_REGISTER_CLASS_AS(pageflowreporttest::FlowScreenB, "FlowScreenB", UIViewController)

TEST_F(PageFlowReportTest, TheSavedSessionsRowsReachTheCollectorWhenANewSessionBegins) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Reachable without the cellular flag: session reports are held back on a cellular network.
    RVSSetReachabilityProvider(
        {[](const sockaddr_in&) { return std::optional<uint32_t>(kRVSReachabilityReachable); }, {}});
    scriptCollector(collectortest::uploadBlock());
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    // Both conditions must hold before a screen is shown, so that the rows belong to a running
    // session.
    ASSERT_TRUE(stepUntilItComes([&] { return !RVSCollectorNotInitialized() && RVSCurrentSession(); }));
    auto& pages = _priv_RVSVexaPageInfoRecord::sharedInstance();
    auto seconds = [&] { return static_cast<uint64_t>(clock->nowMs() / 1000); };
    pages.pushToVCStack(std::make_shared<FlowScreenA>(), seconds());
    clock->advanceMs(30'000);
    // Showing B ends A's row at 30 seconds. B's own row ends 20 seconds later, with the move to
    // the background.
    pages.pushToVCStack(std::make_shared<FlowScreenB>(), seconds());
    clock->advanceMs(20'000);

    auto app = UIApplication::sharedApplication();
    app->setState(UIApplicationStateBackground);
    ASSERT_TRUE(stepUntil([&] { return app->isSuspendable(); }));
    // Going to the background saves the session but does not report it.
    EXPECT_TRUE(uploadsTo("/reportUser").empty());
    // 31 minutes is past the thirty-minute gap, so the return begins a new session and the saved
    // one can be reported.
    clock->advanceMs(31 * 60 * 1000);
    app->setState(UIApplicationStateActive);
    ASSERT_TRUE(stepUntilItComes([&] { return !uploadsTo("/reportUser").empty(); }));

    const auto report = uploadsTo("/reportUser")[0];
    ASSERT_EQ(report["sessions"].size(), 1u);
    // The time away is in neither row: B shows 20 seconds, not 31 minutes more.
    EXPECT_EQ(report["sessions"][0][3], nlohmann::ordered_json::parse(R"([["FlowScreenA",30],["FlowScreenB",20]])"));
    EXPECT_TRUE(pages.renderData().empty()) << "the new session starts its own rows";
    // B is still on screen after the return, although its earlier row left with the old session.
    EXPECT_EQ(pages.currentPageForTesting(), "FlowScreenB");
}
