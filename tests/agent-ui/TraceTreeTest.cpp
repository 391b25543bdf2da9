#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "RVSAppAgent/ui/_priv_RVSTraceTree.h"
#include "platform/foundation/Json.h"

using namespace rvs;
using platform::PlistArray;
using platform::PlistValue;

namespace tracetree_test {

constexpr int64_t kBase = 1'600'000'000'000;
using ItemRef = std::shared_ptr<_priv_RVSTraceItem>;

ItemRef pushed(_priv_RVSTraceTreeList& list, const std::string& thread, const std::string& key, int64_t start,
               int32_t cpu = 10, int64_t mem = 50) {
    auto item = _priv_RVSTraceItem::item();
    item->key = key;
    item->time_start = start;
    item->cpu_1 = cpu;
    item->mem_1 = mem;
    item->setOtherData("threadId", thread);
    item->setOtherData("threadName", "t" + thread);
    list.pushTraceItem(item, thread);
    return item;
}

void closed(_priv_RVSTraceTreeList& list, const std::string& thread, const ItemRef& item, int64_t finish,
            int32_t cpu = 20, int64_t mem = 60) {
    list.closeAndPop(thread, item, finish, mem, cpu);
}

std::shared_ptr<_priv_RVSTraceTreeList> listSpanning(int64_t duration) {
    auto list = _priv_RVSTraceTreeList::traceTreeListWithViewName("MobileView/Controller/V#loading", kBase);
    list->lastModiTime = kBase + duration;
    return list;
}

}  // namespace tracetree_test

using namespace tracetree_test;

TEST(TraceTreeList, RendersOnlySpansFromTheThresholdTo120000) {
    struct Case {
        int64_t duration;
        bool renders;
    } cases[] = {{299, false}, {300, true}, {120000, true}, {120001, false}, {-5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        auto list = listSpanning(c.duration);
        EXPECT_EQ(list->render().has_value(), c.renders);
    }
    EXPECT_EQ(listSpanning(-5)->rvs_getDuration(), 0);
}

TEST(TraceTreeList, RenderCarriesItemsAndOneSamplePerTime) {
    auto list = listSpanning(500);
    auto load = pushed(*list, "1", "V#viewDidLoad", kBase, 5, 40);
    auto json = pushed(*list, "1", "J#parse", kBase + 100, 7, 41);
    closed(*list, "1", json, kBase + 200, 8, 42);
    auto next = pushed(*list, "1", "K#parse", kBase + 200, 9, 43);  // starts when J ends
    closed(*list, "1", next, kBase + 300, 11, std::numeric_limits<int64_t>::max());
    closed(*list, "1", load, kBase + 400, 12, 44);
    auto open = pushed(*list, "10", "W#work", kBase + 250, 13, 45);  // still running
    list->lastModiTime = kBase + 500;

    auto render = list->render();
    ASSERT_TRUE(render);
    EXPECT_EQ((*render)[0], PlistValue(kBase));
    EXPECT_EQ((*render)[1], PlistValue(500));
    EXPECT_EQ((*render)[2], PlistValue("MobileView/Controller/V#loading"));
    auto body = platform::parseJson((*render)[3].toString()).value();
    EXPECT_EQ(body[0], kBase);
    // Samples at 0, 100, 200 (twice: one kept), 250 (the open item), 300 and 400; a failed
    // memory reading shows as -1.
    EXPECT_EQ(body[1].dump(), "[[0,5],[100,7],[200,8],[250,13],[300,11],[400,12]]");
    EXPECT_EQ(body[2].dump(), "[[0,40],[100,41],[200,42],[250,45],[300,-1],[400,44]]");
    auto summary = body[3];
    EXPECT_EQ(summary[0], 0);
    EXPECT_EQ(summary[1], 500);
    EXPECT_EQ(summary[3].dump(), R"([1,"main"])");
    // Only the closed tree renders: the load with its two children.
    ASSERT_EQ(summary[5].size(), 1u);
    EXPECT_EQ(summary[5][0][2], "V#viewDidLoad");
    EXPECT_EQ(summary[5][0][3].dump(), R"([1,"t1"])");
    EXPECT_EQ(summary[5][0][5].size(), 2u);
    EXPECT_TRUE(open->ignore);
}

TEST(TraceTreeList, SweepsDropIrrelevantAndClosedTrees) {
    auto list = listSpanning(0);
    auto main = pushed(*list, "1", "M#m", kBase + 50);
    closed(*list, "1", main, kBase + 60);
    auto early = pushed(*list, "3", "E#e", kBase + 10);
    closed(*list, "3", early, kBase + 40);
    pushed(*list, "12", "L#late", kBase + 70);  // began after the last pop (60)
    auto lateMain = pushed(*list, "1", "M#late", kBase + 80);
    list->clearIrrelevantTree();
    auto ids = list->treeList();
    EXPECT_EQ(ids.count("1"), 1u);
    EXPECT_EQ(ids.count("3"), 1u);
    EXPECT_EQ(ids.count("12"), 0u);
    list->removeClosedTree();
    ids = list->treeList();
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.count("1"), 1u) << "the main tree still has an open item";
    EXPECT_EQ(list->pop("99"), nullptr);
    EXPECT_EQ(list->pop("1"), lateMain);
}

TEST(TraceTreeList, TailoringCutsTreesToAWindow) {
    auto list = listSpanning(0);
    auto a = pushed(*list, "4", "A#a", kBase + 100);
    auto b = pushed(*list, "4", "B#b", kBase + 120);
    closed(*list, "4", b, kBase + 150, 21, 61);
    auto c = pushed(*list, "4", "C#c", kBase + 300);
    closed(*list, "4", c, kBase + 350, 22, 62);
    closed(*list, "4", a, kBase + 400);
    auto tree = list->treeOfThread("4");

    EXPECT_EQ(tree->tailoerFrom(kBase, kBase + 1000), tree) << "wholly inside: the tree itself";
    EXPECT_FALSE(tree->tailoerFrom(kBase + 400, kBase + 500));
    EXPECT_FALSE(tree->tailoerFrom(kBase, kBase + 100));
    auto part = tree->tailoerFrom(kBase + 110, kBase + 200);
    ASSERT_TRUE(part);
    EXPECT_NE(part, tree);
    EXPECT_EQ(part->threadId, "4");
    auto root = part->root->subList();
    ASSERT_EQ(root.size(), 1u);
    auto cutA = root[0];
    EXPECT_NE(cutA, a);
    EXPECT_EQ(cutA->key, "A#a");
    EXPECT_EQ(cutA->subList(), std::vector{b}) << "B lies inside, C outside";
    EXPECT_EQ(cutA->time_start, kBase + 120);
    EXPECT_EQ(cutA->time_finish, kBase + 150);
    EXPECT_EQ(cutA->cpu_2, 21);
    EXPECT_FALSE(cutA->isClosed);
    EXPECT_FALSE(cutA->renderByAbsoluteTime(kBase));
    // Nothing of A overlaps [200, 290]: no child survives.
    EXPECT_FALSE(tree->tailoerFrom(kBase + 200, kBase + 290));
}

// A tree's root names its thread by the id, as "threadId" and "threadName" both, and a
// part cut from it carries them on.
TEST(TraceTreeList, ATreeRootAndItsTailoredPartNameTheThreadByItsId) {
    for (const std::string id : {"1", "4"}) {
        SCOPED_TRACE(id);
        auto list = listSpanning(0);
        auto a = pushed(*list, id, "A#a", kBase + 100);
        auto b = pushed(*list, id, "B#b", kBase + 120);
        closed(*list, id, b, kBase + 150);
        closed(*list, id, a, kBase + 400);
        auto tree = list->treeOfThread(id);
        ASSERT_TRUE(tree);
        auto part = tree->tailoerFrom(kBase + 110, kBase + 200);
        ASSERT_TRUE(part);
        for (const auto& root : {tree->root, part->root}) {
            auto data = root->otherData();
            EXPECT_EQ(data["threadId"], PlistValue(id));
            EXPECT_EQ(data["threadName"], PlistValue(id));
            EXPECT_EQ(root->threadId(), std::stoi(id));
        }
    }
}

// A thread finds its tree again without searching the table; whatever changes the table
// must send its next call to the tree the table holds then.
TEST(TraceTreeList, AThreadsNextCallGoesToTheTreeTheTableHoldsNow) {
    auto list = listSpanning(0);
    auto other = listSpanning(0);
    auto first = pushed(*list, "1", "A#a", kBase + 10);
    pushed(*other, "1", "O#o", kBase + 15);  // the thread's calls alternate between lists
    closed(*list, "1", first, kBase + 20);
    auto tree = list->treeOfThread("1");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->root->subList(), std::vector{first});

    struct Change {
        const char* what;
        std::function<void(_priv_RVSTraceTreeList&)> apply;
        bool newTree;  // the next call lands in a tree other than the first one
    } changes[] = {
        {"closed trees swept", [](auto& l) { l.removeClosedTree(); }, true},
        {"tree removed", [](auto& l) { l.removeTree("1"); }, true},
        {"tree replaced", [](auto& l) { l.setTree("1", _priv_RVSTraceTree::traceTreeWithThreadId("1")); }, true},
        {"table walked and cleared", [](auto& l) { l.withTrees([](auto& trees) { trees.clear(); }); }, true},
        {"nothing", [](auto&) {}, false},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        auto before = list->treeOfThread("1");
        change.apply(*list);
        auto item = pushed(*list, "1", "B#b", kBase + 30);
        auto now = list->treeOfThread("1");
        ASSERT_TRUE(now);
        EXPECT_EQ(now != before, change.newTree);
        EXPECT_EQ(now->peer(), item);
        EXPECT_EQ(list->pop("1"), item);
        EXPECT_EQ(now->root->subList().back(), item);
    }
    EXPECT_EQ(other->treeOfThread("1")->peer()->key, "O#o") << "the other list kept its own tree";
}

// Items come from a store of blocks: the blocks a thread freed are not stranded when it
// ends, but go to the threads that make items next.
TEST(TraceItemBlocks, BlocksFreedByAThreadThatEndedAreMadeIntoItemsAgain) {
    std::set<const void*> freed;
    std::thread([&] {
        std::vector<ItemRef> items;
        for (int i = 0; i < 200; ++i) items.push_back(_priv_RVSTraceItem::item());
        for (const auto& item : items) freed.insert(item.get());
    }).join();
    std::vector<ItemRef> again;
    for (int i = 0; i < 2000; ++i) again.push_back(_priv_RVSTraceItem::item());
    size_t reused = 0;
    for (const auto& item : again) {
        reused += freed.count(item.get());
        EXPECT_TRUE(item->subList().empty());
        EXPECT_EQ(item->time_start, 0);
    }
    EXPECT_EQ(reused, freed.size());
}

// A thread that takes blocks from the store, frees fewer than it took and ends hands
// them on too: they are made into items again.
TEST(TraceItemBlocks, BlocksAThreadTookFromTheStoreAreNotStrandedWhenItEnds) {
    std::thread([] {  // fills the store
        std::vector<ItemRef> items;
        for (int i = 0; i < 1000; ++i) items.push_back(_priv_RVSTraceItem::item());
    }).join();
    std::set<const void*> used;
    std::thread([&] {
        std::vector<ItemRef> items;
        for (int i = 0; i < 10; ++i) items.push_back(_priv_RVSTraceItem::item());
        for (const auto& item : items) used.insert(item.get());
    }).join();
    std::vector<ItemRef> again;
    for (int i = 0; i < 2000; ++i) again.push_back(_priv_RVSTraceItem::item());
    size_t reused = 0;
    for (const auto& item : again) reused += used.count(item.get());
    EXPECT_EQ(reused, used.size());
}
