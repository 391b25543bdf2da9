// The real qvmo program walks tools/walks/keyurl-search.txt against the fake
// service serving the demo set: the drawer's key-URL list with its figures, a
// key URL's container, then the applications search over the copy the home
// screen's list left, and an application's container from a result.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using qvfake::Host;
using qvtest::shows;

namespace {


class KeyUrlSearchWalk : public qvtest::FakeServiceTest {};

TEST_F(KeyUrlSearchWalk, TheKeyUrlListOpensAContainerAndTheSearchFindsTheDemoApplications) {
    qvtest::TempDir home;
    const auto containerCountAsked = [this] {
        return !service().requestsTo(Host::AlarmReport, "/alarm/alarm/3101/json/clientevent/listOrder").empty();
    };
    auto steps = qvtest::runWalk("keyurl-search.txt", service().baseUrl(Host::Collector), service().caFile(),
                                 home.path(), containerCountAsked);
    ASSERT_FALSE(steps.empty());

    const auto* list = qvtest::stepAfter(steps, "tap \"关键元素\"");
    ASSERT_NE(list, nullptr);
    for (const char* text : {"title=\"关键元素\"", "\"0.123s\"", "\"3.14rpm\"", "\"12.3%\"", "\"0.5%\"", "\"N/A\"",
                             "\"NA\"", "\"0.250s\"", "\"响应时间\"", "\"网络错误率\"", "支付确认   (演示钱包)"}) {
        EXPECT_TRUE(shows(list, text)) << text << "\n" << list->screen;
    }
    EXPECT_FALSE(service().requestsTo(Host::Report, "/mobileApplication/mobileKeyUrlList").empty());

    const auto* container = qvtest::stepAfter(steps, "tap \"支付确认\"");
    ASSERT_NE(container, nullptr);
    for (const char* tab : {"\"情报汇总\"", "\"错误\""}) EXPECT_TRUE(shows(container, tab)) << tab;
    EXPECT_FALSE(shows(container, "\"网络请求\""));
    EXPECT_FALSE(shows(container, "\"0.123s\""));
    EXPECT_FALSE(service().requestsTo(Host::AlarmReport, "/alarm/alarm/3101/json/clientevent/listOrder").empty());

    // Pulled up to its end, the list shows its last key URL: the long name line is
    // cut in the middle, its start and its application kept.
    const auto* end = qvtest::stepAfter(steps, "pull up");
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(std::regex_search(end->screen, std::regex("\"订单结算[^\"\\n]*…[^\"\\n]*\\(演示钱包\\)\" color")))
        << end->screen;

    const auto* found = qvtest::lastStep(steps, "type \"搜索\" \"演示\"");
    ASSERT_NE(found, nullptr);
    for (const char* name : {"\"演示商城\"", "\"演示钱包\"", "\"演示出行\""}) {
        EXPECT_TRUE(shows(found, name)) << name << "\n" << found->screen;
    }
    EXPECT_FALSE(shows(found, "\"新接入应用\""));

    const auto* opened = qvtest::lastStep(steps, "tap \"演示商城\"");
    ASSERT_NE(opened, nullptr);
    for (const char* tab : {"\"情报汇总\"", "\"错误\"", "\"网络请求\""}) EXPECT_TRUE(shows(opened, tab)) << tab;
}

}  // namespace
