// The collector payload checker: well-formed network and web-view uploads pass; rows of
// the wrong length or type and error parameters that are no JSON are each named.
#include "tools/fake-service/CollectorPayloads.h"

#include <gtest/gtest.h>

namespace collectorpayloadstest {
namespace {

using Json = nlohmann::ordered_json;

// A payload without problems, whose rows have 15, 7 and 5 cells. The broken-row cases depend on
// that: whatever is reported after one array is replaced comes from the replacement. The last cell
// of the error row is itself JSON, held as text.
Json networkPayload() {
    return {{"type", "networkPerfMetrics"},
            {"actions", {{"https://a/x", "", 0, 1, "", 12, -1, -1, 5, -1, 200, 0, 10, 20, ""}}},
            {"errs", {{"https://a/y", "", 0, "", 404, 2, R"({"requestParams":"p=1"})"}}},
            {"sockets", {{3, "db/10.0.0.2:5432", 12, 0, ""}}}};
}

// The web-view counterpart, with 22 cells in a page row and 8 in a script error row. The empty
// `dev` is written as Json::array() because bare braces would not make an empty array.
Json webviewPayload() {
    return {{"type", "webviewPerfMetrics"},
            {"interval", 60},
            {"dev", Json::array()},
            {"webviews", {{"https://a/page", "", 0, 12, 40, 0, 1, 0, -1, 12, 20, 8, -1, -1, 12, 28, 2, -1, -1, 0, 0, ""}}},
            {"jserrs", {{"https://a/page", "", 0, "ReferenceError: x", 3, 0, "", "#"}}}};
}

struct BrokenRow {
    const char* name;
    const char* array;
    Json row;
    // Only the start of the expected message, so a message may go on after it.
    const char* problem;
};

// Each row, alone in its array of the base payload, gives exactly its one problem.
void expectEachNamed(const Json& base, const std::vector<BrokenRow>& cases) {
    for (const auto& c : cases) {
        auto payload = base;
        // Replaces the whole array, so the broken row is at index 0 and the expected paths can all
        // say [0].
        payload[c.array] = Json::array({c.row});
        const auto problems = qvfake::checkCollectorPayload(payload);
        // Exactly one problem is required, so a checker that reports one fault twice fails too. As
        // an ASSERT it also protects problems[0] below, and it leaves this helper, skipping the
        // remaining cases.
        ASSERT_EQ(problems.size(), 1u) << c.name;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << c.name << ": " << problems[0];
    }
}

TEST(CollectorPayloads, WellFormedAndUnknownPayloadsPass) {
    EXPECT_TRUE(qvfake::checkCollectorPayload(networkPayload()).empty());
    auto measured = networkPayload();
    // The base row has -1 for connect and TLS time, cells 7 and 9, and no address. These two rows
    // add measured times, zero among them, with an IPv4 and an IPv6 address.
    measured["actions"].push_back({"https://a/z", "", 0, 1, "127.0.0.1", 40, 0, 2, 9, 6, 200, 0, 10, 20, ""});
    measured["actions"].push_back({"https://a/z", "", 0, 1, "fe80::1", 40, 3, 0, 0, 0, 200, 0, 10, 20, ""});
    EXPECT_EQ(qvfake::checkCollectorPayload(measured), std::vector<std::string>{});
    // Every target form the agent renders, an IPv6 address and a port never set among them.
    auto sockets = networkPayload();
    // The first cell is the event type and sets the form of the target: type 1 takes host/address,
    // or the host alone when the lookup failed, and the others take an address with a port.
    sockets["sockets"] = {{1, "localhost/127.0.0.1", 3, 0, ""}, {1, "nowhere.invalid", 0, -2, ""},
                          {2, "10.0.0.1:80", 0, 13, ""},         {2, "h/::1:8080", 7, 0, ""},
                          {4, "(null):-1", 0, 104, ""}};
    EXPECT_EQ(qvfake::checkCollectorPayload(sockets), std::vector<std::string>{});
    // A body may also be an array of payloads, and a payload of an unknown type passes without
    // having any of the known arrays.
    EXPECT_EQ(qvfake::checkCollectorPayload(Json::array({networkPayload(), webviewPayload()})),
              std::vector<std::string>{});
    EXPECT_TRUE(qvfake::checkCollectorPayload(Json::array({networkPayload(), {{"type", "someFuturePayload"}}})).empty());
}

TEST(CollectorPayloads, EachBrokenWebViewRowIsNamed) {
    // Valid as a script error, but with 8 cells where a page row needs 22.
    const Json error = webviewPayload()["jserrs"][0];
    Json textDuration = webviewPayload()["webviews"][0];
    textDuration[4] = "40";
    Json numberData = webviewPayload()["webviews"][0];
    numberData[21] = 0;
    // Cell indices count from 0, so cell 21 is the last of a page row. Types are strict: "40" is
    // not taken as a number, 3.5 is not cut to an integer and null does not count as a string.
    expectEachNamed(webviewPayload(), {
        {"page row of a script error's length", "webviews", error, "body.webviews[0]: not a row of 22"},
        {"page duration as text", "webviews", textDuration, "body.webviews[0][4]: not an integer"},
        {"app data as a number", "webviews", numberData, "body.webviews[0][21]: not a string"},
        {"script error of 7", "jserrs", {"https://a/page", "", 0, "x", 3, 0, ""}, "body.jserrs[0]: not a row of 8"},
        {"line as double", "jserrs", {"https://a/page", "", 0, "x", 3.5, 0, "", "#"}, "body.jserrs[0][4]: not an integer"},
        {"file as null", "jserrs", {"https://a/page", "", 0, "x", 3, 0, "", nullptr}, "body.jserrs[0][7]: not a string"},
    });
    auto missing = webviewPayload();
    // Removes the key itself; the problem then names the array, without a row index.
    missing.erase("jserrs");
    EXPECT_EQ(qvfake::checkCollectorPayload(missing), std::vector<std::string>{"body.jserrs: missing"});
}

TEST(CollectorPayloads, EachBrokenRowIsNamed) {
    // Besides length and type, these rows break rules that link cells: a lookup with status -2
    // must not carry an address, one with status 0 must. For the two times -1 is allowed but no
    // other negative value is, hence the -2 just below it.
    expectEachNamed(networkPayload(), {
        {"short action", "actions", {"https://a/x", "", 0}, "body.actions[0]: not a row of 15"},
        {"duration as text", "actions", {"https://a/x", "", 0, 1, "", "12", -1, -1, 5, -1, 200, 0, 10, 20, ""},
         "body.actions[0][5]: not an integer"},
        {"params not JSON", "errs", {"https://a/y", "", 0, "", 404, 2, "{oops"}, "body.errs[0][6]: not a JSON text"},
        {"empty params", "errs", {"https://a/y", "", 0, "", 404, 2, ""}, "body.errs[0][6]: not a JSON text"},
        {"status as double", "errs", {"https://a/y", "", 0, "", 404.5, 2, "{}"}, "body.errs[0][4]: not an integer"},
        {"socket target as number", "sockets", {3, 7, 12, 0, ""}, "body.sockets[0][1]: not a string"},
        {"failed lookup with an address", "sockets", {1, "h/10.0.0.1", 0, -2, ""},
         "body.sockets[0][1]: not a host alone for a failed lookup"},
        {"answered lookup without address", "sockets", {1, "h", 4, 0, ""},
         "body.sockets[0][1]: not host/address for a lookup"},
        {"send without port", "sockets", {3, "h/10.0.0.1", 0, 32, ""},
         "body.sockets[0][1]: not [host/]address:port for event type 3"},
        {"connect with text port", "sockets", {2, "10.0.0.1:http", 0, 13, ""},
         "body.sockets[0][1]: not [host/]address:port for event type 2"},
        {"action address as a name", "actions", {"https://a/x", "", 0, 1, "localhost", 12, -1, -1, 5, -1, 200, 0, 10, 20, ""},
         "body.actions[0][4]: not a numeric address"},
        {"connect time below -1", "actions", {"https://a/x", "", 0, 1, "10.0.0.1", 12, -1, -2, 5, -1, 200, 0, 10, 20, ""},
         "body.actions[0][7]: connect time neither -1 nor measured"},
        {"TLS time of a missing stamp", "actions",
         {"https://a/x", "", 0, 1, "::1", 12, -1, 3, 5, -2147483648, 200, 0, 10, 20, ""},
         "body.actions[0][9]: TLS time neither -1 nor measured"},
        {"unknown event type", "sockets", {5, "10.0.0.1:80", 0, 0, ""},
         "body.sockets[0][1]: event type 5 is none of 1 to 4"},
    });
    auto missing = networkPayload();
    missing.erase("errs");
    EXPECT_EQ(qvfake::checkCollectorPayload(missing), std::vector<std::string>{"body.errs: missing"});
    // A discarded value is what nlohmann's parser returns for malformed text when exceptions are
    // off, so the checker has to accept one and report it.
    EXPECT_EQ(qvfake::checkCollectorPayload(Json(Json::value_t::discarded)), std::vector<std::string>{"body: not JSON"});
}

}  // namespace
}  // namespace collectorpayloadstest
