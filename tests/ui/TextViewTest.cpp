// Text views: editing through the first responder with the delegate told, a text
// signal that follows the user's edits only, and the driver's type reaching one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Driver.h"
#include "platform/ui/ReactiveSignal.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

namespace {

class TextViewDelegate : public NSObject {
    QV_OBJECT(TextViewDelegate)
public:
    std::vector<std::string> calls;
    void didBegin(std::shared_ptr<UITextView> view) { calls.push_back("begin:" + view->text()); }
    void didEnd(std::shared_ptr<UITextView> view) { calls.push_back("end:" + view->text()); }
    void didChange(std::shared_ptr<UITextView> view) { calls.push_back("change:" + view->text()); }
};

}  // namespace

QV_REGISTER_CLASS(TextViewDelegate, NSObject, QV_METHOD("textViewDidBeginEditing:", didBegin),
                  QV_METHOD("textViewDidEndEditing:", didEnd), QV_METHOD("textViewDidChange:", didChange))

TEST(TextView, ATapBeginsEditingAndTheDelegateHearsBeginChangeAndEnd) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto view = UIView::make<UITextView>(CGRectMake(10, 10, 200, 100));
    window->addSubview(view);
    window->makeKeyAndVisible();
    auto delegate = std::make_shared<TextViewDelegate>();
    view->delegate = delegate;
    view->setText("hint");
    std::vector<std::string> signalled;
    platform::textSignal(view).subscribeNext([&](const std::string& text) { signalled.push_back(text); });

    ASSERT_TRUE(platform::ui::tap(view));
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_TRUE(view->typeText("!"));
    view->setText("by code");
    EXPECT_TRUE(view->resignFirstResponder());
    EXPECT_FALSE(view->isFirstResponder());

    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin:hint", "change:hint!", "end:by code"}));
    EXPECT_EQ(signalled, (std::vector<std::string>{"hint", "hint!"})) << "code's setText signals nothing";

    view->editable = false;
    EXPECT_FALSE(view->becomeFirstResponder());
    EXPECT_FALSE(view->typeText("x"));
    EXPECT_EQ(view->text(), "by code");
}

TEST(TextView, TheDriverTypesIntoATextViewFoundByItsTextAndEchoesItInClear) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto view = UIView::make<UITextView>(CGRectMake(10, 10, 200, 100));
    view->setText("写点什么");
    window->addSubview(view);
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);

    EXPECT_EQ(driver.echo("type \"写点什么\" \"你好\""), "type \"写点什么\" \"你好\"");
    ASSERT_TRUE(driver.type("写点什么", "你好").ok);
    EXPECT_EQ(view->text(), "写点什么你好");
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_NE(driver.dumpScreen().find("text=\"写点什么你好\" editing"), std::string::npos) << driver.dumpScreen();
    EXPECT_FALSE(driver.type("不在", "x").ok);
}
