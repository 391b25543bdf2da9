/*
 * Drives user interactions from open segment to rendered row. Opening an interaction pushes a
 * segment on the logger's stack; closing it either hangs it under the segment below or, for an
 * outermost one of the right length, makes an event. Requests and file calls get segments that are
 * not pushed but join the open interaction when they close. Rendering empties the event list and
 * writes each event as an array whose times are offsets from its root's start. Logger and stack
 * are shared by the process, so the fixture empties both around each test and sets a manual clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLResponse.h"

using namespace rvs;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace ievent_test {

// Milliseconds that fall on a whole second, 1,600,000,000, so the offsets the tests add can be
// read straight from the expected rows.
constexpr double kIETap = 1'600'000'000'000.0;

// The start is an absolute time in milliseconds, while entry and exit are offsets in milliseconds.
// The three are set independently, so a test can build combinations that do not agree, such as an
// exit before the entry.
RVSSegmentRef ieSegmentAt(const std::string& name, double start, int32_t entry, int32_t exit) {
    auto segment = _priv_RVSVexaUITraceSegment::init();
    segment->setSegmentName(name);
    segment->setStartTime(start);
    segment->setEntryTime(entry);
    segment->setExitTime(exit);
    return segment;
}

// The status, error code and byte counts are fixed and come back in the expected parameter maps. A
// url of nullopt stands for a transaction that has none.
std::shared_ptr<_priv_RVSHTTPTransaction> ieTransaction(std::optional<std::string> url,
                                                      std::shared_ptr<NSURLResponse> response = nullptr) {
    auto tx = _priv_RVSHTTPTransaction::init();
    tx->setUrl(std::move(url));
    tx->statusCode = 200;
    tx->errCode = 0;
    tx->sendSize = 120;
    tx->receiveSize = 4096;
    tx->response = std::move(response);
    return tx;
}

// The reply's URL is the same whatever the transaction holds, so an expected url with another path
// or query shows that the transaction's own URL was used.
std::shared_ptr<NSHTTPURLResponse> ieHttpReply(std::vector<std::pair<std::string, std::string>> headers) {
    return NSHTTPURLResponse::initWithURL(NSURL::URLWithString("https://api.example.org/a"), 200, "HTTP/1.1",
                                          std::move(headers));
}

// The shared logger and its stack, emptied around each test.
class InterfaceEvents : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        // Called for its side effect: rendering takes the waiting events out of the logger, and
        // the rows are dropped.
        logger().render();
        logger().theStack().clearStack();
    }
    static _priv_RVSVexaInterfaceEventLogger& logger() { return _priv_RVSVexaInterfaceEventLogger::shareObject(); }
    platform::ScopedManualClock clock{static_cast<int64_t>(kIETap)};
};

}  // namespace ievent_test

using namespace ievent_test;

TEST_F(InterfaceEvents, NewSegmentsNumberThemselvesAndStartEmpty) {
    auto first = _priv_RVSVexaUITraceSegment::init();
    auto second = _priv_RVSVexaUITraceSegment::init();
    // The second id is exactly one higher, so nothing else may create a segment between the two
    // calls.
    EXPECT_EQ(second->Segment_id(), first->Segment_id() + 1);
    EXPECT_GT(first->Segment_id(), 0);
    EXPECT_EQ(first->segmentName(), "");
    EXPECT_EQ(first->startTime(), 0);
    EXPECT_TRUE(first->childSegments().empty());
    EXPECT_TRUE(first->segmentParam().empty());
}

TEST_F(InterfaceEvents, ThreadInformationNamesUnnamedThreads) {
    NSThread worker(5), main(1), named(7);
    named.setName("loader");
    struct Case {
        NSThread* thread;
        PlistArray info;
    } cases[] = {
        {&worker, {5, "Worker thread #5"}},
        {&main, {1, "Main thread"}},
        {&named, {7, "loader"}},
    };
    for (const auto& c : cases) {
        auto segment = _priv_RVSVexaUITraceSegment::init();
        // The threads live on the test's stack, so the shared pointer gets a deleter that does
        // nothing; the default one would delete objects that were not made with new.
        segment->setThreadInfomation(std::shared_ptr<NSThread>(c.thread, [](NSThread*) {}));
        EXPECT_EQ(segment->threadInfo(), c.info);
    }
    auto none = _priv_RVSVexaUITraceSegment::init();
    none->setThreadInfomation(nullptr);
    EXPECT_TRUE(none->threadInfo().empty());
}

// The first case masks the value of token and leaves page=2 readable. Trace data of 1500
// characters is cut to 1024. A URL without a scheme separator keeps its text but gives an empty
// host, and a reply that is not HTTP gives empty trace data while the status still comes from the
// transaction. Without a URL the map stops after the empty host.
TEST_F(InterfaceEvents, NetworkParametersComeFromTheTransaction) {
    const std::string longData(1500, 'd');
    struct Case {
        const char* what;
        std::shared_ptr<_priv_RVSHTTPTransaction> tx;
        PlistDictionary expected;
    } cases[] = {
        {"http reply with trace data",
         ieTransaction("https://api.example.org/list?page=2&token=s3cret",
                       ieHttpReply({{"X-Quvarel-Tx-Data", "r=1;t=9"}})),
         {{"host", "api.example.org"},
          {"url", "https://api.example.org/list?page=2&token=***"},
          {"httpStatus", 200},
          {"errorCode", 0},
          {"bytesSent", 120},
          {"bytesReceived", 4096},
          {"txData", "r=1;t=9"}}},
        {"trace data from the server is cut",
         ieTransaction("https://api.example.org/", ieHttpReply({{"X-Quvarel-Tx-Data", longData}})),
         {{"host", "api.example.org"},
          {"url", "https://api.example.org/"},
          {"httpStatus", 200},
          {"errorCode", 0},
          {"bytesSent", 120},
          {"bytesReceived", 4096},
          {"txData", std::string(1024, 'd')}}},
        {"no scheme separator, no http reply",
         ieTransaction("api.example.org/list",
                     NSURLResponse::initWithURL(NSURL::URLWithString("file:///tmp/x"), "text/plain", 3)),
         {{"host", ""},
          {"url", "api.example.org/list"},
          {"httpStatus", 200},
          {"errorCode", 0},
          {"bytesSent", 120},
          {"bytesReceived", 4096},
          {"txData", ""}}},
        {"no url ends the map", ieTransaction(std::nullopt), {{"host", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto segment = _priv_RVSVexaUITraceSegment::init();
        segment->setNetworkParam(c.tx);
        EXPECT_EQ(segment->segmentParam(), c.expected);
    }
    // A null transaction clears the parameters set before it; the old x must not survive.
    auto segment = _priv_RVSVexaUITraceSegment::init();
    segment->setSegmentParam({{"x", 1}});
    segment->setNetworkParam(nullptr);
    EXPECT_TRUE(segment->segmentParam().empty());
}

TEST_F(InterfaceEvents, SegmentURLsFollowTheirRequestAndSecretsAddedLater) {
    auto paramOf = [](const std::string& url) {
        auto segment = _priv_RVSVexaUITraceSegment::init();
        segment->setNetworkParam(ieTransaction(url));
        return segment->segmentParam();
    };
    // More hosts in turn than a thread keeps, twice over: each segment keeps its own.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            const std::string host = "h" + std::to_string(i) + ".example.org";
            SCOPED_TRACE(host);
            const PlistDictionary param = paramOf("https://" + host + "/p?n=" + std::to_string(i) + "&sig=z");
            EXPECT_EQ(param.at("host"), PlistValue(host));
            EXPECT_EQ(param.at("url"), PlistValue("https://" + host + "/p?n=" + std::to_string(i) + "&sig=***"));
        }
    }
    // Secrets stay registered for the process: a value of its own each time the test runs.
    static int runs = 0;
    const std::string secret = "seg-77a1-" + std::to_string(++runs);
    const std::string url = "https://api.example.org/a?u=" + secret;
    // The value passes unmasked at first because neither its name, u, nor the value is known as
    // secret. Once it is registered, the very same URL must come out masked, so a result kept from
    // the first call may not be used again.
    EXPECT_EQ(paramOf(url).at("url"), PlistValue(url));
    RVSRegisterSecretValue(secret);
    EXPECT_EQ(paramOf(url).at("url"), PlistValue("https://api.example.org/a?u=***"));
}

TEST_F(InterfaceEvents, SegmentRendersAgainstTheRootStart) {
    auto root = ieSegmentAt("Home#onTap:", kIETap, 0, 1200);
    auto request = ieSegmentAt("Network/NSURLSession#resume", kIETap + 250, 250, 900);
    request->setNetworkParam(ieTransaction("https://api.example.org/a"));
    root->addChildSegment(request);
    // A rendered segment has six places: start and end offset at 0 and 1, the name at 2, the
    // parameters at 4 and the children at 5. The request starts 250 ms after the root and lasts
    // 900 - 250 = 650 ms, so it renders as 250 and 900.
    auto render = _priv_RVSVexaInterfaceEventLogger::renderSegment(root, kIETap);
    ASSERT_TRUE(render);
    ASSERT_EQ(render->size(), 6u);
    EXPECT_EQ((*render)[0], PlistValue(0));
    EXPECT_EQ((*render)[1], PlistValue(1200));
    EXPECT_EQ((*render)[2], PlistValue("Home#onTap:"));
    const PlistArray children = *(*render)[5].arrayValue();
    ASSERT_EQ(children.size(), 1u);
    const PlistArray child = *children[0].arrayValue();
    EXPECT_EQ(child[0], PlistValue(250));
    EXPECT_EQ(child[1], PlistValue(900));
    EXPECT_EQ(child[4].dictionaryValue()->at("host"), PlistValue("api.example.org"));
    EXPECT_EQ(child[5], PlistValue(PlistArray{}));

    // A null segment renders to an empty array, which is not the same as no value, the answer for
    // a segment with negative offsets.
    EXPECT_EQ(_priv_RVSVexaInterfaceEventLogger::renderSegment(nullptr, kIETap), PlistArray{});
}

TEST_F(InterfaceEvents, SegmentsWithNegativeOffsetsAreLeftOut) {
    auto root = ieSegmentAt("Home#onTap:", kIETap, 0, 1200);
    // Its entry and exit, 0 and 10, would do on their own, but it starts 50 ms before the root,
    // which makes its offset -50. The child is left out and its sibling and the root still render.
    root->addChildSegment(ieSegmentAt("before the root", kIETap - 50, 0, 10));
    root->addChildSegment(ieSegmentAt("fine", kIETap + 10, 10, 20));
    auto render = _priv_RVSVexaInterfaceEventLogger::renderSegment(root, kIETap);
    ASSERT_TRUE(render);
    ASSERT_EQ((*render)[5].arrayValue()->size(), 1u);
    EXPECT_EQ((*(*render)[5].arrayValue())[0].arrayValue()->at(2), PlistValue("fine"));
    // Here the root itself exits 100 ms before it enters, so the whole render gives no value.
    EXPECT_FALSE(_priv_RVSVexaInterfaceEventLogger::renderSegment(ieSegmentAt("x", kIETap, 100, 0), kIETap));
}

TEST_F(InterfaceEvents, EventTakesTheWholeSecondOfItsStart) {
    // The start, 12.9 s past the base, is cut to second 12 and not rounded to 13. The duration is
    // 18,000.7 - 12,900 = 5,100.7 ms, cut to 5100. It is taken from the full times; from the cut
    // start it would be about 6000. Texts that are not given become empty strings.
    auto event = _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(kIETap + 12'900, kIETap + 18'000.7, 3,
                                                                     std::nullopt,
                                                                     "row", std::nullopt);
    EXPECT_EQ(event->eventStartTime, 1'600'000'012);
    EXPECT_EQ(event->eventDurarion, 5100);
    EXPECT_EQ(event->eventType, 3);
    EXPECT_EQ(event->VCname, "");
    EXPECT_EQ(event->targetInfo, "row");
    EXPECT_EQ(event->classAndMethodName, "");
    EXPECT_EQ(event->addInfo, "");
}

TEST_F(InterfaceEvents, RenderTakesEveryEventOnce) {
    // With no events waiting there is no value at all, not an empty list of rows.
    EXPECT_FALSE(logger().render());
    auto root = ieSegmentAt("Home#onTap:", kIETap, 0, 5000);
    root->addChildSegment(ieSegmentAt("Network/NSURLSession#resume", kIETap + 250, 250, 900));
    auto event =
        _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(kIETap, kIETap + 5000, 1, "Home", "Send", "Home#onTap:");
    event->setRootSegment(root);
    event->setAddInfo("{\"k\":\"v\"}");
    logger().addInterfaceEvent(event);

    auto rows = logger().render();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const PlistArray row = *(*rows)[0].arrayValue();
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], PlistValue(1'600'000'000));
    EXPECT_EQ(row[1], PlistValue(5000));
    EXPECT_EQ(row[2], PlistValue(1));
    EXPECT_EQ(row[3], PlistValue("Home"));
    EXPECT_EQ(row[4], PlistValue("Send"));
    EXPECT_EQ(row[5], PlistValue("Home#onTap:"));
    // The segment tree travels inside the row as JSON text. It is parsed before comparing, so the
    // check does not depend on the order of keys in that text.
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(*row[6].stringValue()),
              PlistValue(*_priv_RVSVexaInterfaceEventLogger::renderSegment(root, kIETap)));
    EXPECT_EQ(row[7], PlistValue("{\"k\":\"v\"}"));

    // The first render took the event out, so a second one finds nothing to send.
    EXPECT_FALSE(logger().render());
}

TEST_F(InterfaceEvents, EventsWhoseRootRendersToNothingAreDropped) {
    auto bad = _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(kIETap, kIETap + 5000, 1, "A", "", "bad");
    // The exit lies before the entry, so the root renders to no value and its event cannot form a
    // row. With no row left, the render as a whole gives no value either.
    bad->setRootSegment(ieSegmentAt("bad", kIETap, 5000, 0));
    logger().addInterfaceEvent(bad);
    EXPECT_FALSE(logger().render());

    // Beside a good event, the bad one costs only its own row.
    logger().addInterfaceEvent(bad);
    auto good = _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(kIETap, kIETap + 5000, 1, "A", "", "good");
    good->setRootSegment(ieSegmentAt("good", kIETap, 0, 5000));
    logger().addInterfaceEvent(good);
    auto rows = logger().render();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].arrayValue()->at(5), PlistValue("good"));
}

TEST_F(InterfaceEvents, TheEventListKeepsTheNewestThousand) {
    // The loop runs from 0 up to and including the limit, so it adds 1001 events to a list of
    // 1000. The oldest, tap0, falls out, and tap1 to tap1000 remain in order.
    for (int i = 0; i <= static_cast<int>(kRVSMaxInterfaceEvents); ++i) {
        auto event = _priv_RVSVexaInterfaceEvent::initWithinterfaceEvent(kIETap, kIETap + 5000, 1, "", "",
                                                                         "tap" + std::to_string(i));
        event->setRootSegment(ieSegmentAt("tap", kIETap, 0, 5000));
        logger().addInterfaceEvent(event);
    }
    EXPECT_EQ(logger().eventCount(), kRVSMaxInterfaceEvents);
    auto rows = logger().render();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), kRVSMaxInterfaceEvents);
    EXPECT_EQ(rows->front().arrayValue()->at(5), PlistValue("tap1"));
    EXPECT_EQ(rows->back().arrayValue()->at(5), PlistValue("tap1000"));
}

TEST_F(InterfaceEvents, PopRemovesTheSegmentAndEverythingAbove) {
    auto& stack = logger().theStack();
    auto a = _priv_RVSVexaUITraceSegment::init(), b = _priv_RVSVexaUITraceSegment::init(),
         c = _priv_RVSVexaUITraceSegment::init();
    stack.push(a);
    stack.push(b);
    stack.push(c);
    // Takes c along with b, since c lies above it: the count falls from 3 to 1.
    stack.pop(b);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.peer(), a);
    // Popping a segment that is no longer on the stack must change nothing. In particular it must
    // not remove a, which is now on top.
    stack.pop(c);  // already gone with b
    EXPECT_EQ(stack.count(), 1);
    stack.pop(a);
    EXPECT_TRUE(stack.isEmpty());
    stack.pop(a);
    EXPECT_TRUE(stack.isEmpty());
}

TEST_F(InterfaceEvents, OnlySlowOutermostInteractionsBecomeEvents) {
    struct Case {
        int64_t ms;
        bool event;
    } cases[] = {{4000, false}, {4001, true}, {119999, true}, {120000, false}};
    // Both limits are exclusive: an event needs more than 4000 ms and less than 120000 ms. The
    // segment leaves the stack in each case, whether or not an event comes of it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        auto segment = RVSOpenInteractionSegment("Home#onTap:");
        EXPECT_EQ(logger().theStack().peer(), segment);
        clock->advanceMs(c.ms);
        auto event = RVSCloseInteractionSegment(segment, static_cast<double>(clock->nowMs()),
                                                {RVSInterfaceEvent_Action, "Home", "Send"});
        EXPECT_TRUE(logger().theStack().isEmpty());
        EXPECT_EQ(event != nullptr, c.event);
        EXPECT_EQ(logger().eventCount(), c.event ? 1u : 0u);
        if (event) {
            EXPECT_EQ(event->rootSegment, segment);
            EXPECT_EQ(event->classAndMethodName, "Home#onTap:");
            EXPECT_EQ(event->eventDurarion, c.ms);
            EXPECT_EQ(segment->exitTime() - segment->entryTime(), c.ms);
        }
        // Empties the list so that the next case counts its events from zero again.
        logger().render();
    }
}

TEST_F(InterfaceEvents, AnInnerInteractionJoinsTheOuterOne) {
    auto outer = RVSOpenInteractionSegment("Table#didSelect");
    clock->advanceMs(10);
    auto inner = RVSOpenInteractionSegment("Button#onTap:");
    clock->advanceMs(5000);
    // At 5000 ms the inner interaction would be slow enough for an event, but another one is open
    // below it. It becomes a child of that one and the close returns null.
    EXPECT_FALSE(RVSCloseInteractionSegment(inner, static_cast<double>(clock->nowMs()), {}));
    EXPECT_EQ(outer->childSegments(), std::vector<RVSSegmentRef>{inner});
    EXPECT_EQ(logger().eventCount(), 0u);
    clock->advanceMs(10);
    auto event = RVSCloseInteractionSegment(outer, static_cast<double>(clock->nowMs()),
                                            {RVSInterfaceEvent_Selection, std::nullopt, std::nullopt});
    ASSERT_TRUE(event);
    auto rows = logger().render();
    ASSERT_TRUE(rows);
    auto root = NSJSONSerialization::JSONObjectWithData(*(*rows)[0].arrayValue()->at(6).stringValue());
    // The inner segment opened 10 ms after the outer one and closed 5000 ms later, which gives 10
    // and 5010 against the root's start.
    const PlistArray child = *root.arrayValue()->at(5).arrayValue()->at(0).arrayValue();
    EXPECT_EQ(child[0], PlistValue(10));
    EXPECT_EQ(child[1], PlistValue(5010));
}

// Whether an interaction is open is first read without the stack's lock: every change of
// the stack must be seen by the next blocking call.
TEST_F(InterfaceEvents, RootChildrenFollowTheStackThroughEveryChange) {
    struct Case {
        const char* what;
        std::function<void(RVSVexaUIEventStack&, const RVSSegmentRef& root, const RVSSegmentRef& top)> empty;
    } cases[] = {
        {"popped from the root", [](auto& stack, auto& root, auto&) { stack.pop(root); }},
        {"popped one by one", [](auto& stack, auto&, auto&) { stack.pop(), stack.pop(); }},
        {"top popped, then root", [](auto& stack, auto& root, auto& top) { stack.popIfTop(top), stack.popIfTop(root); }},
        {"cleared", [](auto& stack, auto&, auto&) { stack.clearStack(); }},
    };
    auto& stack = logger().theStack();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = RVSOpenInteractionSegment("Home#onTap:");
        auto top = RVSOpenInteractionSegment("Home#inner");
        // Asked while the interaction is open, so the answer has to turn from yes to no once the
        // stack is emptied; a stale reading would show in the second call.
        EXPECT_TRUE(RVSOpenRootChildSegment("File/NSData#writeToFile:atomically:"));
        c.empty(stack, root, top);
        EXPECT_EQ(stack.count(), 0);
        EXPECT_FALSE(RVSOpenRootChildSegment("File/NSData#writeToFile:atomically:"));
    }
    stack.push(_priv_RVSVexaUITraceSegment::init());
    EXPECT_TRUE(RVSOpenRootChildSegment("x")) << "a segment pushed on the stack directly counts too";
    stack.pop();
    EXPECT_FALSE(RVSOpenRootChildSegment("x"));
}

TEST_F(InterfaceEvents, RequestSegmentsJoinTheOpenInteraction) {
    EXPECT_FALSE(RVSOpenRootChildSegment("Network/NSURLSession#resume")) << "no interaction open";
    auto root = RVSOpenInteractionSegment("Home#onTap:");
    auto inner = RVSOpenInteractionSegment("Home#inner");
    clock->advanceMs(250);
    auto request = RVSOpenRootChildSegment("Network/NSURLSession#resume");
    ASSERT_TRUE(request);
    // The open request remembers which root it started under. Its entry time is the offset from
    // that root's start, here the 250 ms the clock has moved.
    EXPECT_EQ(request->rootId, root->Segment_id());
    EXPECT_EQ(request->segment->entryTime(), 250);
    EXPECT_EQ(logger().theStack().count(), 2) << "request segments are never pushed";
    clock->advanceMs(650);
    ASSERT_TRUE(RVSCloseRootChildSegment(*request, ieTransaction("https://api.example.org/a")));
    EXPECT_EQ(request->segment->exitTime(), 900);
    // On closing, the request hangs under the topmost open segment, here the inner one, and not
    // directly under the root.
    EXPECT_EQ(inner->childSegments(), std::vector<RVSSegmentRef>{request->segment});
    EXPECT_EQ(request->segment->segmentParam().at("url"), PlistValue("https://api.example.org/a"));

    bool openedOffMain = true;
    // An interaction is open, but calls made off the main thread do not get a segment.
    std::thread([&] { openedOffMain = RVSOpenRootChildSegment("x").has_value(); }).join();
    EXPECT_FALSE(openedOffMain);

    auto late = RVSOpenRootChildSegment("Network/NSURLSession#resume");
    ASSERT_TRUE(late);
    // Removes the inner segment together with the root. The interaction opened next has another
    // root id than the one the late request remembers, so the close is refused and the request
    // does not end up in an interaction it has nothing to do with.
    logger().theStack().pop(root);
    RVSOpenInteractionSegment("Other#onTap:");
    EXPECT_FALSE(RVSCloseRootChildSegment(*late, nullptr)) << "its interaction ended meanwhile";
}

TEST_F(InterfaceEvents, ChildrenAppendedFromManyThreadsAreAllKept) {
    auto root = RVSOpenInteractionSegment("Home#onTap:");
    constexpr int kPerThread = 400;
    std::atomic<bool> go{false};
    std::vector<std::thread> completions;
    for (int t = 0; t < 4; ++t) {
        completions.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                // Built by hand, because opening a root child off the main thread gives no value.
                // The close needs the root's id to match the interaction that is open, which holds
                // here as the root stays on the stack throughout.
                RVSRootChildSegment open{_priv_RVSVexaUITraceSegment::init(), root->Segment_id(), kIETap};
                EXPECT_TRUE(RVSCloseRootChildSegment(open, nullptr));
            }
        });
    }
    // Lets the waiting threads go together, so that their appends overlap with the pushes and pops
    // of the loop below.
    go = true;
    for (int i = 0; i < kPerThread; ++i) {
        auto inner = RVSOpenInteractionSegment("Inner#tap");
        RVSCloseInteractionSegment(inner, kIETap, {});
    }
    for (auto& thread : completions) thread.join();
    // A request lands on the inner interaction open at that moment, or on the root.
    std::set<int64_t> ids;
    size_t seen = 0;
    std::vector<RVSSegmentRef> pending{root};
    // Walks the whole tree, as requests may sit one level down. Four threads and the main loop add
    // 400 segments each, 2000 in all. The count shows a lost child, and the set of ids shows one
    // that was kept twice.
    while (!pending.empty()) {
        auto segment = pending.back();
        pending.pop_back();
        for (const auto& child : segment->childSegments()) {
            ids.insert(child->Segment_id());
            ++seen;
            pending.push_back(child);
        }
    }
    EXPECT_EQ(seen, 5u * kPerThread);
    EXPECT_EQ(ids.size(), seen);
}

TEST_F(InterfaceEvents, CustomDataTextIsCompactJson) {
    // The customer data belongs to the whole process, so the earlier object is put back at the end
    // for the tests that follow.
    auto saved = RVSAgentState::customerData();
    RVSAgentState::setCustomerData(nullptr);
    EXPECT_EQ(RVSCustomDataJSONString(), "{}");
    auto data = std::make_shared<RVSCustomerData>();
    // The value comes first and the key second, which is why the text reads tier, then gold.
    data->setString("gold", "tier");
    RVSAgentState::setCustomerData(data);
    EXPECT_EQ(RVSCustomDataJSONString(), "{\"tier\":\"gold\"}");
    RVSAgentState::setCustomerData(saved);
}
