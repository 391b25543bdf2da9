// Fixture sets as files: the format's members reach the wire, and a broken
// fixture stops the service from starting with a message naming the file.
#include "tests/fake-service/CurlCall.h"
#include "tests/support/TempDir.h"
#include "tools/fake-service/FakeService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using qvfake::Host;
using qvtest::CurlCall;
using qvtest::perform;

// The /api/check route is called four times in a row, and each call takes the next entry of its
// "replies" list, so the order of the perform calls must match the order in the fixture: busy,
// then JSON, then the truncated reply. A call added between them shifts every later expectation.
TEST(FixtureSet, ReplySequencesAndReplyMembersFromFilesReachTheWire) {
    qvtest::TempDir dir;
    qvtest::writeFile(dir.file("account.json"), R"({
      "host": "account",
      "routes": [{
        "path": "/api/check",
        "replies": [
          {"httpStatus": 503, "text": "busy", "headers": {"Retry-After": "1"}},
          {"json": {"status": "success", "base": "${httpBase}"}, "gzip": true},
          {"fault": "truncate", "text": "0123456789", "bytesSent": 4}
        ]
      }, {
        "method": "get", "path": "/moved", "reply": {"redirect": "${base}/account/api/check", "httpStatus": 301}
      }]
    })");
    qvtest::writeFile(dir.file("notes.txt"), "not a fixture");  // only .json files count
    qvfake::FakeService::Options options;
    options.fixturesDir = dir.path();
    qvfake::FakeService service(options);
    // Start must succeed before any URL is asked for. On failure the streamed error() shows which
    // fixture was refused.
    ASSERT_TRUE(service.start()) << service.error();

    CurlCall call;
    call.url = service.url(Host::Account, "/api/check");
    call.caFile = service.caFile();
    // With decoding on, curl hands back the inflated body, so the second reply can be parsed as
    // JSON while its content-encoding header still shows that gzip was on the wire.
    call.decodeContent = true;
    auto busy = perform(call);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "busy");
    EXPECT_EQ(busy.headers["retry-after"], "1");
    // The fixture sets no content type here: a "text" reply gets this one by default, next to its
    // own Retry-After header.
    EXPECT_EQ(busy.headers["content-type"], "text/plain; charset=utf-8");

    auto good = perform(call);
    EXPECT_EQ(good.headers["content-encoding"], "gzip");
    // The placeholder ${httpBase} sits in a fixture of the account host, yet it expands to the
    // collector's plain HTTP base URL.
    EXPECT_EQ(nlohmann::json::parse(good.body)["base"], service.baseUrl(Host::Collector, qvfake::Scheme::Http));

    // The fault sends 4 of the 10 bytes of "0123456789", so curl keeps "0123" and reports a
    // partial transfer. Calls three and four both land on this last entry.
    for (int i = 0; i < 2; ++i) {  // the last reply repeats
        auto cut = perform(call);
        EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
        EXPECT_EQ(cut.body, "0123");
    }

    CurlCall moved;
    // The fixture spells the method "get", so this request also shows that the case of a fixture's
    // method does not matter.
    moved.method = "GET";
    moved.url = service.url(Host::Account, "/moved");
    moved.caFile = service.caFile();
    auto r = perform(moved);
    // Seeing the 301 itself, not a reply of /api/check, means that the redirect was not followed
    // and its Location can be compared.
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.headers["location"], service.url(Host::Account, "/api/check"));
}

TEST(FixtureSet, BrokenFixtureRefusesToStartAndSaysWhy) {
    // Each pair holds a fixture text and a fragment that the error must contain. Apart from the
    // first, which is cut-off JSON, the texts parse and break one rule of the format each.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"host": "auth", "routes": [)", "parse"},
        {R"({"routes": []})", "\"host\""},
        {R"({"host": "mail", "routes": []})", "unknown host \"mail\""},
        {R"({"host": "auth", "routes": [{"path": "/a", "reply": {}, "replies": [{}]}]})", "exactly one"},
        {R"({"host": "auth", "routes": [{"path": "/a", "replies": []}]})", "non-empty"},
        {R"({"host": "auth", "routes": [{"path": "a", "reply": {}}]})", "must start with /"},
        {R"({"host": "auth", "routes": [{"path": "/a", "reply": {"status": 200}}]})", "unknown reply member \"status\""},
        {R"({"host": "auth", "routes": [{"path": "/a", "reply": {"json": 1, "text": "x"}}]})", "either"},
        {R"({"host": "auth", "routes": [{"path": "/a", "reply": {"fault": "slow"}}]})", "\"fault\""},
        {R"({"host": "auth", "routes": [{"path": "/a", "reply": {"delayMs": "soon"}}]})", "wrong type"},
        {R"({"host": "auth", "routes": [{"path": "/a", "reply": {"headers": {"X": 1}}}]})", "header \"X\""},
        {R"({"host": "auth", "routes": [{"path": "/a", "query": {"p": []}, "reply": {}}]})", "lists no value"},
        {R"({"host": "auth", "routes": [{"path": "/a", "cookie": "S=1", "reply": {}}]})", "\"cookie\" must be an object"},
        {R"({"host": "auth", "routes": [{"path": "/a", "cookie": {"S": 1}, "reply": {}}]})", "cookie \"S\""},
    };
    // A new directory and service for each case leave broken.json as the only fixture, so the
    // error can come from no other case.
    for (const auto& [text, expected] : cases) {
        qvtest::TempDir dir;
        qvtest::writeFile(dir.file("broken.json"), text);
        qvfake::FakeService::Options options;
        options.fixturesDir = dir.path();
        qvfake::FakeService service(options);
        EXPECT_FALSE(service.start()) << text;
        EXPECT_NE(service.error().find("broken.json"), std::string::npos) << service.error();
        EXPECT_NE(service.error().find(expected), std::string::npos) << text << " -> " << service.error();
    }

    // A directory that does not exist is an error too, not an empty fixture set, and the message
    // names its path.
    qvfake::FakeService::Options missing;
    missing.fixturesDir = "/nonexistent/fixture/set";
    qvfake::FakeService service(missing);
    EXPECT_FALSE(service.start());
    EXPECT_NE(service.error().find("/nonexistent/fixture/set"), std::string::npos);
}
