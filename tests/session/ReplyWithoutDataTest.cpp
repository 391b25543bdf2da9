// Replies that answer 200 but whose "data" is missing, null, an array or a text:
// the sign-in fails at whichever step gets one, the refreshes keep what is
// stored, a chart shows no series, and nothing crashes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"
#include "app/LoginView.h"
#include "app/LoginViewController.h"
#include "app/QVNWAuthKeyViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "charts/ChartsViewModels.h"
#include "platform/kits/ProgressOverlay.h"
#include "tests/session/SessionFixture.h"

using qvfake::Host;
using qvfake::Reply;
using platform::PlistValue;

namespace {

struct Shape {
    const char* name;
    std::optional<nlohmann::json> data;  // nullopt: no "data" member
};

const Shape kShapes[] = {
    {"data missing", std::nullopt},
    {"data null", nlohmann::json(nullptr)},
    {"data an array", nlohmann::json::array({1, 2})},
    {"data a text", nlohmann::json("text")},
};

Reply okWithout(const Shape& shape) {
    nlohmann::json body{{"status", 200}};
    if (shape.data) body["data"] = *shape.data;
    return Reply::json(body);
}

class ReplyWithoutData : public qvtest::SessionTest {};

}  // namespace

TEST_F(ReplyWithoutData, EachSignInStepFailsAndTheUserStaysSignedOut) {
    struct Step {
        const char* name;
        Host host;
        const char* path;
        bool sessionStored;  // the sign-in reply before the step was stored, and the sign-in went on
    };
    const Step steps[] = {
        {"sign-in", Host::Auth, "/api/auth/login.json", false},
        {"product record", Host::Report, "/mobileApplication/timeList", true},
        {"network key", Host::Netmon, "/netClient/login.do", true},
    };
    launch();
    auto screen = signInScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver().type("手机号/邮箱/用户名", kUser).ok);
    ASSERT_TRUE(driver().type("密码", kPassword).ok);
    for (const auto& step : steps) {
        for (const auto& shape : kShapes) {
            SCOPED_TRACE(std::string(step.name) + ", " + shape.name);
            store()->removeObjectForKey(QVKey::token);
            store()->removeObjectForKey(QVKey::nwTimeList);
            driver().wait(0.6);  // past the button's repeat-tap guard
            ProgressOverlay::hideAllHUDsForView(screen->view(), false);
            scriptHealthyService();
            service().setReply(step.host, "POST", step.path, okWithout(shape));
            const size_t recordsBefore = sent(Host::Report, "/mobileApplication/timeList");
            ASSERT_TRUE(driver().tapView(screen->loginView()->loginButton()).ok);
            ASSERT_TRUE(pump([&] { return !toastOn(screen->view()).empty() || drawerIsRoot(); }));
            EXPECT_EQ(toastOn(screen->view()), "登录失败");
            EXPECT_FALSE(QuvarelTool::isLogin());
            EXPECT_EQ(signInScreen(), screen);
            EXPECT_EQ(sent(Host::Report, "/mobileApplication/timeList") > recordsBefore, step.sessionStored);
            EXPECT_FALSE(store()->stringForKey(QVKey::token).has_value()) << "a failed sign-in takes its token back";
            EXPECT_FALSE(store()->arrayForKey(QVKey::nwTimeList).has_value()) << "no network key stored";
        }
    }
}

TEST_F(ReplyWithoutData, RefreshesKeepTheStoredSession) {
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        seedSignedIn();
        store()->setObject(PlistValue("2025"), QVKey::year);
        scriptHealthyService();

        service().setReply(Host::Netmon, "POST", "/netClient/login.do", okWithout(shape));
        service().setReply(Host::Auth, "POST", "/api/auth/token.json", okWithout(shape));
        // The launch's network-key fetch, then the token and network-key refreshes of a screen.
        auto delegate = launch();
        ASSERT_TRUE(pump([&] { return delegate->authKeyVM && delegate->authKeyVM->status == 200; }));
        int finished = 0;
        auto count = [&](const std::optional<NSError>& error) {
            EXPECT_FALSE(error);
            ++finished;
        };
        QuvarelTool::getTokenFromNetCompleteHandle(count);
        QuvarelTool::getAuthKeyFromNetCompleteHandle(count);
        ASSERT_TRUE(pump([&] { return finished == 2; }));

        EXPECT_TRUE(QuvarelTool::isLogin());
        EXPECT_TRUE(drawerIsRoot());
        EXPECT_EQ(store()->stringForKey(QVKey::token), "tok0");
        EXPECT_EQ(store()->stringForKey(QVKey::year), "2025");
        EXPECT_EQ(store()->stringForKey(QVKey::authKey), "nwkey0");
        EXPECT_EQ(store()->arrayForKey(QVKey::nwTimeList), (platform::PlistArray{"最近30分钟"}));
    }
}

TEST_F(ReplyWithoutData, AChartShowsNoSeries) {
    seedSignedIn();
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        service().setReply(Host::Report, "POST",
                           "/highcharts-chart-data/LATEST/account/mobileApplications/charts/"
                           "mobile-application-top-host-uri-performance.json",
                           okWithout(shape));
        auto vm = ChartsTreeViewModel::initWithChartsTreeType(0);
        bool done = false;
        vm->getDataFromNetWithTimePeriod("60000", std::nullopt, std::nullopt, std::nullopt, "1",
                                         [&](const std::optional<NSError>& error) {
                                             EXPECT_FALSE(error);
                                             done = true;
                                         });
        ASSERT_TRUE(pump([&] { return done; }));
        EXPECT_EQ(vm->status, 200);
        EXPECT_EQ(vm->lineCount(), 0);
        EXPECT_TRUE(vm->xAxisArray().empty());
        EXPECT_EQ(vm->tickUnit(), "");
    }
}
