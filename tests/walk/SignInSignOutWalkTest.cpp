// The real qvmo program walks tools/walks/signin-signout.txt against the fake
// service serving the demo set: sign in, the drawer shows the account, sign out
// through the settings screen, the sign-in screen comes back with the account.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::runQvmo;
using qvtest::shows;

namespace {

class SignInSignOutWalk : public qvtest::FakeServiceTest {};

TEST_F(SignInSignOutWalk, SignInShowsTheDrawerAndSignOutComesBackToTheFilledSignInScreen) {
    qvtest::TempDir home;
    for (const char* screen : {"AppDelegate", "LoginViewController", "SettingViewController"})
        ASSERT_EQ(runQvmo({"--has-class", screen}, home.path()).exitCode, 0) << screen << " is not in the build";

    auto steps = qvtest::runWalk("signin-signout.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());

    // The password typed by the walk shows nowhere, not even in the echoed command.
    for (const auto& s : steps) {
        EXPECT_EQ(s.command.find("demo1234"), std::string::npos) << s.command;
        EXPECT_EQ(s.screen.find("demo1234"), std::string::npos) << s.screen;
    }
    EXPECT_NE(lastStep(steps, "type \"密码\" \"********\""), nullptr);

    // Before signing in: the sign-in screen with empty fields.
    EXPECT_TRUE(shows(&steps.front(), "\"密码\"")) << steps.front().screen;

    // Signed in, the drawer shows the account of the sign-in reply and its menu.
    const auto* drawer = lastStep(steps, "drawer");
    ASSERT_NE(drawer, nullptr);
    for (const char* text : {"\"演示用户\"", "\"demo@example.com\"", "\"QuvarelApp\"", "\"QuvarelNetwork\"", "\"设置\""})
        EXPECT_TRUE(shows(drawer, text)) << text << "\n" << drawer->screen;

    // Signed out: the sign-in screen again, the user name filled in, no drawer.
    // (the walk's last screen is the one printed before it quits)
    const auto* last = lastStep(steps, "waituntil quiet");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(shows(last, "text=\"demo\"")) << last->screen;
    EXPECT_TRUE(shows(last, "\"登录\"")) << last->screen;
    EXPECT_FALSE(shows(last, "\"设置\"")) << last->screen;
    EXPECT_FALSE(shows(last, "\"演示用户\"")) << last->screen;

    // What the service saw: the password only as its MD5, then the sign-out
    // and the removal of the device from the report host.
    auto signIns = service().requestsTo(Host::Auth, "/api/auth/login.json");
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].query.at("code"), "demo");
    EXPECT_EQ(signIns[0].query.at("passwd"), "6e9bece1914809fb8493146417e722f6");
    EXPECT_EQ(service().requestsTo(Host::Auth, "/api/auth/logout.json").size(), 1u);
    EXPECT_EQ(service().requestsTo(Host::Report, "/client/init/deviceDelete").size(), 1u);
}

}  // namespace
