// The collector payload checker on the UI uploads: "uiPerfMetrics" rows and the trace
// pair with its trace renders and interface-event rows.
#include "tools/fake-service/CollectorPayloads.h"

#include <gtest/gtest.h>

namespace uipayloadchecktest {
namespace {

using Json = nlohmann::ordered_json;

// A payload that passes, used as the base for the broken ones. Each row in the three lists pairs
// an object of names with six integers; "views" rows carry just "name", the component rows also
// "parent".
Json perfPayload() {
    return {{"type", "uiPerfMetrics"},
            {"timeFrom", 1600000000},
            {"timeTo", 1600000001},
            {"interval", 60},
            {"dev", Json::array()},
            {"views", {{{{"name", "MobileView/Controller/A#loading"}}, {1, 500, 500, 500, 500, 250000}}}},
            {"components", {{{{"parent", "S"}, {"name", "Method Json/NSJSONSerialization/x"}}, {1, 5, 5, 5, 5, 25}}}},
            {"classifiedComponents",
             {{{{"parent", "S"}, {"name", "MobileViewSummary/NULL/Json"}}, {0, 0, 0, 0, 0, 0}}}},
            {"general", nullptr}};
}

// Returns the segment as JSON text, not as a nested value, because the event row carries it as a
// string. The children go in at index 5, where a test can plant a bad one.
std::string segmentText(const Json& children = Json::array()) {
    return Json::array({0, 900, "Home#onTap:", {1, "Main thread"}, Json::object(), children}).dump();
}

// Builds the two-element upload: the traces first, the interface events second. The trace body is
// dumped to a string inside its row, so the checker has to parse it again. The trace row gives its
// time as 1600000000000 and the event row as 1600000000, a thousand times smaller; the units must
// not be mixed.
Json tracePair() {
    const Json item = {10, 20, "NSJSONSerialization#x", {1, "Main thread"}, Json::object(), Json::array()};
    const Json body = {1600000000000, Json::array(), Json::array(),
                       {0, 500, "MobileView/Controller/A#loading", {1, "main"}, Json::object(), {item}}};
    return Json::array({{{"type", "uiTraceData"}, {"dev", Json::array()},
                         {"uiTraces", {{1600000000000, 500, "MobileView/Controller/A#loading", body.dump()}}}},
                        {{"type", "uiTraceDataV2"}, {"dev", Json::array()},
                         {"uiTraces", {{1600000000, 5000, 1, "Home", "Send", "Home#onTap:", segmentText(), "{}"}}}}});
}

TEST(UIPayloadCheck, WellFormedUIUploadsPass) {
    EXPECT_TRUE(qvfake::checkCollectorPayload(perfPayload()).empty());
    EXPECT_TRUE(qvfake::checkCollectorPayload(tracePair()).empty());
    auto eventsOnly = tracePair();
    // An empty object stands in for the trace half. The element has to stay, since the pair must
    // keep its length of two.
    eventsOnly[0] = Json::object();
    EXPECT_TRUE(qvfake::checkCollectorPayload(eventsOnly).empty());
}

TEST(UIPayloadCheck, BrokenPerfPayloadsAreNamed) {
    const struct {
        const char* name;
        const char* key;
        Json value;
        const char* problem;
    } cases[] = {
        {"time as double", "timeFrom", 1.5, "body.timeFrom: not an integer"},
        {"general set", "general", Json::object(), "body.general: not null"},
        {"five numbers", "views", {{{{"name", "V"}}, {1, 2, 3, 4, 5}}}, "body.views[0]: not [names, six numbers]"},
        {"name missing", "components", {{{{"parent", "S"}}, {1, 2, 3, 4, 5, 6}}}, "body.components[0][0]: not"},
        {"extra name key", "views", {{{{"name", "V"}, {"x", 1}}, {1, 2, 3, 4, 5, 6}}}, "body.views[0][0]: not"},
        {"number as text", "classifiedComponents", {{{{"name", "V"}}, {1, "2", 3, 4, 5, 6}}},
         "body.classifiedComponents[0][1]: not all integers"},
    };
    // Each case replaces one key in a fresh copy of the valid payload, so the single problem
    // reported can only come from that key.
    for (const auto& c : cases) {
        auto payload = perfPayload();
        payload[c.key] = c.value;
        const auto problems = qvfake::checkCollectorPayload(payload);
        ASSERT_EQ(problems.size(), 1u) << c.name;
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << c.name << ": " << problems[0];
    }
}

TEST(UIPayloadCheck, BrokenTracePairsAreNamed) {
    auto one = tracePair();
    one.erase(1);
    EXPECT_EQ(qvfake::checkCollectorPayload(one), std::vector<std::string>{"trace pair: 1 elements, not 2"});

    // Both halves are well formed but in the wrong places, so each position reports its own
    // problem.
    auto swapped = Json::array({tracePair()[1], tracePair()[0]});
    EXPECT_EQ(qvfake::checkCollectorPayload(swapped).size(), 2u);

    auto shortEvent = tracePair();
    // Removing index 7 drops the trailing "{}" and leaves seven columns of eight.
    shortEvent[1]["uiTraces"][0].erase(7);
    // Here and below at(0) throws if no problem was found, which fails the test, where [0] on an
    // empty vector would be undefined. Just the first problem is compared.
    EXPECT_EQ(qvfake::checkCollectorPayload(shortEvent).at(0).rfind("[1].uiTraces[0]: not a row of 8", 0), 0u);

    auto badChild = tracePair();
    // The child has three elements and sits inside the text of column 6. The expected path runs on
    // through that text: column 6, then the children at [5], then the first child [0].
    badChild[1]["uiTraces"][0][6] = segmentText(Json::array({Json::array({1, 2, "x"})}));
    EXPECT_EQ(qvfake::checkCollectorPayload(badChild).at(0).rfind("[1].uiTraces[0][6][5][0]: not a trace render", 0),
              0u);

    auto badBody = tracePair();
    // This text is valid JSON, so parsing succeeds and it is the shape of the body that gets
    // refused.
    badBody[0]["uiTraces"][0][3] = "[1, 2]";
    EXPECT_EQ(qvfake::checkCollectorPayload(badBody).at(0).rfind("[0].uiTraces[0][3]: not [start", 0), 0u);
}

}  // namespace
}  // namespace uipayloadchecktest
