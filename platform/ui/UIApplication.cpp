#include "platform/ui/UIApplication.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UNUserNotificationCenter.h"

QV_REGISTER_CLASS(UIApplication, UIResponder,
                  QV_METHOD("setDelegate:", setDelegateImpl),
                  QV_METHOD("setApplicationIconBadgeNumber:", setApplicationIconBadgeNumberImpl),
                  QV_METHOD("registerForRemoteNotifications", registerForRemoteNotificationsImpl))

const char* const UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
const char* const UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const UIApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
const char* const UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
const char* const UIApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
const char* const UIApplicationOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
const char* const UIApplicationOpenURLOptionsAnnotationKey = "UIApplicationOpenURLOptionsAnnotationKey";

namespace {

struct SystemSetup {
    std::optional<platform::Bytes> token;
    std::optional<NSError> error;
    platform::PlistDictionary launchOptions;
    std::function<void()> afterLaunch;
};

SystemSetup& setup() {
    static SystemSetup s = [] {
        SystemSetup fresh;
        platform::Bytes token(32);
        for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(0xa0 + i);
        fresh.token = token;
        return fresh;
    }();
    return s;
}

std::shared_ptr<UIApplication>& appSlot() {
    static auto app = std::make_shared<UIApplication>();
    return app;
}

std::atomic<bool> gStopRequested{false};

}  // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication() { return appSlot(); }

void UIApplication::setDelegateImpl(std::shared_ptr<NSObject> delegate) { delegate_ = delegate; }

void UIApplication::setStatusBarStyle(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

void UIApplication::post(const char* name) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, self());
}

void UIApplication::send(const char* selector) {
    auto d = delegate();
    SEL sel = sel_registerName(selector);
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self());
}

// --- state ----------------------------------------------------------------------------

void UIApplication::becomeActive() {
    state_ = UIApplicationStateActive;
    send("applicationDidBecomeActive:");
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
    send("applicationWillResignActive:");
    post(UIApplicationWillResignActiveNotification);
    state_ = UIApplicationStateInactive;
}

void UIApplication::enterBackground() {
    state_ = UIApplicationStateBackground;
    send("applicationDidEnterBackground:");
    post(UIApplicationDidEnterBackgroundNotification);
    uint64_t epoch = ++backgroundEpoch_;
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    NSRunLoop::mainRunLoop()->performAfterDelay(kBackgroundTimeAllowed, [weak, epoch] {
        auto app = weak.lock();
        if (!app || app->backgroundEpoch_ != epoch || app->state_ != UIApplicationStateBackground) return;
        std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks;
        {
            std::lock_guard guard(app->tasksMutex_);
            tasks = app->backgroundTasks_;
        }
        for (auto& [id, handler] : tasks) {
            if (handler) handler();
        }
        // Time is up: what the handlers did not end, the system ends.
        std::lock_guard guard(app->tasksMutex_);
        for (auto& [id, handler] : tasks) app->backgroundTasks_.erase(id);
    });
}

void UIApplication::enterForeground() {
    ++backgroundEpoch_;
    state_ = UIApplicationStateInactive;
    send("applicationWillEnterForeground:");
    post(UIApplicationWillEnterForegroundNotification);
}

void UIApplication::setState(UIApplicationState target) {
    while (state_ != target) {
        switch (state_) {
            case UIApplicationStateActive: resignActive(); break;
            case UIApplicationStateInactive:
                if (target == UIApplicationStateActive) becomeActive(); else enterBackground();
                break;
            case UIApplicationStateBackground: enterForeground(); break;
        }
    }
}

void UIApplication::launch(const platform::PlistDictionary& options) {
    state_ = UIApplicationStateInactive;
    auto d = delegate();
    auto app = std::static_pointer_cast<UIApplication>(self());
    const platform::PlistDictionary* opts = options.empty() ? nullptr : &options;
    if (d && d->respondsToSelector(QV_SEL("application:willFinishLaunchingWithOptions:"))) {
        msgSend<bool>(d, QV_SEL("application:willFinishLaunchingWithOptions:"), app, opts);
    }
    if (d && d->respondsToSelector(QV_SEL("application:didFinishLaunchingWithOptions:"))) {
        msgSend<bool>(d, QV_SEL("application:didFinishLaunchingWithOptions:"), app, opts);
    } else if (d && d->respondsToSelector(QV_SEL("applicationDidFinishLaunching:"))) {
        msgSend(d, QV_SEL("applicationDidFinishLaunching:"), app);  // the older launch message
    }
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidFinishLaunchingNotification, app,
                                                                 options);
    becomeActive();
}

namespace {
void warnControllers(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return;
    controller->didReceiveMemoryWarning();
    for (auto& child : controller->childViewControllers()) warnControllers(child);
    warnControllers(controller->presentedViewController());
}
}  // namespace

void UIApplication::receiveMemoryWarning() {
    send("applicationDidReceiveMemoryWarning:");
    post(UIApplicationDidReceiveMemoryWarningNotification);
    for (auto& w : windows()) warnControllers(w->rootViewController());
}

void UIApplication::terminate() {
    send("applicationWillTerminate:");
    post(UIApplicationWillTerminateNotification);
    state_ = UIApplicationStateBackground;
}

// --- remote notifications -------------------------------------------------------------

void UIApplication::registerForRemoteNotificationsImpl() {
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    NSRunLoop::mainRunLoop()->performBlock([weak, answer = setup()] {
        auto app = weak.lock();
        if (!app) return;
        if (answer.error || !answer.token) {
            app->deliverRegistrationError(answer.error.value_or(NSError("NSCocoaErrorDomain", 3010)));
        } else {
            app->deliverDeviceToken(*answer.token);
        }
    });
}

void UIApplication::deliverDeviceToken(const platform::Bytes& token) {
    registeredForRemote_ = true;
    auto d = delegate();
    SEL sel = QV_SEL("application:didRegisterForRemoteNotificationsWithDeviceToken:");
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self(), &token);
}

void UIApplication::deliverRegistrationError(const NSError& error) {
    auto d = delegate();
    SEL sel = QV_SEL("application:didFailToRegisterForRemoteNotificationsWithError:");
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self(), &error);
}

void UIApplication::registerUserNotificationSettings(uint64_t types) {
    userNotificationTypes_ = types;
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(self());
    NSRunLoop::mainRunLoop()->performBlock([weak, types] {
        auto app = weak.lock();
        auto d = app ? app->delegate() : nullptr;
        SEL sel = QV_SEL("application:didRegisterUserNotificationSettings:");
        if (d && d->respondsToSelector(sel)) msgSend(d, sel, app, types);
    });
}

void UIApplication::deliverRemoteNotification(const platform::PlistDictionary& userInfo, UIApplicationState state) {
    auto d = delegate();
    auto app = std::static_pointer_cast<UIApplication>(self());
    auto center = UNUserNotificationCenter::currentNotificationCenter();
    auto notification = UNNotification::make(userInfo, true);
    FetchCompletion done = [](UIBackgroundFetchResult) {};
    auto toDelegate = [&] {
        if (d && d->respondsToSelector(QV_SEL("application:didReceiveRemoteNotification:fetchCompletionHandler:"))) {
            msgSend(d, QV_SEL("application:didReceiveRemoteNotification:fetchCompletionHandler:"), app, &userInfo,
                    done);
        } else if (d && state != UIApplicationStateBackground &&
                   d->respondsToSelector(QV_SEL("application:didReceiveRemoteNotification:"))) {
            msgSend(d, QV_SEL("application:didReceiveRemoteNotification:"), app, &userInfo);
        }
    };
    switch (state) {
        case UIApplicationStateActive:
            setState(UIApplicationStateActive);
            center->presentNotification(notification);
            toDelegate();
            break;
        case UIApplicationStateInactive:
            // The user opened it: the app comes forward around the delivery.
            if (state_ == UIApplicationStateActive) setState(UIApplicationStateBackground);
            setState(UIApplicationStateInactive);
            if (!center->openNotification(notification)) toDelegate();
            setState(UIApplicationStateActive);
            break;
        case UIApplicationStateBackground:
            setState(UIApplicationStateBackground);
            toDelegate();
            break;
    }
}

bool UIApplication::deliverOpenURL(const std::string& url, const std::string& sourceApplication) {
    if (state_ == UIApplicationStateBackground) setState(UIApplicationStateInactive);
    auto d = delegate();
    auto app = std::static_pointer_cast<UIApplication>(self());
    bool handled = false;
    if (d && d->respondsToSelector(QV_SEL("application:openURL:options:"))) {
        platform::PlistDictionary options{{UIApplicationOpenURLOptionsSourceApplicationKey, sourceApplication}};
        handled = msgSend<bool>(d, QV_SEL("application:openURL:options:"), app, url, &options);
    } else if (d && d->respondsToSelector(QV_SEL("application:openURL:sourceApplication:annotation:"))) {
        platform::PlistValue annotation;
        handled = msgSend<bool>(d, QV_SEL("application:openURL:sourceApplication:annotation:"), app, url,
                                sourceApplication, &annotation);
    } else if (d && d->respondsToSelector(QV_SEL("application:handleOpenURL:"))) {
        handled = msgSend<bool>(d, QV_SEL("application:handleOpenURL:"), app, url);
    }
    setState(UIApplicationStateActive);
    return handled;
}

void UIApplication::performBackgroundFetch(FetchCompletion completion) {
    auto d = delegate();
    if (d && d->respondsToSelector(QV_SEL("application:performFetchWithCompletionHandler:"))) {
        msgSend(d, QV_SEL("application:performFetchWithCompletionHandler:"), self(), std::move(completion));
    } else if (completion) {
        completion(UIBackgroundFetchResultNoData);
    }
}

// --- background tasks and windows -----------------------------------------------------

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard guard(tasksMutex_);
    UIBackgroundTaskIdentifier id = nextTask_++;
    backgroundTasks_[id] = std::move(handler);
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    std::lock_guard guard(tasksMutex_);
    backgroundTasks_.erase(identifier);
}

size_t UIApplication::openBackgroundTasks() const {
    std::lock_guard guard(tasksMutex_);
    return backgroundTasks_.size();
}

bool UIApplication::isSuspendable() const {
    return state_ == UIApplicationStateBackground && openBackgroundTasks() == 0;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> out;
    for (auto& w : windows_) {
        if (auto s = w.lock()) out.push_back(s);
    }
    return out;
}

void UIApplication::addWindow(const std::shared_ptr<UIWindow>& window) {
    std::erase_if(windows_, [](const auto& w) { return w.expired(); });
    for (auto& w : windows_) {
        if (w.lock() == window) return;
    }
    windows_.push_back(window);
}

void UIApplication::setKeyWindow(const std::shared_ptr<UIWindow>& window) { keyWindow_ = window; }

// --- main -----------------------------------------------------------------------------

int UIApplicationMain(int, char**, const std::string& principalClassName, const std::string& delegateClassName) {
    if (!principalClassName.empty()) {
        Class cls = objc_getClass(principalClassName.c_str());
        auto app = cls ? std::dynamic_pointer_cast<UIApplication>(NSObject::newInstance(cls)) : nullptr;
        if (!app) {
            std::fprintf(stderr, "UIApplicationMain: no application class %s\n", principalClassName.c_str());
            return 1;
        }
        appSlot() = app;
    }
    auto app = UIApplication::sharedApplication();
    if (!delegateClassName.empty()) {
        Class cls = objc_getClass(delegateClassName.c_str());
        auto delegate = cls ? NSObject::newInstance(cls) : nullptr;
        if (!delegate) {
            std::fprintf(stderr, "UIApplicationMain: no delegate class %s\n", delegateClassName.c_str());
            return 1;
        }
        app->retainDelegate(delegate);
        app->setDelegate(delegate);
    }
    auto loop = NSRunLoop::mainRunLoop();
    // Keeps the run loop waiting for input instead of returning when idle.
    auto keepAlive = NSRunLoopSource::create(0, [] {});
    loop->addSource(keepAlive, NSDefaultRunLoopMode);
    gStopRequested = false;
    app->launch(setup().launchOptions);
    if (auto after = std::exchange(setup().afterLaunch, {})) loop->performBlock(std::move(after));
    while (!gStopRequested.load()) loop->run();
    loop->removeSource(keepAlive, NSDefaultRunLoopMode);
    return 0;
}

namespace platform::ui {

void setRemoteNotificationAnswer(std::optional<platform::Bytes> token, std::optional<NSError> error) {
    setup().token = std::move(token);
    setup().error = std::move(error);
}

void setLaunchOptions(platform::PlistDictionary options) { setup().launchOptions = std::move(options); }

void setAfterLaunch(std::function<void()> block) { setup().afterLaunch = std::move(block); }

void stopApplication() {
    gStopRequested = true;
    NSRunLoop::mainRunLoop()->stop();
}

std::string deviceTokenDescription(const platform::Bytes& token) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < token.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += hex[token[i] >> 4];
        out += hex[token[i] & 15];
    }
    return out + ">";
}

void resetApplication() { appSlot() = std::make_shared<UIApplication>(); }

}  // namespace platform::ui
