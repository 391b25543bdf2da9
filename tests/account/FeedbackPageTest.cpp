// The feedback screen over the fake service: the placeholder and the button's
// validity, the message as the service decodes it, and the pop after a success.
#include <gtest/gtest.h>

#include "account/FeedbackViewController.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/SideDrawerController.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace accpages {

const char* const kFeedbackPath = "/api/nologon/operatorLog/save/userAction";
const char* const kPlaceholder = "请写下您的问题...";

class FeedbackPage : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        service().setReply(Host::Portal, "POST", kFeedbackPath,
                           Reply::json({{"status", 200}, {"data", {{"message", "ok"}}}}));
    }
    std::shared_ptr<FeedbackViewController> openFeedback() {
        EXPECT_TRUE(driver().drawer().ok);
        EXPECT_TRUE(driver().tap("设置").ok);
        EXPECT_TRUE(driver().tap("意见反馈").ok);
        return std::dynamic_pointer_cast<FeedbackViewController>(topScreen());
    }
    // Types the message and submits it; the action value as the service decoded it once.
    std::string submit(const std::string& message) {
        EXPECT_TRUE(driver().type(kPlaceholder, message).ok);
        EXPECT_TRUE(driver().tap("提交").ok);
        auto query = waitForQuery(Host::Portal, kFeedbackPath);
        return query.count("action") ? query.at("action") : "<none>";
    }
    static std::string decoded(const std::string& text) { return platform::percentDecode(text).value_or("<bad>"); }
};

TEST_F(FeedbackPage, TheEditorStartsWithThePlaceholderAndTheButtonFollowsTheText) {
    auto page = openFeedback();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->textView->text(), "请写下您的问题...");
    ASSERT_TRUE(page->submitBtn);
    EXPECT_FALSE(page->submitBtn->isEnabled());

    // Beginning to edit empties the placeholder; the button waits for a character.
    ASSERT_TRUE(page->textView->becomeFirstResponder());
    EXPECT_EQ(page->textView->text(), "");
    EXPECT_FALSE(page->submitBtn->isEnabled());
    page->textView->typeText(" ");
    EXPECT_TRUE(page->submitBtn->isEnabled()) << "spaces alone are a message";

    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{"", false}, Case{"请写下您的问题...", false}, Case{"请写下您的问题...!", true},
                          Case{"ok", true}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FeedbackViewController::isValidTextView(c.text), c.valid);
    }
    EXPECT_EQ(AnalyticsClient::shared().record().entries.back(),
              (AnalyticsClient::Entry{AnalyticsClient::Entry::PageBegin, "意见反馈"}));
}

TEST_F(FeedbackPage, EveryCharacterOfTheMessageSurvivesTheServicesTwoDecodings) {
    const std::string message = "a&b=c #1 +2 100% 中文";
    ASSERT_TRUE(openFeedback());
    const std::string action = submit(message);
    EXPECT_EQ(decoded(action), "iOS:" + message) << action;
    auto query = service().requestsTo(Host::Portal, kFeedbackPath).at(0).query;
    EXPECT_EQ(query.at("_qv_auth_token"), "tok-0") << "the message cannot override the token";
    EXPECT_EQ(query.size(), 2u);
}

TEST_F(FeedbackPage, PlainChineseTextArrivesAsTheLegacyDoubleEscapingSentIt) {
    const std::string message = "无法打开告警页面";
    ASSERT_TRUE(openFeedback());
    const std::string action = submit(message);
    EXPECT_EQ(action, "iOS:%E6%97%A0%E6%B3%95%E6%89%93%E5%BC%80%E5%91%8A%E8%AD%A6%E9%A1%B5%E9%9D%A2");
    EXPECT_EQ(decoded(action), "iOS:" + message);
}

TEST_F(FeedbackPage, ASuccessPopsBackToTheSettingsOneSecondLater) {
    platform::ScopedManualClock clock;
    auto page = openFeedback();
    ASSERT_TRUE(page);
    submit("hello");
    ASSERT_TRUE(pumpUntil([&] { return toastOn(page->view()) == "提交成功"; }));
    driver().wait(0.9);
    EXPECT_EQ(topScreen(), page);
    driver().wait(0.2);
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"SettingViewController"}));
}

TEST_F(FeedbackPage, GoingBackBeforeTheDelayedPopLeavesTheSettingsInPlace) {
    platform::ScopedManualClock clock;
    auto page = openFeedback();
    ASSERT_TRUE(page);
    submit("hello");
    ASSERT_TRUE(pumpUntil([&] { return toastOn(page->view()) == "提交成功"; }));
    ASSERT_TRUE(driver().back().ok);
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"SettingViewController"}));
    driver().wait(1.5);
    EXPECT_EQ(stackClasses(), (std::vector<std::string>{"SettingViewController"}));
    auto drawer = std::dynamic_pointer_cast<SideDrawerController>(root());
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->openDrawerGestureModeMask, 30u) << "the settings screen gives the swipe back";
}

TEST_F(FeedbackPage, AFailureShowsItsToastAndKeepsTheText) {
    struct Case {
        const char* name;
        Reply reply;
    };
    const Case cases[] = {{"status", Reply::json({{"status", 500}})}, {"transport", Reply::dropped()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshDrawer();
        service().setReply(Host::Portal, "POST", kFeedbackPath, c.reply);
        auto page = openFeedback();
        ASSERT_TRUE(page);
        submit("broken");
        ASSERT_TRUE(pumpUntil([&] { return toastOn(page->view()) == "提交失败"; }));
        EXPECT_EQ(page->textView->text(), "broken");
        EXPECT_EQ(topScreen(), page);
    }
}

}  // namespace accpages
