// The password-reset screens under the driver: what each step shows for each
// reply, the local password checks, field validity, the send countdown on a
// manual clock, and requests that a second tap or a later edit must not change.
#include <gtest/gtest.h>

#include <chrono>

#include "account/CheckNetManager.h"
#include "app/QVButton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UIColor.h"
#include "tests/account/ResetFixture.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;
using namespace std::chrono_literals;

namespace resetscreens {

std::string colourOf(const std::shared_ptr<UIColor>& colour) { return platform::ui::colorText(colour); }

class ResetScreens : public qvtest::ResetTest {
protected:
    // A repeating timer fires once for all the intervals a single jump skips:
    // the clock moves a second at a time.
    static void advanceSeconds(platform::ScopedManualClock& clock, int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock->advanceSeconds(1);
            NSRunLoop::mainRunLoop()->runUntilIdle();
        }
    }

    // A fresh screen of the step on top of the sign-in stack.
    template <class T>
    std::shared_ptr<T> showFresh() {
        auto screen = std::make_shared<T>();
        stack()->pushViewController(screen, false);
        driver().settle();
        return screen;
    }
};

TEST_F(ResetScreens, EachStepShowsTheToastOfItsReplyOrMovesOn) {
    enum Step { AccountCheck, CodeCheck, Reset };
    struct Case {
        Step step;
        const char* name;
        Reply reply;
        const char* toast;  // nullptr: the next step is pushed
    };
    auto status = [](const nlohmann::json& value) { return Reply::json({{"status", value}}); };
    const Case cases[] = {
        {AccountCheck, "success", status("success"), "发送成功"},
        {AccountCheck, "fail", status("fail"), "用户不存在请重新输入"},
        {AccountCheck, "over", status("over"), "操作次数超过限制,请稍后再试"},
        {AccountCheck, "other", status("busy"), "验证码发送失败"},
        {AccountCheck, "a number", status(1), "验证码发送失败"},
        {AccountCheck, "no status", Reply::json({{"msg", "ok"}}), "验证码发送失败"},
        {AccountCheck, "transport", Reply::dropped(), "验证码发送失败"},
        {CodeCheck, "success", status("success"), nullptr},
        {CodeCheck, "fail", status("fail"), "验证码不正确"},
        {CodeCheck, "over", status("over"), "操作次数超过限制"},
        {CodeCheck, "other", status("busy"), "验证码不正确"},
        {CodeCheck, "no status", Reply::json({{"msg", "ok"}}), "验证码不正确"},
        {CodeCheck, "transport", Reply::dropped(), "验证码不正确"},
        {Reset, "success", status("success"), nullptr},
        {Reset, "fail", status("fail"), "修改失败"},
        {Reset, "over", status("over"), "操作次数超过限制"},
        {Reset, "other", status("busy"), "修改失败"},
        {Reset, "no status", Reply::json(nlohmann::json::array()), "修改失败"},
        {Reset, "transport", Reply::dropped(), "修改失败"},
    };
    const char* const paths[] = {kAccountPath, kRandomPath, kResetPath};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(paths[c.step]) + ": " + c.name);
        service().setReply(Host::Account, "POST", paths[c.step], c.reply);
        std::shared_ptr<UIViewController> screen;
        if (c.step == Reset) {
            auto step2 = showFresh<ForgotPassWdViewController>();
            step2->setVerytyCode(kCode);
            ASSERT_TRUE(driver().type("请输入新密码", "newpass1").ok);
            ASSERT_TRUE(driver().type("确认密码", "newpass1").ok);
            ASSERT_TRUE(driver().tap("完成").ok);
            screen = step2;
        } else {
            auto step1 = showFresh<ValidationViewController>();
            ASSERT_TRUE(driver().type("手机号码", kPhone).ok);
            ASSERT_TRUE(driver().type("验证码", kCode).ok);
            ASSERT_TRUE(driver().tap(c.step == AccountCheck ? "发送验证码" : "下一步").ok);
            screen = step1;
        }
        if (c.toast) {
            EXPECT_EQ(waitForToast(screen->view()), c.toast);
            EXPECT_EQ(stack()->topViewController(), screen);
        } else {
            ASSERT_TRUE(pump([&] { return stack()->topViewController() != screen; }));
            if (c.step == CodeCheck) {
                EXPECT_TRUE(top<ForgotPassWdViewController>());
            } else {
                EXPECT_TRUE(top<ResetSuccessViewController>());
            }
            EXPECT_EQ(qvtest::overlayTextOn(screen->view()), "");
        }
        stack()->popToRootViewControllerAnimated(false);
        driver().settle();
    }
}

TEST_F(ResetScreens, PasswordsTooShortOrDifferentAreRefusedWithoutARequest) {
    platform::ScopedManualClock clock;
    auto step2 = showFresh<ForgotPassWdViewController>();
    struct Case {
        const char* password;
        const char* confirmation;
        const char* toast;
    };
    const Case cases[] = {
        {"12345", "12345", "密码不少于6位"},
        {"abcdef", "12345", "密码不少于6位"},
        {"密码密码密", "密码密码密", "密码不少于6位"},
        {"abcdef", "abcdeg", "两次密码不一致"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.confirmation);
        step2->passWordField()->setText("");
        step2->passWdField()->setText("");
        ASSERT_TRUE(driver().type("请输入新密码", c.password).ok);
        ASSERT_TRUE(driver().type("确认密码", c.confirmation).ok);
        ASSERT_TRUE(driver().tapView(step2->completeBtn()).ok);
        EXPECT_EQ(qvtest::overlayTextOn(step2->view()), c.toast);
        // The toast hides, and the plain button's repeat guard ends.
        clock->advanceSeconds(3);
        NSRunLoop::mainRunLoop()->runUntilIdle();
        ASSERT_EQ(qvtest::overlayTextOn(step2->view()), "");
    }
    drain();
    EXPECT_EQ(sent(kResetPath), 0u);
}

TEST_F(ResetScreens, FieldValidityDrivesColoursAndButtons) {
    auto step1 = openStep1();
    ASSERT_TRUE(step1);
    auto send = step1->validationBtn();
    auto next = step1->nextBtn();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(colourOf(step1->phoneNumberTF()->textColor), "#55667bff");
    EXPECT_EQ(colourOf(step1->codeTF()->textColor), "#55667bff");
    EXPECT_EQ(colourOf(send->topColor), "#2f435bff");

    ASSERT_TRUE(driver().type("手机号码", kPhone).ok);
    ASSERT_TRUE(driver().type("验证码", "123").ok);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(colourOf(send->topColor), "#465464ff");
    EXPECT_EQ(colourOf(step1->phoneNumberTF()->textColor), "#eef2f6ff");
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(colourOf(next->backgroundColor()), "#066fa5ff");
    ASSERT_TRUE(driver().type("验证码", "4").ok);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(colourOf(next->backgroundColor()), "#0085c9ff");
    EXPECT_EQ(colourOf(step1->codeTF()->textColor), "#eef2f6ff");

    // The return key moves from the number to the code, and ends editing there.
    ASSERT_TRUE(step1->phoneNumberTF()->becomeFirstResponder());
    step1->phoneNumberTF()->pressReturn();
    EXPECT_TRUE(step1->codeTF()->isEditing());
    step1->codeTF()->pressReturn();
    EXPECT_FALSE(step1->codeTF()->isEditing());

    auto step2 = showFresh<ForgotPassWdViewController>();
    EXPECT_FALSE(step2->completeBtn()->isEnabled());
    ASSERT_TRUE(step2->passWordField()->becomeFirstResponder());
    step2->passWordField()->pressReturn();
    EXPECT_TRUE(step2->passWdField()->isEditing());
    ASSERT_TRUE(driver().type("请输入新密码", "a").ok);
    EXPECT_FALSE(step2->completeBtn()->isEnabled());
    EXPECT_EQ(colourOf(step2->passWordField()->textColor), "#eef2f6ff");
    EXPECT_EQ(colourOf(step2->passWdField()->textColor), "#eef2f6ff");
    ASSERT_TRUE(driver().type("确认密码", "b").ok);
    EXPECT_TRUE(step2->completeBtn()->isEnabled());
}

TEST_F(ResetScreens, TheCountdownRunsSixtySecondsOverTheSendButtonThenFreesIt) {
    platform::ScopedManualClock clock;
    auto step1 = openStep1();
    ASSERT_TRUE(step1);
    ASSERT_TRUE(driver().type("手机号码", kPhone).ok);
    ASSERT_TRUE(driver().tap("发送验证码").ok);
    ASSERT_EQ(waitForToast(step1->view()), "发送成功");
    auto send = step1->validationBtn();
    auto label = step1->countDownLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), send);
    EXPECT_EQ(label->frame(), send->bounds());
    EXPECT_EQ(label->text(), "(60)重新获取");
    for (int left = 59; left >= 1; --left) {
        advanceSeconds(clock, 1);
        ASSERT_EQ(label->text(), "(" + std::to_string(left) + ")重新获取");
    }
    ASSERT_TRUE(driver().tapView(send).ok);  // the label takes the tap
    drain();
    EXPECT_EQ(sent(kAccountPath), 1u);

    advanceSeconds(clock, 1);
    EXPECT_FALSE(label->superview());
    EXPECT_FALSE(step1->countDown());
    EXPECT_EQ(send->titleForState(UIControlStateNormal), "发送验证码");
    ASSERT_TRUE(driver().tapView(send).ok);
    ASSERT_TRUE(pump([&] { return sent(kAccountPath) == 2; }));
}

TEST_F(ResetScreens, ANewCountdownEndsTheRunningOne) {
    platform::ScopedManualClock clock;
    auto step1 = openStep1();
    ASSERT_TRUE(step1);
    auto send = step1->validationBtn();
    step1->obtainVerificationInButton(send);
    auto firstTimer = step1->countDown();
    advanceSeconds(clock, 10);
    step1->obtainVerificationInButton(send);
    EXPECT_FALSE(firstTimer->isValid());
    size_t labels = 0;
    for (auto& sub : send->subviews()) labels += std::dynamic_pointer_cast<UILabel>(sub) && sub != send->titleLabel();
    EXPECT_EQ(labels, 1u);
    EXPECT_EQ(step1->countDownLabel()->text(), "(60)重新获取");
    advanceSeconds(clock, 59);
    EXPECT_EQ(step1->countDownLabel()->text(), "(1)重新获取");
    advanceSeconds(clock, 1);
    EXPECT_FALSE(step1->countDownLabel());
    for (auto& sub : send->subviews()) {
        EXPECT_FALSE(std::dynamic_pointer_cast<UILabel>(sub) && sub != send->titleLabel()) << "a countdown label stays";
    }
}

TEST_F(ResetScreens, AStepLeftDuringTheCountdownLivesUntilItEndsAndIsThenReleased) {
    platform::ScopedManualClock clock;
    std::weak_ptr<ValidationViewController> weak;
    {
        auto step1 = openStep1();
        ASSERT_TRUE(step1);
        step1->obtainVerificationInButton(step1->validationBtn());
        weak = step1;
    }
    stack()->popViewControllerAnimated(false);
    driver().settle();
    advanceSeconds(clock, 59);
    ASSERT_FALSE(weak.expired()) << "the countdown's timer holds the screen";
    EXPECT_EQ(weak.lock()->countDownLabel()->text(), "(1)重新获取");
    advanceSeconds(clock, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ResetScreens, TwoQuickTapsOnSendCheckTheAccountOnceAndJudgeItsOwnReply) {
    service().setReply(Host::Account, "POST", kAccountPath, Reply::json({{"status", "success"}}).withDelay(300ms));
    auto step1 = openStep1();
    ASSERT_TRUE(step1);
    ASSERT_TRUE(driver().type("手机号码", kPhone).ok);
    ASSERT_TRUE(driver().tapView(step1->validationBtn()).ok);
    ASSERT_TRUE(driver().tapView(step1->validationBtn()).ok);
    EXPECT_EQ(waitForToast(step1->view()), "发送成功");
    ASSERT_TRUE(step1->countDownLabel());
    drain(0.5);
    EXPECT_EQ(sent(kAccountPath), 1u);
}

TEST_F(ResetScreens, StepTwoSendsTheCodeTheCheckAcceptedNotALaterEdit) {
    service().setReply(Host::Account, "POST", kRandomPath, Reply::json({{"status", "success"}}).withDelay(300ms));
    auto step1 = sendCode();
    ASSERT_TRUE(step1);
    ASSERT_TRUE(driver().type("验证码", kCode).ok);
    ASSERT_TRUE(driver().tap("下一步").ok);
    step1->codeTF()->typeText("9");
    ASSERT_TRUE(pump([] { return top<ForgotPassWdViewController>() != nullptr; }));
    drain(0.5);
    EXPECT_EQ(stack()->viewControllers().size(), 3u) << "step 2 is pushed once";
    auto step2 = top<ForgotPassWdViewController>();
    EXPECT_EQ(step2->verytyCode(), "1234");
    driver().settle();
    ASSERT_TRUE(driver().type("请输入新密码", "newpass1").ok);
    ASSERT_TRUE(driver().type("确认密码", "newpass1").ok);
    ASSERT_TRUE(driver().tap("完成").ok);
    ASSERT_TRUE(pump([] { return top<ResetSuccessViewController>() != nullptr; }));
    EXPECT_EQ(service().requestsTo(Host::Account, kResetPath).at(0).query.at("code"), "1234");
}

}  // namespace resetscreens
