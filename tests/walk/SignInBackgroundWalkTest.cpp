// The real qvmo program walks tools/walks/signin-background.txt against the fake
// service serving the demo set: the console's sign-in requests go through URL sessions,
// so the flush at the background carries them as the agent's network transactions; the
// URL-creation hooks watch every URL the console makes, and all its strings are absolute.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/CollectorUploads.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using qvfake::Host;

namespace {

// The demo account's password, the MD5 of it that travels, and the session token.
const std::vector<std::string> kDemoSecrets = {"demo1234", "6e9bece1914809fb8493146417e722f6", "demo-session-token"};

class SignInBackgroundWalk : public qvtest::FakeServiceTest {
protected:
    std::vector<nlohmann::ordered_json> uploadedRows(const std::string& key) {
        return qvtest::uploadedNetworkRows(service(), key, kDemoSecrets);
    }
};

TEST_F(SignInBackgroundWalk, TheBackgroundFlushCarriesTheConsolesSignInRequestsAndNoURLCreationError) {
    qvtest::TempDir home;
    ASSERT_FALSE(qvtest::runWalk("signin-background.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path())
                     .empty());

    const auto rows = uploadedRows("actions");
    auto rowFor = [&](const std::string& path) -> const nlohmann::ordered_json* {
        for (const auto& row : rows)
            if (row[0].get<std::string>().find(path) != std::string::npos) return &row;
        return nullptr;
    };
    const struct {
        Host host;
        std::string path;
    } requests[] = {{Host::Auth, "/api/auth/login.json"},          // the sign-in
                    {Host::Report, "/client/init/device"},         // the device's registration
                    {Host::Netmon, "/netClient/login.do"},         // the network key
                    {Host::Report, "/mobileApplication/timeList"}};  // the product record
    for (const auto& r : requests) {
        SCOPED_TRACE(r.path);
        const auto* row = rowFor(r.path);
        ASSERT_NE(row, nullptr) << nlohmann::ordered_json(rows).dump();
        // Once: the agent's URL protocol, registered at start, leaves a recorded request alone.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const auto& other) {
                                    return other[0].template get<std::string>().find(r.path) != std::string::npos;
                                }),
                  1);
        EXPECT_EQ((*row)[3], 1);
        EXPECT_EQ((*row)[10], 200);
        const auto seen = service().requestsTo(r.host, r.path);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].header("X-Quvarel-Id").rfind("demo-trace-0001;c=2;r=", 0), 0u);
    }
    // The sign-in's URL keeps its parameters with the secrets masked, and the demo's
    // capture rule took the user name.
    const auto& login = *rowFor("/api/auth/login.json");
    const std::string url = login[0];
    EXPECT_NE(url.find("passwd="), std::string::npos) << url;
    EXPECT_EQ(login[1], "code=demo&passwd=***") << login.dump();
    for (const auto& row : rows) {
        const std::string text = row[0];
        const auto token = text.find("token=");
        if (token != std::string::npos) {
            EXPECT_EQ(text.compare(token, 9, "token=***"), 0) << text;
        }
    }
    // No error row of an unsupported URL (status 900, method 7, as held URL creations
    // are sent): the console makes no URL from a string without a scheme.
    for (const auto& err : uploadedRows("errs")) {
        EXPECT_FALSE(err[2] == 7 && err[4] == 900) << err.dump();
    }
}

}  // namespace
