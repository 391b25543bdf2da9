// The checker's reading of the app-session report: page-flow rows are [name, seconds].
#include <gtest/gtest.h>

#include "tools/fake-service/CollectorPayloads.h"

namespace pageflowrowschecktest {
namespace {

using Json = nlohmann::ordered_json;

// Builds a report with a single session whose fourth element is the list of flows. That position
// is the [3] in the expected problem paths.
Json sessionReport(Json flows) {
    return {{"custEvents", Json::array()}, {"sessions", Json::array({Json::array({1000, 30, 0, std::move(flows)})})}};
}

TEST(PageFlowRowsCheck, RowsOfNameAndWholeSecondsPassAndOthersAreNamed) {
    EXPECT_TRUE(qvfake::checkCollectorPayload(sessionReport(Json::array({{"HomeVC", 30}, {"ListVC", 0}}))).empty());
    const struct {
        Json row;
        const char* problem;
    } cases[] = {
        {{"HomeVC"}, "body.sessions[0][3][0]: not a page flow row"},
        {{"HomeVC", "30"}, "body.sessions[0][3][0]: not a page flow row"},
        {{"HomeVC", 2.5}, "body.sessions[0][3][0]: not a page flow row"},
        {{"HomeVC", -1}, "body.sessions[0][3][0]: not a page flow row"},
        {{7, 30}, "body.sessions[0][3][0]: not a page flow row"},
    };
    for (const auto& c : cases) {
        // Each report carries one bad row, so exactly one problem may come back. The rfind with
        // position 0 tests for a prefix, leaving the checker free to add detail after it.
        const auto problems = qvfake::checkCollectorPayload(sessionReport(Json::array({c.row})));
        ASSERT_EQ(problems.size(), 1u) << c.row.dump();
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
    }
    auto noFlows = sessionReport(Json::array());
    // The session now has three elements, without even an empty flow list: the list may be empty,
    // as it was a line earlier, but not left out.
    noFlows["sessions"][0] = Json::array({1000, 30, 0});
    EXPECT_EQ(qvfake::checkCollectorPayload(noFlows).size(), 1u);
}

}  // namespace
}  // namespace pageflowrowschecktest
