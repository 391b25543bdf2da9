// The real qvmo program walks tools/walks/password-reset.txt against the fake
// service serving the demo set: the three steps reach the sign-in screen, the
// account host's cookie ties steps 2 and 3 to step 1, and the typed password
// goes out only as its hash and never shows in the walk's output.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include "qvmo_version.h"

#include <gtest/gtest.h>

#include <string>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace {

class PasswordResetWalk : public qvtest::FakeServiceTest {};

TEST_F(PasswordResetWalk, TheResetEndsOnASignInScreenWithItsStepsTiedByTheHostsCookie) {
    qvtest::TempDir home;
    const std::string walk = std::string(QVMO_SOURCE_DIR) + "/tools/walks/password-reset.txt";
    auto run = qvtest::runQvmo(
        {"--service", service().baseUrl(Host::Collector), "--ca", service().caFile(), "--script", walk}, home.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto steps = qvtest::walkSteps(run.out);
    ASSERT_FALSE(steps.empty()) << run.err;
    for (const auto& s : steps) EXPECT_TRUE(s.failures.empty()) << s.command << ": " << s.failures.front();
    EXPECT_EQ(run.out.find("demo5678"), std::string::npos) << "the typed password shows in the walk";
    EXPECT_EQ(run.err.find("demo5678"), std::string::npos) << "the typed password is logged";
    const auto* last = lastStep(steps, "wait 1");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(shows(last, "\"忘记密码？\"")) << last->screen;
    EXPECT_TRUE(shows(last, "\"登录\"")) << last->screen;
    EXPECT_FALSE(shows(last, "\"马上登录\"")) << "the sign-in screen is over the success screen\n" << last->screen;

    auto checks = service().requestsTo(Host::Account, "/reg/passport/checkAccountForApp");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].query.at("val"), "13800138000");
    EXPECT_EQ(checks[0].query.at("m"), "0");
    for (const char* path : {"/reg/passport/checkRandomForApp", "/reg/passport/resetpassForApp"}) {
        auto requests = service().requestsTo(Host::Account, path);
        ASSERT_EQ(requests.size(), 1u) << path;
        EXPECT_NE(requests[0].header("Cookie").find("QVRESET=demo-reset-session"), std::string::npos) << path;
        EXPECT_EQ(requests[0].query.at("code"), "1234") << path;
    }
    auto reset = service().requestsTo(Host::Account, "/reg/passport/resetpassForApp").at(0);
    EXPECT_EQ(reset.query.at("password"), "768e2662f8baef81ea46d8c7f446d182");
    EXPECT_EQ(reset.query.at("passwd"), "demo5678");
}

}  // namespace
