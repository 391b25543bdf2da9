/*
 * Takes the agent through one launch and serves the calls a host app makes afterwards. A start
 * passes a chain of gates (feature mask, switch file, system version, sampling, load guard, saved
 * configuration), and the first that refuses ends it with an outcome. Past them the transaction
 * list is created and the feature blocks run, each testing its bit of the mask. Launch state lives
 * in RVSAgentState, where the run-time calls and the two life-cycle handlers find what the start
 * left. Breadcrumbs and events are dropped until a start has passed its gates, while the mask, the
 * ignore block and customer data are stored at once.
 */
#include "RVSAppAgent/RVSAppAgent.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSAppDelegateHooks.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"
#include "RVSAppAgent/core/RVSVisibleScreen.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "RVSAppAgent/net/RVSRequestLibraryHooks.h"
#include "RVSAppAgent/net/RVSURLConnectionHooks.h"
#include "RVSAppAgent/net/RVSURLSessionHooks.h"
#include "RVSAppAgent/net/RVSVEXA_hookNSURL.h"
#include "RVSAppAgent/net/_priv_RVSForwardMessage.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol.h"
#include "RVSAppAgent/net/_priv_RVSURLProtocol_Session.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketAgent.h"
#include "RVSAppAgent/net/_priv_RVSVexa_hookWebview.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUIAgent.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/NSException.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"

namespace rvs {

namespace {

// Guards the customer data store's creation and the life-cycle tokens; the store's own
// lock, which every reader takes, is taken inside it.
std::mutex gAgentMutex;
// A set gBackgroundToken also stands for both observers being registered, which is how a repeated
// start call avoids adding them twice.
std::shared_ptr<platform::NotificationToken> gBackgroundToken, gForegroundToken;

constexpr const char* kLateStartAdvice =
    "建议在main()函数中嵌码，例如：\r"
    "              int main(int argc, char * argv[]) {\r"
    "              @autoreleasepool {\r"
    "              [RVSAppAgent startWithAppID:@\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"];\r"
    "              return UIApplicationMain(argc, argv, nil, NSStringFromClass([AppDelegate class]));\r"
    "              }\r"
    "              }";

// Both conditions count: the started flag is set only after the gates of start(), and the
// configuration can have the SDK off on its own.
bool enabledAndStarted() { return _priv_RVSConfig::sharedConfig().sdk_enabled() && RVSAgentState::started(); }

// For launches that end before the agent runs: the handshake is then the one piece of work left,
// made later and off the caller's thread. The seconds are multiplied before the cast, so a
// fractional delay keeps its fraction.
void scheduleDelayedHandshake() {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kRVSDelayedHandshakeSeconds * NSEC_PER_SEC)),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] { RVSInitMobileApp(); });
}

// A disabled SDK sleeps through the second named by sleepBefore: with sleepBefore 1000 it still
// sleeps at second 1000 and no longer at 1001. A disableTime of 0 means there is no sleep period,
// a case start() handles separately.
bool inSleep(const _priv_RVSConfig& config) {
    if (config.sdk_enabled() || config.disableTime() == 0) return false;
    return config.sleepBefore() >= platform::Clock::current().nowMs() / 1000;
}

// A maximum node count of -1 turns the trail off even while the crash feature is on.
bool trailEnabled() {
    return RVSAgentState::hasFeature(RVSOption_Crash) &&
           _priv_RVSConfig::sharedConfig().CRASH_TRAIL_NODES_MAX_COUNT() != -1;
}

// Each start block runs its body at most once per process and tests its bit when it
// runs: a block whose bit is clear then stays off.
void runStartBlock(std::once_flag& once, RVSOption bit, const char* debugLine, void (*body)()) {
    std::call_once(once, [&] {
        if (!RVSAgentState::hasFeature(bit)) return;
        if (debugLine) RVSDebugLog(3, debugLine);
        body();
    });
}

// Tracing state comes up before the UI agent starts, and the two sharedObject calls have the log
// centre and the tracker logger exist by then.
void startUIBlock() {
    static std::once_flag once;
    runStartBlock(once, RVSOption_UI, "RVSSDK RVSOption_UI Start", [] {
        RVSAgentState::setUITracing(true);
        RVSStartUITracing();
        _priv_RVSUILogCenter::sharedObject();
        _priv_RVSVexaUITrackerLogger::sharedObject();
        _priv_RVSUIAgent::start();
    });
}

// Tests the same bit as startUIBlock but has its own once flag, because start() runs it later,
// after the application's setDelegate hook is in place when the agent starts from main.
void startUITrackBlock() {
    static std::once_flag once;
    runStartBlock(once, RVSOption_UI, nullptr, _priv_RVSVexaUITrackerInstaller::install);
}

void startCrashBlock() {
    static std::once_flag once;
    runStartBlock(once, RVSOption_Crash, "RVSSDK RVSOption_Crash Start", RVSInstallCrashAndKeepReporter);
}

// The socket and TLS hooks, a beta of the old systems: they rebind C functions in every
// loaded object, off the caller's thread.
void startSocketBlock() {
    // Tested ahead of call_once, so a start with networking off does not use up the flag; the
    // tests inside the block do use it up.
    if (!RVSAgentState::hasFeature(RVSOption_Net)) return;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!RVSAgentState::hasFeature(RVSOption_Socket)) return;
        // strtod reads only the leading number, so "12.4.1" compares as 12.4.
        if (std::strtod(_priv_RVSDevice::systemVersion().c_str(), nullptr) >= kRVSSocketHooksMaxSystemVersion) return;
        if (_priv_RVSConfig::sharedConfig().betaOn() == 0) return;
        RVSDebugLog(3, "RVSSDK RVSOption_Socket Start");
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
            _priv_RVSVexaSocketAgent::install();
        });
    });
}

void startNetworkBlock() {
    static std::once_flag once;
    runStartBlock(once, RVSOption_Net, "RVSSDK RVSOption_Net Start", [] {
        const bool sessionPlatform =
            std::strtod(_priv_RVSDevice::systemVersion().c_str(), nullptr) >= kRVSURLSessionHooksSystemVersion;
        // Just one of the two protocol classes is registered, chosen by system version; the same
        // choice decides below whether the URL session hooks go in.
        NSURLProtocol::registerClass(sessionPlatform ? _priv_RVSURLProtocol_Session::staticClass()
                                                     : _priv_RVSURLProtocol::staticClass());
        // The forwarder is installed only when a code-injection class was found; a null class
        // skips it.
        if (Class injection = RVSCodeInjectionClass())
            msgSend(_priv_RVSForwardMessageClass(), QV_SEL("install:"), injection);
        RVSInstallURLConnectionHooks();
        RVSInstallRequestLibraryHooks();
        if (sessionPlatform) RVSInstallURLSessionHooks();
        RVSInstallURLCreationHooksIfEnabled();
    });
    // Outside the once block above, since the socket hooks have their own flag and conditions.
    startSocketBlock();
}

void startHybridBlock() {
    static std::once_flag once;
    runStartBlock(once, RVSOption_hybrid, "RVSSDK RVSOption_hybrid Start",
                  [] { msgSend(_priv_RVSVexa_hookWebview::staticClass(), QV_SEL("install")); });
}

void startANRBlock() {
    static std::once_flag once;
    runStartBlock(once, RVSOption_ANR, "RVSSDK RVSOption_ANR Start", RVSStartANRMonitoring);
}

// Runs the gates in order and then brings the agent up. The order matters: an early return must
// leave the transaction list unset, because RVSStartAgent takes a set list as proof of an earlier
// start. The launch identifiers are set before the first gate, so they exist whatever the outcome.
RVSStartOutcome start(const std::string& appKey, bool location, double rate) {
    RVSAgentState::setLaunchReportId(platform::randomUUIDString());
    RVSAgentState::setLaunchKey(std::to_string(platform::Clock::current().nowMs() / 1000));
    RVSAgentState::setBundleIdentifier(NSBundle::mainBundle().bundleIdentifier());
    std::fprintf(stderr, "RVSAppAgent %s\n", kRVSAgentVersion);
    if (!RVSCheckOSVersion()) {
        std::fprintf(stderr, "%s\n", kRVSOldSystemText);
        return RVSStartOutcome::OldSystem;
    }
    RVSAgentState::setAppStartTime(platform::Clock::current().nowSeconds());
    if (!RVSCheckRate(rate)) {
        std::fputs(".r.\n", stderr);
        return RVSStartOutcome::NotSampled;
    }
    // Created only for a sampled launch on a supported system, after both of those gates.
    RVSAgentState::setProbe(_priv_RVSProbe::probeWithLocationPermission(location, 10000));

    auto& config = _priv_RVSConfig::sharedConfig();
    // The guard is removed here so that this safe launch does not by itself make the next one safe
    // too. The second configuration is deleted and everything disabled before the handshake is
    // scheduled, so nothing from the saved settings is in force meanwhile.
    if (_priv_RVSConfig::loadGuardExists()) {
        // The previous launch ended before a handshake: run without the saved configuration.
        _priv_RVSConfig::removeLoadGuard();
        config.removeConfig2();
        config.disableAll();
        scheduleDelayedHandshake();
        return RVSStartOutcome::SafeLaunch;
    }
    // Written before any saved configuration is read: if loading it or starting with it ends the
    // process, the guard is still there and the next launch takes the branch above.
    _priv_RVSConfig::writeLoadGuardIfAbsent();
    config.loadConfig1();
    if (!config.sdk_enabled()) {
        // Disabled without a sleep period: monitoring stays off for this launch, but the handshake
        // still goes out.
        if (config.disableTime() == 0) {
            scheduleDelayedHandshake();
            return RVSStartOutcome::DisabledLaunch;
        }
        // A sleep that is over falls through, and the launch goes on to a normal start.
        if (inSleep(config)) return RVSStartOutcome::Sleeping;
    }
    config.loadConfig2();
    std::fputs("---->start!\n", stderr);
    RVSAgentState::setStarted(true);
    RVSDebugLog(3, "RVSAppAgent start,appid=%s\n\n", appKey);

    auto list = _priv_RVSHTTPTransactionList::create();
    RVSAgentState::setTransactionList(list);
    // A collector that answers 460 ends the upload thread (and every later one) at its next tick.
    std::weak_ptr<_priv_RVSHTTPTransactionList> weakList = list;
    // The handler holds the list weakly, so registering it does not keep the list alive; once the
    // list is gone the handler does nothing.
    RVSSetCollectorDisableHandler([weakList] {
        if (auto disabled = weakList.lock()) disabled->setIsCancelUploadThread(true);
    });
    // The session is opened before the loop that works on the list begins.
    list->openSession();
    list->loop_start();
    _priv_RVSVexa_webViewDataManager::singletonObject();
    // A configured value of 0xFFFF leaves the mask the app chose; other values replace it. This
    // has to precede the start blocks, which read the mask once, when they run.
    if (config.features() != 0xFFFF) RVSAgentState::setFeatureMask(config.features());
    // Records the calling thread's port as the main thread's, so the start has to be called on the
    // main thread.
    RVSAgentState::setMainThreadPort(RVSCurrentThreadPort());

    auto app = UIApplication::sharedApplication();
    // An existing delegate tells a late start from one made in main(), where UIApplication has no
    // delegate yet.
    if (app && app->delegate()) {
        // Started after the app's launch: no launch hook can run any more.
        std::fprintf(stderr, "%s\n", kLateStartAdvice);
        startUIBlock();
        startCrashBlock();
    } else {
        RVSDebugLog(3, "***RVSAppAgent start in the main***");
        if (RVSAgentState::hasFeature(RVSOption_Crash)) {
            RVSDebugLog(3, "RVSSDK RVSOption_Crash Start in the main");
            // In this path crash capture goes in ahead of the UI block, so a crash in the later
            // start steps is already covered.
            startCrashBlock();
        }
        startUIBlock();
        // No delegate exists yet, so the hook waits for the moment the app sets one.
        RVSHookApplicationSetDelegate();
    }
    startUITrackBlock();
    startNetworkBlock();
    startHybridBlock();
    startANRBlock();
    return RVSStartOutcome::Started;
}

using TaskSlot = std::shared_ptr<std::atomic<UIBackgroundTaskIdentifier>>;

// Ends the task at most once. The atomic exchange hands the identifier to a single caller; a
// second caller gets UIBackgroundTaskInvalid and does nothing, as happens when no task was
// granted.
void endBackgroundTask(const std::shared_ptr<UIApplication>& app, const TaskSlot& task) {
    // The expiry handler and the flush may both end it; the first one does.
    const UIBackgroundTaskIdentifier id = task->exchange(UIBackgroundTaskInvalid);
    if (app && id != UIBackgroundTaskInvalid) app->endBackgroundTask(id);
}

// The install's sampling identifier, kept in the start-rate file. A new one is stored
// before the check answers (in the file's pending copy; the writer's syncer puts it on
// disk without the main thread), so that a crash right after the first start does not
// make the next launch sample anew; when it cannot be written it is answered from
// memory, and every start of this process samples alike.
std::string installIdentifier(const std::string& path) {
    static std::mutex madeMutex;  // guards made
    static auto* made = new std::shared_ptr<platform::BackgroundTextFile>;  // never destroyed: starts during exit
    // A pending copy cut short or zeroed by a power loss is not a whole identifier.
    auto whole = [](const std::string& text) {
        constexpr size_t kUUIDTextLength = 36;
        // Both tests are needed: a text cut to 20 characters fails on length, while 36 zero bytes
        // have the right length and fail on the character set.
        return text.size() == kUUIDTextLength && text.find_first_not_of("0123456789ABCDEFabcdef-") == std::string::npos;
    };
    std::string identifier = platform::readStoredFile(path, 1024, whole).valueOr("");
    if (!identifier.empty()) return identifier;
    std::lock_guard lock(madeMutex);
    // Reached when the file gave no usable identifier but this process already made one for the
    // same path; answering from it keeps repeated starts consistent.
    if (*made && (*made)->path() == path) return (*made)->text();
    *made = std::make_shared<platform::BackgroundTextFile>(path, 0600);
    (*made)->setText(platform::randomUUIDString());
    (*made)->waitUntilWritten();
    return (*made)->text();
}

}  // namespace

// Text that does not begin with a number reads as 0.
bool RVSCheckOSVersion() {
    const std::string version = _priv_RVSDevice::systemVersion();
    return std::strtod(version.c_str(), nullptr) >= kRVSMinimumSystemVersion;
}

// 32-bit FNV-1a. The result must stay the same across builds and launches, because the sampling
// answer is derived from it; std::hash gives no such promise. Bytes are taken as unsigned so that
// those above 127 hash alike on every platform, and the multiplication wraps modulo 2^32 by
// design.
uint32_t RVSStableHash(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

bool RVSCheckRate(double rate) {
    // Items an earlier agent version left in the keychain go first.
    _priv_RVSProbe::deleteOldKey(kRVSLocalUDIDKeychainName);
    _priv_RVSProbe::deleteOldKey(kRVSOldRateKeychainName);
    const std::string identifier = installIdentifier(_priv_RVSConfig::filePath(kRVSSamplingFile));
    // The hash is reduced to 0 to 9999 and compared with the scaled rate. At 0.25 the threshold is
    // 2500, so a remainder of 1200 is sampled and 7000 is not; at 1 every remainder passes.
    // Raising the rate keeps the installations already sampled, since their remainders do not
    // change.
    return static_cast<double>(RVSStableHash(identifier) % 10000) <= rate * 10000;
}

void RVSInstallCrashAndKeepReporter() {
    RVSInstallCrashHandlers();
    RVSInstallVisibleScreenTracking();
    auto reporter = _priv_RVSVexaCrashReporter::singletonObject();
    // The reporter is put into the agent state only when it has at least one report; otherwise the
    // state's reporter is left as it was.
    if (reporter && reporter->rptCount() >= 1) RVSAgentState::setCrashReporter(reporter);
}

RVSStartOutcome RVSStartAgent(const std::string& appKey, bool location, double rate, const std::string& channelId) {
    // The sign is dropped and the size capped: -0.3 becomes 0.3 and 5 becomes 1. An effective rate
    // of 0 ignores the call altogether.
    const double effective = std::min(std::fabs(rate), 1.0);
    if (RVSAgentState::featureMask() == 0 || RVSAgentState::transactionList() || effective == 0) {
        return RVSStartOutcome::Ignored;
    }
    // Checked before any key, channel or observer is set, so a switched-off launch leaves the
    // state untouched.
    if (RVSSwitchFileExists(kRVSDisableSwitchFile)) return RVSStartOutcome::SwitchedOff;
    RVSSetDebugLogEnabled(RVSSwitchFileExists(kRVSEnableLogSwitchFile));
    if (!channelId.empty()) RVSAgentState::setChannelId(channelId);
    RVSAgentState::setAppKey(appKey);
    {
        std::lock_guard guard(gAgentMutex);
        // A start that ended at a gate leaves no transaction list, so a later call gets this far
        // again; the token check keeps it from registering a second pair of observers. The lock is
        // released before start() runs, so customer data calls on other threads need not wait for
        // a whole start.
        if (!gBackgroundToken) {
            auto center = NSNotificationCenter::defaultCenter();
            gBackgroundToken = center->addObserverForName(kRVSDidEnterBackgroundNotification, nullptr, nullptr,
                                                          [](const auto&) { RVSApplicationDidEnterBackground(); });
            gForegroundToken = center->addObserverForName(kRVSWillEnterForegroundNotification, nullptr, nullptr,
                                                          [](const auto&) { RVSApplicationWillEnterForeground(); });
        }
    }
    return start(appKey, location, effective);
}

// Stops the loop and marks the state on the posting thread, then hands the slower flush to a
// global queue. It also runs after a start that ended at a gate, which is why the list may be
// null.
void RVSApplicationDidEnterBackground() {
    // A repeated notification would otherwise log, stop and flush a second time.
    if (RVSAgentState::inBackground()) return;
    if (trailEnabled()) {
        _priv_RVSVexaUITrackerLogger::sharedObject().logEventOfVC("UIApplication", "applicationDidEnterBackground:",
                                                                  std::nullopt, std::nullopt);
    }
    if (RVSAgentState::hasFeature(RVSOption_Session)) {
        _priv_RVSVexaPageInfoRecord::sharedInstance().dealWithDidEnterBackground(
            static_cast<uint64_t>(platform::Clock::current().nowMs() / 1000));
    }
    auto list = RVSAgentState::transactionList();
    if (list) list->loop_stop();
    RVSAgentState::setInBackground(true);
    // An appearance left open now never reaches its end.
    RVSControllerAssistantDictionary().removeAllObjects();
    // The flush runs inside a background task, so the process is not suspended under it.
    auto app = UIApplication::sharedApplication();
    // The slot exists before the task begins because the expiry handler captures it; the
    // identifier is stored once the call returns.
    auto task = std::make_shared<std::atomic<UIBackgroundTaskIdentifier>>(UIBackgroundTaskInvalid);
    if (app) task->store(app->beginBackgroundTaskWithExpirationHandler([app, task] { endBackgroundTask(app, task); }));
    // The flush runs off the posting thread, so the app's own handlers for the move are not held up.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [list, app, task] {
        // The block owns its copies of the list, app and slot, so they outlive this function.
        // Ending the task comes last, since the system may suspend the process as soon as it is
        // over.
        RVSDebugLog(3, "applicationDidEnterBackground");
        if (auto session = RVSCurrentSession()) session->sessionSuspend();
        if (list) list->closeSession();
        RVSReleaseSharedReachability();
        endBackgroundTask(app, task);
    });
}

// Undoes the background handler's stop: the flag is lowered and the old session cleared before the
// loop starts again. Without a list, only the flag changes and the trail entry is made.
void RVSApplicationWillEnterForeground() {
    if (trailEnabled()) {
        _priv_RVSVexaUITrackerLogger::sharedObject().logEventOfVC("UIApplication", "applicationWillEnterForeground:",
                                                                  std::nullopt, std::nullopt);
    }
    RVSAgentState::setInBackground(false);
    if (auto list = RVSAgentState::transactionList()) {
        list->clearSession();
        list->loop_start();
    }
    RVSDebugLog(3, "applicationWillEnterForeground");
}

}  // namespace rvs

using namespace rvs;

// The outcome is dropped here; a caller that needs to know why a start ended uses RVSStartAgent.
void RVSAppAgent::startWithAppID(const std::string& appKey, bool location, double rateOfLaunch,
                                 const std::string& channelId) {
    try {
        RVSStartAgent(appKey, location, rateOfLaunch, channelId);
    } catch (const NSException&) {
        // A failing start leaves the app running unmonitored; other exceptions pass on.
    }
}

// Start blocks that have already run are not revisited, so after the start a new mask affects only
// the checks made at run time, such as those for breadcrumbs, events and the trail. Set before the
// start, it can still be replaced by the configured features.
void RVSAppAgent::setSetOption(uint32_t mask) { RVSAgentState::setFeatureMask(mask); }

void RVSAppAgent::setIgnoreBlock(std::function<bool(const std::shared_ptr<NSObject>&)> block) {
    RVSAgentState::setIgnoreBlock(std::move(block));
}

// An absent identifier leaves the stored one in place; removing it takes clearUserIdentifier.
void RVSAppAgent::setUserIdentifier(const std::optional<std::string>& userId) {
    if (!userId || !_priv_RVSConfig::sharedConfig().sdk_enabled()) return;
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(platform::PlistValue(RVSCutCharacters(*userId, kRVSMaxUserIdCharacters)), kRVSUserIdDefaultsKey);
    defaults->synchronize();
}

// Stores an empty text and keeps the key. Unlike setting, this works while the SDK is disabled.
void RVSAppAgent::clearUserIdentifier() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(platform::PlistValue(""), kRVSUserIdDefaultsKey);
    defaults->synchronize();
}

// The first call creates the store even when value or key is absent; such a call then returns
// without storing anything or refreshing the crash context.
void RVSAppAgent::setCustomerData(const std::optional<std::string>& value, const std::optional<std::string>& key) {
    {
        std::lock_guard guard(gAgentMutex);
        auto data = RVSAgentState::customerData();
        if (!data) {
            data = std::make_shared<RVSCustomerData>();
            RVSAgentState::setCustomerData(data);
        }
        if (!value || !key) return;
        std::lock_guard store(*data);
        // Room is made only for a new key in a full store; setting a key that is already present
        // replaces its value and removes nothing.
        if (!data->getObjectOfKey(*key) && data->count() >= kRVSMaxCustomDataKeys) data->removeFirstObject();
        data->setString(RVSCutCharacters(*value, kRVSMaxCustomTextCharacters), *key);
    }
    // A crash record carries the custom data as it was last set.
    RVSRefreshCrashContext();
}

void RVSAppAgent::leaveBreadcrumb(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    if (!enabledAndStarted() || !RVSAgentState::hasFeature(RVSOption_Crash)) return;
    // The length limit applies to the caller's text alone; the prefix is added after the cut.
    _priv_RVSVexaUITrackerLogger::sharedObject().logBreadcrumb("<_QV_C_API>" +
                                                               RVSCutCharacters(*text, kRVSMaxCustomTextCharacters));
}

// Depends on the session feature, where breadcrumbs depend on the crash feature.
void RVSAppAgent::trackEvent(const std::optional<std::string>& name) {
    if (!name || name->empty() || !enabledAndStarted() || !RVSAgentState::hasFeature(RVSOption_Session)) return;
    RVSVexaCustomerEventLogger::shareLogger().logCustomerEvent(RVSCutCharacters(*name, kRVSMaxEventNameCharacters));
}
