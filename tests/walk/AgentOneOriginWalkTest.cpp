// The real qvmo program walks tools/walks/agent-one-origin.txt with the agent on and
// every host on the fake service's one origin: once below their own paths, as
// `--service` lays them out, and once with the account host at the bare origin, where
// every other host's requests share its scheme, host and port. Either way the
// background's flush uploads a request row for each of the console's requests but the
// password reset's three.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/CollectorUploads.h"
#include "tests/walk/QvmoProcess.h"

#include "qvmo_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using qvfake::Host;
using qvfake::Reply;

namespace {

// The demo account's password, its MD5, the session token, and the new password of the
// reset with its MD5.
const std::vector<std::string> kSecrets = {"demo1234", "6e9bece1914809fb8493146417e722f6", "demo-session-token",
                                           "demo5678", "768e2662f8baef81ea46d8c7f446d182"};
const char* const kResetPaths[] = {"/reg/passport/checkAccountForApp", "/reg/passport/checkRandomForApp",
                                   "/reg/passport/resetpassForApp"};

enum class AccountHost { BelowItsOwnPath, AtTheBareOrigin };

const char* nameOf(AccountHost placement) {
    return placement == AccountHost::BelowItsOwnPath ? "BelowItsOwnPath" : "AtTheBareOrigin";
}
void PrintTo(AccountHost placement, std::ostream* out) { *out << nameOf(placement); }

class AgentOneOriginWalk : public qvtest::FakeServiceTest, public ::testing::WithParamInterface<AccountHost> {
protected:
    // qvmo's arguments: `--service` alone, or a settings file that puts the account host
    // at the origin itself, whose reset requests the service then hears at its root.
    std::vector<std::string> placement(const qvtest::TempDir& home) {
        const std::string origin = service().baseUrl(Host::Collector);
        if (GetParam() == AccountHost::BelowItsOwnPath) return {"--service", origin, "--ca", service().caFile()};
        for (const char* path : kResetPaths)
            service().setReply(Host::Collector, "POST", path, Reply::json({{"status", "success"}}));
        const std::string file = home.file("settings.json");
        std::ofstream(file) << nlohmann::json{
            {"service", origin}, {"hosts", {{"account", origin}}}, {"caFile", service().caFile()}};
        return {"--settings", file};
    }

    static bool isResetPath(const std::string& path) {
        return std::any_of(std::begin(kResetPaths), std::end(kResetPaths), [&](std::string_view reset) {
            return path.ends_with(reset);
        });
    }

    // The URLs of the request rows of every network upload the collector received.
    std::vector<std::string> uploadedRequestURLs() {
        std::vector<std::string> urls;
        for (const auto& row : qvtest::uploadedNetworkRows(service(), "actions", kSecrets))
            urls.push_back(row[0].get<std::string>());
        return urls;
    }
};

TEST_P(AgentOneOriginWalk, TheFlushCarriesARowForEachConsoleRequestButThePasswordResets) {
    qvtest::TempDir home;
    std::vector<std::string> args = placement(home);
    args.insert(args.end(), {"--script", std::string(QVMO_SOURCE_DIR) + "/tools/walks/agent-one-origin.txt"});
    const auto run = qvtest::runQvmo(args, home.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto steps = qvtest::walkSteps(run.out);
    ASSERT_FALSE(steps.empty()) << run.err;
    for (const auto& s : steps) EXPECT_TRUE(s.failures.empty()) << s.command << ": " << s.failures.front();

    const auto urls = uploadedRequestURLs();
    auto rowsFor = [&](const std::string& path) {
        return std::count_if(urls.begin(), urls.end(), [&](const std::string& url) {
            return url.find(path) != std::string::npos;
        });
    };
    // The console's requests are every request to a host other than the collector's, and
    // the reset's wherever they went.
    size_t consoleRequests = 0, resets = 0;
    for (const auto& request : service().requests()) {
        const bool reset = isResetPath(request.path);
        if (request.host == Host::Collector && !reset) continue;
        SCOPED_TRACE(request.method + " " + request.path);
        ++consoleRequests;
        if (reset) {
            ++resets;
            EXPECT_EQ(rowsFor(request.path), 0);
        } else {
            EXPECT_GE(rowsFor(request.path), 1);
        }
    }
    EXPECT_EQ(resets, 3u);
    EXPECT_GT(consoleRequests, 10u);
    for (const char* path : {"/api/auth/login.json", "/api/nologon/operatorLog/save/userAction"})
        EXPECT_GE(rowsFor(path), 1) << path;
}

INSTANTIATE_TEST_SUITE_P(Placements, AgentOneOriginWalk,
                         ::testing::Values(AccountHost::BelowItsOwnPath, AccountHost::AtTheBareOrigin),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
