#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/support/RenameWatch.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/CrashChild.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/RealWait.h"

using namespace platform;
using qvtest::fileMode;
using qvtest::readFile;
using qvtest::writeFile;

namespace {

const PlistDictionary kMixed{
    {"token", "abc"},
    {"count", 7},
    {"ratio", 2.0},
    {"flag", true},
    {"blob", Bytes{0, 255, 10}},
    {"when", Date{1'700'000'000'123}},
    {"list", PlistArray{"a", 1, PlistDictionary{{"k", 1.5}}}},
};

std::vector<std::string> folderNames(const std::string& folder) {
    return *NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder);
}

}  // namespace

TEST(NSUserDefaults, ValuesSurviveAReloadWithTheirTypes) {
    qvtest::SandboxHome home;
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->path(), home.file("Library/Preferences/com.company.app.json"));
    for (const auto& [key, value] : kMixed) defaults->setObject(value, key);
    ASSERT_TRUE(defaults->waitUntilWritten());
    ASSERT_TRUE(qvtest::waitUntilPutInPlace(defaults->path()));
    EXPECT_EQ(fileMode(defaults->path()), 0600);

    NSUserDefaults::resetStandardUserDefaults();
    auto reloaded = NSUserDefaults::standardUserDefaults();
    ASSERT_NE(reloaded, defaults);
    EXPECT_EQ(reloaded->dictionaryRepresentation(), kMixed);
    EXPECT_TRUE(reloaded->objectForKey("count").isInteger());
    EXPECT_TRUE(reloaded->objectForKey("ratio").isDouble());
    EXPECT_EQ(reloaded->dataForKey("blob"), (Bytes{0, 255, 10}));
    EXPECT_FALSE(reloaded->loadError());
}

TEST(NSUserDefaults, PendingWritesReachDiskWhenTheStoreGoes) {
    qvtest::TempDir dir;
    std::string path = dir.file("prefs.json");
    {
        auto defaults = NSUserDefaults::initWithFile(path);
        defaults->setObject("YES", "login_status");
        defaults->setInteger(3, "unReadCont");
    }
    auto reloaded = NSUserDefaults::initWithFile(path);
    EXPECT_TRUE(reloaded->boolForKey("login_status"));
    EXPECT_EQ(reloaded->integerForKey("unReadCont"), 3);

    // Removing (or storing null) is persisted too.
    reloaded->setObject(nullptr, "login_status");
    reloaded->removeObjectForKey("unReadCont");
    ASSERT_TRUE(reloaded->waitUntilWritten());
    EXPECT_TRUE(NSUserDefaults::initWithFile(path)->dictionaryRepresentation().empty());
}

TEST(NSUserDefaults, TypedReadersConvertLikeThePlatform) {
    qvtest::TempDir dir;
    auto d = NSUserDefaults::initWithFile(dir.file("p.json"));
    struct Case {
        PlistValue stored;
        std::optional<std::string> text;
        int64_t integer;
        double real;
        bool truth;
    } cases[] = {
        {PlistValue(), std::nullopt, 0, 0, false},
        {42, "42", 42, 42, true},
        {-1.5, "-1.5", -1, -1.5, true},
        {2.0, "2", 2, 2, true},
        {true, "1", 1, 1, true},
        {false, "0", 0, 0, false},
        {"YES", "YES", 0, 0, true},
        {"NO", "NO", 0, 0, false},
        {"true", "true", 0, 0, true},
        {"false", "false", 0, 0, false},
        {"1", "1", 1, 1, true},
        {"0", "0", 0, 0, false},
        {" 12abc", " 12abc", 12, 12, true},
        {"3.75", "3.75", 3, 3.75, true},
        {"-007", "-007", -7, -7, true},
        {"", "", 0, 0, false},
        {PlistArray{1}, std::nullopt, 0, 0, false},
        {Bytes{1}, std::nullopt, 0, 0, false},
    };
    for (const auto& c : cases) {
        d->setObject(c.stored, "k");
        SCOPED_TRACE(d->stringForKey("k").value_or("<none>"));
        EXPECT_EQ(d->stringForKey("k"), c.text);
        EXPECT_EQ(d->integerForKey("k"), c.integer);
        EXPECT_DOUBLE_EQ(d->doubleForKey("k"), c.real);
        EXPECT_FLOAT_EQ(d->floatForKey("k"), static_cast<float>(c.real));
        EXPECT_EQ(d->boolForKey("k"), c.truth);
    }
    d->setObject(PlistArray{"a"}, "arr");
    d->setObject(PlistDictionary{{"x", 1}}, "dict");
    EXPECT_EQ(d->arrayForKey("arr"), (PlistArray{"a"}));
    EXPECT_FALSE(d->arrayForKey("dict"));
    EXPECT_EQ(d->dictionaryForKey("dict"), (PlistDictionary{{"x", 1}}));
    EXPECT_FALSE(d->dictionaryForKey("arr"));
    EXPECT_FALSE(d->dataForKey("arr"));

    d->registerDefaults({{"arr", "ignored"}, {"fallback", 5}});
    EXPECT_EQ(d->integerForKey("fallback"), 5);
    EXPECT_EQ(d->arrayForKey("arr"), (PlistArray{"a"}));
    ASSERT_TRUE(d->waitUntilWritten());
    EXPECT_EQ(NSUserDefaults::initWithFile(d->path())->objectForKey("fallback"), PlistValue());
}

TEST(NSUserDefaults, CorruptFileIsSetAsideAndReported) {
    const char* damaged[] = {"{\"dict\":{\"token\":{\"string\":\"ab", "[1,2]", "{\"dict\":{\"x\":{\"data\":\"!!\"}}}",
                             "\x01garbage"};
    for (const char* contents : damaged) {
        qvtest::TempDir dir;
        std::string path = dir.file("prefs.json");
        writeFile(path, contents);
        auto d = NSUserDefaults::initWithFile(path);
        ASSERT_TRUE(d->loadError()) << contents;
        EXPECT_EQ(d->loadError()->code(), NSFileReadCorruptFileError);
        EXPECT_TRUE(d->dictionaryRepresentation().empty());
        auto names = folderNames(dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("prefs.json.corrupt-", 0), 0u);
        EXPECT_EQ(readFile(dir.file(names[0])), contents);
        EXPECT_NE(d->loadError()->localizedDescription().find(names[0]), std::string::npos);

        d->setObject("fresh", "token");
        ASSERT_TRUE(d->waitUntilWritten());
        EXPECT_EQ(NSUserDefaults::initWithFile(path)->stringForKey("token"), "fresh");
    }
}

TEST(NSUserDefaults, TornWritesLoseNothingStored) {
    qvtest::TempDir dir;
    std::string path = dir.file("prefs.json");
    {
        auto d = NSUserDefaults::initWithFile(path);
        d->setObject("abc", "token");
        ASSERT_TRUE(d->waitUntilWritten());
    }
    // A crash in the middle of the next write leaves a half-written temporary.
    std::string whole = readStoredFile(path, 1 << 20, [](const std::string&) { return true; }).valueOr("");
    writeFile(path + ".tmp-Ab12Cd", whole.substr(0, whole.size() / 2));
    auto d = NSUserDefaults::initWithFile(path);
    EXPECT_FALSE(d->loadError());
    EXPECT_EQ(d->stringForKey("token"), "abc");

    // A write that fails part-way (the disk fills) keeps the old file and the
    // change stays pending, so a later write still takes it. (The disk is full
    // before the change: the writer may write it before anyone waits.)
    {
        qvtest::ScopedFileSizeLimit full(64);
        d->setObject(std::string(1000, 'x'), "token");
        EXPECT_FALSE(d->waitUntilWritten());
    }
    EXPECT_EQ(NSUserDefaults::initWithFile(path)->stringForKey("token"), "abc");
    // Once there is room, synchronize() writes what the failed write left pending.
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(NSUserDefaults::initWithFile(path)->stringForKey("token"), std::string(1000, 'x'));
}

// A value set and synchronised is in the file when synchronize() returns: a process
// killed or crashed right after keeps every one.
TEST(NSUserDefaults, ValuesSynchronizedJustBeforeAKillOrACrashAreInTheFile) {
    qvtest::TempDir dir;
    for (const int signal : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string path = dir.file("killed-" + std::to_string(signal) + ".json");
        const qvtest::ChildEnd end = qvtest::runForkedChild([&] {
            std::signal(SIGSEGV, SIG_DFL);
            auto* kept = new std::shared_ptr<NSUserDefaults>(NSUserDefaults::initWithFile(path));
            for (int i = 1; i <= 20; ++i) (*kept)->setInteger(i, "key" + std::to_string(i));
            if ((*kept)->synchronize()) std::raise(signal);
        });
        ASSERT_TRUE(end.signaled) << "the store answered false";
        EXPECT_EQ(end.signal, signal);
        auto reloaded = NSUserDefaults::initWithFile(path);
        int found = 0;
        for (int i = 1; i <= 20; ++i) found += reloaded->integerForKey("key" + std::to_string(i)) == i;
        EXPECT_EQ(found, 20);
    }
}

TEST(NSUserDefaults, SynchronizeAnswersFalseWhenTheFileCannotBeWritten) {
    qvtest::TempDir dir;
    std::filesystem::create_directory(dir.file("a-folder.json"));
    for (const std::string& path : {dir.file("a-folder.json"), dir.file("missing/prefs.json")}) {
        SCOPED_TRACE(path);
        auto d = NSUserDefaults::initWithFile(path);
        d->setObject("kept in memory", "token");
        EXPECT_FALSE(d->synchronize());
        EXPECT_FALSE(d->synchronize()) << "the change stays pending and is tried again";
        EXPECT_EQ(d->stringForKey("token"), "kept in memory");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a-folder.json")));
}

TEST(NSUserDefaults, ConcurrentWritersAndSynchronizersLoseNoKey) {
    qvtest::TempDir dir;
    auto d = NSUserDefaults::initWithFile(dir.file("p.json"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([d, t] {
            for (int i = 0; i < 50; ++i) {
                d->setInteger(i, "k" + std::to_string(t) + "-" + std::to_string(i));
                if (i % 10 == 0) d->waitUntilWritten();
                (void)d->integerForKey("k0-0");
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d->waitUntilWritten());
    auto reloaded = NSUserDefaults::initWithFile(d->path())->dictionaryRepresentation();
    EXPECT_EQ(reloaded.size(), 200u);
    EXPECT_EQ(reloaded["k3-49"], PlistValue(49));
}

// Agent threads keep using the standard defaults while the process exits: the exit
// must neither pull them from under those threads nor lose what is pending.
TEST(NSUserDefaults, TheStandardDefaultsOutliveTheExitAndWriteWhatIsPending) {
    qvtest::SandboxHome home;
    int failed = 0;
    for (int child = 0; child < 8; ++child) {
        // The last round's load may have handed a pending copy to the syncer.
        platform::waitUntilWritesSettle();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            NSUserDefaults::standardUserDefaults()->setObject("before exit", "pending");
            std::thread([] {
                for (int64_t i = 0;; ++i) {
                    auto defaults = NSUserDefaults::standardUserDefaults();
                    defaults->setInteger(i, "counter");
                }
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * child));
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        NSUserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("pending"), "before exit");
        std::filesystem::remove(NSUserDefaults::standardUserDefaults()->path());
        NSUserDefaults::resetStandardUserDefaults();
    }
    EXPECT_EQ(failed, 0) << "children that did not end with exit status 0";
}

TEST(NSUserDefaults, ChangesReachTheFileWithoutWaitingAndABurstMakesFewWrites) {
    qvtest::TempDir dir;
    std::string path = dir.file("burst.json");
    qvtest::RenameWatch watch(dir.path());
    auto defaults = NSUserDefaults::initWithFile(path);
    constexpr int64_t kChanges = 200;
    // A change neither waits for the disk nor forces a write of its own.
    for (int64_t i = 1; i <= kChanges; ++i) defaults->setInteger(i, "n");
    // Nobody waited for a write: the writer thread makes it on its own.
    auto deadline = qvtest::realDeadline(30);
    while (NSUserDefaults::initWithFile(path)->integerForKey("n") != kChanges &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(NSUserDefaults::initWithFile(path)->integerForKey("n"), kChanges);
    int writes = watch.countFor("burst.json.pending");
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 10) << "a burst of " << kChanges << " changes";
    // A change then synchronize(): in the file when it returns.
    defaults->setObject("now", "when");
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(NSUserDefaults::initWithFile(path)->stringForKey("when"), "now");
    ASSERT_TRUE(qvtest::waitUntilPutInPlace(path));
    EXPECT_EQ(fileMode(path), 0600);
}

TEST(NSUserDefaults, AChangeJustBeforeExitIsOnDisk) {
    qvtest::TempDir dir;
    for (int child = 0; child < 4; ++child) {
        std::string path = dir.file("exit-" + std::to_string(child) + ".json");
        platform::waitUntilWritesSettle();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A store that is never destroyed and never synchronized.
            auto* kept = new std::shared_ptr<NSUserDefaults>(NSUserDefaults::initWithFile(path));
            (*kept)->setObject("before exit", "pending");
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(NSUserDefaults::initWithFile(path)->stringForKey("pending"), "before exit") << "child " << child;
    }
}

// A child forked while the parent's change waited for the writer: the child's writer
// starts empty, so the child's own change must queue the store again.
TEST(NSUserDefaults, AChildForkedWhileAChangeWaitsWritesItsOwnChanges) {
    qvtest::TempDir dir;
    const std::string path = dir.file("forked.json");
    // The writer's threads started and idle first: AddressSanitizer's allocator has no fork
    // handlers, so a child forked while another thread is inside it can hang in its first
    // allocation. The writer then waits out its gathering window, allocating nothing.
    auto warmUp = NSUserDefaults::initWithFile(dir.file("warm-up.json"));
    warmUp->setObject("x", "warm");
    ASSERT_TRUE(warmUp->synchronize());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the flush that follows
    auto defaults = NSUserDefaults::initWithFile(path);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    defaults->setObject("parent", "who");  // queued; the writer waits out its gathering window
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char byte;
        // The parent's write lands first, then the child changes the store and exits.
        if (read(go[0], &byte, 1) != 1) std::_Exit(3);
        defaults->setObject("child", "who");
        std::exit(0);
    }
    ASSERT_TRUE(defaults->waitUntilWritten());
    ASSERT_EQ(write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(go[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(NSUserDefaults::initWithFile(path)->stringForKey("who"), "child");
}
