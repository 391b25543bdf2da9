// What the driver reads and echoes beyond plain views: the text a toast draws
// (waitfor and tap find it while it shows, not after it hides; a tap on it goes
// through to what is behind), the no-data text a chart draws while it has no data,
// and a typed text whose field is not there, which is echoed masked.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/charts/LineChartView.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"

namespace {

std::shared_ptr<UIWindow> windowWithContent(std::shared_ptr<UIView>& content) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    content = UIView::make<UIView>(window->bounds());
    window->addSubview(content);
    window->makeKeyAndVisible();
    return window;
}

}  // namespace

TEST(DriverToast, WaitForAndTapFindATextOnlyAToastDrawsWhileItShows) {
    std::shared_ptr<UIView> content;
    auto window = windowWithContent(content);
    // The toast's half second runs on the run loop's clock, which only `wait` moves: however
    // slowly the steps run, it shows until the wait below.
    platform::ScopedManualClock clock;
    platform::ui::Driver driver(window);
    // The toast comes as a failed reply's does: later, from the main queue.
    std::thread reply([content] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dispatch_async(dispatch_get_main_queue(), [content] { ProgressOverlay::showToast("登录失败", content, 0.5); });
    });
    std::istringstream script("waitfor \"登录失败\" 10\ntap \"登录失败\"\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 1) << out.str();
    EXPECT_NE(out.str().find("> tap \"登录失败\"\n! the tap went through to a UIView behind\n"), std::string::npos)
        << "found, and a toast takes no touches\n" << out.str();
    reply.join();
    EXPECT_EQ(platform::ui::Driver::textOf(driver.findText("失败")), "登录失败") << "found by a part of its text too";

    driver.wait(1.0);
    EXPECT_EQ(driver.findText("登录失败"), nullptr) << "gone once hidden";
    const auto gone = driver.run("tap \"登录失败\"");
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.message, "no visible view shows \"登录失败\"");
}

TEST(DriverToast, WaitForFindsTheNoDataTextAChartDrawsOnlyWhileItDrawsIt) {
    std::shared_ptr<UIView> content;
    auto window = windowWithContent(content);
    auto chart = UIView::make<LineChartView>(CGRectMake(0, 100, 320, 200));
    chart->noDataText = "您没有权限查看该报表";
    content->addSubview(chart);
    platform::ui::Driver driver(window);
    EXPECT_TRUE(driver.run("waitfor \"您没有权限查看该报表\" 0").ok);
    EXPECT_FALSE(driver.run("waitfor \"暂无数据\" 0").ok);
    chart->noDataText = "暂无数据";
    EXPECT_TRUE(driver.run("waitfor \"暂无数据\" 0").ok);

    // With data the chart draws its lines, not the text.
    auto set = LineChartDataSet::initWithEntries({ChartDataEntry::initWithValue(1, 0)}, "s");
    chart->setData(LineChartData::initWithXLabels({"d0"}, std::vector{set}));
    const auto withData = driver.run("waitfor \"暂无数据\" 0");
    EXPECT_FALSE(withData.ok);
    EXPECT_EQ(withData.message, "no visible view shows \"暂无数据\"");
    chart->setData(nullptr);
    EXPECT_TRUE(driver.run("waitfor \"暂无数据\" 0").ok);
    chart->setHidden(true);
    EXPECT_FALSE(driver.run("waitfor \"暂无数据\" 0").ok) << "a hidden chart shows nothing";
}

TEST(DriverToast, AnOverlayShowsItsDetailsBelowItsLabelAndAnEmptyOneShowsNothing) {
    std::shared_ptr<UIView> content;
    auto window = windowWithContent(content);
    platform::ui::Driver driver(window);
    auto spinner = ProgressOverlay::showHUDAddedTo(content, false);
    EXPECT_EQ(platform::ui::Driver::textOf(spinner), "");
    spinner->labelText = "努力加载中...";
    spinner->detailsLabelText = "请稍候";
    EXPECT_EQ(platform::ui::Driver::textOf(spinner), "努力加载中...\n请稍候");
    EXPECT_TRUE(driver.waitFor("请稍候", 0.1).ok);
}

TEST(DriverToast, TextTypedIntoAFieldThatIsNotThereIsEchoedMasked) {
    std::shared_ptr<UIView> content;
    auto window = windowWithContent(content);
    auto name = UIView::make<UITextField>(CGRectMake(20, 100, 200, 30));
    name->setPlaceholder("用户名");
    content->addSubview(name);
    platform::ui::Driver driver(window);
    // A mistyped field name: the text was meant for the password field.
    std::istringstream script("type \"密 码\" \"hunter2\"\ntype \"用户名\" \"demo\"\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 1) << out.str();
    EXPECT_NE(out.str().find("> type \"密 码\" \"*******\"\n! no visible field \"密 码\"\n"), std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("hunter2"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("> type \"用户名\" \"demo\"\n"), std::string::npos) << "a plain field's text shows";
    EXPECT_EQ(name->text(), "demo");
}
