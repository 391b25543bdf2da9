// The operations of the trace trees, aggregates, windows and log centre that the agent's
// own flow does not call.
#include <gtest/gtest.h>

#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "TraceTestSupport.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;
using namespace uitrace;

namespace leftovers_test {

// Shared origin of the item times below, in milliseconds; the assertions are easiest to read as
// offsets from it.
constexpr int64_t kLeftoverAt = 1'600'000'000'000;
using ItemRef = std::shared_ptr<_priv_RVSTraceItem>;

// Sets the times and the closed flag by hand, as these items go through no traced call that would
// fill them in.
ItemRef leftoverItem(const std::string& key, int64_t start, int64_t finish) {
    auto item = _priv_RVSTraceItem::item();
    item->key = key;
    item->time_start = start;
    item->time_finish = finish;
    item->isClosed = true;
    return item;
}

// A main-thread tree: a [0, 100] with child b [10, 40], then c [200, 300].
std::shared_ptr<_priv_RVSTraceTree> leftoverTree() {
    auto tree = _priv_RVSTraceTree::traceTreeWithThreadId("1");
    auto a = leftoverItem("a", kLeftoverAt, kLeftoverAt + 100);
    a->addSub(leftoverItem("b", kLeftoverAt + 10, kLeftoverAt + 40));
    tree->root->addSubs({a, leftoverItem("c", kLeftoverAt + 200, kLeftoverAt + 300)});
    tree->root->time_start = kLeftoverAt;
    tree->root->time_finish = kLeftoverAt + 300;
    tree->flag = true;
    return tree;
}

// Lists one level only, in its order; children have to be asked for separately.
std::vector<std::string> leftoverKeys(const std::vector<ItemRef>& items) {
    std::vector<std::string> keys;
    for (const auto& item : items) keys.push_back(item->key);
    return keys;
}

}  // namespace leftovers_test

using namespace leftovers_test;

// Clearing resets the figures but keeps the identity: a row keeps its key, and a list keeps its
// scope and its category rows.
TEST(TraceLeftovers, ClearedRowsAndListsStartOver) {
    auto row = _priv_RVSUIDataItem::UIDataWithKey("k");
    row->addWithData({10, 4});
    row->clear();
    EXPECT_EQ(row->key_name, "k");
    EXPECT_EQ(row->renderWithScope(std::nullopt).dump(), R"([{"name":"k"},[0,0,0,0,0,0]])");

    auto merged = _priv_RVSUIDataItem::UIDataWithKey("m");
    merged->mergeWithData({10, 4});
    merged->mergeWithData({6, 3});
    // Merging folds both samples into one instead of counting two: the count stays 1, the times
    // add up to 10 + 6 = 16 and 4 + 3 = 7, and the last figure is 7 squared, 49. Two separate
    // samples would have given 16 + 9 = 25 there.
    EXPECT_EQ(merged->renderWithScope(std::nullopt).dump(), R"([{"name":"m"},[1,16,7,7,7,49]])");

    auto list = _priv_RVSUIDataListOfScope::DataListWithScope("S");
    list->logData({10, 4}, "NSData", "dataWithContentsOfFile:", RVSTraceCategory_Storage, false);
    list->clear();
    EXPECT_TRUE(list->componentDataList().empty());
    EXPECT_EQ(list->UIDataList()[0]->key_name, "S");
    // The category still indexes a row after the clear, now with a count of zero, which is what
    // lets the next logData find its place.
    EXPECT_EQ(list->UIDataList()[RVSTraceCategory_Storage]->count, 0);
    // A cleared list still has the row of every category for the next sample.
    list->logData({5, 5}, "NSData", "dataWithContentsOfFile:", RVSTraceCategory_Storage, true);
    // The last argument of logData marks a background sample. Such a sample is counted twice, in
    // the row of its category and in the background row.
    EXPECT_EQ(list->UIDataList()[RVSTraceCategory_Storage]->count, 1);
    EXPECT_EQ(list->UIDataList()[kRVSUIDataBackgroundRow]->count, 1);
}

TEST(TraceLeftovers, CopiesShareTheListsAndMoveOtherToMainClearsTheFlag) {
    auto original = _priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/A#loading");
    auto copy = _priv_RVSUILogCenter_assistant::copy(*original);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->controllerName, original->controllerName);
    // The copy is shallow: both windows point to the same aggregate list and the same trace list,
    // so what is logged through one shows in the other.
    EXPECT_EQ(copy->UIDataInfo, original->UIDataInfo);
    EXPECT_EQ(copy->traceInfo, original->traceInfo);

    auto& buffer = _priv_RVSVEXA_VCSBuffer::sharedObj();
    auto other = _priv_RVSUILogCenter_assistant::initWithControllerName("x");
    other->setStartTime(kLeftoverAt);
    other->finishTime = kLeftoverAt + 500;
    other->VC_Address = 0x40;
    other->isOther = true;
    auto unrelated = _priv_RVSUILogCenter_assistant::copy(*other);
    // Times, address and flag are set on the copy itself, so the check below does not depend on
    // which of them copy() carries over.
    unrelated->setStartTime(kLeftoverAt);
    unrelated->finishTime = kLeftoverAt + 500;
    unrelated->VC_Address = -0x40;
    unrelated->isOther = true;
    // moveOtherToMain looks among the buffered windows, so both have to be admitted first; their
    // 500 ms lie within the accepted range.
    buffer.admit(other);
    buffer.admit(unrelated);
    // The address is matched with its sign: 0x40 clears the flag of the first window and leaves
    // the one at -0x40 alone. The buffer holds the same objects as the test, so the change is
    // visible here.
    buffer.moveOtherToMain(0x40);
    EXPECT_FALSE(other->isOther);
    EXPECT_TRUE(unrelated->isOther);
}

// A copied tree owns its nodes at every level checked here, whereas a merge adds to the tree it is
// called on.
TEST(TraceLeftovers, TreeCopyIsDeepAndMergeAppends) {
    auto tree = leftoverTree();
    auto copy = _priv_RVSTraceTree::traceTreeCopyFrom(*tree);
    ASSERT_EQ(leftoverKeys(copy->root->subList()), (std::vector<std::string>{"a", "c"}));
    EXPECT_NE(copy->root->subList()[0], tree->root->subList()[0]);
    EXPECT_EQ(leftoverKeys(copy->root->subList()[0]->subList()), std::vector<std::string>{"b"});
    EXPECT_EQ(copy->threadId, "1");
    // This comparison has to come before the next write, which changes the copy and would make the
    // renders differ.
    EXPECT_EQ(copy->renderWithStartTime(kLeftoverAt), tree->renderWithStartTime(kLeftoverAt));
    copy->root->subList()[0]->time_finish = kLeftoverAt + 1;
    EXPECT_EQ(tree->root->subList()[0]->time_finish, kLeftoverAt + 100);

    auto later = _priv_RVSTraceTree::traceTreeWithThreadId("1");
    later->root->addSub(leftoverItem("d", kLeftoverAt + 400, kLeftoverAt + 450));
    later->root->time_start = kLeftoverAt + 400;
    later->root->time_finish = kLeftoverAt + 450;
    tree->mergeOtherTree(*later);
    // The other tree's top-level items go after the existing ones. The start stays at offset 0
    // while the finish moves from 300 to 450.
    EXPECT_EQ(leftoverKeys(tree->root->subList()), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(tree->startTime(), kLeftoverAt);
    EXPECT_EQ(tree->finishTime(), kLeftoverAt + 450);
}

TEST(TraceLeftovers, RelativeTreesRefusePushesAndIgnoredItemsStayOutOfRenders) {
    auto tree = leftoverTree();
    // Times become offsets from the first argument, nested items included, and the second is the
    // upper limit: c, 200 to 300, ends at 250.
    tree->convertToRelTimeFrom(kLeftoverAt, kLeftoverAt + 250);
    EXPECT_FALSE(tree->isAbsTime());
    auto c = tree->root->subList()[1];
    EXPECT_EQ(c->time_start, 200);
    EXPECT_EQ(c->time_finish, 250) << "cut at the limit";
    EXPECT_EQ(tree->root->subList()[0]->subList()[0]->time_start, 10);
    // Once its times are relative the tree takes no more absolute items: the push is dropped
    // without a report, leaving two items, and pop returns nothing.
    tree->push(leftoverItem("late", kLeftoverAt + 500, kLeftoverAt + 510));
    EXPECT_EQ(tree->root->subList().size(), 2u);
    EXPECT_FALSE(tree->pop());

    auto windowed = leftoverTree();
    // Only overlap with the window 50 to 400 counts: a, 0 to 100, reaches into it and stays, while
    // its child b, 10 to 40, is over before it and is flagged on its own.
    windowed->setIgnoreFlagByTime1(kLeftoverAt + 50, kLeftoverAt + 400);
    auto a = windowed->root->subList()[0];
    EXPECT_FALSE(a->ignore);
    EXPECT_TRUE(a->subList()[0]->ignore) << "b ends before the window";
    EXPECT_FALSE(windowed->root->subList()[1]->ignore);
    const auto render = windowed->renderWithStartTime(kLeftoverAt);
    ASSERT_EQ(render.size(), 2u);
    // Position 5 of a rendered item holds its children. The flagged child is still in the tree and
    // is missing only from the render.
    EXPECT_TRUE(render[0].arrayValue()->at(5).arrayValue()->empty()) << "the ignored child is left out";
}

TEST(TraceLeftovers, TheCurrentNodeIsTheCallingThreadsInnermostOpenItem) {
    platform::ScopedManualClock clock{kLeftoverAt};
    auto owner = _priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/A#loading");
    auto list = _priv_RVSTraceTreeList::traceTreeListWithViewName("v", owner);
    // The list holds its owner weakly, so the test has to keep the owner alive for this lock to
    // succeed.
    EXPECT_EQ(list->LogDataManager.lock(), owner);
    EXPECT_EQ(list->time_start, kLeftoverAt);
    EXPECT_FALSE(list->getCurrentTreeNode());
    const std::string me = RVSThreadIdString(*NSThread::currentThread());
    auto outer = leftoverItem("outer", kLeftoverAt, kLeftoverAt);
    auto inner = leftoverItem("inner", kLeftoverAt, kLeftoverAt);
    list->pushTraceItem(outer, me);
    list->pushTraceItem(inner, me);
    // Goes to a different thread id, made by adding a digit to this thread's. Though pushed last,
    // it must not change the answer for the calling thread.
    list->pushTraceItem(leftoverItem("elsewhere", kLeftoverAt, kLeftoverAt), me + "0");
    EXPECT_EQ(list->getCurrentTreeNode(), inner);
    list->pop(me);
    EXPECT_EQ(list->getCurrentTreeNode(), outer);
}

TEST(TraceLeftovers, SaveDataWritesOnlyPlainNamesInTheDocumentsFolder) {
    // Gives the test a home folder of its own, so it has to exist before the first save.
    qvtest::SandboxHome home;
    auto& center = _priv_RVSUILogCenter::sharedObject();
    const platform::Json object = {{"views", {1, 2}}};
    ASSERT_TRUE(center.saveData(object, "ui.json"));
    auto text = NSFileManager::defaultManager().contentsAtPath(home.file("Documents/ui.json"));
    ASSERT_TRUE(text);
    // Compares parsed values, so indentation and key spacing play no part; the layout is checked
    // separately by looking for a line break.
    EXPECT_EQ(platform::Json::parse(*text), object);
    EXPECT_NE(text->find('\n'), std::string::npos) << "indented";
    // Saving under the same name replaces the whole file, so nothing of the first object remains.
    ASSERT_TRUE(center.saveData({{"v", 2}}, "ui.json"));
    EXPECT_EQ(platform::Json::parse(*NSFileManager::defaultManager().contentsAtPath(home.file("Documents/ui.json"))),
              platform::Json({{"v", 2}}));
    // An empty name, the two dot names and names with a slash are refused, even where the path
    // would stay below the folder, as with sub/x.json.
    for (const char* name : {"", ".", "..", "../escape.json", "sub/x.json"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(center.saveData(object, name));
    }
    // This is where ../escape.json would land when resolved from Documents, so a refusal that had
    // written first would show up.
    EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(home.file("escape.json")));
}
