// Where a driver tap lands and which view its text names: a tap that something
// in front takes, or that goes through to what lies behind, fails as it would
// for a user; an exact text wins over a longer one containing it, even when the
// exact one has scrolled out of sight; a part of several texts names them all.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"

namespace {

struct TapScreen {
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIView> content = UIView::initWithFrame(UIScreen::mainScreen()->bounds());
    std::vector<std::string> taps;
    TapScreen() {
        window->addSubview(content);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<UIButton> button(const std::string& title, CGRect frame,
                                     const std::shared_ptr<UIView>& parent = nullptr) {
        auto b = UIButton::buttonWithType<UIButton>(UIButtonTypeSystem);
        b->setTitle(title, UIControlStateNormal);
        b->setFrame(frame);
        b->addEventHandler([this, title](auto) { taps.push_back(title); }, UIControlEventTouchUpInside);
        (parent ? parent : content)->addSubview(b);
        return b;
    }
};

}  // namespace

TEST(DriverTap, ATapAnOverlayTakesFailsAndNamesWhatTookIt) {
    TapScreen s;
    s.button("保存", CGRectMake(100, 300, 175, 44));
    platform::ui::Driver driver(s.window);
    auto loading = ProgressOverlay::showHUDAddedTo(s.content, false);
    loading->labelText = "请稍候";

    std::istringstream script("tap \"保存\"\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 1);
    EXPECT_NE(out.str().find("> tap \"保存\"\n! a ProgressOverlay in front took the tap\n"), std::string::npos)
        << out.str();
    EXPECT_TRUE(s.taps.empty());

    loading->hide(false);
    EXPECT_TRUE(driver.tap("保存").ok);
    EXPECT_EQ(s.taps, std::vector<std::string>{"保存"});
}

// A label takes no touches: the row holding it gets them, through the bar drawn under the
// label, and that is the tap landing. A toast takes none either, but what is behind it is
// not what its text named.
TEST(DriverTap, ALabelsTapReachesTheRowHoldingItButAToastsGoesThroughToWhatIsBehind) {
    TapScreen s;
    auto row = UIView::initWithFrame(CGRectMake(0, 200, 375, 44));
    row->addSubview(UIView::initWithFrame(CGRectMake(15, 6, 345, 32)));
    auto label = UIView::make<UILabel>(CGRectMake(30, 0, 200, 44));
    label->setText("任务列表");
    row->addSubview(label);
    s.content->addSubview(row);
    int rowTaps = 0;
    row->addGestureRecognizer(UIGestureRecognizer::withBlock<UITapGestureRecognizer>([&rowTaps](auto) { ++rowTaps; }));
    platform::ui::Driver driver(s.window);
    EXPECT_TRUE(driver.tap("任务列表").ok);
    EXPECT_EQ(rowTaps, 1);

    ProgressOverlay::showToast("已复制", s.content, 60);
    const auto through = driver.tap("已复制");
    EXPECT_FALSE(through.ok);
    EXPECT_EQ(through.message, "the tap went through to a UIView behind");
}

TEST(DriverTap, AnExactTextWinsOverALongerOneAndAPartOfSeveralTextsNamesThem) {
    TapScreen s;
    // A strip of tabs wider than the screen, scrolled to its end: "页面" is out of sight.
    auto strip = UIView::make<UIScrollView>(CGRectMake(0, 100, 375, 35));
    strip->setClipsToBounds(true);
    strip->setContentSize(CGSizeMake(750, 35));
    s.content->addSubview(strip);
    s.button("页面", CGRectMake(0, 0, 90, 35), strip);
    s.button("真机页面", CGRectMake(400, 0, 90, 35), strip);
    s.button("模拟页面", CGRectMake(500, 0, 90, 35), strip);
    s.button("页面列表", CGRectMake(100, 400, 175, 44));
    platform::ui::Driver driver(s.window);

    EXPECT_TRUE(driver.tap("页面").ok) << "in sight, the exact text is tapped";
    EXPECT_EQ(s.taps, std::vector<std::string>{"页面"});

    strip->setContentOffset(CGPointMake(375, 0));
    s.taps.clear();
    struct Case {
        const char* tap;
        const char* message;  // "" when the tap lands
        const char* tapped;
    } cases[] = {
        {"页面", "\"页面\" is out of sight", ""},
        {"真机", "", "真机页面"},
        {"页", "several views show \"页\": \"页面列表\", \"模拟页面\", \"真机页面\"", ""},
        {"列表", "", "页面列表"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap);
        s.taps.clear();
        const auto result = driver.tap(c.tap);
        EXPECT_EQ(result.ok, *c.message == '\0');
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(s.taps, *c.tapped ? std::vector<std::string>{c.tapped} : std::vector<std::string>{});
    }
    EXPECT_EQ(driver.findText("页"), nullptr) << "a part of several texts names no one view";
    EXPECT_TRUE(driver.waitFor("页", 0).ok) << "but it shows";
}
