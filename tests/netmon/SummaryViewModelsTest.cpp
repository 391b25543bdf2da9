// The three summary view models over loopback: the display strings of every
// figure as the replies give them, which replies replace the kept one, and the
// transaction page's request.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "netmon/QVNWSummaryViewModels.h"
#include "tests/alarms/AlarmDataTest.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace summaryviewmodelstest {

class SummaryViewModels : public alarmdata::AlarmDataTest {
protected:
    void answer(const std::string& path, Reply reply) {
        service().setReply(Host::Netmon, "POST", "/netClient/" + path, std::move(reply));
    }
};

constexpr const char* kStart = "2026-12-14 09:35";

std::vector<std::string> pageTexts(const QVNWSummaryPageViewModel& vm) {
    return {vm.summaryDNSTime(),   vm.summaryConnectTime(),     vm.summaryFirstPacketTime(),
            vm.summaryTotalByte(), vm.summaryPageObjectCount(), vm.summaryDownloadRate()};
}

std::vector<std::string> streamTexts(const QVNWSummaryStreamViewModel& vm) {
    return {vm.summaryDNSTime(), vm.summaryConnectTime(), vm.summaryFirstPacketTime(),
            vm.summaryFluency(), vm.summaryFirstRun(),    vm.summaryPlayInFiveS()};
}

std::vector<std::string> pingTexts(const QVNWSummaryPingViewModel& vm) {
    return {vm.summaryDelayTime(), vm.summaryPacketLostTime()};
}

const std::vector<std::string> kAllAbsent6(6, "N/A");

TEST_F(SummaryViewModels, EveryFigureShowsItsTextWithItsUnitAndCountsRoundToWholeNumbers) {
    struct Case {
        std::string what;
        std::string path;
        ordered_json reply;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"page figures as sent", "summaryPage.do",
         {{"status", 200},
          {"data",
           {{"net", {{"ts_dns", "0.35"}, {"ts_connect", "0.120"}, {"ts_first_packet", "1"}}},
            {"content", {{"byte_total", "1024.5"}, {"cont_ele_total", "37.6"}, {"rate_download", "88.10"}}}}}},
         {"0.35s", "0.120s", "1s", "1024.5KB", "38个", "88.10KB/s"}},
        {"empty texts give the bare unit, a count without a number 0", "summaryPage.do",
         {{"status", 200},
          {"data",
           {{"net", {{"ts_dns", ""}, {"ts_connect", ""}, {"ts_first_packet", ""}}},
            {"content", {{"byte_total", ""}, {"cont_ele_total", "abc"}, {"rate_download", ""}}}}}},
         {"s", "s", "s", "KB", "0个", "KB/s"}},
        {"no content part", "summaryPage.do",
         {{"status", 200}, {"data", {{"net", {{"ts_dns", "2"}}}}}},
         {"2s", "N/A", "N/A", "N/A", "N/A", "N/A"}},
        {"an error status without data", "summaryPage.do", {{"status", 500}}, kAllAbsent6},
    };
    auto vm = std::make_shared<QVNWSummaryPageViewModel>();
    EXPECT_EQ(pageTexts(*vm), kAllAbsent6) << "before any reply";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.path, Reply::json(c.reply));
        auto out = fetch([&](auto h) { vm->getDataWithStartDate(kStart, "11", 0, h); });
        EXPECT_FALSE(out.error());
        EXPECT_EQ(vm->status, c.reply["status"].get<int64_t>());
        EXPECT_EQ(pageTexts(*vm), c.expected);
    }

    auto stream = std::make_shared<QVNWSummaryStreamViewModel>();
    answer("summaryStream.do",
           Reply::json({{"status", 200},
                        {"data",
                         {{"net", {{"ts_dns", "0.05"}, {"ts_connect", "0.2"}, {"ts_first_packet", "0.40"}}},
                          {"flow", {{"fluency", "99.5"}, {"play_in_5s", "87"}}}}}}));
    EXPECT_FALSE(fetch([&](auto h) { stream->getDataWithStartDate(kStart, "14", 3, h); }).error());
    EXPECT_EQ(streamTexts(*stream), (std::vector<std::string>{"0.05s", "0.2s", "0.40s", "99.5%", "N/A", "87%"}))
        << "a flow without firstRun shows N/A in that column only";

    auto ping = std::make_shared<QVNWSummaryPingViewModel>();
    answer("summaryPing.do", Reply::json({{"status", 200}, {"data", {{"total", "23.4"}, {"packetLost", "0.00"}}}}));
    EXPECT_FALSE(fetch([&](auto h) { ping->getDataWithStartDate(kStart, "13", 2, h); }).error());
    EXPECT_EQ(pingTexts(*ping), (std::vector<std::string>{"23ms", "0.00%"}));
}

TEST_F(SummaryViewModels, ATransportErrorKeepsTheLastReplyAndABodyThatIsNoObjectClearsIt) {
    auto vm = std::make_shared<QVNWSummaryPageViewModel>();
    answer("summaryPage.do", Reply::json({{"status", 200}, {"data", {{"net", {{"ts_dns", "0.35"}}}}}}));
    fetch([&](auto h) { vm->getDataWithStartDate(kStart, "11", 0, h); });
    ASSERT_EQ(vm->summaryDNSTime(), "0.35s");

    answer("summaryPage.do", Reply::dropped());
    auto dropped = fetch([&](auto h) { vm->getDataWithStartDate(kStart, "11", 0, h); });
    EXPECT_TRUE(dropped.error());
    EXPECT_EQ(vm->status, 200);
    EXPECT_EQ(vm->summaryDNSTime(), "0.35s");

    answer("summaryPage.do", Reply::jsonText("[]"));
    auto empty = fetch([&](auto h) { vm->getDataWithStartDate(kStart, "11", 0, h); });
    EXPECT_FALSE(empty.error());
    EXPECT_FALSE(vm->model);
    EXPECT_EQ(vm->status, 0);
    EXPECT_EQ(vm->summaryDNSTime(), "N/A");
}

TEST_F(SummaryViewModels, ACancelledFetchCompletesAsCancelledAndKeepsTheReplyBeforeIt) {
    auto vm = std::make_shared<QVNWSummaryStreamViewModel>();
    answer("summaryStream.do", Reply::json({{"status", 200}, {"data", {{"flow", {{"fluency", "90"}}}}}}));
    fetch([&](auto h) { vm->getDataWithStartDate(kStart, "14", 3, h); });
    answer("summaryStream.do",
           Reply::json({{"status", 200}, {"data", {{"flow", {{"fluency", "10"}}}}}})
               .withDelay(std::chrono::milliseconds(2000)));
    alarmdata::Outcome out;
    vm->getDataWithStartDate(kStart, "14", 3, out.handler());
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5)));
    vm->cancelTask();
    ASSERT_TRUE(pumpUntil([&] { return out.calls() == 1; }));
    ASSERT_TRUE(out.error());
    EXPECT_EQ(out.error()->code(), NSURLErrorCancelled);
    EXPECT_EQ(vm->summaryFluency(), "90%");
}

TEST_F(SummaryViewModels, ATransactionPageTakesItsFiguresFromThePageSummary) {
    auto vm = std::make_shared<QVNWSummaryPageViewModel>();
    answer("summaryPageSeq.do",
           Reply::json({{"status", 200}, {"data", {{"content", {{"cont_ele_total", "2.5"}}}}}}));
    EXPECT_FALSE(fetch([&](auto h) { vm->getAffairDataWithStartDate(kStart, "5001", "3", 1, h); }).error());
    EXPECT_EQ(vm->summaryPageObjectCount(), "2个") << "halves round to even as %.f does";
}

}  // namespace summaryviewmodelstest
