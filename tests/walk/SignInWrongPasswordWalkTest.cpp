// The real qvmo program walks tools/walks/signin-wrong-password.txt against the
// fake service serving the demo set: the refused sign-in's toast is waited for
// as a step (the walk fails without it), and nothing of a session is stored.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace {

class SignInWrongPasswordWalk : public qvtest::FakeServiceTest {};

TEST_F(SignInWrongPasswordWalk, AWrongPasswordShowsItsToastAndTheSignInScreenStaysFilled) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("signin-wrong-password.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());
    for (const auto& s : steps) {
        EXPECT_EQ(s.command.find("demo4321"), std::string::npos) << s.command;
        EXPECT_EQ(s.screen.find("demo4321"), std::string::npos) << s.screen;
    }
    const auto* refused = lastStep(steps, "waitfor \"用户名或密码错误\" 10");
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(shows(refused, "\"用户名或密码错误\"")) << refused->screen;
    EXPECT_FALSE(shows(refused, "\"登录失败\"")) << "the refusal has a toast of its own\n" << refused->screen;

    const auto* last = lastStep(steps, "wait 3");
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(shows(last, "\"用户名或密码错误\"")) << "the toast hides by itself\n" << last->screen;
    EXPECT_TRUE(shows(last, "text=\"demo\"")) << last->screen;
    EXPECT_TRUE(shows(last, "\"登录\"")) << last->screen;
    EXPECT_FALSE(shows(last, "\"设置\"")) << last->screen;

    auto signIns = service().requestsTo(Host::Auth, "/api/auth/login.json");
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].query.at("code"), "demo");
    EXPECT_EQ(service().requestsTo(Host::Report, "/mobileApplication/timeList").size(), 0u)
        << "nothing after the refused sign-in";
}

}  // namespace
