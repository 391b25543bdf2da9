/*
 * Drives the application object through launch, state changes, remote notifications, URL opens,
 * background work, authorisation and screen sizes, and checks what it reports back. The sample
 * delegate and the notification observers append lines to one shared log, so comparing that log
 * proves both which callbacks came and in which order. The two tests that read the log open with
 * the run-alone macro. Replies that come later are collected by running the main loop, after a
 * manual clock has been moved where time matters.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UNUserNotificationCenter.h"
#include "tests/support/CrashChild.h"

using Log = std::vector<std::string>;

namespace {

// Global because the first test lets UIApplicationMain make the delegate by class name, so there
// is no moment to hand it a log. Lines pile up until a test clears them.
Log gEvents;

// An application delegate that notes each callback (made by class name).
class SampleAppDelegate : public UIResponder {
    QV_OBJECT(SampleAppDelegate)
public:
    // The options pointer is tested before use, so a launch without options logs no suffix. The
    // key's presence alone gives " remote", even over an empty dictionary. The state is logged as
    // its number: 0 active, 1 inactive, 2 background.
    bool launched(std::shared_ptr<UIApplication> app, const platform::PlistDictionary* options) {
        gEvents.push_back(std::string("didFinishLaunching state=") + std::to_string(app->applicationState()) +
                          (options && options->count(UIApplicationLaunchOptionsRemoteNotificationKey) ? " remote" : ""));
        return true;
    }
    void active(std::shared_ptr<UIApplication>) { gEvents.push_back("didBecomeActive"); }
    void resign(std::shared_ptr<UIApplication>) { gEvents.push_back("willResignActive"); }
    void background(std::shared_ptr<UIApplication>) { gEvents.push_back("didEnterBackground"); }
    void foreground(std::shared_ptr<UIApplication>) { gEvents.push_back("willEnterForeground"); }
    void terminate(std::shared_ptr<UIApplication>) { gEvents.push_back("willTerminate"); }
    // The description groups four bytes at a time, so a 32-byte token logs as eight groups of
    // eight hex digits in angle brackets.
    void token(std::shared_ptr<UIApplication>, const platform::Bytes* bytes) {
        gEvents.push_back("token " + platform::ui::deviceTokenDescription(*bytes));
    }
    void failed(std::shared_ptr<UIApplication>, const NSError* error) {
        gEvents.push_back("failed " + std::to_string(error->code()));
    }
    // Needs a string under "payload" in the notification, as there is no fallback for a missing
    // one. The state is read during the call, which shows the moment of delivery rather than where
    // the application ends up.
    void remote(std::shared_ptr<UIApplication> app, const platform::PlistDictionary* info, FetchCompletion done) {
        gEvents.push_back("remote state=" + std::to_string(app->applicationState()) + " " +
                          *info->at("payload").stringValue());
        done(UIBackgroundFetchResultNewData);
    }
    bool url(std::shared_ptr<UIApplication>, std::string url, const platform::PlistDictionary*) {
        gEvents.push_back("openURL " + url);
        return url.rfind("qvmo://", 0) == 0;
    }
    // Answers before returning, which lets the test read the fetch result without running the main
    // loop.
    void fetch(std::shared_ptr<UIApplication>, FetchCompletion done) { done(UIBackgroundFetchResultNewData); }
    // Left out of the registration table below on purpose of the test: the runtime does not know
    // this method until the remote-notification test adds it to the class.
    void response(std::shared_ptr<UNUserNotificationCenter>, std::shared_ptr<UNNotificationResponse> r,
                  std::function<void()> done) {
        // The trigger's class is what tells a pushed notification from one scheduled on the
        // device.
        bool push = r->notification->request->trigger->isKindOfClass(UNPushNotificationTrigger::staticClass());
        gEvents.push_back(std::string("response ") + (push ? "push" : "local"));
        done();
    }
};

}  // namespace

// Ties each selector to a method, so the application can find the class by name and ask which
// callbacks it takes. A selector missing here counts as not implemented.
QV_REGISTER_CLASS(SampleAppDelegate, UIResponder,
                  QV_METHOD("application:didFinishLaunchingWithOptions:", launched),
                  QV_METHOD("applicationDidBecomeActive:", active),
                  QV_METHOD("applicationWillResignActive:", resign),
                  QV_METHOD("applicationDidEnterBackground:", background),
                  QV_METHOD("applicationWillEnterForeground:", foreground),
                  QV_METHOD("applicationWillTerminate:", terminate),
                  QV_METHOD("application:didRegisterForRemoteNotificationsWithDeviceToken:", token),
                  QV_METHOD("application:didFailToRegisterForRemoteNotificationsWithError:", failed),
                  QV_METHOD("application:didReceiveRemoteNotification:fetchCompletionHandler:", remote),
                  QV_METHOD("application:openURL:options:", url),
                  QV_METHOD("application:performFetchWithCompletionHandler:", fetch))

namespace {
// Notes the application notifications between the delegate's callbacks.
std::vector<std::shared_ptr<platform::NotificationToken>> observeApplication() {
    // The tokens go back to the caller, which holds them for the whole run.
    std::vector<std::shared_ptr<platform::NotificationToken>> tokens;
    for (const char* name : {UIApplicationDidFinishLaunchingNotification, UIApplicationDidBecomeActiveNotification,
                             UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                             UIApplicationWillEnterForegroundNotification, UIApplicationWillTerminateNotification}) {
        // The two leading spaces set a notification's line apart from a delegate callback's in the
        // shared log.
        tokens.push_back(NSNotificationCenter::defaultCenter()->addObserverForName(
            name, nullptr, nullptr, [](const NSNotification& n) { gEvents.push_back("  " + n.name()); }));
    }
    return tokens;
}
}  // namespace

// The observers, launch options and after-launch hook must all be in place first, because
// UIApplicationMain launches the application and returns only after the hook has stopped it.
TEST(Application, MainMakesTheDelegateByNameAndRunsTheLifeCycleInOrder) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto tokens = observeApplication();
    platform::ui::setLaunchOptions({{UIApplicationLaunchOptionsRemoteNotificationKey, platform::PlistDictionary{}}});
    std::shared_ptr<NSObject> delegate;
    platform::ui::setAfterLaunch([&] {
        auto app = UIApplication::sharedApplication();
        // Taken from inside the run, since the delegate is created there and the test has no other
        // handle on it.
        delegate = app->delegate();
        // One state change can cause two callbacks: going from active to background logs
        // willResignActive and then didEnterBackground, and the way back logs willEnterForeground
        // and then didBecomeActive.
        app->setState(UIApplicationStateBackground);
        app->setState(UIApplicationStateActive);
        app->terminate();
        platform::ui::stopApplication();
    });
    EXPECT_EQ(UIApplicationMain(0, nullptr, "", "SampleAppDelegate"), 0);
    EXPECT_TRUE(delegate && delegate->isKindOfClass(SampleAppDelegate::staticClass()));
    // In each pair the delegate is told before the notification is posted. The launch callback
    // still sees state 1, inactive; activation follows it.
    EXPECT_EQ(gEvents, (Log{"didFinishLaunching state=1 remote", "  UIApplicationDidFinishLaunchingNotification",
                            "didBecomeActive", "  UIApplicationDidBecomeActiveNotification",
                            "willResignActive", "  UIApplicationWillResignActiveNotification",
                            "didEnterBackground", "  UIApplicationDidEnterBackgroundNotification",
                            "willEnterForeground", "  UIApplicationWillEnterForegroundNotification",
                            "didBecomeActive", "  UIApplicationDidBecomeActiveNotification",
                            "willTerminate", "  UIApplicationWillTerminateNotification"}));
    // A delegate class that cannot be found makes the call return 1.
    EXPECT_EQ(UIApplicationMain(0, nullptr, "", "NoSuchDelegate"), 1);
}

TEST(Application, RemoteNotificationsReachTheDelegateByApplicationState) {
    QVMO_RUN_ALONE_IN_PROCESS();
    platform::ui::resetApplication();
    auto app = UIApplication::sharedApplication();
    // Made directly rather than by name, because the same object later serves as the notification
    // center's delegate too.
    auto delegate = std::make_shared<SampleAppDelegate>();
    app->setDelegate(delegate);
    app->launch({});
    // Drops the lines of the launch itself, so the comparisons below start from an empty log.
    gEvents.clear();

    app->registerForRemoteNotifications();
    NSRunLoop::mainRunLoop()->runUntilIdle();
    // No token and an error make the next registration fail. The loop has already run by now, so
    // the first reply was logged under the earlier answer.
    platform::ui::setRemoteNotificationAnswer(std::nullopt, NSError("NSCocoaErrorDomain", 3010));
    app->registerForRemoteNotifications();
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(gEvents, (Log{"token <a0a1a2a3 a4a5a6a7 a8a9aaab acadaeaf b0b1b2b3 b4b5b6b7 b8b9babb bcbdbebf>",
                            "failed 3010"}));
    gEvents.clear();

    // The order of the states matters, as each delivery starts from where the one before left the
    // application. The payload repeats the state number, so "remote state=2 p2" shows that the
    // delegate saw the state asked for.
    for (auto state : {UIApplicationStateActive, UIApplicationStateBackground, UIApplicationStateInactive}) {
        app->deliverRemoteNotification({{"payload", "p" + std::to_string(state)}}, state);
    }
    // The inactive delivery falls between willEnterForeground and didBecomeActive, the moment at
    // which a user opens a notification. It leaves the application active, while the background
    // one leaves it in the background.
    EXPECT_EQ(gEvents, (Log{"remote state=0 p0", "willResignActive", "didEnterBackground", "remote state=2 p2",
                            "willEnterForeground", "remote state=1 p1", "didBecomeActive"}));
    gEvents.clear();

    // With a user-notification delegate, an opened notification goes there instead.
    UNUserNotificationCenter::currentNotificationCenter()->setDelegate(delegate);
    // Having a delegate is not enough: its class must also implement the response method, which it
    // does not yet.
    EXPECT_FALSE(UNUserNotificationCenter::currentNotificationCenter()->delegateTakesResponses());
    // Adds the missing method at run time and forwards it to response(). In the type string, v is
    // the void result, @ and : are the receiver and selector, the next two @ are the center and
    // the response, and @? is the completion block.
    class_addMethod(SampleAppDelegate::staticClass(),
                    sel_registerName("userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"),
                    imp_implementationWithBlock([](SampleAppDelegate* self, std::shared_ptr<UNUserNotificationCenter> c,
                                                   std::shared_ptr<UNNotificationResponse> r,
                                                   std::function<void()> done) { self->response(c, r, done); }),
                    "v@:@@@?");
    // The application is active here, so it is first taken to the background and then opened from
    // there. No "remote" line appears, as the response method takes over.
    app->deliverRemoteNotification({{"payload", "x"}}, UIApplicationStateInactive);
    EXPECT_EQ(gEvents, (Log{"willResignActive", "didEnterBackground", "willEnterForeground", "response push",
                            "didBecomeActive"}));
    gEvents.clear();

    EXPECT_TRUE(app->deliverOpenURL("qvmo://alarm?id=1"));
    EXPECT_FALSE(app->deliverOpenURL("other://x"));
    // Starts as failed, so a completion that never ran would not pass for new data.
    UIBackgroundFetchResult fetched = UIBackgroundFetchResultFailed;
    app->performBackgroundFetch([&](UIBackgroundFetchResult r) { fetched = r; });
    EXPECT_EQ(fetched, UIBackgroundFetchResultNewData);
}

// Both handlers raise the same counter, so a final value of 1 means that the ended task stayed
// silent and the open one expired once.
TEST(Application, BackgroundTasksExpireOnTheClockUnlessEnded) {
    platform::ScopedManualClock clock;
    platform::ui::resetApplication();
    auto app = UIApplication::sharedApplication();
    app->launch({});
    int expired = 0;
    auto ended = app->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    app->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    app->endBackgroundTask(ended);
    app->setState(UIApplicationStateBackground);
    // Checks both sides of the limit: one second short of the allowed time nothing expires, and at
    // exactly the allowed time the handler runs. The loop runs after each move of the clock to
    // carry out what has fallen due.
    clock->advanceSeconds(UIApplication::kBackgroundTimeAllowed - 1);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(expired, 0);
    clock->advanceSeconds(1);
    NSRunLoop::mainRunLoop()->runUntilIdle();
    EXPECT_EQ(expired, 1);
    // The handler does not end its task, yet none is left open: expiry closes it.
    EXPECT_EQ(app->openBackgroundTasks(), 0u);
}

TEST(Application, AuthorisationIsGrantedOrRefusedAsTheSystemIsSetUp) {
    for (bool grants : {true, false}) {
        // Clears the previous pass's decision, so the refusal is not tested against a center that
        // has already been granted.
        UNUserNotificationCenter::reset();
        auto center = UNUserNotificationCenter::currentNotificationCenter();
        center->setUserGrantsAuthorization(grants);
        // Empty means not answered yet, which a plain bool could not tell from a refusal.
        std::optional<bool> answer;
        center->requestAuthorizationWithOptions(UNAuthorizationOptionBadge | UNAuthorizationOptionAlert,
                                                [&](bool granted, std::optional<NSError>) { answer = granted; });
        EXPECT_FALSE(answer) << "the answer comes later";
        std::shared_ptr<UNNotificationSettings> settings;
        // Asked before the loop has run, yet the settings that arrive already reflect the user's
        // decision.
        center->getNotificationSettingsWithCompletionHandler([&](auto s) { settings = s; });
        NSRunLoop::mainRunLoop()->runUntilIdle();
        EXPECT_EQ(answer, grants);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->authorizationStatus, grants ? UNAuthorizationStatusAuthorized : UNAuthorizationStatusDenied);
        // Sound was not among the requested options, so it stays disabled even when the user
        // grants the rest. The badge was requested and follows the answer.
        EXPECT_EQ(settings->soundSetting, UNNotificationSettingDisabled);
        EXPECT_EQ(settings->badgeSetting, grants ? UNNotificationSettingEnabled : UNNotificationSettingDisabled);
    }
}

TEST(Application, DeviceProfilesGiveTheScreenSizes) {
    struct Case {
        double height, width;
    };
    for (auto c : {Case{480, 320}, Case{568, 320}, Case{667, 375}, Case{736, 414}, Case{812, 375}}) {
        // The height picks the profile, as widths repeat: 480 and 568 are both 320 wide, 667 and
        // 812 both 375. The scoped object ends with each pass, before the next profile is set.
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(c.height));
        EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, c.width, c.height));
        EXPECT_EQ(UIDevice::currentDevice()->systemVersion(), "10.3");
    }
}
