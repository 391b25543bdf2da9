// What the stores leave on disk at each moment: the order of fsyncs and renames that a
// power loss depends on, seen through hooks on those calls in a child process, and what
// a load makes of the names a write passes through.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/image/Rebinding.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

// The child's record of its fsyncs and renames, one line per call, by the inode the call
// made durable or moved.
int gDiskLog = -1;
int (*gRealRename)(const char*, const char*);
int (*gRealRenameat)(int, const char*, int, const char*);
int (*gRealFsync)(int);
int (*gRealFdatasync)(int);

void logLine(const std::string& line) {
    if (::write(gDiskLog, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(7);
}

// A file's contents as they stand: its inode, and its change time, which a new file on a
// reused inode and a rename both move on.
std::string inodeText(const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "@" + std::to_string(st.st_ctim.tv_sec) +
           "." + std::to_string(st.st_ctim.tv_nsec);
}

// Set once the child's exit has begun.
std::atomic<bool> gExiting{false};
std::shared_ptr<NSUserDefaults>* gLateStore = nullptr;  // the store an exit handler writes

// A flush takes a while on a real disk, the more so while the process exits: a process
// that ends without waiting for one ends before its record.
int loggedSync(int fd, int (*real)(int)) {
    usleep(gExiting.load() ? 300'000 : 20'000);
    const int result = real(fd);
    struct stat st {};
    if (result == 0 && fstat(fd, &st) == 0) logLine("fsync " + inodeText(st) + "\n");
    return result;
}

int hookFsync(int fd) { return loggedSync(fd, gRealFsync); }
int hookFdatasync(int fd) { return loggedSync(fd, gRealFdatasync); }

int loggedRename(const char* from, const char* to, const std::function<int()>& real) {
    struct stat st {};
    const bool known = lstat(from, &st) == 0;
    const int result = real();
    if (result == 0 && known) logLine("rename " + inodeText(st) + " " + to + "\n");
    return result;
}

int hookRename(const char* from, const char* to) {
    return loggedRename(from, to, [&] { return gRealRename(from, to); });
}

int hookRenameat(int fromDir, const char* from, int toDir, const char* to) {
    if (fromDir != AT_FDCWD || toDir != AT_FDCWD || from[0] != '/') return gRealRenameat(fromDir, from, toDir, to);
    return loggedRename(from, to, [&] { return gRealRenameat(fromDir, from, toDir, to); });
}

bool hookDisk(const std::string& logPath) {
    gDiskLog = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const Rebinding entries[] = {
        {"rename", reinterpret_cast<void*>(&hookRename), reinterpret_cast<void**>(&gRealRename)},
        {"renameat", reinterpret_cast<void*>(&hookRenameat), reinterpret_cast<void**>(&gRealRenameat)},
        {"fsync", reinterpret_cast<void*>(&hookFsync), reinterpret_cast<void**>(&gRealFsync)},
        {"fdatasync", reinterpret_cast<void*>(&hookFdatasync), reinterpret_cast<void**>(&gRealFdatasync)},
    };
    return gDiskLog >= 0 && rebindSymbols(entries) != 0;
}

struct DiskLog {
    std::vector<std::string> faults;        // renames onto a store file of contents not yet fsynced
    std::set<std::string> synced;           // contents fsynced
    std::map<std::string, int> renamesOnto;  // store file -> renames onto it
};

DiskLog readDiskLog(const std::string& logPath, const std::set<std::string>& stores) {
    DiskLog log;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, inode, target;
        words >> kind >> inode >> target;
        if (kind == "fsync") log.synced.insert(inode);
        if (kind != "rename" || !stores.count(target)) continue;
        ++log.renamesOnto[target];
        if (!log.synced.count(inode)) log.faults.push_back(target + " got " + inode + " unsynced");
    }
    return log;
}

}  // namespace

// Every store file is replaced only by contents already on disk, whether somebody waited
// for the write (synchronize(), a keychain change, a file's waitUntilWritten) or not, and
// also for a synchronize() made during exit after the writer's drain: what the files hold
// once the process has ended was fsynced before it ended.
TEST(StoreDurability, NoStoreFileIsReplacedBeforeItsContentsAreOnDisk) {
    qvtest::TempDir dir;
    const std::string waited = dir.file("waited.json"), background = dir.file("background.json"),
                      keychain = dir.file("keychain.json"), text = dir.file("identifier.txt"),
                      late = dir.file("late.json"), logPath = dir.file("disk.log");
    static std::string gLatePath;
    gLatePath = late;
    const qvtest::ChildEnd end = qvtest::runForkedChild([&] {
        if (!hookDisk(logPath)) std::_Exit(3);
        // Registered before the writer's first use, so it runs after the writer's drain.
        std::atexit([] {
            gExiting.store(true);
            // Kept in a global: the process ends with the store still in use.
            gLateStore = new std::shared_ptr<NSUserDefaults>(NSUserDefaults::initWithFile(gLatePath));
            (*gLateStore)->setObject("at exit", "when");
            if (!(*gLateStore)->synchronize()) std::_Exit(4);
        });
        setKeychainFile(keychain);
        auto* kept = new std::shared_ptr<NSUserDefaults>(NSUserDefaults::initWithFile(waited));
        auto* quiet = new std::shared_ptr<NSUserDefaults>(NSUserDefaults::initWithFile(background));
        auto* file = new std::shared_ptr<BackgroundTextFile>(std::make_shared<BackgroundTextFile>(text));
        for (int round = 0; round < 3; ++round) {
            const std::string value = "v" + std::to_string(round);
            (*quiet)->setObject(value, "k");
            (*file)->setText(value);
            (*kept)->setObject(value, "k");
            if (!(*kept)->synchronize()) std::_Exit(5);
            if (!KeychainPasswords::setPassword(value, "s", "a")) std::_Exit(6);
            if (!(*file)->waitUntilWritten()) std::_Exit(8);
        }
        std::exit(0);
    });
    ASSERT_FALSE(end.signaled) << "signal " << end.signal;
    ASSERT_EQ(end.exitCode, 0);

    const std::set<std::string> stores{waited, background, keychain, text, late};
    const DiskLog log = readDiskLog(logPath, stores);
    EXPECT_EQ(log.faults, std::vector<std::string>());
    for (const std::string& store : stores) {
        EXPECT_GE(log.renamesOnto.count(store) ? log.renamesOnto.at(store) : 0, 1) << store;
        EXPECT_FALSE(std::filesystem::exists(store + ".pending")) << store << ": left pending at exit";
    }
    EXPECT_EQ(NSUserDefaults::initWithFile(late)->stringForKey("when"), "at exit");
    EXPECT_EQ(NSUserDefaults::initWithFile(waited)->stringForKey("k"), "v2");
    EXPECT_EQ(NSUserDefaults::initWithFile(background)->stringForKey("k"), "v2");
}

namespace {

std::string defaultsText(const std::string& value) { return R"({"dict": {"k": {"string": ")" + value + R"("}}})"; }

std::string keychainText(const std::string& password) {
    // base64 of the password, which the rows keep to three letters.
    static const std::map<std::string, std::string> kBase64{{"old", "b2xk"}, {"new", "bmV3"}};
    return R"({"array": [{"dict": {"class": {"string": "genp"}, "service": {"string": "s"}, "account": )"
           R"({"string": "a"}, "valueData": {"data": ")" +
           kBase64.at(password) + R"("}}}]})";
}

}  // namespace

// A write that was not yet put in place (a kill or a power loss came first) is in the
// pending copy: a load takes it when it parses; one a power loss cut short or zeroed is
// ignored and hides nothing of the file, which stays as it was.
TEST(StoreDurability, ALoadPrefersAPendingCopyThatParsesAndIgnoresOneThatDoesNot) {
    struct Row {
        const char* what;
        bool cut;       // half of it
        bool zeroed;    // its length in zero bytes
        bool wins;
    };
    const Row rows[] = {
        {"whole", false, false, true},
        {"cut short", true, false, false},
        {"zeroed", false, true, false},
        {"empty", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto pendingOf = [&](const std::string& whole) {
            if (row.cut) return whole.substr(0, whole.size() / 2);
            if (row.zeroed) return std::string(whole.size(), '\0');
            return row.wins ? whole : std::string();
        };
        qvtest::TempDir dir;
        const std::string prefs = dir.file("prefs.json"), keychain = dir.file("keychain.json");
        qvtest::writeFile(prefs, defaultsText("old"));
        qvtest::writeFile(prefs + ".pending", pendingOf(defaultsText("new")));
        auto loaded = NSUserDefaults::initWithFile(prefs);
        EXPECT_FALSE(loaded->loadError());
        EXPECT_EQ(loaded->stringForKey("k"), row.wins ? "new" : "old");

        qvtest::writeFile(keychain, keychainText("old"));
        qvtest::writeFile(keychain + ".pending", pendingOf(keychainText("new")));
        setKeychainFile(keychain);
        EXPECT_EQ(KeychainPasswords::passwordForService("s", "a"), row.wins ? "new" : "old");
        setKeychainFile("");
        if (!row.wins) {
            EXPECT_EQ(qvtest::readFile(prefs), defaultsText("old"));
            EXPECT_EQ(qvtest::readFile(keychain), keychainText("old"));
        }
    }
}

namespace {

// A child that writes a temporary of path and stops there, as a kill mid-write finds it;
// killed by the end of the test whatever happens.
struct StoppedWriter {
    pid_t pid = -1;
    std::string temporary;

    StoppedWriter(const std::string& path, const std::string& contents) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            auto tmp = writeTemporaryBeside(path, contents, 0600, false);
            const std::string name = tmp ? tmp->name() + "\n" : "\n";
            if (::write(fds[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) std::_Exit(3);
            for (;;) pause();
        }
        ::close(fds[1]);
        char c;
        while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') temporary += c;
        ::close(fds[0]);
    }
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~StoppedWriter() { kill(); }
};

}  // namespace

// A kill in the middle of a store's write leaves its temporary for good unless a load
// removes it; one that a live process is still writing must stay.
TEST(StoreDurability, ALoadRemovesTheTemporariesOfKilledWritersOnly) {
    qvtest::TempDir dir;
    const std::string prefs = dir.file("prefs.json");
    qvtest::writeFile(prefs, defaultsText("stored"));
    qvtest::writeFile(prefs + ".tmp-Ab12Cd", defaultsText("torn").substr(0, 10));  // a crash before the lock
    auto temporaries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (auto name = entry.path().filename().string(); name.starts_with("prefs.json.tmp-")) names.insert(dir.file(name));
        }
        return names;
    };
    platform::waitUntilWritesSettle();  // no writer turn half done in the children
    StoppedWriter killed(prefs, defaultsText("killed")), live(prefs, defaultsText("live"));
    ASSERT_FALSE(killed.temporary.empty());
    ASSERT_FALSE(live.temporary.empty());
    killed.kill();
    ASSERT_EQ(temporaries().size(), 3u);

    EXPECT_EQ(NSUserDefaults::initWithFile(prefs)->stringForKey("k"), "stored");
    EXPECT_EQ(temporaries(), std::set<std::string>{live.temporary});
    EXPECT_EQ(qvtest::readFile(live.temporary), defaultsText("live"));

    live.kill();
    EXPECT_EQ(NSUserDefaults::initWithFile(prefs)->stringForKey("k"), "stored");
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(qvtest::readFile(prefs), defaultsText("stored"));
}
