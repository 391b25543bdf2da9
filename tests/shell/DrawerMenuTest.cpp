#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/AppFrame.h"
#include "app/LeftViewController.h"
#include "app/QVBaseViewController.h"
#include "app/QVNavigationController.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/console/SignedInConsole.h"

namespace {

std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// A signed-in window at 375 x 667: the drawer around the applications screen.
struct Shell {
    qvtest::SandboxHome home;
    platform::ui::ScopedDeviceProfile profile{platform::ui::DeviceProfile::forScreenHeight(667)};
    std::shared_ptr<SideDrawerController> drawer;
    std::unique_ptr<platform::ui::Driver> driver;

    // `stored` writes the user defaults that the drawer reads when it is built.
    explicit Shell(const std::function<void()>& stored = {}) {
        if (stored) stored();
        AppFrame::shared().reset();
        drawer = AppFrame::shared().drawerController();
        AppFrame::shared().replaceRoot(drawer, RootTransition::None);
        driver = std::make_unique<platform::ui::Driver>(AppFrame::shared().window());
        driver->settle();
    }
    ~Shell() {
        // A late reply to this home's requests would show its notice on the next test's window.
        qvtest::waitUntilNoConsoleRequestUnderWay();
        driver.reset();
        AppFrame::shared().reset();
    }
    std::shared_ptr<UINavigationController> centre() const {
        return std::dynamic_pointer_cast<UINavigationController>(drawer->centerViewController());
    }
    std::string centreClass() const { return object_getClassName(centre()->viewControllers().front().get()); }
    std::shared_ptr<LeftViewController> menu() const {
        return std::dynamic_pointer_cast<LeftViewController>(drawer->leftDrawerViewController());
    }
    std::shared_ptr<UIView> menuButton() const {
        auto items = centre()->topViewController()->navigationItem()->leftBarButtonItems();
        return items.size() == 2 ? items[1]->customView : nullptr;
    }
    std::shared_ptr<LeftTableViewCell> row(int64_t r) const {
        auto m = menu();
        m->view()->layoutIfNeeded();
        return std::dynamic_pointer_cast<LeftTableViewCell>(
            m->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0)));
    }
    void close() {
        drawer->closeDrawerAnimated(false);
        driver->settle();
    }
    bool overlayShowing() const {
        for (auto& sub : AppFrame::shared().window()->rootViewController()->view()->subviews()) {
            auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(sub);
            if (overlay && overlay->isShowing()) return true;
        }
        return false;
    }
    void post(const char* key, int64_t count) {
        defaults()->setInteger(count, key);
        NSNotificationCenter::defaultCenter()->postNotificationName(key);
        driver->settle();
    }
};

}  // namespace

TEST(DrawerMenu, OpensFromTheMenuButtonAndFromASwipeOnATopLevelScreenOnly) {
    Shell s;
    EXPECT_EQ(s.centreClass(), "ApplicationViewController");
    ASSERT_TRUE(s.menuButton());
    ASSERT_TRUE(s.driver->tapView(s.menuButton()).ok);
    EXPECT_EQ(s.drawer->openSide(), SideDrawerSideLeft);
    s.close();

    s.driver->drawer();
    EXPECT_EQ(s.drawer->openSide(), SideDrawerSideLeft);
    s.close();

    s.centre()->pushViewController(std::make_shared<UIViewController>(), false);
    s.driver->settle();
    s.driver->drawer();
    EXPECT_EQ(s.drawer->openSide(), SideDrawerSideNone);

    s.centre()->popViewControllerAnimated(false);
    s.driver->settle();
    s.driver->drawer();
    EXPECT_EQ(s.drawer->openSide(), SideDrawerSideLeft);
}

TEST(DrawerMenu, ARowReplacesTheCentreWithANewScreenAndStoresItsRow) {
    Shell s;
    struct Case {
        const char* title;
        const char* screen;
        int64_t stored;
    };
    const Case cases[] = {
        {"关键元素", "KeyUrlListViewController", 2}, {"Network", "QVNWAlarmViewController", 6},
        {"警报", "AlarmViewController", 5},          {"QuvarelNetwork", "QVNWTaskViewController", 3},
        {"QuvarelApp", "ApplicationViewController", 1}, {"应用", "ApplicationViewController", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto before = s.centre();
        s.drawer->openDrawerSide(SideDrawerSideLeft, false);
        s.driver->settle();
        // The screens opened by earlier rows cover the window while they load (a spinner, without
        // text, for as long as the load takes) and then show a failed load for a moment; a tap
        // meanwhile lands on the overlay. The tap follows the wait with no turn of the loop
        // between, in which a reply could put up the next overlay.
        ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return !s.overlayShowing(); }, 10));
        ASSERT_TRUE(s.driver->tap(c.title).ok);
        EXPECT_NE(s.centre(), before);  // a new screen even for the row already shown
        EXPECT_TRUE(std::dynamic_pointer_cast<QVNavigationController>(s.centre()));
        EXPECT_EQ(s.centreClass(), c.screen);
        EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeLeftIndexPath), c.stored);
        EXPECT_EQ(s.drawer->openSide(), SideDrawerSideNone);
    }
}

TEST(DrawerMenu, UnreadBadgesAndMenuDotsFollowTheCountNotifications) {
    Shell s;
    s.drawer->openDrawerSide(SideDrawerSideLeft, false);
    s.driver->settle();
    struct Case {
        int64_t count;
        const char* badge;  // nullptr: hidden
    };
    const Case cases[] = {{0, nullptr}, {-2, nullptr}, {1, "1"}, {98, "98"}, {99, "99+"}, {150, "99+"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        s.post(QVKey::unReadCont, c.count);
        s.post(QVKey::nwUnReadCont, c.count);
        for (int64_t r : {5, 6}) {
            auto badge = s.row(r)->alarmLabel();
            EXPECT_EQ(badge->isHidden(), c.badge == nullptr);
            if (c.badge) {
                EXPECT_EQ(badge->text(), c.badge);
            }
        }
        EXPECT_TRUE(s.row(4)->alarmLabel()->isHidden());
    }

    // The home screen's menu button: one dot per count, at the same spot.
    auto home = std::dynamic_pointer_cast<QVBaseViewController>(s.centre()->topViewController());
    ASSERT_TRUE(home);
    s.post(QVKey::unReadCont, 0);
    s.post(QVKey::nwUnReadCont, 3);
    EXPECT_TRUE(home->label->isHidden());
    EXPECT_FALSE(home->label2->isHidden());
    EXPECT_EQ(home->label->frame(), home->label2->frame());
}

TEST(DrawerMenu, TheStoredRowIsMarkedAndTheHeaderShowsTheUser) {
    Shell s([] {
        defaults()->setObject(std::string("13800000000"), QVKey::mobile);
        defaults()->setObject(std::string("ops@example.com"), QVKey::email);
        defaults()->setInteger(1, QVKey::nwProductID);
    });
    EXPECT_EQ(s.centreClass(), "QVNWTaskViewController");
    s.drawer->openDrawerSide(SideDrawerSideLeft, false);
    s.driver->settle();
    EXPECT_TRUE(s.row(3)->isSelected());
    EXPECT_FALSE(s.row(1)->isSelected());
    EXPECT_EQ(s.menu()->userNameLabel->text(), "13800000000");  // no name stored: the mobile number
    EXPECT_EQ(s.menu()->userMailLabel->text(), "ops@example.com");
}

TEST(DrawerMenu, ScreenDumpAt375x667) {
    Shell s;
    s.drawer->openDrawerSide(SideDrawerSideLeft, false);
    s.driver->settle();
    // The screen as it stays: the home's requests have been answered and their replies handled.
    ASSERT_TRUE(qvtest::waitUntilNoConsoleRequestUnderWay());
    std::string dump = s.driver->dumpScreen();
    std::string source = __FILE__;
    std::string path = source.substr(0, source.rfind('/')) + "/drawer_menu_375x667.txt";
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    if (!in) {
        std::ofstream(path + ".new") << dump;
        FAIL() << "no expected dump at " << path << "; wrote " << path << ".new";
    }
    EXPECT_EQ(dump, expected.str());
}
