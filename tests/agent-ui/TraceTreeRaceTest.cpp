// Threads tracing into one list at once, each through its own tree, while other threads
// take trees out of the table and render it: what a thread pushes lands only in a tree
// the table holds, and a render sees every call whole.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "platform/foundation/Json.h"

using namespace rvs;

namespace tracetreerace_test {

constexpr int64_t kRaceBase = 1'600'000'000'000;
constexpr int64_t kRaceCallMs = 5;
constexpr int kRaceWorkers = 4;
constexpr int kRaceCallsPerWorker = 3000;
using RaceItemRef = std::shared_ptr<_priv_RVSTraceItem>;
using RaceTreeRef = std::shared_ptr<_priv_RVSTraceTree>;

// A tree taken out of the table, with the calls its root held at that moment.
struct RaceTakenTree {
    RaceTreeRef tree;
    std::vector<RaceItemRef> calls;
};

void raceTraceCalls(_priv_RVSTraceTreeList& list, const std::string& thread, std::atomic<int>& finished) {
    for (int i = 0; i < kRaceCallsPerWorker; ++i) {
        auto item = _priv_RVSTraceItem::item();
        item->key = "W" + thread + "#call";
        item->time_start = kRaceBase + i;
        list.pushTraceItem(item, thread);
        list.closeAndPop(thread, item, kRaceBase + i + kRaceCallMs, 60, 20);
    }
    ++finished;
}

// kRaceWorkers threads, "2" on, tracing into the list; each counts itself finished.
std::vector<std::thread> startRaceWorkers(_priv_RVSTraceTreeList& list, std::atomic<int>& finished) {
    std::vector<std::thread> workers;
    for (int w = 0; w < kRaceWorkers; ++w) {
        workers.emplace_back(raceTraceCalls, std::ref(list), std::to_string(w + 2), std::ref(finished));
    }
    return workers;
}

}  // namespace tracetreerace_test

using namespace tracetreerace_test;

TEST(TraceTreeListRace, APushNeverLandsInATreeTheTableNoLongerHolds) {
    auto list = _priv_RVSTraceTreeList::traceTreeListWithViewName("MobileView/Controller/V#loading", kRaceBase);
    std::atomic<int> finished{0};
    auto workers = startRaceWorkers(*list, finished);
    // Takes every tree out while their threads push, by each way the table changes.
    std::vector<RaceTakenTree> taken;
    auto noteTaken = [&](const RaceTreeRef& tree) {
        if (tree) taken.push_back({tree, tree->root->subList()});
    };
    for (int round = 0; finished < kRaceWorkers || round < 3; ++round) {
        switch (round % 4) {
            case 0:
                list->withTrees([&](auto& trees) {
                    for (const auto& [id, tree] : trees) noteTaken(tree);
                    trees.clear();
                });
                break;
            case 1:
                for (const auto& entry : list->treeList()) {
                    const std::string& id = entry.first;
                    const RaceTreeRef& tree = entry.second;
                    // Noted before it goes: whatever the tree gets after this is pushed
                    // while the table still holds it, or would be lost.
                    list->withTrees([&](auto& trees) {
                        if (auto found = trees.find(id); found != trees.end() && found->second == tree) {
                            noteTaken(tree);
                            trees.erase(found);
                        }
                    });
                }
                break;
            case 2:
                for (const auto& entry : list->treeList()) {
                    const std::string& id = entry.first;
                    list->withTrees([&](auto& trees) {
                        if (auto found = trees.find(id); found != trees.end()) {
                            noteTaken(found->second);
                            found->second = _priv_RVSTraceTree::traceTreeWithThreadId(id);
                        }
                    });
                }
                break;
            default:
                std::this_thread::yield();
        }
    }
    for (auto& worker : workers) worker.join();
    for (const auto& [id, tree] : list->treeList()) noteTaken(tree);

    // Every call landed in exactly one tree, which the table held when it landed.
    std::map<const _priv_RVSTraceItem*, int> landed;
    for (const auto& [tree, calls] : taken) {
        EXPECT_EQ(tree->root->subList(), calls) << "a call landed in tree " << tree->threadId << " after it left";
        for (const auto& call : calls) ++landed[call.get()];
    }
    EXPECT_EQ(landed.size(), static_cast<size_t>(kRaceWorkers * kRaceCallsPerWorker));
    for (const auto& [call, times] : landed) EXPECT_EQ(times, 1);
}

TEST(TraceTreeListRace, ARenderSeesEveryCallWholeWhileItsThreadsCloseCalls) {
    auto list = _priv_RVSTraceTreeList::traceTreeListWithViewName("MobileView/Controller/V#loading", kRaceBase);
    std::atomic<int> finished{0};
    auto workers = startRaceWorkers(*list, finished);
    int renders = 0;
    while (finished < kRaceWorkers || renders == 0) {
        list->lastModiTime = kRaceBase + 1000;  // a span that renders; the workers move it
        auto render = list->render();
        if (!render) continue;
        ++renders;
        auto body = platform::parseJson((*render)[3].toString());
        ASSERT_TRUE(body.ok());
        // [start, cpu, mem, [0, duration, name, thread, data, [call...]]]: each call is
        // [start, finish, key, ...], whole once closed.
        const auto& calls = body.value()[3][5];
        for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i][1].get<int64_t>() - calls[i][0].get<int64_t>(), kRaceCallMs);
        list->removeClosedTree();
    }
    for (auto& worker : workers) worker.join();
    EXPECT_GT(renders, 0);
}

// Items, trees, lists and screen windows come from one store of blocks, which every
// thread takes from and gives back to: windows opened and dropped by the thousand on the
// main thread while several workers trace leave every call recorded whole.
TEST(TraceTreeListRace, WindowsOnTheMainThreadAndCallsOnWorkersAtOnceLeaveEveryCallRecorded) {
    RVSStartUITracing();
    RVSSetCurrentControllerRecord(
        std::make_shared<const RVSVexaControllerReplacer>(RVSVexaControllerReplacer{"ApplicationViewController", 0x1000}));
    static const RVSTraceNames& names = *new RVSTraceNames(RVSMakeTraceNames(std::nullopt, RVSTraceCategory_Json, "J", "parse"));
    auto call = [] {
        _priv_RVSFinishArgumentsHelper record;
        if (RVSTraceBeginInFrame(record, names, platform::Clock::current().nowMs())) RVSTraceEndInFrame(record);
        return record.traceItem;
    };
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    std::vector<std::vector<RaceItemRef>> made(kRaceWorkers);
    for (int w = 0; w < kRaceWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 500; ++i) made[w].push_back(call());
            ++finished;
        });
    }
    auto stack = RVSUIAssistantStack();
    ASSERT_TRUE(stack->isEmpty());
    // On this, the main thread, each call outside a phase opens an after-loading window
    // that ends too short to be kept.
    int rounds = 0;
    while (finished < kRaceWorkers || rounds < 1000) {
        auto item = call();
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isClosed);
        EXPECT_TRUE(stack->isEmpty());
        ++rounds;
    }
    for (auto& worker : workers) worker.join();
    auto otherWork = RVSOtherWorkTraceList();
    size_t held = 0;
    for (const auto& [id, tree] : otherWork->treeList()) held += tree->root->subList().size();
    EXPECT_EQ(held, static_cast<size_t>(kRaceWorkers * 500));
    for (const auto& items : made) {
        for (const auto& item : items) {
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->isClosed);
            EXPECT_EQ(item->key, "J#parse");
        }
    }
}
