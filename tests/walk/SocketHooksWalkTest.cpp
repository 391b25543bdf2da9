// The real qvmo program on a system version of 8.4, where the agent's socket and TLS
// hooks run, walks tools/walks/signin-background.txt against the fake service over
// HTTPS by a hosts-file name (looked up on the machine, no query leaves it): the
// background flush carries the console's requests with their address, connect and TLS
// times, and nothing of the agent's own uploads.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/HostsFile.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"
#include "tools/fake-service/CollectorPayloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using qvfake::Host;
using Json = nlohmann::ordered_json;

namespace {

class SocketHooksWalk : public qvtest::FakeServiceTest {
protected:
    std::vector<std::string> certificateNames() const override {
        auto names = FakeServiceTest::certificateNames();
        if (name) names.push_back(*name);
        return names;
    }
    // The network uploads the collector received, each checked by the payload checker.
    std::vector<Json> networkPayloads() {
        std::vector<Json> found;
        for (const auto& upload : service().requestsTo(Host::Collector, "/uploadMobileData")) {
            const auto body = upload.json();
            for (const auto& problem : qvfake::checkCollectorPayload(body)) ADD_FAILURE() << problem;
            const auto payloads = body.is_array() ? body : Json::array({body});
            for (const auto& payload : payloads) {
                if (payload.is_object() && payload.value("type", "") == "networkPerfMetrics") found.push_back(payload);
            }
        }
        return found;
    }

    const std::optional<std::string> name = qvtest::hostsFileLoopbackName();
};

TEST_F(SocketHooksWalk, TheConsolesRequestsCarrySocketFieldsAndTheAgentsUploadsLeaveNoSocketEvents) {
    if (!name) GTEST_SKIP() << "the hosts file names 127.0.0.1 only as localhost";
    qvtest::TempDir home;
    // The console by the name, the collector by the address: the agent leaves out every
    // lookup of a host its link uses, and the console's would be left out with them.
    std::string base = service().baseUrl(Host::Collector);
    const std::string collector = base;
    base.replace(base.find("127.0.0.1"), 9, *name);
    std::ofstream(home.path() + "/qvmo.json")
        << Json{{"systemVersion", "8.4"}, {"service", base}, {"collector", collector}, {"caFile", service().caFile()}}.dump();
    const auto run = qvtest::runQvmo({"--script", std::string(QVMO_SOURCE_DIR) + "/tools/walks/signin-background.txt"},
                                     home.path());
    const auto steps = qvtest::walkSteps(run.out);
    ASSERT_FALSE(steps.empty()) << run.err;
    for (const auto& step : steps) EXPECT_TRUE(step.failures.empty()) << step.command << ": " << step.failures.front();
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const auto payloads = networkPayloads();
    ASSERT_FALSE(payloads.empty());
    size_t rows = 0, connected = 0, secured = 0;
    Json events = Json::array();
    for (const auto& payload : payloads) {
        for (const auto& row : payload["actions"]) {
            const std::string url = row[0];
            EXPECT_EQ(url.find("/uploadMobileData"), std::string::npos) << "the agent's own: " << row.dump();
            // The report host the sign-in hands out is an address: a TLS connection to an
            // address follows no lookup and is never tied to its socket.
            if (url.rfind("https://" + *name + ":", 0) != 0) continue;
            ++rows;
            EXPECT_EQ(row[4], "127.0.0.1") << row.dump();
            // Each connection's times go to its first request only.
            if (row[7].get<int>() >= 0) ++connected;
            if (row[9].get<int>() >= 0) ++secured;
        }
        for (const auto& event : payload["sockets"]) events.push_back(event);
    }
    EXPECT_GE(rows, 4u);
    EXPECT_GE(connected, 1u);
    EXPECT_GE(secured, 1u);
    // The console's one lookup of the name, at its first connection; the agent's own
    // lookups and connections leave nothing.
    ASSERT_LE(events.size(), 1u) << events.dump();
    for (const auto& event : events) {
        EXPECT_EQ(event[0], 1) << event.dump();
        EXPECT_EQ(event[1], *name + "/127.0.0.1") << event.dump();
    }
}

}  // namespace
