// The real qvmo program signs in against a service whose sign-in reply says 200
// but carries no user record: the sign-in fails with its toast, nothing of a
// session is stored, and the program ends normally.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

using qvfake::Host;
using qvfake::Reply;
using qvtest::runQvmo;
using qvtest::shows;

namespace {

class SignInRefusedWalk : public qvtest::FakeServiceTest {};

TEST_F(SignInRefusedWalk, ASignInReplyWithoutItsUserRecordShowsTheFailureAndTheProgramGoesOn) {
    for (const auto& reply : {nlohmann::json{{"status", 200}}, nlohmann::json{{"status", 200}, {"data", nullptr}}}) {
        SCOPED_TRACE(reply.dump());
        service().setReply(Host::Auth, "POST", "/api/auth/login.json", Reply::json(reply));
        qvtest::TempDir home, dir;
        qvtest::writeFile(dir.path() + "/walk.txt",
                          "type \"手机号/邮箱/用户名\" \"demo\"\ntype \"密码\" \"demo1234\"\ntap \"登录\"\n"
                          "waitfor \"登录失败\" 10\nwait 3\nquit\n");
        auto run = runQvmo({"--service", service().baseUrl(Host::Collector), "--ca", service().caFile(), "--script",
                            dir.path() + "/walk.txt"},
                           home.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        auto steps = qvtest::walkSteps(run.out);
        // A step that fails here is the toast that never showed.
        for (const auto& s : steps) EXPECT_TRUE(s.failures.empty()) << s.command << ": " << s.failures.front();
        const auto* toast = qvtest::lastStep(steps, "waitfor \"登录失败\" 10");
        ASSERT_NE(toast, nullptr) << run.out;
        EXPECT_TRUE(shows(toast, "\"登录失败\"")) << toast->screen;
        const auto* last = qvtest::lastStep(steps, "wait 3");
        ASSERT_NE(last, nullptr) << run.out;
        EXPECT_TRUE(shows(last, "\"登录\"")) << "still the sign-in screen\n" << last->screen;
        EXPECT_FALSE(shows(last, "\"设置\"")) << last->screen;
        EXPECT_EQ(service().requestsTo(Host::Report, "/mobileApplication/timeList").size(), 0u)
            << "nothing after the failed sign-in";
        service().clearRequests();
    }
}

}  // namespace
