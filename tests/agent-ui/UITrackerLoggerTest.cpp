// The UI trail that crash and hang records carry: its caps, the count asked for and the
// merge of events and breadcrumbs by time.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"

using namespace rvs;

TEST(UITrackerLogger, KeepsTheNewestAndMergesByTime) {
    platform::ScopedManualClock clock(1'700'000'000'000);
    RVSAgentState::setAppStartTime(clock->nowSeconds());
    auto& logger = _priv_RVSVexaUITrackerLogger::sharedObject();
    for (int i = 0; i < 105; ++i) {
        logger.logEventOfVC("Screen" + std::to_string(i), "viewDidAppear:", std::nullopt, "x");
        clock->advanceMs(1000);
    }
    logger.logBreadcrumb("early");  // at 105 s; the 17 below push it out
    for (int i = 0; i < 17; ++i) logger.logBreadcrumb("crumb" + std::to_string(i));

    const auto all = logger.render(-1);
    ASSERT_EQ(all.size(), 100u + 16u);
    EXPECT_EQ(all[0].arrayValue()->at(0).toString(), "Screen5");  // the oldest five are gone
    EXPECT_EQ(all[0], platform::PlistValue(platform::PlistArray{"Screen5", int64_t{5}, "viewDidAppear:", "", "x"}));
    EXPECT_EQ(all[100], platform::PlistValue(platform::PlistArray{"crumb1", int64_t{105}}));

    clock->advanceMs(1000);
    logger.logEventOfVC("Late", "tap", "d", std::nullopt);
    const auto few = logger.render(2);
    ASSERT_EQ(few.size(), 2u + 16u);
    EXPECT_EQ(few[0].arrayValue()->at(0).toString(), "Screen104");
    EXPECT_EQ(few.back().arrayValue()->at(0).toString(), "Late");  // sorted by time, not by kind
    EXPECT_EQ(RVSRenderUITrail(0).size(), 16u);  // the crash records' source is this logger
}
