/*
 * Checks a progress overlay, a push client, an analytics client, a rating prompt and a button
 * image loader without a network or real waiting. Time moves by hand: the overlay test steps a
 * manual clock and drains the main run loop, then looks at what has changed. The clients are
 * process-wide shared objects, so their tests call reset() before anything else, then drive the
 * client and compare its recorded state. Listener classes are registered with selector strings,
 * which is how the overlay and the push client reach their methods.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/ButtonImageLoader.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/PushClient.h"
#include "platform/kits/RatePrompt.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {
// Moves time first and drains the loop second, so work that falls due at the new time has run
// before the caller's next expectation.
void advance(platform::ScopedManualClock& clock, double seconds) {
    clock->advanceSeconds(seconds);
    NSRunLoop::mainRunLoop()->runUntilIdle();
}

// Counts the overlay's hidden callbacks, so a test can tell a single notification from none or a
// repeated one.
class Hidden : public NSObject {
    QV_OBJECT(Hidden)
public:
    int count = 0;
    void hudWasHiddenImpl(std::shared_ptr<ProgressOverlay>) { ++count; }
};
}  // namespace

// The selector string is what ties the delegate call to hudWasHiddenImpl; if it were spelled
// differently here, the count would stay at 0.
QV_REGISTER_CLASS(Hidden, NSObject, QV_METHOD("hudWasHidden:", hudWasHiddenImpl))

TEST(ProgressOverlay, HidesAfterItsDelayAndAnimationOnTheClock) {
    platform::ScopedManualClock clock;
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    auto hud = ProgressOverlay::showHUDAddedTo(nullptr, true);
    EXPECT_EQ(hud->superview(), window) << "no view: the last window";
    auto listener = std::make_shared<Hidden>();
    hud->delegate = listener;
    hud->mode = ProgressOverlayModeText;
    hud->labelText = "网络连接超时";
    hud->hideAfterDelay(true, 1.0);
    // 0.99 s is just short of the 1.0 s delay, and the next 0.01 s lands exactly on it, so the two
    // steps pin the hide to its due time.
    advance(clock, 0.99);
    EXPECT_EQ(ProgressOverlay::HUDForView(window), hud);
    advance(clock, 0.01);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_TRUE(hud->superview()) << "still fading out";
    // Hiding has two stages: isShowing() turns false when the delay ends, but the overlay leaves
    // its superview only after the animation time has passed too.
    advance(clock, ProgressOverlay::kAnimationDuration);
    EXPECT_FALSE(hud->superview());
    EXPECT_EQ(listener->count, 1);

    // A toast hides itself; hideAll takes every overlay of the view at once.
    auto toast = ProgressOverlay::showToast("退出失败", window, 2.0);
    advance(clock, 2.0);
    EXPECT_FALSE(toast->isShowing());
    advance(clock, ProgressOverlay::kAnimationDuration);
    EXPECT_FALSE(toast->superview());
    ProgressOverlay::showHUDAddedTo(window, false);
    // This overlay still has a hide pending 5 s ahead when hideAllHUDsForView removes it.
    // Advancing 10 s below runs past that moment, and hideHUDForView then has to report false
    // because nothing is left to hide.
    ProgressOverlay::showHUDAddedTo(window, false)->hideAfterDelay(true, 5);
    EXPECT_EQ(ProgressOverlay::hideAllHUDsForView(window, false), 2u);
    EXPECT_FALSE(ProgressOverlay::HUDForView(window));
    advance(clock, 10);
    EXPECT_FALSE(ProgressOverlay::hideHUDForView(window, false));
}

namespace {
class PushListener : public NSObject {
    QV_OBJECT(PushListener)
public:
    std::vector<std::string> heard;
    void clientImpl(std::string id) { heard.push_back("client:" + id); }
    // Joins the five fields with bars so one string comparison checks their values and order. It
    // also sends feedback while deliverPayload is still running, so the client has to accept a
    // call from inside its own delivery.
    void payloadImpl(std::string payload, std::string task, std::string msg, bool offLine, std::string app) {
        heard.push_back(payload + "|" + task + "|" + msg + "|" + (offLine ? "offline" : "online") + "|" + app);
        PushClient::shared().sendFeedbackMessage(90001, task, msg);
    }
};
}  // namespace

// The five colon-ended parts of the payload selector match payloadImpl's five parameters in order;
// change one side and the other must follow.
QV_REGISTER_CLASS(PushListener, NSObject, QV_METHOD("pushClientDidRegisterClient:", clientImpl),
                  QV_METHOD("pushClientDidReceivePayloadData:taskId:msgId:offLine:fromApplication:", payloadImpl))

TEST(LocalClients, PushClientRecordsWhatTheAppSaysAndDeliversWhatIsInjected) {
    auto& push = PushClient::shared();
    push.reset();
    auto listener = std::make_shared<PushListener>();
    EXPECT_FALSE(push.deliverClientId("early")) << "nothing is delivered before start";
    push.startWithAppId("Wq4TtWb4PuK4pAb0JbPw3G", "key", "secret", listener);
    push.registerDeviceToken("a0a1a2a3");
    push.resume();
    EXPECT_TRUE(push.deliverClientId("cid-1"));
    EXPECT_TRUE(push.deliverPayload("{\"targetType\":41}", "task-7", "msg-9", false, "Wq4TtWb4PuK4pAb0JbPw3G"));
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"client:cid-1",
                                                         "{\"targetType\":41}|task-7|msg-9|online|Wq4TtWb4PuK4pAb0JbPw3G"}));
    // A copy taken after the deliveries, so it includes the feedback that payloadImpl sent from
    // within the callback.
    auto r = push.record();
    EXPECT_EQ(r.appId, "Wq4TtWb4PuK4pAb0JbPw3G");
    EXPECT_EQ(r.deviceToken, "a0a1a2a3");
    EXPECT_EQ(r.resumes, 1);
    ASSERT_EQ(r.feedback.size(), 1u);
    EXPECT_EQ(r.feedback[0].actionId, 90001);
    EXPECT_EQ(r.feedback[0].taskId, "task-7");
    EXPECT_EQ(push.clientId(), "cid-1");
    // Drops the test's own reference. The next expectation holds only if the client does not keep
    // its delegate alive.
    listener.reset();
    EXPECT_FALSE(push.deliverPayload("{}", "t", "m", true, "a")) << "a gone delegate hears nothing";
}

TEST(LocalClients, AnalyticsKeepsPagesInOrderAndRatePromptCountsLaunches) {
    auto& a = AnalyticsClient::shared();
    a.reset();
    a.configure("a1b2c3d4e5f60718293a4b5c", "");
    a.start();
    a.profileSignIn("quvarelAccount");
    a.setAppVersion("1.0");
    a.beginLogPageView("应用");
    a.beginLogPageView("搜索");
    // Pages are closed by name, not as a stack: the first page opened ends while the second stays
    // open, which leaves just the second in openPages().
    a.endLogPageView("应用");
    a.event("Clicknotification");
    auto r = a.record();
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.profile, "quvarelAccount");
    EXPECT_EQ(r.entries.back(), (AnalyticsClient::Entry{AnalyticsClient::Entry::Event, "Clicknotification"}));
    EXPECT_EQ(a.openPages(), std::vector<std::string>{"搜索"});

    // Installed before the launch is counted, so the days are measured on the manual clock.
    platform::ScopedManualClock clock;
    auto& rate = RatePrompt::shared();
    rate.reset();
    RatePromptConfig config;
    config.appId = "1";
    config.daysUntilPrompt = 2;
    config.usesUntilPrompt = 1;
    rate.configure(config);
    rate.appLaunched(true);
    // One launch already meets usesUntilPrompt = 1, but no days have passed, so both conditions
    // must hold. Adding 2 * 86400 = 172800 s reaches daysUntilPrompt = 2 exactly, and the exact
    // limit counts as due.
    EXPECT_FALSE(rate.promptDue());
    clock->advanceSeconds(2 * 86400);
    EXPECT_TRUE(rate.promptDue());
}

TEST(LocalClients, ButtonImageLoaderShowsThePlaceholderAndKeepsTheURL) {
    auto button = UIButton::buttonWithType<UIButton>(UIButtonTypeCustom);
    // The .invalid domain is reserved and does not resolve, so no downloaded picture can replace
    // the placeholder checked below.
    ButtonImageLoader::setImageWithURL(button, "https://example.invalid/a.png", UIControlStateNormal, "avatar");
    EXPECT_EQ(ButtonImageLoader::imageURL(button, UIControlStateNormal), "https://example.invalid/a.png");
    // The URL is kept per control state: setting it for the normal state leaves the selected state
    // without one.
    EXPECT_FALSE(ButtonImageLoader::imageURL(button, UIControlStateSelected));
    ASSERT_TRUE(button->currentImage());
    EXPECT_EQ(button->currentImage()->name(), "avatar");
}
