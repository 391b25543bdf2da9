// The network summary tab inside the task container on the signed-in console
// against the fake service: the requests of each kind, the header figures
// before and after the replies, the error header by the number of error types,
// fold and scroll, and a second full load replacing the first under its overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "netmon/QVNWDetailContainers.h"
#include "netmon/QVNWIntelligenceViewController.h"
#include "tests/support/StoredScreen.h"
#include "tests/support/console/SignedInConsole.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace intelligencetabtest {

constexpr int64_t kTaskId = 501;
constexpr const char* kCharts = "/netClient/charts.do";

class IntelligenceTab : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        service().setReply(Host::Netmon, "POST", "/netClient/alarmLog.do",
                           Reply::json({{"status", 200}, {"data", 0}}));
        answerCharts(0);
    }

    void answerCharts(int errorTypes, int delayMs = 0) {
        ordered_json index = ordered_json::array();
        for (int i = 0; i < errorTypes; ++i)
            index.push_back({{"err_name", "错误" + std::to_string(i)}, {"occupy", 10 + i}});
        ordered_json chart = {{"series", ordered_json::array()}};
        auto reply = Reply::json({{"status", 200}, {"data", {{"chart", chart}, {"type", "line"}, {"index", index}}}});
        service().setReply(Host::Netmon, "POST", kCharts, reply.withDelay(std::chrono::milliseconds(delayMs)));
    }

    // The container of a task of `kind`, with the keys its opener writes.
    std::shared_ptr<QVNWTaskDetailViewController> openContainer(int64_t kind) {
        defaults()->setInteger(kTaskId, QVKey::taskDetailId);
        defaults()->setInteger(kind, QVKey::TaskSummaryType);
        auto screen = QVNWTaskDetailViewController::initWithTargetId(kTaskId, "首页监测", kind);
        show(screen);
        return screen;
    }

    // The tab of a task of `kind` in its container, its first load answered.
    std::shared_ptr<QVNWIntelligenceViewController> openTab(int64_t kind) {
        auto screen = openContainer(kind);
        driver().settle();
        auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
        EXPECT_TRUE(page);
        if (page) EXPECT_TRUE(waitForNoRequestUnderWay());
        driver().settle();
        return page;
    }

    // The texts of section s's header as the table would build it now.
    static std::vector<std::string> header(const std::shared_ptr<QVNWIntelligenceViewController>& page, int64_t s) {
        page->viewForHeaderInSection(page->tableView(), s);
        auto& view = *page->intelligenceView;
        std::vector<std::string> texts{view.titleLabel()->text()};
        if (view.hasNoDataLabel()) texts.push_back(view.noDataLabel()->text());
        if (!view.hasValueLabels()) return texts;
        texts.push_back(view.valueLb1()->text());
        texts.push_back(view.valueLb2()->text());
        texts.push_back(view.valueLb3()->text());
        for (int c = 1; c <= 3; ++c)
            if (view.hasSubtitle(c)) texts.push_back(c == 1 ? view.subtitleLb1()->text()
                                                            : c == 2 ? view.subtitleLb2()->text()
                                                                     : view.subtitleLb3()->text());
        return texts;
    }

    // chartId and basedOn of every chart request, and pageSeq when sent.
    std::vector<std::string> chartsAsked() {
        std::vector<std::string> asked;
        for (const auto& r : service().requestsTo(Host::Netmon, kCharts)) {
            auto q = r.query;
            std::string one = q["chartId"] + " " + q["basedOn"];
            if (q.count("pageSeq")) one += " page " + q["pageSeq"];
            asked.push_back(one);
        }
        std::sort(asked.begin(), asked.end());
        return asked;
    }
};

const ordered_json kPageSummary = {
    {"status", 200},
    {"data",
     {{"net", {{"ts_dns", "0.35"}, {"ts_connect", "0.12"}, {"ts_first_packet", "0.50"}}},
      {"content", {{"byte_total", "1024.5"}, {"cont_ele_total", "37.6"}, {"rate_download", "88.1"}}}}}};

TEST_F(IntelligenceTab, EachKindAsksForItsSummaryAndItsFourChartsOrThreeForAStream) {
    struct Case {
        int64_t kind;
        std::string summaryPath;
        std::vector<std::string> charts;
    };
    const Case cases[] = {
        {0, "/netClient/summaryPage.do",
         {"compPerfByTime BY", "compPerfByTime D,C,F", "compPerfByTime T", "errorTypeByTask "}},
        {3, "/netClient/summaryStream.do", {"compPerfByTime D,CST,F", "compPerfByTime T", "errorTypeByTask "}},
        {4, "/netClient/summaryPageSeq.do",
         {"compPerfByTime BY page 9", "compPerfByTime D,C,F page 9", "compPerfByTime T page 9",
          "errorTypeByTask  page 9"}},
        {5, "/netClient/summaryPage.do",
         {"compPerfByTime BY", "compPerfByTime D,C,F", "compPerfByTime T", "errorTypeByTask "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        freshDrawer();
        service().clearRequests();
        service().setReply(Host::Netmon, "POST", c.summaryPath, Reply::json(kPageSummary));
        defaults()->setInteger(9, QVKey::seqId);
        auto page = openTab(c.kind);
        ASSERT_TRUE(page);
        EXPECT_EQ(chartsAsked(), c.charts);
        auto summaries = service().requestsTo(Host::Netmon, c.summaryPath);
        ASSERT_EQ(summaries.size(), 1u);
        if (c.kind == 4) {
            EXPECT_EQ(summaries[0].query["taskId"], "501");
            EXPECT_EQ(summaries[0].query["id"], "9");
            EXPECT_EQ(summaries[0].query["isMobile"], "false");
        } else {
            EXPECT_EQ(summaries[0].query["id"], "501");
        }
    }
}

TEST_F(IntelligenceTab, HeadersShowNotAvailableUntilTheSummaryArrivesAndItsFiguresAfter) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do",
                       Reply::json(kPageSummary).withDelay(std::chrono::milliseconds(1500)));
    auto screen = openContainer(0);
    auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
    ASSERT_TRUE(page);
    EXPECT_EQ(header(page, 0),
              (std::vector<std::string>{"网络指标", "N/A", "N/A", "N/A", "DNS时间", "建连时间", "首包时间"}));
    EXPECT_EQ(toastOn(page->view()), "努力加载中...");
    ASSERT_TRUE(pumpUntil([&] { return page->summaryPageVM()->model != nullptr; }));
    EXPECT_EQ(toastOn(page->view()), "");
    EXPECT_EQ(header(page, 0),
              (std::vector<std::string>{"网络指标", "0.35s", "0.12s", "0.50s", "DNS时间", "建连时间", "首包时间"}));
    EXPECT_EQ(header(page, 1), (std::vector<std::string>{"内容指标", "1024.5KB", "38个", "88.1KB/s", "总下载字节数",
                                                         "页面对象数", "下载速度"}));
}

TEST_F(IntelligenceTab, TheErrorHeaderFillsOneColumnAnErrorTypeAndShowsNoDataWithoutAny) {
    const std::vector<std::vector<std::string>> expected = {
        {"Top 3 错误类型", "暂无数据"},
        {"Top 3 错误类型", "10%", "", "", "错误0"},
        {"Top 3 错误类型", "10%", "11%", "", "错误0", "错误1"},
        {"Top 3 错误类型", "10%", "11%", "12%", "错误0", "错误1", "错误2"},
    };
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do", Reply::json(kPageSummary));
    for (int n = 0; n <= 3; ++n) {
        SCOPED_TRACE(std::to_string(n) + " error types");
        freshDrawer();
        answerCharts(n);
        auto page = openTab(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(header(page, 2), expected[size_t(n)]);
    }
}

TEST_F(IntelligenceTab, HeaderAndFooterFoldAndUnfoldTheirSectionAndAStreamHasOneContentRow) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryStream.do", Reply::json(kPageSummary));
    auto page = openTab(3);
    ASSERT_TRUE(page);
    auto table = page->tableView();
    for (int64_t s = 0; s < 3; ++s) EXPECT_EQ(page->numberOfRowsInSection(table, s), 0);
    page->viewForHeaderInSection(table, 1);
    page->buttonAction(page->headBtn);
    EXPECT_EQ(page->numberOfRowsInSection(table, 1), 1);
    page->viewForFooterInSection(table, 0);
    page->buttonAction(page->tipsButton);
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 2);
    EXPECT_EQ(page->estimatedHeightForRow(table, NSIndexPath::indexPathForRow(0, 0)), 213);
    page->viewForFooterInSection(table, 0);
    page->buttonAction(page->tipsButton);
    EXPECT_EQ(page->numberOfRowsInSection(table, 0), 0);
    EXPECT_EQ(header(page, 1)[0], "播放指标");
    EXPECT_EQ(header(page, 0)[5], "TCP连接时间");
}

TEST_F(IntelligenceTab, ASecondFullLoadCancelsTheFirstSilentlyAndItsOverlayStaysUp) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do",
                       Reply::json(kPageSummary).withDelay(std::chrono::milliseconds(1500)));
    auto screen = openContainer(0);
    auto page = std::dynamic_pointer_cast<QVNWIntelligenceViewController>(screen->page(0));
    ASSERT_TRUE(page);
    ASSERT_TRUE(service().waitForRequests(2, std::chrono::seconds(5)));
    page->getDataFromNet();
    drain(0.3);
    EXPECT_EQ(toastOn(page->view()), "努力加载中...") << "the cancelled summary leaves the new load's overlay";
    EXPECT_EQ(alertMessage(), "");
    ASSERT_TRUE(pumpUntil([&] { return toastOn(page->view()).empty(); }));
    EXPECT_EQ(page->summaryPageVM()->summaryDNSTime(), "0.35s");
}

TEST_F(IntelligenceTab, APeriodPickForThisTabReloadsAtOnceAndTheAlarmListSkipsOneLaterMinuteReload) {
    platform::ScopedManualClock clock;
    constexpr const char* kSummary = "/netClient/summaryPage.do";
    service().setReply(Host::Netmon, "POST", kSummary, Reply::json(kPageSummary));
    auto page = openTab(0);
    ASSERT_TRUE(page);
    ASSERT_EQ(sent(Host::Netmon, kSummary), 1u);
    auto screen = topScreen();
    auto leaveAndReturn = [&] {
        centre()->pushViewController(std::make_shared<UIViewController>(), false);
        driver().settle();
        centre()->popToViewController(screen, false);
        driver().settle();
    };
    auto pick = [](int64_t index) {
        NSNotificationCenter::defaultCenter()->postNotificationName(
            QVNotification::ChangeTaskDetailTimePeriod, nullptr,
            {{"taskDetailTimePeriod", std::string("最近1小时")}, {"taskDetailIndex", index}});
    };

    pick(2);
    EXPECT_EQ(toastOn(page->view()), "") << "another tab's pick waits for this tab to come into view";
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 1u);

    pick(0);
    EXPECT_EQ(toastOn(page->view()), "努力加载中...");
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u);
    EXPECT_EQ(page->gate().startDate(), "最近1小时");

    leaveAndReturn();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u) << "the same minute loads nothing";

    NSNotificationCenter::defaultCenter()->postNotificationName(QVNotification::ChangeTaskDetailShowLoading);
    clock->advanceSeconds(60);
    leaveAndReturn();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 2u) << "the skipped minute";

    clock->advanceSeconds(60);
    leaveAndReturn();
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(sent(Host::Netmon, kSummary), 3u);
}

TEST_F(IntelligenceTab, TheFiguresWithTheNetworkSectionUnfoldedMatchTheStoredScreen) {
    service().setReply(Host::Netmon, "POST", "/netClient/summaryPage.do", Reply::json(kPageSummary));
    answerCharts(2);
    auto page = openTab(0);
    ASSERT_TRUE(page);
    page->viewForHeaderInSection(page->tableView(), 0);
    page->buttonAction(page->headBtn);
    driver().settle();
    EXPECT_TRUE(qvtest::matchesStoredScreen(driver().dumpScreen(), "network-summary-unfolded-667.txt"));
}

}  // namespace intelligencetabtest
