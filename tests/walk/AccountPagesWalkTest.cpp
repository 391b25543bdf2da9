// The real qvmo program walks tools/walks/account-pages.txt against the fake
// service serving the demo set: the personal data shows the demo profile, a
// feedback message reaches the service and the screen goes back to the
// settings, and the about screen shows the version.
#include "platform/foundation/PercentEncoding.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace {

class AccountPagesWalk : public qvtest::FakeServiceTest {};

TEST_F(AccountPagesWalk, ThePersonalDataFeedbackAndAboutScreensWorkInTheRealProgram) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("account-pages.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());
    for (const auto& s : steps) EXPECT_TRUE(s.failures.empty()) << s.command << ": " << s.failures.front();

    const auto* profile = lastStep(steps, "tap \"leftbar_user\"");
    ASSERT_NE(profile, nullptr);
    for (const char* text : {"\"个人资料\"", "\"姓名\"", "\"演示用户\"", "\"demo@example.com\"", "\"13800138000\"",
                             "\"演示科技有限公司\"", "\"北京市海淀区演示路1号\""})
        EXPECT_TRUE(shows(profile, text)) << text << "\n" << profile->screen;

    const auto* feedback = lastStep(steps, "tap \"意见反馈\"");
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(shows(feedback, "\"请写下您的问题...\"")) << feedback->screen;

    // Stored: two seconds later the settings again.
    const auto* back = lastStep(steps, "waitfor \"退出当前账号\"");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(shows(back, "\"退出当前账号\"")) << back->screen;
    EXPECT_FALSE(shows(back, "\"提交\"")) << back->screen;

    const auto* about = lastStep(steps, "tap \"关于掌上Quvarel\"");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(shows(about, "版本号： V")) << about->screen;
    EXPECT_TRUE(shows(about, "\"简 介\"")) << about->screen;

    auto sent = service().requestsTo(Host::Portal, "/api/nologon/operatorLog/save/userAction");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(platform::percentDecode(sent[0].query.at("action")), "iOS:告警推送很及时 & 好用+1");
}

}  // namespace
