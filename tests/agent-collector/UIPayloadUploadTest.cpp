// The UI uploads against the fake collector: screen windows made through the screen
// assistants reach "uiPerfMetrics" (kept until acknowledged), slow windows and interface
// events the trace pair; every body passes the collector's payload checker.
#include <gtest/gtest.h>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "tests/agent-collector/CollectorFixture.h"
#include "tests/agent-ui/TraceTestSupport.h"
#include "tests/support/CrashChild.h"

using namespace rvs;

namespace collectortest {
namespace {

using qvfake::Host;
using qvfake::Reply;
using Json = nlohmann::ordered_json;

// The scope name HomeViewController's load windows are reported under, taken from the tracing
// helper so that the row lookups follow its naming.
const std::string kHomeScope = uitrace::loadingName("HomeViewController");

// Drives UI uploads by hand: window() makes a finished screen window on the test clock, upload()
// triggers the send, and perfBodies() or tracePairs() read back what the fake collector received.
// The log centre and the window buffer are shared objects, so records are forgotten both before
// and after each test; a leftover window would otherwise change the next test's counts.
class UIPayloadTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        uitrace::startTracing();
        uitrace::forgetUIRecords();
    }
    void TearDown() override {
        uitrace::forgetUIRecords();
        AgentTest::TearDown();
    }
    // Lays the given entries over the standard block's "cfg" and shakes hands with the result. An
    // empty argument is a null JSON value, which iterates zero times and leaves the block as it
    // is.
    bool handshakeWith(const Json& cfg) {
        auto block = uploadBlock();
        for (const auto& [key, value] : cfg.items()) block["cfg"][key] = value;
        return handshake(block);
    }
    // Sets the reply for the uploads that follow, until the next call. The "no" form is still a
    // JSON reply; it merely lacks the success status, which is what leaves data unacknowledged.
    void acknowledge(bool yes) {
        service().setReply(Host::Collector, "POST", "/uploadMobileData",
                           yes ? Reply::json({{"status", "success"}}) : Reply::json({{"result", "?"}}));
    }
    // Callers read the recorded bodies right after this returns, so they rely on the whole upload
    // happening inside the post.
    static void upload() { NSNotificationCenter::defaultCenter()->postNotificationName(kRVSDataUploadNotification); }
    // One viewDidLoad window of `ms` on the test clock, then a pause.
    void window(const std::string& cls = "HomeViewController", int64_t address = 0x10, int64_t ms = 500) {
        uitrace::loadPhase(*clock, cls, address, ms);
        clock->advanceMs(5000);
    }
    // The UI bodies posted so far (each checked by the payload checker).
    std::vector<Json> perfBodies() {
        // The object check has to come first: a trace pair is an array, and looking up "type" in
        // an array throws.
        return bodiesWhere([](const Json& b) { return b.is_object() && b["type"] == "uiPerfMetrics"; });
    }
    // A pair holds screen trace lists first and interface events second; a half with nothing to
    // say is an empty object, so the size stays two.
    std::vector<Json> tracePairs() { return bodiesWhere([](const Json& b) { return b.is_array() && b.size() == 2; }); }
    // Goes through the recorded uploads from the start on each call, in order, so counts add up
    // over a test unless the requests are cleared in between.
    std::vector<Json> bodiesWhere(const std::function<bool(const Json&)>& pick) {
        std::vector<Json> picked;
        for (auto& body : uploadsTo("/uploadMobileData")) {
            if (pick(body)) picked.push_back(std::move(body));
        }
        return picked;
    }
    // Each view row is a pair: an object with the scope's name, then the array of figures. An
    // absent scope gives null, which fails a comparison with figures instead of reading past the
    // rows.
    static Json viewRow(const Json& perf, const std::string& scope) {
        for (const auto& row : perf["views"]) {
            if (row[0]["name"] == scope) return row[1];
        }
        return nullptr;
    }
    _priv_RVSUILogCenter& center = _priv_RVSUILogCenter::sharedObject();
};

TEST_F(UIPayloadTest, UnacknowledgedDataIsSentAgainWithTheNewer) {
    ASSERT_TRUE(handshakeWith({}));
    acknowledge(false);
    window();
    upload();
    acknowledge(true);
    window();
    upload();
    window();
    upload();
    upload();  // nothing new: no UI payload

    const auto bodies = perfBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(viewRow(bodies[0], kHomeScope), Json({1, 500, 500, 500, 500, 250000}));
    // The count and the two totals add up (1 + 1, 500 + 500), the two 500s do not, and the last
    // figure is a sum of squares: 500 * 500 twice is 500000.
    EXPECT_EQ(viewRow(bodies[1], kHomeScope), Json({2, 1000, 1000, 500, 500, 500000})) << "both attempts summed";
    EXPECT_EQ(viewRow(bodies[2], kHomeScope), Json({1, 500, 500, 500, 500, 250000})) << "only the new window";
    EXPECT_EQ(bodies[0]["classifiedComponents"].size(), 8u);
    EXPECT_TRUE(bodies[0]["general"].is_null());
    EXPECT_EQ(bodies[0]["interval"], 60);
    EXPECT_FALSE(center.hasUnacknowledgedBuffer());
}

// Builds take rising tokens, and a later build also carries what an earlier one left
// unacknowledged. A late success for the earlier token must therefore not release the buffer, or
// the newer data in it would be lost if its own upload failed.
TEST_F(UIPayloadTest, OnlyTheLatestBuildIsAcknowledged) {
    center.log_UIData(_priv_RVSUIDataListOfScope::DataListWithScope("S"), "S", nullptr);
    int32_t stale = -1, latest = -1, empty = -1;
    ASSERT_TRUE(center.getPostData_UI(stale));
    center.log_UIData(_priv_RVSUIDataListOfScope::DataListWithScope("T"), "T", nullptr);
    ASSERT_TRUE(center.getPostData_UI(latest));
    EXPECT_EQ(latest, stale + 1);
    center.UI_onSuccessWithToken(stale);
    EXPECT_TRUE(center.hasUnacknowledgedBuffer());
    center.UI_onSuccessWithToken(latest);
    EXPECT_FALSE(center.hasUnacknowledgedBuffer());
    EXPECT_FALSE(center.getPostData_UI(empty)) << "nothing pending, nothing buffered";
    EXPECT_EQ(empty, latest + 1) << "an empty build still takes a token";
}

TEST_F(UIPayloadTest, TimesAreWholeSecondsAndNegativeRestsAreLeftOut) {
    ASSERT_TRUE(handshakeWith({}));
    acknowledge(true);
    // 999 ms past a whole second, so rounding instead of cutting off would give ...001 for
    // timeFrom.
    clock->setNowMs(1'600'000'000'999);
    window("ListViewController", 0x20, 400);
    // A window shorter than its own main-thread call: its untraced rest is negative.
    auto odd = _priv_RVSUILogCenter_assistant::initWithControllerName("MobileView/Controller/Odd#loading");
    // Put together by hand, because the clock-driven helper cannot make a call outlast its window.
    // The call takes 500 ms and the window 200 ms, which leaves 200 - 500 = -300 ms untraced.
    odd->setStartTime(clock->nowMs());
    auto call = _priv_RVSTraceItem::item();
    call->time_start = clock->nowMs();
    call->setOtherData("threadId", "1");
    odd->traceInfo->pushTraceItem(call, "1");
    odd->traceInfo->closeAndPop("1", call, clock->nowMs() + 500, 0, 0);
    odd->finishTime = clock->nowMs() + 200;
    // Admitted straight to the buffer, where the upload picks it up with the ordinary window.
    _priv_RVSVEXA_VCSBuffer::sharedObj().admit(odd);
    upload();

    const auto bodies = perfBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["timeFrom"], 1'600'000'000);
    // The first window and its pause take 400 + 5000 ms, so the odd one runs from ...006.399 to
    // ...006.599; either end cuts to ...006.
    EXPECT_EQ(bodies[0]["timeTo"], 1'600'000'006);
    std::vector<std::string> rests;
    for (const auto& row : bodies[0]["components"]) {
        const std::string name = row[0]["name"];
        if (name.starts_with("Method Other/")) rests.push_back(name);
    }
    EXPECT_EQ(rests, std::vector<std::string>{"Method Other/ListViewController/Other"});
    EXPECT_FALSE(viewRow(bodies[0], "MobileView/Controller/Odd#loading").is_null()) << "its other rows stay";
}

TEST_F(UIPayloadTest, AScopePastAThousandWindowsStartsAfresh) {
    ASSERT_TRUE(handshakeWith({}));
    // Sets the window count directly on the scope's first entry, which spares the test hundreds of
    // real windows.
    auto withWindows = [](int64_t count) {
        auto list = _priv_RVSUIDataListOfScope::DataListWithScope("S");
        list->UIDataList()[0]->count = count;
        return list;
    };
    // The refusal matters: it keeps the 600 in the buffer, so the next 401 make 1001 and pass the
    // limit.
    acknowledge(false);
    center.log_UIData(withWindows(600), "S", nullptr);
    upload();
    acknowledge(true);
    center.log_UIData(withWindows(401), "S", nullptr);
    upload();
    center.log_UIData(withWindows(7), "S", nullptr);
    upload();

    const auto bodies = perfBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(viewRow(bodies[0], "S")[0], 600);
    EXPECT_EQ(viewRow(bodies[1], "S")[0], 401) << "the unacknowledged 600 went, not the payload";
    EXPECT_EQ(viewRow(bodies[2], "S")[0], 7);

    // Over the limit in a single list, with no older data to drop: the list itself goes, and the
    // build reports nothing to send. The 3 logged afterwards show that the scope can still be
    // used.
    center.log_UIData(withWindows(1001), "S", nullptr);
    int32_t token = 0;
    EXPECT_FALSE(center.getPostData_UI(token));
    EXPECT_FALSE(center.hasUnacknowledgedBuffer());
    center.log_UIData(withWindows(3), "S", nullptr);
    ASSERT_TRUE(center.getPostData_UI(token));
}

TEST_F(UIPayloadTest, TraceListsGoOnceAndAtMostUiTracesOfThem) {
    for (int32_t wanted : {2, 0}) {
        SCOPED_TRACE(wanted);
        ASSERT_TRUE(handshakeWith({{"uiTraces", wanted}}));
        acknowledge(true);
        for (int i = 0; i < 5; ++i) window("Slow" + std::to_string(i) + "ViewController", 0x100 + i, 500);
        // Drops the earlier round's requests; the pair sent for 2 would otherwise be found again
        // in the round for 0.
        service().clearRequests();
        upload();
        EXPECT_FALSE(center.isNeedToUploadUITraceData()) << "all five are dropped";
        const auto pairs = tracePairs();
        if (wanted == 0) {
            EXPECT_TRUE(pairs.empty()) << "no list and no event: no pair";
            continue;
        }
        ASSERT_EQ(pairs.size(), 1u);
        ASSERT_EQ(pairs[0][0]["uiTraces"].size(), 2u);
        // Of five lists the oldest two go, so the first is Slow0; the other three are discarded,
        // not held for a later upload.
        EXPECT_EQ(pairs[0][0]["uiTraces"][0][2], uitrace::loadingName("Slow0ViewController"));
        EXPECT_EQ(pairs[0][1], Json::object());
    }
}

TEST_F(UIPayloadTest, InterfaceEventsAloneGoAsThePairsSecondHalf) {
    ASSERT_TRUE(handshakeWith({}));
    acknowledge(true);
    auto segment = RVSOpenInteractionSegment("HomeViewController#onTap:");
    clock->advanceMs(4500);
    ASSERT_TRUE(RVSCloseInteractionSegment(segment, static_cast<double>(clock->nowMs()),
                                           {RVSInterfaceEvent_Action, "HomeViewController", "Send"}));
    upload();
    const auto pairs = tracePairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0][0], Json::object());
    EXPECT_EQ(pairs[0][1]["type"], "uiTraceDataV2");
    ASSERT_EQ(pairs[0][1]["uiTraces"].size(), 1u);
    // The duration in ms between opening and closing the segment, which is the 4500 the clock was
    // moved by.
    EXPECT_EQ(pairs[0][1]["uiTraces"][0][1], 4500);
    EXPECT_TRUE(perfBodies().empty());
}

TEST_F(UIPayloadTest, TheCentreKeepsTheNewestHundredTraceLists) {
    std::vector<std::shared_ptr<_priv_RVSTraceTreeList>> lists;
    // Runs one past the limit, so exactly one list, v0, has to give way. The local vector holds
    // the same pointers, which lets the checks below compare identity rather than contents.
    for (size_t i = 0; i <= kRVSMaxTraceLists; ++i) {
        lists.push_back(_priv_RVSTraceTreeList::traceTreeListWithViewName("v" + std::to_string(i), 0));
        center.log_traceData(lists.back());
    }
    const auto kept = center.traceDatas();
    ASSERT_EQ(kept.size(), kRVSMaxTraceLists);
    EXPECT_EQ(kept.front(), lists[1]);
    EXPECT_EQ(kept.back(), lists.back());
}

TEST_F(UIPayloadTest, NothingGoesWhileDisabledOrBeforeTheHandshake) {
    window();
    upload();
    // Without a handshake the upload stops before it moves finished windows from the buffer to the
    // centre, so the window is still there for a later upload.
    EXPECT_EQ(_priv_RVSVEXA_VCSBuffer::sharedObj().buff().size(), 1u) << "not even committed";
    EXPECT_TRUE(uploadsTo("/uploadMobileData").empty());
}

TEST_F(UIPayloadTest, TheUploadLoopPostsAStartedAgentsWindows) {
    QVMO_RUN_ALONE_IN_PROCESS();
    auto block = uploadBlock();
    // A positive limit is needed for the trace pair awaited below; with 0 no list would be sent.
    block["cfg"]["uiTraces"] = 5;
    // The collector's answers must be in place before the agent starts, since its first handshake
    // asks for them.
    scriptCollector(block);
    acknowledge(true);
    RVSAppAgent::startWithAppID("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(stepUntil([&] { return !RVSCollectorNotInitialized(); }));
    RVSSetCurrentControllerRecord(uitrace::controller("HomeViewController", 0x10));
    window();
    // Nothing here calls upload(): the post has to come from the agent's own loop as time is
    // stepped on.
    ASSERT_TRUE(stepUntil([&] { return !perfBodies().empty(); }));
    EXPECT_EQ(viewRow(perfBodies().front(), kHomeScope)[0], 1);
    ASSERT_TRUE(stepUntil([&] { return !tracePairs().empty(); })) << "a 500 ms load is slow";
    EXPECT_EQ(tracePairs().front()[0]["type"], "uiTraceData");
}

}  // namespace
}  // namespace collectortest
