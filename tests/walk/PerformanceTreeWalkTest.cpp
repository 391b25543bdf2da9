// The real qvmo program walks tools/walks/performance-tree.txt against the fake
// service serving the demo set: a host of the demo shop's network requests tab
// opens its tree, a URI picked in the header bar's drop-down brings the URI's
// charts, the host row the host's again, and back is the list.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvfake::Host;
using qvtest::shows;

namespace {

class PerformanceTreeWalk : public qvtest::FakeServiceTest {};

TEST_F(PerformanceTreeWalk, AHostsTreeShowsTheHostThenAPickedUriThenTheHostAgain) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("performance-tree.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());
    // The screen after the n-th run (from 0) of `command`, once its wait is over.
    auto after = [&](const std::string& command, size_t n) -> const qvtest::WalkStep* {
        for (size_t i = 0; i + 1 < steps.size(); ++i)
            if (steps[i].command == command && n-- == 0) return &steps[i + 1];
        return nullptr;
    };
    const std::vector<std::string> hostTitles{"\"TOP5 响应时间最慢URL\"", "\"平均吞吐率\"", "\"HTTP错误率 / 网络错误率\""};
    const std::vector<std::string> uriTitles{"\"HTTP响应分解图\"", "\"平均吞吐率\"", "\"传输数据量\""};
    const std::string host = "tap \"img.demo-shop.example\"";
    const std::string uri = "tap \"/img/banner.webp\"";

    const auto* opened = after(host, 0);
    ASSERT_NE(opened, nullptr);
    for (const auto& text : hostTitles) EXPECT_TRUE(shows(opened, text)) << text << "\n" << opened->screen;
    for (const char* text : {"title=\"网络请求\"", "\"img.demo-shop.example\"", "\"95.10ms\""})
        EXPECT_TRUE(shows(opened, text)) << text << "\n" << opened->screen;

    const auto* dropDown = after(host, 1);
    ASSERT_NE(dropDown, nullptr);
    for (const char* text : {"\"/img/banner.webp\"", "\"98.4ms\"", "image=chart_zk"})
        EXPECT_TRUE(shows(dropDown, text)) << text << "\n" << dropDown->screen;

    const auto* picked = after(uri, 0);
    ASSERT_NE(picked, nullptr);
    for (const auto& text : uriTitles) EXPECT_TRUE(shows(picked, text)) << text << "\n" << picked->screen;
    EXPECT_TRUE(shows(picked, "\"98.4ms\"")) << picked->screen;
    bool uriAsked = false;
    for (const auto& request : service().requestsTo(
             Host::Report, "/highcharts-chart-data/LATEST/account/mobileApplications/charts/"
                           "mobile-application-host-uri-byte.json"))
        uriAsked = uriAsked || (request.query.count("uriId") && request.query.at("uriId") == "621");
    EXPECT_TRUE(uriAsked);

    const auto* chart = after("tap \"HTTP响应分解图\"", 0);
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(shows(chart, "LineChartView")) << chart->screen;
    EXPECT_TRUE(shows(chart, "\"DNS\"")) << chart->screen;

    const auto* back = after(host, 2);
    ASSERT_NE(back, nullptr);
    for (const auto& text : hostTitles) EXPECT_TRUE(shows(back, text)) << text << "\n" << back->screen;
    EXPECT_TRUE(shows(back, "\"95.10ms\"")) << back->screen;

    const auto* list = after("back", 0);
    ASSERT_NE(list, nullptr);
    for (const char* text : {"\"排序\"", "\"180.123ms\""}) EXPECT_TRUE(shows(list, text)) << text << "\n" << list->screen;
}

}  // namespace
