// The real qvmo program walks tools/walks/network-requests.txt against the fake
// service serving the demo set: the demo shop's network requests tab with its
// hosts and value texts, throughput picked in the strip's menu, the overview's
// two host charts, and the busiest host's tree.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvfake::Host;
using qvtest::lastStep;
using qvtest::shows;

namespace {


class NetworkRequestsWalk : public qvtest::FakeServiceTest {};

TEST_F(NetworkRequestsWalk, TheDemoShopsHostsAreListedByMetricAndAHostOpensItsTree) {
    qvtest::TempDir home;
    auto steps = qvtest::runWalk("network-requests.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path());
    ASSERT_FALSE(steps.empty());

    const auto* listed = qvtest::stepAfter(steps, "tap \"网络请求\"");
    ASSERT_NE(listed, nullptr);
    for (const char* text : {"\"排序\"", "title=\"响应时间\"", "\"api.demo-shop.example\"", "\"412.5ms\"",
                             "\"180.123ms\"", "\"95.10ms\"", "\"log.demo-shop.example\""}) {
        EXPECT_TRUE(shows(listed, text)) << text << "\n" << listed->screen;
    }
    EXPECT_TRUE(shows(listed, "segments=[\"性能列表\", \"应用网络请求概览\"] selected=0")) << listed->screen;

    const auto* throughput = qvtest::stepAfter(steps, "tap \"吞吐率\"");
    ASSERT_NE(throughput, nullptr);
    for (const char* text : {"title=\"吞吐率\"", "\"1200rpm\"", "\"845.5rpm\"", "\"12.25rpm\""}) {
        EXPECT_TRUE(shows(throughput, text)) << text << "\n" << throughput->screen;
    }
    bool basisThree = false;
    for (const auto& request : service().requestsTo(Host::Report, "/mobileApplication/selectFilter/http/host.json"))
        basisThree = basisThree || (request.query.count("baseonId") && request.query.at("baseonId") == "3");
    EXPECT_TRUE(basisThree);

    const auto* overview = qvtest::stepAfter(steps, "tap \"应用网络请求概览\"");
    ASSERT_NE(overview, nullptr);
    for (const char* text : {"\"TOP5 响应时间最慢主机\"", "\"TOP5 吞吐率最高主机\""}) {
        EXPECT_TRUE(shows(overview, text)) << text << "\n" << overview->screen;
    }
    EXPECT_FALSE(shows(overview, "\"1200rpm\"")) << "the list is hidden";

    const auto* tree = lastStep(steps, "tap \"img.demo-shop.example\"");
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(shows(tree, "\"img.demo-shop.example\"")) << tree->screen;
    EXPECT_TRUE(shows(tree, "title=\"网络请求\"")) << tree->screen;
}

}  // namespace
