// The real qvmo program walks the network summary tab against the demo service
// (tools/walks/network-summary.txt): a page task's figures with their units, its
// network section unfolded and pulled, a stream task's playback figures, and the
// new stream task's "N/A" where its summary has no figure; the service records
// each task's summary and charts.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using qvfake::Host;
using qvtest::shows;

namespace networksummarywalktest {

class NetworkSummaryWalk : public qvtest::FakeServiceTest {
protected:
    // "chartId basedOn" of every chart the task's summary asked for.
    std::set<std::string> chartsOf(const std::string& taskId) {
        std::set<std::string> asked;
        for (auto r : service().requestsTo(Host::Netmon, "/netClient/charts.do"))
            if (r.query["taskId"] == taskId) asked.insert(r.query["chartId"] + " " + r.query["basedOn"]);
        return asked;
    }
    size_t summariesOf(const std::string& path, const std::string& taskId) {
        auto sent = service().requestsTo(Host::Netmon, path);
        return size_t(std::count_if(sent.begin(), sent.end(), [&](qvfake::RecordedRequest r) { return r.query["id"] == taskId; }));
    }
};

TEST_F(NetworkSummaryWalk, APageAndAStreamTaskShowTheirFiguresWithUnitsAndANewTaskShowsNotAvailable) {
    qvtest::TempDir home;
    auto steps =
        qvtest::runWalk("network-summary.txt", service().baseUrl(Host::Collector), service().caFile(), home.path());
    ASSERT_FALSE(steps.empty());

    const auto* page = qvtest::stepAfter(steps, "tap \"首页-完整\"");
    ASSERT_NE(page, nullptr);
    for (const char* text : {"\"网络指标\"", "\"0.021s\"", "\"0.086s\"", "\"0.214s\"", "\"建连时间\"", "\"内容指标\"",
                             "\"1532.8KB\"", "\"64个\"", "\"856.3KB/s\"", "\"Top 3 错误类型\"", "\"DNS解析失败\"",
                             "\"35.71%\""}) {
        EXPECT_TRUE(shows(page, text)) << text << "\n" << page->screen;
    }
    EXPECT_FALSE(shows(page, "IntelligenceLineChartsCell")) << "every section starts folded\n" << page->screen;

    const auto* unfolded = qvtest::stepAfter(steps, "tap \"网络指标\"");
    ASSERT_NE(unfolded, nullptr);
    EXPECT_TRUE(shows(unfolded, "id=IntelligenceTopLineChartsCell")) << unfolded->screen;
    EXPECT_TRUE(shows(unfolded, "id=IntelligenceLineChartsCell")) << unfolded->screen;
    // The opened section's footer, now below its two charts, lies past the bottom of the screen.
    EXPECT_FALSE(shows(unfolded, "image=chart_sq")) << unfolded->screen;

    const auto* stream = qvtest::stepAfter(steps, "tap \"直播频道一\"");
    ASSERT_NE(stream, nullptr);
    for (const char* text : {"title=\"直播频道一\"", "\"0.019s\"", "\"0.072s\"", "\"0.188s\"", "\"TCP连接时间\"",
                             "\"播放指标\"", "\"98.20%\"", "\"1.36s\"", "\"95.50%\""}) {
        EXPECT_TRUE(shows(stream, text)) << text << "\n" << stream->screen;
    }

    const auto* empty = qvtest::stepAfter(steps, "tap \"新建频道\"");
    ASSERT_NE(empty, nullptr);
    for (const char* text : {"title=\"新建频道\"", "\"网络指标\"", "\"播放指标\"", "\"N/A\"", "\"暂无数据\""}) {
        EXPECT_TRUE(shows(empty, text)) << text << "\n" << empty->screen;
    }
    for (const char* figure : {"\"0.019s\"", "\"98.20%\"", "\"DNS解析失败\""}) {
        EXPECT_FALSE(shows(empty, figure)) << figure << "\n" << empty->screen;
    }

    // The page task: its load and the pull; each stream task once.
    EXPECT_EQ(summariesOf("/netClient/summaryPage.do", "1101"), 2u);
    EXPECT_EQ(summariesOf("/netClient/summaryStream.do", "4001"), 1u);
    EXPECT_EQ(summariesOf("/netClient/summaryStream.do", "4003"), 1u);
    EXPECT_EQ(chartsOf("1101"), (std::set<std::string>{"compPerfByTime T", "compPerfByTime D,C,F", "compPerfByTime BY",
                                                       "errorTypeByTask "}));
    EXPECT_EQ(chartsOf("4001"),
              (std::set<std::string>{"compPerfByTime T", "compPerfByTime D,CST,F", "errorTypeByTask "}));
}

}  // namespace networksummarywalktest
