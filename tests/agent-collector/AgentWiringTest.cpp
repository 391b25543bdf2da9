// The started agent's wiring: the system-version gate, the application hooks, the
// background task around the flush, crash and hang capture installed, the hang cache
// sent once, and a start against a collector that cannot be reached.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <thread>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentStart.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSCrashSignalHandler.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSVexaSession.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRManager.h"
#include "RVSAppAgent/core/RVSVexa_iOSANRMonitor.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/CrashChild.h"

using namespace rvs;
using namespace std::chrono_literals;
using qvfake::Host;
using qvfake::Reply;

namespace {

// Counts runs of the delegates' own launch methods. It is never reset, so its checks rely on each
// test running alone in its process.
std::atomic<int> gOwnLaunches{0};
// Only its address matters here: it lets a test tell whether another handler than the agent's is
// in place.
[[noreturn]] void otherLibraryTerminate() { std::abort(); }

// Delegates with each kind of launch method; the launching code of another library
// takes the terminate handler over, as a crash reporter of the app might.
class LaunchDelegate : public NSObject {
    QV_OBJECT(LaunchDelegate)
public:
    // The false result is deliberate: the hook test sends this message again and expects false, so
    // a hook that dropped the result or returned true would show.
    bool launched(std::shared_ptr<UIApplication>, const platform::PlistDictionary*) {
        ++gOwnLaunches;
        std::set_terminate(otherLibraryTerminate);
        return false;
    }
};
class OlderLaunchDelegate : public NSObject {
    QV_OBJECT(OlderLaunchDelegate)
public:
    void launched(std::shared_ptr<UIApplication>) {
        ++gOwnLaunches;
        std::set_terminate(otherLibraryTerminate);
    }
};
// Has no launch method, so the hook has nothing to wrap and must add one to the class.
class PlainDelegate : public NSObject {
    QV_OBJECT(PlainDelegate)
};
// Used where a delegate must not touch the terminate handler or the launch count, and as the later
// delegate that has to stay unhooked.
class SecondDelegate : public NSObject {
    QV_OBJECT(SecondDelegate)
public:
    bool launched(std::shared_ptr<UIApplication>, const platform::PlistDictionary*) { return true; }
};

}  // namespace

// Registration ties each C++ method to the selector the application sends, and lets
// DelegateHookTest find the class from its name in a string.
QV_REGISTER_CLASS(LaunchDelegate, NSObject, QV_METHOD("application:didFinishLaunchingWithOptions:", launched))
QV_REGISTER_CLASS(OlderLaunchDelegate, NSObject, QV_METHOD("applicationDidFinishLaunching:", launched))
QV_REGISTER_CLASS(PlainDelegate, NSObject)
QV_REGISTER_CLASS(SecondDelegate, NSObject, QV_METHOD("application:didFinishLaunchingWithOptions:", launched))

namespace collectortest {
namespace {

const nlohmann::ordered_json kWiringBlock = uploadBlock();

// Passing a null new action makes sigaction read the current one without changing it. SA_SIGINFO
// is tested first because sa_sigaction is only meaningful with that flag. SIGSEGV alone is looked
// at, as a sample of the captured signals.
bool agentSignalHandlerInstalled() {
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == RVSVexa_signalHandler;
}

// class_copyMethodList lists what the class itself defines and leaves inherited methods out, so a
// method that a hook added to this very class can be told from one found in its parent. The list
// belongs to the caller and has to be freed.
bool hasOwnMethod(Class cls, const char* name) {
    unsigned count = 0;
    Method* list = class_copyMethodList(cls, &count);
    bool found = false;
    for (unsigned i = 0; i < count; ++i) found = found || std::string(sel_getName(method_getName(list[i]))) == name;
    free(list);
    return found;
}

using AgentWiringTest = AgentTest;

// The versions sit on both sides of 6.0. "10.3" catches a comparison as text, where it would sort
// before "6.0"; "12" has no minor part; the empty string and "beta" hold no number and are
// refused.
TEST_F(AgentWiringTest, SystemVersionGateRefusesOldSystems) {
    QVMO_RUN_ALONE_IN_PROCESS();
    const struct {
        const char* version;
        bool admitted;
    } cases[] = {{"5.1.1", false}, {"", false}, {"beta", false}, {"6.0", true}, {"10.3", true}, {"12", true}};
    for (const auto& c : cases) {
        platform::ui::DeviceProfile profile;
        profile.systemVersion = c.version;
        // Lives for one pass of the loop, so each version is in force only for its own check.
        platform::ui::ScopedDeviceProfile scoped(profile);
        EXPECT_EQ(RVSCheckOSVersion(), c.admitted) << c.version;
    }

    platform::ui::DeviceProfile old;
    old.systemVersion = "5.1";
    platform::ui::ScopedDeviceProfile scoped(old);
    testing::internal::CaptureStderr();
    // The refusal must come before the start leaves a trace: the checks below want no started
    // state and no sampling file in Documents.
    EXPECT_EQ(RVSStartAgent("k", false, 1, ""), RVSStartOutcome::OldSystem);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("RVSAppAgent,支持iOS6.0或更高版本。"), std::string::npos) << printed;
    EXPECT_FALSE(RVSAgentState::started());
    EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(documents(kRVSSamplingFile)));
}

// Each kind of delegate: its own launch method still runs, and the agent's launch work
// puts crash capture back in front after the other library took it over.
class DelegateHookTest : public AgentTest, public testing::WithParamInterface<const char*> {};

TEST_P(DelegateHookTest, SettingTheDelegateHooksItsLaunch) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // The replies must be in place before the start, since the agent's own thread may ask for them
    // at once.
    scriptCollector(kWiringBlock);
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    EXPECT_TRUE(agentSignalHandlerInstalled());  // installed at once from the process entry
    EXPECT_EQ(std::get_terminate(), RVSVexa_ExceptionHandler);

    const std::string kind = GetParam();
    Class cls = objc_getClass(kind.c_str());
    auto delegate = class_createInstance(cls, 0);
    auto app = UIApplication::sharedApplication();
    // The start has to come before this call: the hook on the delegate's launch is made when the
    // delegate is set, as LateStartAdvisesAndInstallsCrashCaptureWithoutHooks shows from the other
    // side.
    app->setDelegate(delegate);
    EXPECT_EQ(app->delegate(), delegate);  // the replaced setDelegate: still sets it
    // The other two kinds replace the handler in their launch method. This one has none, so the
    // test does it, or the check after the launch would pass without the agent having done
    // anything.
    if (kind == "PlainDelegate") std::set_terminate(otherLibraryTerminate);
    app->launch({});

    // Exactly 1 shows that the wrapped method ran and that the hook did not run it twice.
    EXPECT_EQ(gOwnLaunches.load(), kind == "PlainDelegate" ? 0 : 1);
    EXPECT_EQ(std::get_terminate(), RVSVexa_ExceptionHandler);
    if (kind == "LaunchDelegate") {
        // This sends the launch message a second time through the hooked method, which counts
        // another launch and replaces the terminate handler again, so it has to stay below the
        // checks on both.
        EXPECT_FALSE(msgSend<bool>(delegate, QV_SEL("application:didFinishLaunchingWithOptions:"), app,
                                   static_cast<const platform::PlistDictionary*>(nullptr)));  // its result kept
    }
    if (kind == "PlainDelegate") {
        EXPECT_TRUE(hasOwnMethod(cls, "application:didFinishLaunchingWithOptions:"));
    }

    // Only the first delegate of the process is hooked.
    auto second = std::make_shared<SecondDelegate>();
    // The second delegate does have a launch method of its own, so a missing rvs_ method on its
    // class means the hook was not applied, not that there was nothing to hook.
    app->setDelegate(second);
    EXPECT_FALSE(hasOwnMethod(SecondDelegate::staticClass(), "rvs_application:didFinishLaunchingWithOptions:"));
}

// The values are looked up with objc_getClass, so they must match the registered class names
// exactly.
INSTANTIATE_TEST_SUITE_P(Kinds, DelegateHookTest, testing::Values("LaunchDelegate", "OlderLaunchDelegate", "PlainDelegate"));

// With the delegate already set, the start comes too late to see setDelegate. It prints advice to
// start from main(), installs crash capture directly and leaves both UIApplication and the
// delegate's class without rvs_ methods.
TEST_F(AgentWiringTest, LateStartAdvisesAndInstallsCrashCaptureWithoutHooks) {
    QVMO_RUN_ALONE_IN_PROCESS();
    scriptCollector(kWiringBlock);
    auto delegate = std::make_shared<LaunchDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    testing::internal::CaptureStderr();
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("建议在main()函数中嵌码，例如："), std::string::npos) << console;
    EXPECT_TRUE(agentSignalHandlerInstalled());
    EXPECT_TRUE(RVSAgentState::uiTracing());
    EXPECT_FALSE(hasOwnMethod(UIApplication::staticClass(), "rvs_setDelegate:"));
    EXPECT_FALSE(hasOwnMethod(LaunchDelegate::staticClass(), "rvs_application:didFinishLaunchingWithOptions:"));
}

TEST_F(AgentWiringTest, StartedAgentHasCrashAndHangCaptureInstalled) {
    QVMO_RUN_ALONE_IN_PROCESS();
    scriptCollector(kWiringBlock);
    // AgentTest::SetUp takes the hang feature out of the mask; this test needs it back before the
    // start reads it.
    RVSAgentState::setFeatureMask(kRVSInitialFeatureMask);
    // With the hang feature on, the start runs the main run loop on the manual clock, so a plain
    // start would wait for time that nobody moves.
    startMovingClock("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    EXPECT_TRUE(agentSignalHandlerInstalled());
    EXPECT_EQ(std::get_terminate(), RVSVexa_ExceptionHandler);
    auto& monitor = RVSVexa_iOSANRMonitor::shareInstance();
    EXPECT_TRUE(monitor.observer());
    EXPECT_TRUE(RVSAgentState::anrStack());
    EXPECT_GE(monitor.runningWatchdogs(), 1);
    // The monitor is shared by the process, and the fixture's TearDown stops only the upload loop,
    // so the test stops the monitor itself.
    monitor.stopMonitor();
}

TEST_F(AgentWiringTest, FeatureBitsClearAtTheStartKeepTheirCaptureOff) {
    QVMO_RUN_ALONE_IN_PROCESS();
    scriptCollector(kWiringBlock);
    // Only the network and session bits are set, so the checks below expect no signal handler, no
    // hang observer and no UI tracing, although the agent did start.
    RVSAgentState::setFeatureMask(RVSOption_Net | RVSOption_Session);
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    EXPECT_FALSE(agentSignalHandlerInstalled());
    EXPECT_FALSE(RVSVexa_iOSANRMonitor::shareInstance().observer());
    EXPECT_FALSE(RVSAgentState::uiTracing());
    // A later mask changes no start block of this process.
    RVSAppAgent::setSetOption(kRVSInitialFeatureMask);
    // The hooks are there even with the crash bit clear at the start. The launch now runs with the
    // full mask, which is why the signal handler appears only at this point.
    auto delegate = std::make_shared<SecondDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    UIApplication::sharedApplication()->launch({});
    EXPECT_TRUE(agentSignalHandlerInstalled());  // the launch hook itself reads the mask
}

// The order of steps makes the overlap certain: hold the tick's upload at the collector, go to the
// background meanwhile, then check that the flush waits and the background task stays open until
// it is done.
TEST_F(AgentWiringTest, BackgroundFlushRunsInABackgroundTaskAfterTheRunningTick) {
    QVMO_RUN_ALONE_IN_PROCESS();
    scriptCollector(kWiringBlock);
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    // Without a finished handshake the thread has no token to upload with, so the record is added
    // only after it.
    ASSERT_TRUE(stepUntilItComes([&] { return !RVSCollectorNotInitialized(); }));
    auto t = _priv_RVSHTTPTransaction::init();
    t->setUrl("https://api.example/a");
    t->statusCode = 200;
    // Taken from the manual clock, which the agent uses too, so the record is fresh against the
    // 600 s age of the handshake block.
    t->tm_pnt_send = static_cast<double>(clock->nowMs());
    t->tm_dur_firstP = t->tm_dur_end = 5;  // a finished record
    RVSAgentState::transactionList()->logHTTPWithTranItem(t);

    // The tick's upload is slow: the flush has to wait for it.
    service().setReply(Host::Collector, "POST", "/uploadMobileData",
                       Reply::json({{"status", "success"}}).withDelay(1500ms));
    // Returns once the collector has the request, while its reply is still held back for 1.5 s.
    ASSERT_TRUE(stepUntil([&] { return !uploadsTo("/uploadMobileData").empty(); }));
    // The slow reply applies to the request already received; the flush's own upload gets this
    // quick one.
    service().setReply(Host::Collector, "POST", "/uploadMobileData", Reply::json({{"status", "success"}}));

    auto app = UIApplication::sharedApplication();
    app->setState(UIApplicationStateBackground);
    EXPECT_EQ(app->openBackgroundTasks(), 1u);
    // Real time, not the manual clock, and well below the 1.5 s delay, so the tick is still
    // waiting for its reply at the next checks.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(uploadsTo("/uploadMobileData").size(), 1u);  // no second upload while the tick runs
    EXPECT_FALSE(app->isSuspendable());

    // Both parts are needed: the collector sees the second upload before the agent has read its
    // reply and ended the background task.
    ASSERT_TRUE(stepUntil([&] { return uploadsTo("/uploadMobileData").size() == 2 && app->isSuspendable(); }));
    const auto uploads = uploadsTo("/uploadMobileData");
    EXPECT_FALSE(uploads[0]["metrics"].contains("sd"));
    EXPECT_TRUE(uploads[1]["metrics"].contains("sd"));  // the flush closes the span
}

TEST_F(AgentWiringTest, CachedHangRecordsGoOnceAfterTheFirstHandshake) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // The clock counts milliseconds and the cached record wants seconds.
    const auto now = clock->nowMs() / 1000;
    // Cached before the start, as if an earlier launch had left it behind.
    cacheHangRecord(now);
    auto reports = [&] { return service().requestsTo(Host::Collector, "/reportAnr").size(); };

    scriptCollector(kWiringBlock);
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(stepUntil([&] { return reports() == 1; }));
    EXPECT_GE(handshakes(), 1u);

    // A later handshake in the same process sends nothing more, even with a new cache.
    cacheHangRecord(now);
    // Marks the link as not initialised, which makes the running loop shake hands again in the
    // same process.
    RVSSetCollectorInitialized(false);
    const size_t before = handshakes();
    // The request is counted at the collector before the agent has taken in the reply, so the
    // link's state is waited for as well.
    ASSERT_TRUE(stepUntil([&] { return handshakes() > before && !RVSCollectorNotInitialized(); }));
    // The result is ignored on purpose. If no second report comes, this spends 400 steps, 200 s of
    // clock, giving one every chance to appear before the count is checked.
    stepUntil([&] { return reports() > 1; });
    EXPECT_EQ(reports(), 1u);
}

// The test brings the agent to the refusal, waits for its thread to end, notes the number of
// requests, then tries the ways in which the agent could still send. The number must not change.
TEST_F(AgentWiringTest, ReplyFourSixtyStopsEveryRequestOfTheStartedAgent) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Two finished sessions wait, so each session upload would send a report.
    for (int i = 0; i < 2; ++i) {
        RVSVexaSession session;
        session.sessionStart();
        // Gives each session a length of 10 s on the manual clock.
        clock->advanceMs(10'000);
        session.sessionSuspend();
        session.sessionFinished();
    }
    scriptCollector(kWiringBlock);
    service().setReply(Host::Collector, "POST", "/uploadMobileData",
                       Reply::json({{"status", "error"}, {"result", {{"errorCode", 460}}}}));
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    auto list = RVSAgentState::transactionList();
    ASSERT_TRUE(stepUntilItComes([&] { return !uploadsTo("/uploadMobileData").empty(); }));
    // The tick that met the refusal is the last one.
    ASSERT_TRUE(stepUntil([&] { return list->waitForThreadEnd(std::chrono::milliseconds(1)); }));
    // Taken only after the thread has ended, so that a request still on its way cannot be mistaken
    // for a new one.
    const size_t before = service().requests().size();

    // What could still send: a crash report and a hang record waiting, a trip to the
    // background and back after a long absence (a new thread with a new handshake),
    // and several upload intervals.
    qvtest::writeFile(RVSReportFolderPath() + "/1700000001.rpt",
                      platform::dumpJson(platform::typedJsonFromPlist(platform::PlistArray{"report"})));
    _priv_RVSVexaCrashReporter::singletonObject()->postToServer();
    cacheHangRecord(clock->nowMs() / 1000);
    RVSVexa_iOSANRManager::shareInstance()->postANRDataToServer();
    auto app = UIApplication::sharedApplication();
    app->setState(UIApplicationStateBackground);
    ASSERT_TRUE(stepUntil([&] { return app->isSuspendable(); }));
    // 31 minutes, for the long absence that makes the return start a new thread.
    clock->advanceMs(31 * 60 * 1000);
    app->setState(UIApplicationStateActive);
    // The thread begun by the return must end too. The clock has to keep moving meanwhile, since
    // the loop waits on it; each poll itself waits 1 ms at most.
    ASSERT_TRUE(stepUntil([&] { return list->waitForThreadEnd(std::chrono::milliseconds(1)); }));
    // 600 steps of 500 ms make 300 s, five of the block's 60 s intervals.
    for (int i = 0; i < 5 * 60 * 2; ++i) {
        clock->advanceMs(500);
        std::this_thread::sleep_for(1ms);
    }

    // Counts requests of every path, lookups and handshakes included. The three checks after it
    // also cover the time before the refusal, which this difference does not.
    EXPECT_EQ(service().requests().size(), before);
    EXPECT_TRUE(uploadsTo("/reportUser").empty());
    EXPECT_TRUE(uploadsTo("/reportCrash").empty());
    EXPECT_TRUE(uploadsTo("/reportAnr").empty());
}

// Makes the agent write each kind of record once, then walks the whole sandbox home and wants no
// folder open to group or others.
TEST_F(AgentWiringTest, FoldersOfEveryRecordKindArePrivateToTheUser) {
    QVMO_RUN_ALONE_IN_PROCESS();
    const mode_t previousMask = ::umask(022);  // what most shells give: folders made 0755 show
    scriptCollector(kWiringBlock);
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    // The current session must exist before the application goes to the background, because
    // suspending it is what fills the undone folder.
    ASSERT_TRUE(stepUntil([&] { return !RVSCollectorNotInitialized() && RVSCurrentSession(); }));
    // A finished session, a suspended one, a crash record, a hang record.
    RVSVexaSession finished;
    finished.sessionStart();
    clock->advanceMs(10'000);
    finished.sessionSuspend();
    finished.sessionFinished();
    _priv_RVSVexaCrashInfo crash;
    crash.rpt_uuid = "LAUNCH-1";
    crash.addtionalInfo = platform::PlistDictionary{};
    crash.backtraceList.push_back(
        platform::PlistDictionary{{"rawBacktrace", platform::PlistArray{"0x1"}}, {"thread_name", "t"}, {"thread_id", 1}});
    ASSERT_TRUE(crash.saveToFile(RVSCrashFolderPath() + "/1700000001.crash"));
    cacheHangRecord(clock->nowMs() / 1000);
    auto app = UIApplication::sharedApplication();
    app->setState(UIApplicationStateBackground);
    // Waits for the work of going to the background to end, so that the walk sees files and
    // folders in their final state.
    ASSERT_TRUE(stepUntil([&] { return app->isSuspendable(); }));
    ::umask(previousMask);

    const std::string home = platform::Sandbox::home();
    EXPECT_FALSE(std::filesystem::is_empty(RVSVexaSession::undoneFolder()));
    EXPECT_FALSE(std::filesystem::is_empty(RVSVexaSession::doneFolder()));
    EXPECT_FALSE(std::filesystem::is_empty(RVSCrashFolderPath()));
    EXPECT_TRUE(std::filesystem::is_directory(RVSReportFolderPath()));
    EXPECT_TRUE(std::filesystem::exists(RVSANRCacheFilePath()));
    size_t folders = 0;
    // Visits what lies below the home and not the home folder itself, which the fixture made.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (!entry.is_directory()) continue;
        ++folders;
        const auto perms = entry.status().permissions();
        // Keeps the six group and other bits: 0755 leaves 055 and fails, 0700 leaves nothing.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << entry.path();
    }
    // Keeps the loop from passing because it found few or no folders to look at.
    EXPECT_GE(folders, 6u);
}

TEST_F(AgentWiringTest, UnreachableCollectorKeepsTheStartQuietAndInsideTheSandbox) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Two empty folders serve as traps: a file written by a relative path lands in the first, one
    // written through the HOME variable in the second.
    qvtest::TempDir cwd, userHome;
    qvtest::ScopedEnv homeEnv("HOME", userHome.path());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    // Replaces the address of the fake collector that SetUp gave the link, so the lookup cannot
    // succeed.
    RVSSetRedirectBase("https://127.0.0.1:1");  // nothing listens there

    testing::internal::CaptureStderr();
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(RVSAgentState::started());
    stepUntil([&] { return service().requests().size() > 0; });  // 200 s of clock: lookups and retries
    const std::string console = testing::internal::GetCapturedStderr();
    // Leaves the temporary folder before its destructor runs.
    std::filesystem::current_path(previous);

    // An exact match, so one extra line about a failed lookup or a retry would fail the test.
    EXPECT_EQ(console, "RVSAppAgent 2.5.0\n---->start!\n");
    EXPECT_TRUE(RVSCollectorNotInitialized());
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    EXPECT_TRUE(std::filesystem::is_empty(userHome.path()));
}

}  // namespace
}  // namespace collectortest
