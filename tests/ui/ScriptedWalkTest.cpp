// A small sample app driven by a script through UIApplicationMain, as
// `qvmo --script` drives the console: sign in, open a detail page, go back,
// receive a push that shows an alert, dismiss it. The printed screens are
// compared with the stored walk in fixtures/ui (QVMO_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TempDir.h"

namespace {

// The action is copied into the touch-up handler and stays there as long as the handler does, so
// whatever it captures must outlive the button or be held weakly. The sender passed by the event
// is dropped.
std::shared_ptr<UIButton> button(const std::string& title, CGRect frame, std::function<void()> action) {
    auto b = UIButton::buttonWithType<UIButton>(UIButtonTypeSystem);
    b->setTitle(title, UIControlStateNormal);
    b->setFrame(frame);
    b->addEventHandler([action](auto) { action(); }, UIControlEventTouchUpInside);
    return b;
}

class DetailScreen : public UIViewController {
    QV_OBJECT(DetailScreen)
protected:
    void viewDidLoadImpl() override {
        setTitle("详情");
        auto label = UIView::make<UILabel>(CGRectMake(20, 100, 200, 20));
        label->setText("响应时间 120ms");
        view()->addSubview(label);
    }
};

class HomeScreen : public UIViewController {
    QV_OBJECT(HomeScreen)
protected:
    void viewDidLoadImpl() override {
        setTitle("应用");
        edgesForExtendedLayout = UIRectEdgeNone;
        // The handler lives in a button inside this controller's own view. A strong pointer would
        // make controller, view, button and handler keep each other alive, so the handler locks a
        // weak one on each tap and does nothing once the screen is gone.
        std::weak_ptr<UIViewController> weak = selfController();
        view()->addSubview(button("shop", CGRectMake(20, 20, 100, 30), [weak] {
            if (auto me = weak.lock()) me->navigationController()->pushViewController(std::make_shared<DetailScreen>(), true);
        }));
    }
    // The drawer is looked up on each appearance, so the mask is set again after coming back from
    // the detail page. A null result, when the screen sits in no drawer, is skipped.
    void viewDidAppearImpl(bool) override {
        if (auto d = SideDrawer::drawerController(this)) d->openDrawerGestureModeMask = SideDrawerOpenGestureModeAll;
    }
};

class SignInScreen : public UIViewController {
    QV_OBJECT(SignInScreen)
public:
    // Must be set before the button can be tapped: the handler calls it without a check, and
    // calling an empty std::function throws.
    std::function<void(std::string)> signedIn;

protected:
    void viewDidLoadImpl() override {
        auto field = UIView::make<UITextField>(CGRectMake(20, 100, 280, 30));
        field->setPlaceholder("用户名");
        view()->addSubview(field);
        std::weak_ptr<UITextField> weakField = field;
        std::weak_ptr<SignInScreen> weak = std::static_pointer_cast<SignInScreen>(self());
        // An empty field makes the tap do nothing, not even report an error, so a script has to
        // type a name before it taps here. With "demo" in the field, signedIn receives "demo".
        view()->addSubview(button("登录", CGRectMake(20, 150, 280, 40), [weak, weakField] {
            auto me = weak.lock();
            auto f = weakField.lock();
            if (me && f && !f->text().empty()) me->signedIn(f->text());
        }));
    }
};

class WalkAppDelegate : public UIResponder {
    QV_OBJECT(WalkAppDelegate)
public:
    // Shared by the three methods: launched creates it, showDrawer swaps its root controller and
    // remote presents on whichever root is current. It has to be set before the other two run.
    std::shared_ptr<UIWindow> window;

    bool launched(std::shared_ptr<UIApplication>, const platform::PlistDictionary*) {
        window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
        auto signIn = std::make_shared<SignInScreen>();
        std::weak_ptr<WalkAppDelegate> weak = std::static_pointer_cast<WalkAppDelegate>(self());
        // The delegate owns the window, which holds this screen through the navigation controller,
        // so a strong capture of the delegate would close a cycle. The typed name is ignored; any
        // name that is not empty leads to the drawer.
        signIn->signedIn = [weak](const std::string&) {
            if (auto me = weak.lock()) me->showDrawer();
        };
        auto nav = UINavigationController::initWithRootViewController(signIn);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        return true;
    }
    void showDrawer() {
        auto nav = UINavigationController::initWithRootViewController(std::make_shared<HomeScreen>());
        auto menu = std::make_shared<UIViewController>();
        auto drawer = SideDrawerController::initWithCenterViewController(nav, menu);
        drawer->maximumLeftDrawerWidth = 280;
        // The block captures the local drawer by reference, so it has to run before this method
        // returns. Keeping it for later would need a capture by value.
        UIView::transitionWithView(window, 0.5, UIViewAnimationOptionTransitionCrossDissolve,
                                   [&] { window->setRootViewController(drawer); });
    }
    // The payload arrives as JSON text inside the notification's dictionary and is parsed a second
    // time here. For {"targetType":1,"targetName":"shop"} the alert reads "警报: shop"; targetType
    // is not used. The alert appears only while the application is inactive, so a push in any
    // other state changes nothing on screen.
    void remote(std::shared_ptr<UIApplication> app, const platform::PlistDictionary* info, FetchCompletion done) {
        auto payload = NSJSONSerialization::JSONObjectWithData(*info->at("payload").stringValue(), nullptr);
        if (app->applicationState() == UIApplicationStateInactive && payload.isDictionary()) {
            auto alert = UIAlertController::alertControllerWithTitle(
                "", "警报: " + *(*payload.dictionaryValue()).at("targetName").stringValue(), UIAlertControllerStyleAlert);
            alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault, nullptr));
            // After sign-in the root is the drawer controller, which is why the walk test looks
            // there for an alert left open.
            window->rootViewController()->presentViewController(alert, true);
        }
        // Reached with or without an alert, so the completion handler is called whichever way the
        // condition goes.
        done(UIBackgroundFetchResultNewData);
    }
};

}  // namespace

// Registration ties the names to the classes: UIApplicationMain is given "WalkAppDelegate" as a
// string, and the delegate's methods are registered under their selector strings. A changed
// spelling compiles but no longer matches.
QV_REGISTER_CLASS(DetailScreen, UIViewController)
QV_REGISTER_CLASS(HomeScreen, UIViewController)
QV_REGISTER_CLASS(SignInScreen, UIViewController)
QV_REGISTER_CLASS(WalkAppDelegate, UIResponder, QV_METHOD("application:didFinishLaunchingWithOptions:", launched),
                  QV_METHOD("application:didReceiveRemoteNotification:fetchCompletionHandler:", remote))

TEST(ScriptedWalk, SampleAppWalkMatchesTheStoredScreens) {
    // Clock and screen profile are fixed before anything is built, because the printed screens are
    // compared as exact text and must not vary with the machine.
    platform::ScopedManualClock clock;
    platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(568));
    // The order of steps matters: the name is typed before the sign-in tap, and the push comes
    // before the alert step that dismisses its alert. The tap on "nothing here" fails on purpose
    // in between, so the later steps also show that a failed step does not end the script.
    std::istringstream script(R"(# sign in, open a page and come back
type "用户名" "demo"
tap "登录"
tap "shop"
back
drawer
push {"targetType":1,"targetName":"shop"}
tap "nothing here"
alert "确定"
wait 1
quit
)");
    std::ostringstream out;
    // A value no count of failures can have, so a callback that never ran is told apart from a
    // script without failures.
    int failures = -1;
    std::shared_ptr<UIWindow> window;
    // Has to be set before UIApplicationMain, which does not return until stopApplication is
    // called. The window is copied out because the driver is gone by the time the checks below
    // run.
    platform::ui::setAfterLaunch([&] {
        platform::ui::Driver driver;
        failures = platform::ui::runScript(driver, script, out);
        window = driver.window();
        platform::ui::stopApplication();
    });
    ASSERT_EQ(UIApplicationMain(0, nullptr, "", "WalkAppDelegate"), 0);
    EXPECT_EQ(failures, 1) << out.str();  // the tap on a text no screen shows
    EXPECT_TRUE(UIView::areAnimationsEnabled()) << "the driver gives the animation switch back";

    // The root began as a navigation controller, so a drawer here shows that typing, the sign-in
    // tap and showDrawer all took effect.
    auto drawer = std::dynamic_pointer_cast<SideDrawerController>(window->rootViewController());
    ASSERT_TRUE(drawer);
    // The drawer step opened this side, and neither the push nor the dismissed alert closed it.
    EXPECT_EQ(drawer->openSide(), SideDrawerSideLeft);
    auto nav = std::dynamic_pointer_cast<UINavigationController>(drawer->centerViewController());
    // The stack went from one controller to two on the "shop" tap and back to one on the back
    // step.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(drawer->presentedViewController());

    const char* fixtures = std::getenv("QVMO_FIXTURES");
    ASSERT_TRUE(fixtures);
    std::string golden = std::string(fixtures) + "/ui/sample_walk.txt";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // it is read back below. In this mode the comparison checks the file just written.
    if (std::getenv("QVMO_UPDATE_GOLDEN")) std::ofstream(golden) << out.str();
    std::ifstream stored(golden);
    std::stringstream expected;
    expected << stored.rdbuf();
    // A stored file that is missing reads as empty text, so the test fails here instead of passing
    // unnoticed.
    EXPECT_EQ(out.str(), expected.str());
}

TEST(ScriptedWalk, TextTypedIntoASecureFieldIsEchoedAsTheFieldShowsIt) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto name = UIView::make<UITextField>(CGRectMake(20, 100, 200, 30));
    name->setPlaceholder("用户名");
    auto password = UIView::make<UITextField>(CGRectMake(20, 150, 200, 30));
    password->setPlaceholder("密码");
    password->secureTextEntry = true;
    window->addSubview(name);
    window->addSubview(password);
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    // After C++ unescaping the second step reads "pa\"55密", and the script's own escape then turns
    // \" into a plain quote. The field ends up with six characters: p, a, quote, 5, 5 and 密.
    std::istringstream script("type \"用户名\" \"demo\"\ntype \"密码\" \"pa\\\"55密\"\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    EXPECT_EQ(password->text(), "pa\"55密");
    EXPECT_NE(out.str().find("> type \"用户名\" \"demo\"\n"), std::string::npos) << out.str();
    // Six stars for six characters: 密 counts once, though it takes three bytes in UTF-8. The name
    // field above is not secure and is echoed as typed.
    EXPECT_NE(out.str().find("> type \"密码\" \"******\"\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("pa"), std::string::npos) << out.str();
}

// Bar buttons that show only a picture: a 25-point area holding a picture button
// that takes no touches, as the containers' time and alarm buttons are built.
TEST(ScriptedWalk, TapFindsAViewByItsImageNameWhenNoTextMatches) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::vector<std::string> tapped;
    // The handler sits on the outer area while the image sits on the inner button, so a recorded
    // tap shows that the driver found the picture and the touch reached the area around it. The
    // image name is captured by value because it is used after this lambda returns.
    auto pictureArea = [&](const std::string& image, double x) {
        auto area = button("", CGRectMake(x, 20, 25, 25), [&tapped, image] { tapped.push_back(image); });
        auto picture = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
        picture->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        picture->setUserInteractionEnabled(false);
        picture->setFrame(CGRectMake(0, 2.5, 20, 20));
        area->addSubview(picture);
        window->addSubview(area);
        return area;
    };
    pictureArea("nav_time", 200);
    pictureArea("leftbar_alarm", 160);
    // Here the image is the button's own background, with no inner view, which covers the second
    // way a picture can be attached.
    auto background = button("", CGRectMake(100, 20, 25, 25), [&tapped] { tapped.push_back("bg"); });
    background->setBackgroundImage(UIImage::imageNamed("nav_menu"), UIControlStateNormal);
    window->addSubview(background);
    // A text that names an image wins over the image.
    window->addSubview(button("nav_time", CGRectMake(20, 300, 100, 30), [&tapped] { tapped.push_back("text"); }));
    // The picture itself is not hidden, only the area that holds it, so the lookup has to take the
    // parents' visibility into account.
    auto hiddenArea = pictureArea("nav_back", 20);
    hiddenArea->setHidden(true);
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);

    EXPECT_TRUE(driver.tap("leftbar_alarm").ok);
    EXPECT_TRUE(driver.tap("nav_menu").ok);
    // Two views match this name: the picture at x 200 and the titled button at y 300. The entry
    // "text" in the list below shows which one was tapped.
    EXPECT_TRUE(driver.tap("nav_time").ok);
    auto hidden = driver.tap("nav_back");
    EXPECT_FALSE(hidden.ok);
    EXPECT_EQ(hidden.message, "no visible view shows \"nav_back\"");
    // Three entries for four taps: the failed one must not have reached a handler.
    EXPECT_EQ(tapped, (std::vector<std::string>{"leftbar_alarm", "bg", "text"}));

    std::istringstream script("tap \"leftbar_alarm\"\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    EXPECT_EQ(tapped.back(), "leftbar_alarm");
}

// A wide title view with text starts left of the bar's first third, where the
// back button sits: back still pops.
TEST(ScriptedWalk, BackPopsPastAWideTitleView) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto stack = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    auto detail = std::make_shared<UIViewController>();
    int titleTaps = 0;
    // The title is itself a button that counts its taps, so a back step that lands on it shows up
    // as a count above zero and not just as a stack that did not pop.
    detail->navigationItem()->setTitleView(button("演示商城", CGRectMake(0, 0, 245, 30), [&titleTaps] { ++titleTaps; }));
    // An image back button, which the driver cannot tell by its text.
    auto backButton = button("", CGRectMake(0, 0, 25, 25), [&stack] { stack->popViewControllerAnimated(false); });
    backButton->setImage(UIImage::imageNamed("nav_back"), UIControlStateNormal);
    detail->navigationItem()->setLeftBarButtonItems({UIBarButtonItem::initWithCustomView(backButton)});
    platform::ui::Driver driver(window);
    stack->pushViewController(detail, false);
    // The push is made directly and not through a driver step, so the driver is told to settle
    // before it looks for the back button.
    driver.settle();

    EXPECT_TRUE(driver.back().ok);
    EXPECT_EQ(titleTaps, 0);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
}

// A message overlay over the bar takes the touch meant for the back button: back
// says so and the stack stays as it was, as it would for a user.
TEST(ScriptedWalk, BackFailsWhileAViewInFrontCoversTheBackButton) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto stack = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
    window->setRootViewController(stack);
    window->makeKeyAndVisible();
    auto detail = std::make_shared<UIViewController>();
    detail->setTitle("详情");
    platform::ui::Driver driver(window);
    stack->pushViewController(detail, false);
    driver.settle();
    // Added to the window after the root controller's view, so it lies in front, and it covers the
    // full bounds. It is a plain UIView, which takes touches by default.
    auto cover = UIView::initWithFrame(window->bounds());
    window->addSubview(cover);

    auto covered = driver.back();
    EXPECT_FALSE(covered.ok);
    EXPECT_EQ(covered.message, "a UIView in front took the tap");
    EXPECT_EQ(stack->viewControllers().size(), 2u);

    // With only the cover removed the same call succeeds, so the failure above came from the cover
    // and not from the stack or the button.
    cover->removeFromSuperview();
    EXPECT_TRUE(driver.back().ok);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
}

// The step after "background": waitsuspendable runs the main loop until the work begun on
// leaving the foreground has ended its background task, and says so when it never does.
TEST(ScriptedWalk, WaitSuspendableRunsTheLoopUntilTheBackgroundTasksEnd) {
    // The application object is shared across tests in the process, so this one starts from a
    // reset and launches it directly, without UIApplicationMain.
    platform::ui::resetApplication();
    auto app = UIApplication::sharedApplication();
    app->launch({});
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    // No background task is open yet, so being in the foreground is enough to fail the wait.
    EXPECT_FALSE(driver.waitSuspendable(0.1).ok);  // still in the foreground

    app->setState(UIApplicationStateBackground);
    const auto flushTask = app->beginBackgroundTaskWithExpirationHandler(nullptr);
    // The task is ended from another thread about 100 ms later, while the script step below is
    // already waiting on the main thread. The identifier is captured by value.
    std::thread flush([app, flushTask] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        app->endBackgroundTask(flushTask);
    });
    std::istringstream script("waitsuspendable\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    // Joined before the thread object goes out of scope, since destroying a joinable std::thread
    // ends the process.
    flush.join();
    EXPECT_TRUE(app->isSuspendable());

    // The identifier is dropped, so nothing can end this task. The application is still in the
    // background, which leaves the open task as the only reason for the failure.
    app->beginBackgroundTaskWithExpirationHandler(nullptr);
    const auto held = driver.waitSuspendable(0.1);
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.message, "the app is not in the background or still runs a background task");
    // Keeps the background state and the unfinished task from reaching later tests.
    platform::ui::resetApplication();
}

// A step that waits on work the screen does not show: waituntil runs the main loop until
// the condition the host named holds, and fails for a condition that never holds or is unknown.
TEST(ScriptedWalk, WaitUntilRunsTheLoopUntilTheNamedConditionHolds) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    // Atomic because the helper thread writes it while the condition reads it from the main loop.
    std::atomic<bool> linked{false};
    driver.addCondition("linked", [&] { return linked.load(); });
    driver.addCondition("never", [] { return false; });
    std::thread link([&linked] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        linked = true;  // set off the main thread, waking nothing, as the agent's link does
    });
    std::istringstream script("waituntil linked\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    link.join();
    EXPECT_TRUE(linked);

    // The trailing number is the time limit in seconds, which keeps a condition that stays false
    // from holding up the test.
    const auto never = driver.run("waituntil never 0.1");
    EXPECT_FALSE(never.ok);
    EXPECT_EQ(never.message, "\"never\" does not hold");
    EXPECT_EQ(driver.run("waituntil unknown").message, "no condition \"unknown\"");
}

// A step that waits on work off the main thread: waitfor runs the main loop until the
// text shows, and says so when it never does.
TEST(ScriptedWalk, WaitForRunsTheLoopUntilTheTextShows) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    // The helper thread does not touch the views itself; it queues the label on the main queue.
    // That block can run only while the main loop runs, so a waitfor that merely slept would never
    // see the text.
    std::thread reply([window] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dispatch_async(dispatch_get_main_queue(), [window] {
            auto label = UIView::make<UILabel>(CGRectMake(20, 100, 200, 30));
            label->setText("已登录");
            window->addSubview(label);
        });
    });
    std::istringstream script("waitfor \"已登录\"\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    reply.join();
    // The label 已登录 is on screen by now and differs from this text only in its first character, so
    // a match on the shared part would be caught.
    auto missing = driver.waitFor("未登录", 0.1);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "no visible view shows \"未登录\"");
}

// A slower build stretches the walks' real waits through QVMO_WAIT_SCALE; a value below
// one or not a number leaves them as written rather than cutting them short.
TEST(ScriptedWalk, RealWaitsStretchByTheWaitScale) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    // This test installs no manual clock, so the measured times are real ones.
    auto& clock = platform::Clock::current();
    auto elapsedMs = [&](auto step) {
        const int64_t start = clock.nowMs();
        step();
        return clock.nowMs() - start;
    };
    {
        // 0.1 s times 4 is 400 ms. The inner block ends the override before the next values are
        // tried.
        qvtest::ScopedEnv scale("QVMO_WAIT_SCALE", "4");
        EXPECT_GE(elapsedMs([&] { driver.wait(0.1); }), 400);
        bool shown = true;
        // The text never appears, so the wait uses up its whole limit, showing that the scale
        // applies to time limits as well as to plain waits.
        EXPECT_GE(elapsedMs([&] { shown = driver.waitFor("未登录", 0.1).ok; }), 400);
        EXPECT_FALSE(shown);
    }
    // Applied as it stands, 0.01 would cut the wait to 1 ms. Only lower bounds are checked, so a
    // slow machine cannot fail the test.
    for (const char* ignored : {"0.01", "abc"}) {
        qvtest::ScopedEnv scale("QVMO_WAIT_SCALE", ignored);
        EXPECT_GE(elapsedMs([&] { driver.wait(0.1); }), 100) << ignored;
    }
}
