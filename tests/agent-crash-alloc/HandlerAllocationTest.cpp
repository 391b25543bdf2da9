// The signal path must not allocate: this executable replaces the allocator with one
// that ends the process with a distinct exit code when the thread the trap is set on
// allocates. The child sets the trap on the thread that crashes just before it crashes,
// so a handler that allocates exits instead of dying by its signal; other threads may
// allocate meanwhile. Under ThreadSanitizer the allocator is the sanitizer's own, which a
// replacement would bypass: there the trap is checked from its allocation hooks.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSSignalCrashRecord.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashReporter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kAllocatedInHandler = 97;
std::atomic<pid_t> gTrappedThread{0};

void setTrap() { gTrappedThread.store(gettid()); }

void checkTrap() {
    const pid_t trapped = gTrappedThread.load(std::memory_order_relaxed);
    if (trapped != 0 && trapped == gettid()) _exit(kAllocatedInHandler);
}

}  // namespace

#if QVMO_SANITIZED_ALLOCATOR
// The sanitizer's allocator serves every allocation here, and replacing malloc would
// hand it blocks it never made: it calls these hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace {

void trapOnMalloc(const volatile void*, size_t) { checkTrap(); }
void trapOnFree(const volatile void*) { checkTrap(); }
[[maybe_unused]] const int gHooksInstalled = __sanitizer_install_malloc_and_free_hooks(trapOnMalloc, trapOnFree);

}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}
extern "C" {
void* malloc(size_t size) {
    checkTrap();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    checkTrap();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    checkTrap();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    checkTrap();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    checkTrap();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    checkTrap();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* pointer) {
    if (pointer) checkTrap();
    __libc_free(pointer);
}
}
#endif

namespace {

volatile int gSink = 0;
void* volatile gBystanderBlock = nullptr;
// Read at run time, so that the compiler neither warns about nor drops the bad write.
volatile int* volatile gFaultPointer = reinterpret_cast<volatile int*>(0x10);

__attribute__((noinline)) void trapAndWriteNull() {
    setTrap();
    *gFaultPointer = 1;
    gSink = gSink + 1;
}

// Another thread allocating all along, as the agent's and the runtime's own threads do:
// the trap is for the crashing thread's allocations only.
void startBystander() {
    static std::atomic<bool> started{false};
    std::thread([] {
        for (;;) {
            gBystanderBlock = malloc(64);
            free(gBystanderBlock);
            started.store(true);
        }
    }).detach();
    while (!started.load()) std::this_thread::yield();
}

__attribute__((noinline)) void crashOnWorker() {
    std::thread worker(trapAndWriteNull);
    worker.join();
}

}  // namespace

// Runs only as the child of the tests below.
TEST(AllocationChild, DISABLED_Run) {
    const std::string scenario = std::getenv("QVMO_ALLOC_SCENARIO") ? std::getenv("QVMO_ALLOC_SCENARIO") : "";
    platform::Sandbox::reset();
    qvtest::installMarkerHandlers(platform::Sandbox::home());
    rvs::RVSAgentState::setLaunchReportId("LAUNCH");
    rvs::RVSInstallCrashHandlers();
    startBystander();
    if (scenario == "allocate") {
        setTrap();
        gSink = static_cast<int>(reinterpret_cast<uintptr_t>(malloc(16)));  // shows the trap works
    } else if (scenario == "main") {
        trapAndWriteNull();
    } else if (scenario == "worker") {
        crashOnWorker();
    } else if (scenario == "trail") {
        // A full ring of events and breadcrumbs, the texts cut inside multi-byte characters.
        auto& trail = rvs::_priv_RVSVexaUITrackerLogger::sharedObject();
        for (int i = 0; i < 120; ++i) trail.logEventOfVC(std::string(158, 'S') + "屏幕", "tap", "\"quoted\"", "tag=1");
        for (int i = 0; i < 20; ++i) trail.logBreadcrumb("面包屑" + std::string(600, 'x'));
        rvs::RVSRefreshCrashContext();
        trapAndWriteNull();
    }
    FAIL() << "survived " << scenario;
}

namespace {


class SignalPathAllocationTest : public testing::TestWithParam<const char*> {};

TEST_P(SignalPathAllocationTest, HandlerAllocatesNothing) {
    qvtest::SandboxHome home;
    const auto end = qvtest::runChildTest("AllocationChild.DISABLED_Run",
                                          {{"QVMO_HOME", home.path()}, {"QVMO_ALLOC_SCENARIO", GetParam()}},
                                          home.file("child.log"));
    EXPECT_FALSE(end.exitCode == kAllocatedInHandler) << "the signal path allocated";
    ASSERT_TRUE(end.signaled) << "exit " << end.exitCode << "\n" << qvtest::readFile(home.file("child.log"));
    EXPECT_EQ(SIGSEGV, end.signal);
    EXPECT_TRUE(std::filesystem::exists(qvtest::markerPath(home.path(), SIGSEGV)));
    EXPECT_FALSE(std::filesystem::is_empty(rvs::RVSCrashFolderPath()));
    if (std::string(GetParam()) != "trail") return;
    // The copied trail is well-formed JSON: the default 20 events and every breadcrumb.
    for (const auto& file : std::filesystem::directory_iterator(rvs::RVSCrashFolderPath())) {
        auto record = rvs::RVSCrashInfoFromSignalRecord(qvtest::readFile(file.path().string()));
        ASSERT_TRUE(record && record->addtionalInfo);
        const auto trail = platform::PlistValue(*record->addtionalInfo)["tr"];
        ASSERT_TRUE(trail.arrayValue());
        EXPECT_EQ(trail.arrayValue()->size(), 20u + 16u);
        EXPECT_EQ(trail.arrayValue()->front().arrayValue()->at(3).toString(), "\"quoted\"");
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, SignalPathAllocationTest, testing::Values("main", "worker", "trail"),
                         [](const auto& info) { return std::string(info.param); });

TEST(SignalPathAllocationTrap, CatchesAnAllocation) {
    qvtest::SandboxHome home;
    const auto end = qvtest::runChildTest("AllocationChild.DISABLED_Run",
                                          {{"QVMO_HOME", home.path()}, {"QVMO_ALLOC_SCENARIO", "allocate"}},
                                          home.file("child.log"));
    EXPECT_EQ(kAllocatedInHandler, end.exitCode);
}

}  // namespace
