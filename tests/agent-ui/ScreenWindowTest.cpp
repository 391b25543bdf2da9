/*
 * Drives screen windows through the shared window buffer into the log centre and checks which are
 * admitted, how they are grouped and what comes out. A window is either built bare by windowOf or
 * produced by a load or appear phase whose traced calls run on a manual clock, which makes the
 * expected spans exact. Windows wait in the buffer until a commit groups them and hands their
 * aggregates over, so most results are read after a commit; close() records a window without one.
 * The buffer and the log centre are process-wide, and some tests count on finding them empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "TraceTestSupport.h"

using namespace rvs;
using namespace uitrace;

namespace screenwindow_test {

using ItemRef = std::shared_ptr<_priv_RVSTraceItem>;

class ScreenWindowTest : public testing::Test {
protected:
    void SetUp() override { startTracing(); }

    // Commits first, because buffered windows reach the log centre's lists that way. The lookup
    // works on a local copy of the map and gives null for a scope without data, so callers assert
    // the result before they read rows.
    std::shared_ptr<_priv_RVSUIDataListOfScope> committed(const std::string& scope) {
        _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();
        auto datas = _priv_RVSUILogCenter::sharedObject().uiDatas();
        return datas.count(scope) ? datas[scope] : nullptr;
    }
    // Row 0 carries the totals of the scope itself. The reference points to a row owned by the
    // list, so the caller keeps the list while using it.
    static const _priv_RVSUIDataItem& screenRow(const std::shared_ptr<_priv_RVSUIDataListOfScope>& list) {
        return *list->UIDataList()[0];
    }

    // Being a member, the clock is in place before SetUp starts tracing and stays until the test
    // body has ended.
    platform::ScopedManualClock clock;
    _priv_RVSVEXA_VCSBuffer& buffer = _priv_RVSVEXA_VCSBuffer::sharedObj();
};

// Builds a finished window that ran no traced call and was not buffered, so a test decides itself
// whether to admit, queue, merge or close it. The scope name is the same for each one; tests that
// need different controllers pass their own address.
RVSAssistantRef windowOf(int64_t start, int64_t finish, int64_t address = 1) {
    auto assistant = _priv_RVSUILogCenter_assistant::initWithControllerName("w");
    assistant->setStartTime(start);
    assistant->finishTime = finish;
    assistant->VC_Address = address;
    return assistant;
}

}  // namespace screenwindow_test

using namespace screenwindow_test;

TEST_F(ScreenWindowTest, LoadAndAppearanceWithin1500MsMakeOneWindow) {
    struct Case {
        int64_t gap;  // from the load's start to the appearance's start
        int64_t windows;
        int64_t span;
    } cases[] = {{1500, 1, 1500 + 100 + 50 + 100}, {1501, 2, 100 + 100 + 50 + 100}};
    // Each case has its own class name and address, so its windows cannot group with the other
    // case's and its counts start from zero.
    int64_t address = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        const std::string cls = "Screen" + std::to_string(c.gap);
        loadPhase(*clock, cls, address, 100);
        // The load has already moved the clock by 100 ms, so only the rest of the gap is added:
        // 1400 for a gap of 1500.
        clock->advanceMs(c.gap - 100);
        appearPhase(*clock, cls, address, 100, 50, 100);
        auto data = committed(loadingName(cls));
        ASSERT_TRUE(data);
        EXPECT_EQ(screenRow(data).count, c.windows);
        // With a gap of 1500 the single window runs from the load's start to the appearance's end,
        // 1750 ms with the transition included. At 1501 the two windows add up to 100 + 250 = 350,
        // and the idle time between them is not counted.
        EXPECT_EQ(screenRow(data).sum_time, c.span);
        EXPECT_EQ(data->UIDataList()[1]->count, 3) << "viewDidLoad, viewWillAppear:, viewDidAppear:";
        address += 0x100;
    }
}

TEST_F(ScreenWindowTest, PhasesAt0And1400And2000MakeTwoWindows) {
    const int64_t t0 = clock->nowMs();
    std::vector<RVSAssistantRef> phases;
    for (int64_t at : {0, 1400, 2000}) {
        clock->setNowMs(t0 + at);
        phases.push_back(loadPhase(*clock, "Triple", 0x500, 100));
    }
    // The group's limit is measured from its first window, not from the previous one: 1400 falls
    // within 0 + 1500, while 2000 opens a new group although it is only 600 after 1400. Counting
    // begins at the given index, and an index past the end gives 0.
    auto sorted = _priv_RVSVEXA_VCSBuffer::getSortedOfArray(buffer.buff());
    EXPECT_EQ(_priv_RVSVEXA_VCSBuffer::countItemOf(sorted, t0 + 1500, 0), 2);
    EXPECT_EQ(_priv_RVSVEXA_VCSBuffer::countItemOf(sorted, t0 + 3500, 2), 1);
    EXPECT_EQ(_priv_RVSVEXA_VCSBuffer::countItemOf(sorted, t0 + 3500, 3), 0);
    auto data = committed(loadingName("Triple"));
    ASSERT_TRUE(data);
    EXPECT_EQ(screenRow(data).count, 2);
    EXPECT_EQ(screenRow(data).sum_time, 1500 + 100);  // {0..1500} and {2000..2100}
    EXPECT_TRUE(buffer.buff().empty());
}

TEST_F(ScreenWindowTest, AdmissionKeepsWindowsOfMoreThan0AndLessThan120000Ms) {
    struct Case {
        int64_t finish;
        bool admitted;
    } cases[] = {{119999, true}, {120000, false}, {0, false}, {-1, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finish);
        auto window = windowOf(0, c.finish);
        // A window on which neither time was set stands for a screen that never finished; it has
        // to be refused like one of no duration.
        if (c.finish == -1) window = _priv_RVSUILogCenter_assistant::initWithControllerName("unfinished");
        const size_t before = buffer.buff().size();
        buffer.admit(window);
        EXPECT_EQ(buffer.buff().size(), before + (c.admitted ? 1 : 0));
    }
    // Through the global queue as the hooks hand windows over.
    auto late = windowOf(5000, 5100);
    buffer.addObj(late);
    // Two of the cases above were admitted, so this one makes three. That holds only if the buffer
    // was empty when the test began.
    ASSERT_TRUE(waitFor([&] { return buffer.buff().size() == 3; }));
    EXPECT_EQ(buffer.buff().back(), late);
}

TEST_F(ScreenWindowTest, WindowsHandedOverTogetherAreAllAdmittedInTheirOrder) {
    const size_t before = buffer.buff().size();
    std::vector<RVSAssistantRef> windows;
    for (int64_t i = 0; i < 50; ++i) windows.push_back(windowOf(i * 10, i * 10 + 5, 0x900 + i));
    for (const auto& window : windows) buffer.addObj(window);
    ASSERT_TRUE(waitFor([&] { return buffer.buff().size() == before + windows.size(); }));
    const auto admitted = buffer.buff();
    // Compares pointers over the tail of the buffer, so the same objects must have arrived, in the
    // order they were handed over.
    EXPECT_TRUE(std::equal(windows.begin(), windows.end(), admitted.end() - static_cast<ptrdiff_t>(windows.size())));
    // One handed over after the others were admitted still goes in.
    auto late = windowOf(9000, 9100, 0x9ff);
    buffer.addObj(late);
    ASSERT_TRUE(waitFor([&] { return buffer.buff().size() == before + windows.size() + 1; }));
    EXPECT_EQ(buffer.buff().back(), late);
}

TEST_F(ScreenWindowTest, BufferKeepsTheNewest1000Windows) {
    // This admits 1001 windows, one more than fits: the one starting at 0 is dropped and the one
    // starting at 10 becomes the front.
    for (int64_t i = 0; i <= 1000; ++i) buffer.admit(windowOf(i * 10, i * 10 + 5, i));
    auto windows = buffer.buff();
    ASSERT_EQ(windows.size(), 1000u);
    EXPECT_EQ(windows.front()->startTime, 10);
    EXPECT_EQ(windows.back()->startTime, 10000);
    // Handed over with no reader in between, and mixed with direct admissions.
    for (int64_t i = 0; i < 2500; ++i) {
        auto window = windowOf(100000 + i * 10, 100000 + i * 10 + 5, i);
        if (i % 7 == 0) buffer.admit(window);
        else buffer.addObj(window);
    }
    // No wait comes before this read, so queued windows must already be in, and in order with the
    // direct ones. Of 2500 the last 1000 remain, numbers 1500 to 2499, with starts from 115000 to
    // 124990.
    windows = buffer.buff();
    ASSERT_EQ(windows.size(), 1000u);
    for (size_t i = 0; i < windows.size(); ++i) {
        ASSERT_EQ(windows[i]->startTime, 100000 + static_cast<int64_t>(1500 + i) * 10) << i;
    }
}

TEST_F(ScreenWindowTest, SlowScreensHandTheirTreesOver) {
    // The threshold is exclusive: a load lasting exactly that long hands over aggregates but no
    // tree, and one millisecond more adds the tree.
    const int32_t threshold = _priv_RVSConfig::sharedConfig().uiTraceThreshold();
    loadPhase(*clock, "Exact", 0x600, threshold);
    loadPhase(*clock, "Slower", 0x700, threshold + 1);
    _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();
    auto& center = _priv_RVSUILogCenter::sharedObject();
    auto traces = center.traceDatas();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0]->viewName, loadingName("Slower"));
    EXPECT_EQ(center.uiDatas().size(), 2u) << "both hand their aggregates over";
    EXPECT_TRUE(center.isNeedToUploadUIData());
    EXPECT_TRUE(center.isNeedToUploadUITraceData());
}

TEST_F(ScreenWindowTest, ClosingTwiceRecordsOnce) {
    auto window = windowOf(clock->nowMs(), clock->nowMs() + 50);
    window->close();
    window->close();
    EXPECT_EQ(_priv_RVSUILogCenter::sharedObject().uiDatas().at("w")->UIDataList()[0]->count, 1);
}

TEST_F(ScreenWindowTest, BackgroundWorkInsideAWindowJoinsItAfterTheMainCalls) {
    std::string workerId;
    // The callback moves the clock by 50 and then 100 ms before the load's own 400, so the window
    // lasts 550 ms and the worker's call covers 50 to 150 of it.
    auto screen = loadPhase(*clock, "Busy", 0x800, 400, [&] {
        clock->advanceMs(50);
        std::thread worker([&] {
            auto record = tracedCall(*clock, "Decoder", "decode", 100);
            workerId = record->threadId;
        });
        // Joining here keeps the worker's call inside the window, and makes workerId and the
        // shared clock free of concurrent access.
        worker.join();
    });
    // Outside every window: stays in the other-work list.
    std::thread later([&] { tracedCall(*clock, "Later", "work", 10); });
    later.join();

    auto data = committed(loadingName("Busy"));
    ASSERT_TRUE(data);
    auto tree = screen->traceInfo->treeList();
    ASSERT_EQ(tree.size(), 1u) << "folded into the main tree";
    std::vector<std::string> keys;
    for (const auto& item : tree.at("1")->root->subList()) keys.push_back(item->key);
    // The worker's call began while viewDidLoad was running, yet it becomes a sibling after it,
    // not a child.
    EXPECT_EQ(keys, (std::vector<std::string>{"Busy#viewDidLoad", "Decoder#decode"}));
    const auto& components = data->componentDataList();
    ASSERT_EQ(components.count("BgMethod Json/Decoder/decode"), 1u);
    EXPECT_EQ(components.at("BgMethod Json/Decoder/decode")->sum_time, 100);
    EXPECT_EQ(data->UIDataList()[7]->count, 1);
    EXPECT_EQ(components.count("BgMethod Json/Later/work"), 0u);
    // The untraced rest of the 400 ms window: none, the load filled it.
    EXPECT_EQ(components.at("Method Other/Busy/Other")->sum_time, 0);
    EXPECT_EQ(_priv_RVSUILogCenter::sharedObject().traceDatas().size(), 1u);
    EXPECT_FALSE(workerId.empty());
}

TEST_F(ScreenWindowTest, MergedWindowSpansItsPhases) {
    auto first = windowOf(1000, 1100, 9);
    auto second = windowOf(1200, 1700, 9);
    auto merged = _priv_RVSUILogCenter_assistant::assistantWithControllerName("m", {first, second});
    // The merged span runs from the first start to the last finish, so the 100 ms between the two
    // phases count as well. The address is not taken over from the phases, and an empty list gives
    // no window at all.
    EXPECT_EQ(merged->startTime, 1000);
    EXPECT_EQ(merged->finishTime, 1700);
    EXPECT_EQ(merged->traceInfo->lastModiTime, 1700);
    EXPECT_EQ(merged->VC_Address, 0);
    EXPECT_FALSE(_priv_RVSUILogCenter_assistant::assistantWithControllerName("m", {}));
    // Addresses come in the order first seen, without repeats: 9, 4, 9 gives 9, 4.
    EXPECT_EQ(_priv_RVSVEXA_VCSBuffer::allVCAddressOf({first, windowOf(0, 1, 4), second}), (std::vector<int64_t>{9, 4}));
}
