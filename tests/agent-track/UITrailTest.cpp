// The UI trail's tables: what render: returns for a count, the seconds of an entry, the
// public breadcrumb, and what is ignored or cleared.
#include <gtest/gtest.h>

#include <string>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"

using namespace rvs;

namespace {

// The logger is one object for the whole process, so each test starts from what the previous one
// left, and SetUp has to bring it to a known state.
class UITrail : public ::testing::Test {
protected:
    void SetUp() override {
        // The start is set to the clock's current time, so entries count their seconds from 0.
        RVSAgentState::setAppStartTime(clock_->nowSeconds());
        logger_.clear();
        // Breadcrumbs outlive clear(): push the earlier tests' ones out with marked ones.
        for (size_t i = 0; i < kRVSMaxTrailBreadcrumbs; ++i) logger_.logBreadcrumb("old");
    }
    // The render without the filler breadcrumbs, as compact JSON.
    std::string render(int64_t count) {
        platform::PlistArray kept;
        for (auto& row : logger_.render(count)) {
            // Rows are told apart by their first cell alone, so a test must not use "old" as a
            // screen or breadcrumb name.
            if (row.arrayValue()->at(0).toString() != "old") kept.push_back(row);
        }
        return platform::jsonFromPlist(platform::PlistValue(kept)).dump();
    }

    platform::ScopedManualClock clock_{1'700'000'000'000};
    _priv_RVSVexaUITrackerLogger& logger_ = _priv_RVSVexaUITrackerLogger::sharedObject();
};

TEST_F(UITrail, RenderTakesTheLastEventsWithEveryBreadcrumbOrderedBySeconds) {
    for (int i = 0; i < 30; ++i) {
        logger_.logEventOfVC("S" + std::to_string(i), "viewDidAppear:", std::nullopt, std::nullopt);
        if (i % 6 == 0) logger_.logBreadcrumb("B" + std::to_string(i));
        // The clock moves after both calls, so event S6 and breadcrumb B6 share second 6.
        clock_->advanceMs(1000);
    }
    const auto all = logger_.render(20);
    // This calls the logger directly, so the fillers count too: the five new breadcrumbs only
    // replaced five of them, and the table is still full.
    ASSERT_EQ(all.size(), 20u + kRVSMaxTrailBreadcrumbs);
    // Starting at -1 lets a first row at second 0 pass.
    int64_t last = -1;
    for (const auto& row : all) {
        const int64_t seconds = row.arrayValue()->at(1).toInteger();
        EXPECT_LE(last, seconds);
        last = seconds;
    }
    const std::string twenty = render(20);
    // Of S0 to S29 the last twenty are S10 to S29, so S9 is the newest one dropped.
    EXPECT_EQ(twenty.find("\"S9\""), std::string::npos);
    EXPECT_NE(twenty.find("[\"S10\",10,\"viewDidAppear:\",\"\",\"\"]"), std::string::npos);
    EXPECT_NE(twenty.find("[\"B0\",0]"), std::string::npos);  // older than every event kept
    EXPECT_EQ(render(0), R"([["B0",0],["B6",6],["B12",12],["B18",18],["B24",24]])");
    // A count above the 30 events held returns them all, without padding.
    EXPECT_EQ(logger_.render(1000).size(), 30u + kRVSMaxTrailBreadcrumbs);
}

TEST_F(UITrail, AnEntryCarriesTheWholeSecondsSinceTheStart) {
    // 59.9 seconds are cut to 59, not rounded to 60.
    clock_->advanceMs(59'900);
    logger_.logEventOfVC("S", "tap", "d", "o");
    EXPECT_EQ(render(1), R"([["S",59,"tap","d","o"]])");
}

TEST_F(UITrail, MissingScreensAndTextsAreIgnoredAndClearKeepsTheBreadcrumbs) {
    logger_.logEventOfVC(std::nullopt, "tap", "d", "o");
    logger_.logBreadcrumb(std::nullopt);
    EXPECT_EQ(render(-1), "[]");
    logger_.logEventOfVC("S", std::nullopt, std::nullopt, std::nullopt);
    logger_.logBreadcrumb("kept");
    logger_.clear();
    EXPECT_EQ(render(-1), R"([["kept",0]])");
}

TEST_F(UITrail, APublicBreadcrumbIsMarkedAndCutToAHundredCharacters) {
    RVSAgentState::setStarted(true);
    RVSAgentState::setFeatureMask(RVSOption_Crash);
    _priv_RVSConfig::sharedConfig().setSdk_enabled(true);
    std::string text;
    // Each of the first hundred characters takes three bytes in UTF-8, so a cut at 100 bytes would
    // fail here; the prefix does not count towards the hundred.
    for (int i = 0; i < 150; ++i) text += i < 100 ? "面" : "x";
    RVSAppAgent::leaveBreadcrumb(text);
    std::string expected = "<_QV_C_API>";
    for (int i = 0; i < 100; ++i) expected += "面";
    EXPECT_EQ(render(0), "[[\"" + expected + "\",0]]");
    // The started flag is process-wide, so it is put back for the tests that follow.
    RVSAgentState::setStarted(false);
}

}  // namespace
