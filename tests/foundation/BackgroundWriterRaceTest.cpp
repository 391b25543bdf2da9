// The stores' writer and syncer threads under several threads at once: changes nobody
// waits for and changes waited for, on stores of their own and a shared one, loads that
// meet the syncer putting files in place, and an exit's drain while threads keep
// writing. Run under ThreadSanitizer by scripts/sanitize tsan-races.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BackgroundFile.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

constexpr int kRaceThreads = 4;
constexpr int kRaceRounds = 40;

std::string key(int thread, int round) { return "t" + std::to_string(thread) + "-" + std::to_string(round); }

}  // namespace

TEST(BackgroundWriterRace, StoresChangedWaitedForAndLoadedFromSeveralThreadsLoseNothing) {
    qvtest::TempDir dir;
    setKeychainFile(dir.file("keychain.json"));
    const std::string sharedPath = dir.file("shared.json");
    auto shared = NSUserDefaults::initWithFile(sharedPath);
    std::vector<std::thread> threads;
    for (int t = 0; t < kRaceThreads; ++t) {
        threads.emplace_back([&, t] {
            auto own = NSUserDefaults::initWithFile(dir.file("own-" + std::to_string(t) + ".json"));
            auto text = std::make_shared<BackgroundTextFile>(dir.file("text-" + std::to_string(t)));
            for (int round = 0; round < kRaceRounds; ++round) {
                shared->setInteger(round, key(t, round));
                own->setInteger(round, "round");
                text->setText(std::to_string(round));
                if (round % 5 == t % 5) {
                    EXPECT_TRUE(shared->synchronize());
                }
                if (round % 7 == 0) {
                    EXPECT_TRUE(text->waitUntilWritten());
                }
                if (t % 2 == 0 && round % 4 == 0) {
                    EXPECT_TRUE(KeychainPasswords::setPassword(std::to_string(round), "race", std::to_string(t)));
                }
                // A load meets the writer's and the syncer's renames.
                if (round % 6 == 0) (void)NSUserDefaults::initWithFile(sharedPath)->integerForKey(key(t, 0));
            }
            EXPECT_TRUE(own->synchronize());
            EXPECT_EQ(NSUserDefaults::initWithFile(own->path())->integerForKey("round"), kRaceRounds - 1);
            EXPECT_TRUE(text->waitUntilInPlace());
            EXPECT_EQ(readWholeFile(text->path()).valueOr(""), std::to_string(kRaceRounds - 1));
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(shared->synchronize());
    auto reloaded = NSUserDefaults::initWithFile(sharedPath);
    for (int t = 0; t < kRaceThreads; ++t)
        for (int round = 0; round < kRaceRounds; ++round) EXPECT_EQ(reloaded->integerForKey(key(t, round)), round);
    EXPECT_EQ(KeychainPasswords::passwordForService("race", "0"), std::to_string((kRaceRounds - 1) / 4 * 4));
    setKeychainFile("");
}

// The exit's drain runs while other threads keep changing and synchronizing stores:
// what was stored before the exit began is there afterwards.
TEST(BackgroundWriterRace, AnExitDrainsWhileThreadsKeepWriting) {
    qvtest::TempDir dir;
    const qvtest::ChildEnd end = qvtest::runForkedChild([&] {
        auto* kept = new std::vector<std::shared_ptr<NSUserDefaults>>;
        for (int t = 0; t < kRaceThreads; ++t) {
            kept->push_back(NSUserDefaults::initWithFile(dir.file("exit-" + std::to_string(t) + ".json")));
            kept->back()->setObject("before exit", "stored");
        }
        for (int t = 0; t < kRaceThreads; ++t) {
            std::thread([store = (*kept)[t], t] {
                for (int64_t i = 0;; ++i) {
                    store->setInteger(i, "counter");
                    if (i % 3 == t % 3) store->synchronize();
                }
            }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exit(0);
    });
    ASSERT_FALSE(end.signaled) << "signal " << end.signal;
    ASSERT_EQ(end.exitCode, 0);
    for (int t = 0; t < kRaceThreads; ++t)
        EXPECT_EQ(NSUserDefaults::initWithFile(dir.file("exit-" + std::to_string(t) + ".json"))->stringForKey("stored"),
                  "before exit");
}
