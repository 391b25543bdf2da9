// The script's return key: it reaches the field being edited as the keyboard's
// return would (its end-on-exit event), and fails plainly when none is.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/ui/Driver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"

TEST(DriverReturn, ReturnPressesTheKeyOfTheFieldBeingEditedAndFailsWithoutOne) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto field = UIView::make<UITextField>(CGRectMake(10, 40, 200, 30));
    field->setPlaceholder("搜索");
    window->addSubview(field);
    window->makeKeyAndVisible();
    int returns = 0;
    field->addEventHandler([&](const std::shared_ptr<UIControl>&) { ++returns; }, UIControlEventEditingDidEndOnExit);
    platform::ui::Driver driver(window);

    std::istringstream idle("return\n");
    std::ostringstream idleOut;
    EXPECT_NE(platform::ui::runScript(driver, idle, idleOut), 0);
    EXPECT_NE(idleOut.str().find("no field is being edited"), std::string::npos) << idleOut.str();
    EXPECT_EQ(returns, 0);

    std::istringstream script("type \"搜索\" \"北京\"\nreturn\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(field->text(), "北京");
}
