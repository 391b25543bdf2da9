// Real crashes in child processes: the child installs an earlier handler that leaves a
// marker, then the agent's handlers, then crashes; the parent checks how it died, the
// marker and the record, and plays the next launch: conversion and upload.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Sandbox.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"
#include "tests/agent-crash/CrashTestSupport.h"
#include "tests/support/CrashChild.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uintptr_t kFaultAddress = 0x10;
volatile int gSink = 0;
// Read at run time, so that the compiler neither warns about nor drops the bad write.
volatile int* volatile gFaultPointer = reinterpret_cast<volatile int*>(kFaultAddress);
int (*volatile gRaise)(int) = raise;
void (*volatile gAbort)() = std::abort;

// Each crash is followed by more code, so that return addresses stay in the function.
// Unchecked by the race detector: two threads faulting at once on the same address is
// a scenario here, and the check would report it instead of letting the write fault.
__attribute__((noinline, no_sanitize("thread"))) void crashByNullWrite() {
    *gFaultPointer = 1;
    gSink = gSink + 1;
}

__attribute__((noinline)) void crashByBusError() {
    const std::string path = platform::Sandbox::path("truncated");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return;
    auto* page = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    page[4096 + 1] = 1;  // past the end of the file
    gSink = gSink + 1;
}

// The fault is the point: a checking build must let the division trap, not report it.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void crashByDivision() {
    volatile int dividend = 1;
    volatile int zero = 0;
    gSink = dividend / zero;
    gSink = gSink + 1;
}

__attribute__((noinline)) void crashByTrap() { __builtin_trap(); }

__attribute__((noinline)) void crashByRaisedTrap() {
    gRaise(SIGTRAP);
    gSink = gSink + 1;
}

#if defined(__x86_64__)
__attribute__((noinline)) void crashByBreakpoint() {
    asm volatile("int3");
    gSink = gSink + 1;
}
#endif

__attribute__((noinline)) void crashByAbort() {
    gAbort();
    gSink = gSink + 1;
}

__attribute__((noinline)) void crashByRaisedSegv() {
    gRaise(SIGSEGV);
    gSink = gSink + 1;
}

__attribute__((noinline)) void crashByRaisedSys() {
    gRaise(SIGSYS);
    gSink = gSink + 1;
}

volatile bool gKeepRecursing = true;

__attribute__((noinline)) void recurseForever(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (gKeepRecursing) recurseForever(depth + 1);
    gSink = gSink + pad[0];
}

__attribute__((noinline)) void crashByStackOverflow() { recurseForever(0); }

std::string threadNumberPath() { return platform::Sandbox::path("thread-number"); }

__attribute__((noinline)) void crashOnSecondThread() {
    std::thread worker([] {
        std::ofstream(threadNumberPath()) << NSThread::currentThread()->number();
        crashByNullWrite();
    });
    worker.join();
    gSink = gSink + 1;
}

__attribute__((noinline)) void crashAfterBreadcrumbs() {
    auto& trail = rvs::_priv_RVSVexaUITrackerLogger::sharedObject();
    trail.logBreadcrumb("first breadcrumb");
    trail.logEventOfVC("UIApplication", "applicationWillEnterForeground:", std::nullopt, std::nullopt);
    trail.logBreadcrumb("last breadcrumb before the fault");
    crashByNullWrite();
}

std::atomic<bool> gInsideLoader{false};

// Keeps the loader's lock that dl_iterate_phdr holds around its callback.
int holdLoaderLock(dl_phdr_info*, size_t, void*) {
    gInsideLoader = true;
    for (;;) usleep(100000);
}

void startHoldingLoaderLock() {
    std::thread([] { dl_iterate_phdr(holdLoaderLock, nullptr); }).detach();
    while (!gInsideLoader.load()) std::this_thread::yield();
}

__attribute__((noinline)) void crashWhileLoaderLocked() {
    startHoldingLoaderLock();
    crashByNullWrite();
}

#if defined(__x86_64__)
// Machine code in a page that no image holds: the unwinder knows nothing of it and would
// ask the loader.
using CodeInNoImage = void (*)();
CodeInNoImage codeInNoImage(std::initializer_list<unsigned char> bytes) {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    std::memcpy(page, bytes.begin(), bytes.size());
    return reinterpret_cast<CodeInNoImage>(page);
}

// The main thread spins in such code, so that the unwinder in its sampling handler turns
// to the loader, whose lock another thread keeps: the main thread's sample never ends.
__attribute__((noinline)) void crashWhileMainThreadSampleHangs() {
    const CodeInNoImage spinForever = codeInNoImage({0xeb, 0xfe});  // jmp to itself
    startHoldingLoaderLock();
    std::thread(crashByNullWrite).detach();
    spinForever();
}

__attribute__((noinline)) void crashInCodeOfNoImageWhileLoaderLocked() {
    const CodeInNoImage undefinedInstruction = codeInNoImage({0x0f, 0x0b});  // ud2
    startHoldingLoaderLock();
    undefinedInstruction();
    gSink = gSink + 1;
}
#endif

__attribute__((noinline)) void crashOnTwoThreadsAtOnce() {
    std::atomic<int> ready{0};
    auto body = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        crashByNullWrite();
    };
    std::thread first(body);
    std::thread second(body);
    first.join();
    second.join();
}

__attribute__((noinline)) void throwUncaught() { throw std::runtime_error("boom from throwUncaught"); }

const std::map<std::string, std::function<void()>>& scenarios() {
    static const std::map<std::string, std::function<void()>> all{
        {"null-write", crashByNullWrite},
        {"bus-error", crashByBusError},
        {"division", crashByDivision},
        {"trap", crashByTrap},
        {"raised-trap", crashByRaisedTrap},
#if defined(__x86_64__)
        {"breakpoint", crashByBreakpoint},
#endif
        {"abort", crashByAbort},
        {"raised-segv", crashByRaisedSegv},
        {"raised-sys", crashByRaisedSys},
        {"stack-overflow", crashByStackOverflow},
        {"second-thread", crashOnSecondThread},
        {"breadcrumbs", crashAfterBreadcrumbs},
        {"loader-locked", crashWhileLoaderLocked},
#if defined(__x86_64__)
        {"main-sample-hangs", crashWhileMainThreadSampleHangs},
        {"no-image-loader-locked", crashInCodeOfNoImageWhileLoaderLocked},
#endif
        {"two-threads", crashOnTwoThreadsAtOnce},
        {"exception", [] {
             throwUncaught();
             gSink = gSink + 1;
         }},
    };
    return all;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// Runs only as the child of the tests below.
TEST(CrashChild, DISABLED_Run) {
    const std::string scenario = env("QVMO_CRASH_SCENARIO");
    ASSERT_TRUE(scenarios().count(scenario)) << scenario;
    platform::Sandbox::reset();
    const std::string home = platform::Sandbox::home();
    qvtest::installMarkerHandlers(home);
    rvs::RVSAgentState::setLaunchReportId(env("QVMO_CRASH_LAUNCH"));
    rvs::RVSAgentState::setAppStartTime(1700000000.75);
    crashtest::connectCollectorFromEnvironment();
    if (env("QVMO_CRASH_DISABLED") == "1") rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(false);
    const std::string install = env("QVMO_CRASH_INSTALL");
    rvs::RVSInstallCrashHandlers();
    if (install == "twice") rvs::RVSInstallCrashHandlers();
    if (install == "replaced") {
        qvtest::installMarkerHandlers(home);  // another component takes the signals over
        rvs::RVSInstallCrashHandlers();
    }
    scenarios().at(scenario)();
    FAIL() << "the process survived " << scenario;
}

namespace {

struct Crash {
    const char* scenario;
    int signal;
    const char* function;  // a name that must appear in the crashing thread's frames
};

class CrashCaptureTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void TearDown() override {
        rvs::RVSResetCollectorLink();  // the next test starts unconnected
        qvtest::FakeServiceTest::TearDown();
    }

    qvtest::ChildEnd crashChild(const std::string& scenario,
                                std::vector<std::pair<std::string, std::string>> extra = {}) {
        extra.emplace_back("QVMO_HOME", home_.path());
        extra.emplace_back("QVMO_CRASH_SCENARIO", scenario);
        // The reporter converts a launch once a process: each crash here is a launch of its own.
        launch_ = "LAUNCH-" + scenario + "-" + std::to_string(++gCrashes);
        extra.emplace_back("QVMO_CRASH_LAUNCH", launch_);
        return qvtest::runChildTest("CrashChild.DISABLED_Run", extra, log());
    }
    std::string log() const { return home_.file("child.log"); }
    std::vector<std::string> crashFiles() const { return crashtest::folderEntries(rvs::RVSCrashFolderPath()); }

    // The next launch: the reporter converts what the crash left and sends it.
    std::vector<nlohmann::ordered_json> nextLaunchReports() {
        crashtest::connectCollector(service());
        auto reporter = rvs::_priv_RVSVexaCrashReporter::init();
        reporter->postToServer();
        return crashtest::uploadedReports(service());
    }

    qvtest::SandboxHome home_;
    std::string launch_;  // of the last crashChild
    static inline int gCrashes = 0;
};

std::string mainImageEntry() {
    auto main = platform::mainImage();
    return main->name + "," + platform::imageUUID(*main).value_or("?") + ",";
}

bool hasEntryStartingWith(const nlohmann::ordered_json& list, const std::string& prefix) {
    for (const auto& item : list) {
        if (item.get<std::string>().rfind(prefix, 0) == 0) return true;
    }
    return false;
}

void PrintTo(const Crash& crash, std::ostream* out) { *out << crash.scenario; }

class SignalCrashTest : public CrashCaptureTest, public testing::WithParamInterface<Crash> {};

TEST_P(SignalCrashTest, DiesBySignalChainsAndLeavesARecordThatTheNextLaunchSends) {
    const Crash& crash = GetParam();
    const auto end = crashChild(crash.scenario);
    ASSERT_TRUE(end.signaled) << "exit " << end.exitCode << "\n" << qvtest::readFile(log());
    EXPECT_EQ(crash.signal, end.signal);
    EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home_.path(), crash.signal)));

    const auto files = crashFiles();
    ASSERT_EQ(1u, files.size());
    const std::string text = qvtest::readFile(rvs::RVSCrashFolderPath() + "/" + files[0]);
    ASSERT_TRUE(rvs::RVSIsSignalCrashRecord(text));
    auto record = rvs::RVSCrashInfoFromSignalRecord(text);
    ASSERT_TRUE(record);
    const platform::PlistValue crashing = record->backtraceList.at(0);
    EXPECT_TRUE(crashing["lossAddrs"].isArray());
    if (std::string(crash.scenario) == "null-write") {
        EXPECT_EQ(static_cast<int64_t>(kFaultAddress), crashing["lossAddrs"].arrayValue()->at(0).toInteger());
    }

    const auto reports = nextLaunchReports();
    ASSERT_EQ(1u, reports.size());
    const auto& report = reports[0];
    EXPECT_EQ(launch_, report[3]);
    EXPECT_EQ("Application received signal " + std::to_string(crash.signal), report[4]);
    EXPECT_EQ(1700000000u, report[1]);
    const std::string frames = report[5][0][2];
    EXPECT_NE(std::string::npos, frames.find(crash.function)) << frames;
    EXPECT_TRUE(hasEntryStartingWith(report[11], mainImageEntry())) << report[11].dump();
    EXPECT_TRUE(crashFiles().empty());
    EXPECT_TRUE(crashtest::folderEntries(rvs::RVSReportFolderPath()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCrashTest,
                         testing::Values(Crash{"null-write", SIGSEGV, "crashByNullWrite"},
                                         Crash{"bus-error", SIGBUS, "crashByBusError"},
                                         Crash{"division", SIGFPE, "crashByDivision"},
                                         Crash{"trap", SIGILL, "crashByTrap"},
                                         Crash{"raised-trap", SIGTRAP, "crashByRaisedTrap"},
#if defined(__x86_64__)
                                         Crash{"breakpoint", SIGTRAP, "crashByBreakpoint"},
#endif
                                         Crash{"abort", SIGABRT, "crashByAbort"},
                                         Crash{"raised-segv", SIGSEGV, "crashByRaisedSegv"},
                                         Crash{"raised-sys", SIGSYS, "crashByRaisedSys"},
                                         Crash{"stack-overflow", SIGSEGV, "recurseForever"},
                                         Crash{"second-thread", SIGSEGV, "crashByNullWrite"}),
                         [](const auto& info) {
                             std::string name = info.param.scenario;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CrashCaptureTest, CrashOnAnotherThreadAlsoRecordsTheMainThread) {
    const auto end = crashChild("second-thread");
    ASSERT_TRUE(end.signaled) << qvtest::readFile(log());
    const auto reports = nextLaunchReports();
    ASSERT_EQ(1u, reports.size());
    const auto& threads = reports[0][5];
    ASSERT_EQ(2u, threads.size());
    // The crashing thread by its number, as exception records give it, not its kernel id.
    EXPECT_EQ(std::stoi(qvtest::readFile(platform::Sandbox::path("thread-number"))), threads[0][0]);
    EXPECT_EQ(1, threads[1][0]);
    const std::string mainFrames = threads[1][2];
    EXPECT_NE(std::string::npos, mainFrames.find("crashOnSecondThread")) << mainFrames;
}

TEST_F(CrashCaptureTest, SignalRecordCarriesTheTrailUpToTheLastBreadcrumb) {
    const auto end = crashChild("breadcrumbs");
    ASSERT_TRUE(end.signaled) << qvtest::readFile(log());
    const auto reports = nextLaunchReports();
    ASSERT_EQ(1u, reports.size());
    const auto extra = nlohmann::ordered_json::parse(reports[0][9].get<std::string>());
    ASSERT_TRUE(extra.contains("tr")) << extra.dump();
    const std::string trail = extra["tr"].dump();
    for (const char* entry : {"first breadcrumb", "applicationWillEnterForeground:", "last breadcrumb before the fault"}) {
        EXPECT_NE(std::string::npos, trail.find(entry)) << entry << " in " << trail;
    }
}

// Neither the loader's lock nor a main thread that never finishes its sample may keep the
// crashing process alive: each ends with a record and the signal's death.
TEST_F(CrashCaptureTest, CrashEndsWithARecordWhateverOtherThreadsHold) {
    struct Case {
        const char* scenario;
        int signal;
        size_t maxThreads;  // the crashing thread's entry, and the main thread's when it answered
    };
    std::vector<Case> cases{{"loader-locked", SIGSEGV, 1}};
#if defined(__x86_64__)
    // The main thread's entry holds what its walk found before the crashing thread went on;
    // a main thread that got no processor time within the answer time gives none.
    cases.push_back({"main-sample-hangs", SIGSEGV, 2});
    cases.push_back({"no-image-loader-locked", SIGILL, 1});
#endif
    for (const auto& [scenario, signal, maxThreads] : cases) {
        SCOPED_TRACE(scenario);
        std::filesystem::remove_all(rvs::RVSCrashFolderPath());
        std::filesystem::remove(qvtest::markerPath(home_.path(), signal));
        const auto end = crashChild(scenario);
        ASSERT_TRUE(end.signaled) << qvtest::readFile(log());
        EXPECT_EQ(signal, end.signal);
        EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home_.path(), signal)));
        const auto files = crashFiles();
        ASSERT_EQ(1u, files.size());
        auto record = rvs::RVSCrashInfoFromSignalRecord(qvtest::readFile(rvs::RVSCrashFolderPath() + "/" + files[0]));
        ASSERT_TRUE(record);
        ASSERT_LE(1u, record->backtraceList.size());
        EXPECT_GE(maxThreads, record->backtraceList.size());
        for (const auto& thread : record->backtraceList) {
            const auto* frames = thread["rawBacktrace"].arrayValue();
            EXPECT_TRUE(frames && !frames->empty());
        }
        EXPECT_FALSE(record->binaryImageList.empty());
    }
}

TEST_F(CrashCaptureTest, RecordCutShortIsNeitherSentNorLost) {
    ASSERT_TRUE(crashChild("null-write").signaled) << qvtest::readFile(log());
    const auto files = crashFiles();
    ASSERT_EQ(1u, files.size());
    const std::string path = rvs::RVSCrashFolderPath() + "/" + files[0];
    const std::string whole = qvtest::readFile(path);
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::ofstream(path, std::ios::trunc) << cut;

    EXPECT_TRUE(nextLaunchReports().empty());
    EXPECT_TRUE(crashFiles().empty());
    EXPECT_TRUE(crashtest::folderEntries(rvs::RVSReportFolderPath()).empty());
    EXPECT_EQ(cut, qvtest::readFile(rvs::RVSIncompleteCrashFolderPath() + "/" + files[0]));
}

TEST_F(CrashCaptureTest, TwoThreadsCrashingAtOnceLeaveOneRecordAndEndTheProcess) {
    const auto end = crashChild("two-threads");
    ASSERT_TRUE(end.signaled) << qvtest::readFile(log());
    EXPECT_EQ(SIGSEGV, end.signal);
    EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home_.path(), SIGSEGV)));
    EXPECT_EQ(1u, crashFiles().size());
}

TEST_F(CrashCaptureTest, UncaughtExceptionIsRecordedAndSentAtOnceThenChained) {
    const auto end = crashChild("exception", crashtest::collectorEnvironment(service()));
    ASSERT_TRUE(end.signaled) << qvtest::readFile(log());
    EXPECT_EQ(SIGABRT, end.signal);  // the earlier terminate handler aborts
    EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home_.path(), SIGABRT)));

    const auto reports = crashtest::uploadedReports(service());
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("boom from throwUncaught", reports[0][4]);
    const std::string frames = reports[0][5][0][2];
    EXPECT_NE(std::string::npos, frames.find("throwUncaught")) << frames;
    EXPECT_EQ(std::string::npos, frames.find("RVSVexa_ExceptionHandler")) << frames;
    const auto extra = nlohmann::ordered_json::parse(reports[0][9].get<std::string>());
    EXPECT_TRUE(extra.contains("pu"));
    EXPECT_TRUE(crashFiles().empty());
    EXPECT_TRUE(crashtest::folderEntries(rvs::RVSReportFolderPath()).empty());
}

TEST_F(CrashCaptureTest, DisabledAgentWritesNothingButStillChains) {
    const auto end = crashChild("null-write", {{"QVMO_CRASH_DISABLED", "1"}});
    ASSERT_TRUE(end.signaled) << qvtest::readFile(log());
    EXPECT_EQ(SIGSEGV, end.signal);
    EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home_.path(), SIGSEGV)));
    EXPECT_TRUE(crashFiles().empty());
}

TEST_F(CrashCaptureTest, CrashBeforeAHandshakeWritesTheLoadGuard) {
    const auto end = crashChild("null-write");
    ASSERT_TRUE(end.signaled);
    EXPECT_EQ(qvtest::readFile(rvs::_priv_RVSConfig::filePath(rvs::kRVSConfigLoadGuardFile)),
              "crashed while loading ,last configuration");
}

// Installing again must never make the agent its own "previous" handler (a crash would
// then re-enter it instead of reaching the earlier one), and must put it back in front
// of a handler installed after it.
TEST_F(CrashCaptureTest, RepeatedInstallsKeepChainingToTheEarlierHandler) {
    for (const char* install : {"twice", "replaced"}) {
        SCOPED_TRACE(install);
        std::filesystem::remove_all(rvs::RVSCrashFolderPath());
        std::filesystem::remove(qvtest::markerPath(home_.path(), SIGSEGV));
        const auto end = crashChild("null-write", {{"QVMO_CRASH_INSTALL", install}});
        ASSERT_TRUE(end.signaled);
        EXPECT_EQ(SIGSEGV, end.signal);
        EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home_.path(), SIGSEGV)));
        EXPECT_EQ(1u, crashFiles().size());
    }
}

}  // namespace
