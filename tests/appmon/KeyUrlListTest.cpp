// The drawer's key-URL list, driven against the fake service at 320 x 568 and
// 375 x 667: its figure texts, URL line and cut name line, the empty state,
// expired tokens on the first load and on a pull, the row tap and the return.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/Common.h"
#include "app/SessionKeys.h"
#include "appmon/KeyUrlListViewCell.h"
#include "appmon/KeyUrlListViewController.h"
#include "appmon/AppTargetContainer.h"
#include "platform/kits/PullToRefresh.h"
#include "tests/support/ShownTexts.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace keyurltest {

// Opens the key-URL list from the drawer against scripted replies and checks the cells, the table,
// the requests sent and the stored keys. Each test hands its replies to open(), which installs
// them before the tap that loads the screen. The reply arrives later, so tests wait on a condition
// before they read a result, and lay the screen out before they read labels or frames. Counts of
// list and token requests show whether a fetch or a token refresh took place. The suite runs once
// for each of two screen heights.
const char* const kKeyUrlList = "/mobileApplication/mobileKeyUrlList";
const char* const kTokenPath = "/api/auth/token.json";

// A key URL of application 2002; `stat` null leaves the statistics out.
nlohmann::ordered_json keyUrl(int64_t id, const std::string& name, const std::string& url,
                              nlohmann::ordered_json stat = nullptr, const std::string& appName = "钱包") {
    // The application id is 2002 in each entry; the row tap test expects that number in the
    // container and in the stored keys.
    nlohmann::ordered_json entry = {{"id", id},         {"name", name},          {"url", url},
                                    {"appName", appName}, {"mobile_app_id", 2002}, {"owner_id", 1}};
    // A null argument leaves the key out instead of writing a JSON null, so the row with id 3104
    // has no statistics object at all.
    if (!stat.is_null()) entry["mobileAppKeyUrlStat"] = stat;
    return entry;
}
// The parameters are JSON values, not doubles, so that one field can come as a number, as text or
// as a flag, as in figures(true, false, true, "false").
nlohmann::ordered_json figures(nlohmann::ordered_json responseTime, nlohmann::ordered_json throughput,
                            nlohmann::ordered_json httpErrorRate, nlohmann::ordered_json networkErrorRate) {
    return {{"responseTime", responseTime},
            {"throughput", throughput},
            {"httpErrorRate", httpErrorRate},
            {"networkErrorRate", networkErrorRate}};
}
// The vector is turned into a JSON array explicitly, so an empty list is sent as an empty array
// and not as null.
Reply list(std::vector<nlohmann::ordered_json> keyUrls) {
    return Reply::json({{"status", 200}, {"data", nlohmann::ordered_json(keyUrls)}});
}
// Carries a status and no data; the tests use it for an expired token (-1), another failure (500)
// and a refused refresh (-3).
Reply status(int64_t code) { return Reply::json({{"status", code}}); }

class KeyUrlList : public qvtest::SignedInConsoleTest, public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }

    // The list as the drawer's row opens it, loading with the scripted replies.
    std::shared_ptr<KeyUrlListViewController> open(std::vector<Reply> replies) {
        // The replies must stand before the tap below, which starts the first load. They are given
        // out in the order the requests arrive.
        service().setReplies(Host::Report, "POST", kKeyUrlList, std::move(replies));
        // Earlier requests are dropped so that exact counts such as lists() == 1u take in just
        // what this screen causes.
        service().clearRequests();
        EXPECT_TRUE(driver().drawer().ok);
        EXPECT_TRUE(driver().tap(ShownText::keyUrlTitle).ok);
        driver().settle();
        // The check here is EXPECT because ASSERT can't be used in a function that returns a
        // value.
        auto screen = std::dynamic_pointer_cast<KeyUrlListViewController>(topScreen());
        EXPECT_TRUE(screen);
        return screen;
    }
    size_t lists() { return sent(Host::Report, kKeyUrlList); }
    // Waits on the view model's row count, not on the table, so cells still need layOut() before
    // their labels are read.
    static bool holds(const std::shared_ptr<KeyUrlListViewController>& screen, int64_t n) {
        return pumpUntil([&] { return screen->keyUrlListVM()->rowNumber() == n; });
    }
    void layOut() {
        driver().settle();
        driver().dumpScreen();
    }
    static std::shared_ptr<KeyUrlListViewCell> card(const std::shared_ptr<KeyUrlListViewController>& screen,
                                                    int64_t n) {
        // Each key URL is a section of its own with a single row, hence row 0 of section n.
        auto path = NSIndexPath::indexPathForRow(0, n);
        // A table hands out cells for visible rows only, so the row is scrolled into view first;
        // on the shorter screen the later cards would otherwise come back null.
        screen->tableView->scrollToRowAtIndexPath(path, UITableViewScrollPositionTop, false);
        return std::dynamic_pointer_cast<KeyUrlListViewCell>(screen->tableView->cellForRowAtIndexPath(path));
    }
    // The tests take an empty result to mean that no toast is up.
    static std::string toastShown(const std::shared_ptr<KeyUrlListViewController>& screen) {
        return toastOn(Common::currentView(screen.get()));
    }
    // Starts the refresh and returns at once; the caller has to wait for the reply.
    static void pull(const std::shared_ptr<KeyUrlListViewController>& screen) {
        platform::RefreshHeader::of(screen->tableView)->beginRefreshing();
    }
};

TEST_P(KeyUrlList, FiguresShowInTheirPrecisionAndUnitAndMissingStatisticsAndFlagsAsNA) {
    auto screen = open({list({
        keyUrl(3101, "支付", "https://pay.example/confirm", figures(0.1234, 3.14159, 12.345, "0.5")),
        keyUrl(3102, "详情", "https://shop.example/item", figures(1.5, "2", 0.25, 7)),
        keyUrl(3103, "首页", "https://shop.example/home", figures(2, 120.5, "1.25", "12.3")),
        keyUrl(3104, "空", "https://shop.example/none"),
        keyUrl(3105, "半", "https://shop.example/half", {{"responseTime", 0.25}}),
        keyUrl(3106, "旗", "https://shop.example/flag", figures(true, false, true, "false")),
    })});
    ASSERT_TRUE(holds(screen, 6));
    // The first load carries the token from signing in, as no refresh has happened yet.
    EXPECT_EQ(service().requestsTo(Host::Report, kKeyUrlList).front().query["_qv_auth_token"], "tok-0");
    layOut();
    // The entries stand in the order of the reply above, since the loop pairs row n with
    // expected[n].
    struct Expected {
        const char *responseTime, *throughput, *httpErrorRate, *networkErrorRate;
    } expected[] = {
        {"0.123s", "3.14rpm", "12.3%", "0.5%"},
        {"1.5s", "2rpm", "0.2%", "7%"},  // 0.25 at one decimal, its tie rounded to even
        {"2s", "120.5rpm", "1.2%", "12.3%"},
        {"N/A", "N/A", "N/A", "N/A"},
        {"0.250s", "N/A", "N/A", "N/A"},
        {"N/A", "N/A", "N/A", "N/A"},  // flags are no figures
    };
    for (int64_t row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        auto cell = card(screen, row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->responseTimeLb()->text(), expected[row].responseTime);
        EXPECT_EQ(cell->throughputLb()->text(), expected[row].throughput);
        EXPECT_EQ(cell->httpErrorRateLb()->text(), expected[row].httpErrorRate);
        EXPECT_EQ(cell->networkErrorRateLb()->text(), expected[row].networkErrorRate);
        // The captions are checked in each row, so a card whose figures are all N/A must still
        // name them.
        EXPECT_EQ(cell->responseTime()->text(), "响应时间");
        EXPECT_EQ(cell->throughput()->text(), "吞吐率");
        EXPECT_EQ(cell->httpErrorRate()->text(), "HTTP错误率");
        EXPECT_EQ(cell->networkErrorRate()->text(), "网络错误率");
    }
}

TEST_P(KeyUrlList, TheUrlLineShowsNAForNoUrlAndEachLineBreakAsTwoBlanks) {
    // A carriage return followed by a line feed counts as one break: "a\nb\r\nc" has two breaks
    // and gives two gaps of two blanks, not a gap of four.
    auto screen = open({list({keyUrl(3101, "空", ""), keyUrl(3102, "多行", "a\nb\r\nc"),
                              keyUrl(3103, "普通", "/api/x", nullptr, "")})});
    ASSERT_TRUE(holds(screen, 3));
    layOut();
    // The placeholder for the URL line is NA without a slash, unlike the N/A of the figures.
    EXPECT_EQ(card(screen, 0)->urlNameLabel()->text(), "NA");
    EXPECT_EQ(card(screen, 1)->urlNameLabel()->text(), "a  b  c");
    // An application without a name leaves its parentheses empty, never "(null)".
    EXPECT_EQ(card(screen, 2)->appNameLabel()->text(), "普通   ()");
}

TEST_P(KeyUrlList, ALongNameLineIsCutInTheMiddleKeepingItsStartAndTheApplication) {
    const std::string name = "订单结算页面全部接口调用与支付回调通知处理流程";
    auto screen = open({list({keyUrl(3101, name, "/api/settle", nullptr, "演示钱包")})});
    ASSERT_TRUE(holds(screen, 1));
    layOut();
    auto label = card(screen, 0)->appNameLabel();
    // The label's text stays whole; the cut exists only in the lines it displays, which is why
    // both are read.
    EXPECT_EQ(label->text(), name + "   (演示钱包)");
    const auto lines = label->displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& shown = lines[0];
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // check.
    EXPECT_EQ(shown.rfind("订单", 0), 0u) << shown;
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    // Sizes are in bytes, and these characters take several bytes each. Taking the suffix length
    // from the expected text itself keeps the cut on a character boundary.
    EXPECT_EQ(shown.substr(shown.size() - std::string("(演示钱包)").size()), "(演示钱包)") << shown;
    EXPECT_LE(platform::ui::textWidth(shown, *label->font()), label->frame().size.width);
    EXPECT_GT(label->frame().size.width, 0);
    // The screen dump shows the line as cut.
    EXPECT_NE(driver().dumpScreen().find("\"" + shown + "\""), std::string::npos);
}

TEST_P(KeyUrlList, AnEmptyListShowsThePromptInPlaceOfTheTable) {
    auto screen = open({list({})});
    // Waits for the prompt view and not for a row count of 0, because the count is 0 before the
    // reply as well and the wait would end at once.
    ASSERT_TRUE(pumpUntil([&] { return screen->proView != nullptr; }));
    layOut();
    EXPECT_FALSE(screen->proView->isHidden());
    EXPECT_EQ(screen->proView->promptLabel()->text(), "您还没有创建关键元素");
    EXPECT_EQ(screen->proView->frame().size.height, screen->view()->bounds().size.height);
    EXPECT_TRUE(screen->tableView->isHidden());

    pull(screen);
    EXPECT_TRUE(screen->tableView->isHidden());  // the same empty reply
    // The refresh has to end even though the reply brought no rows.
    ASSERT_TRUE(pumpUntil([&] { return !platform::RefreshHeader::of(screen->tableView)->isRefreshing(); }));
}

TEST_P(KeyUrlList, AnExpiredTokenAtFirstLoadIsRefreshedWithoutFetchingAgain) {
    // The second reply holds a row on purpose: were the list fetched again after the refresh, the
    // row count would become 1.
    auto screen = open({status(-1), list({keyUrl(3101, "支付", "/a")})});
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 1; }));
    ASSERT_TRUE(waitForStoredToken("tok-1"));
    // Gives an unwanted second fetch time to show up before its absence is checked.
    drain();
    EXPECT_EQ(lists(), 1u);
    EXPECT_EQ(screen->keyUrlListVM()->rowNumber(), 0);
    EXPECT_EQ(toastShown(screen), "");
}

TEST_P(KeyUrlList, APullAnsweredWithAnExpiredTokenFetchesOnceMoreAndReadsThatReplysStatus) {
    auto screen = open({list({keyUrl(3101, "支付", "/a"), keyUrl(3102, "详情", "/b")}), status(-1), status(500)});
    ASSERT_TRUE(holds(screen, 2));
    pull(screen);
    // Three list requests: the opening, the pull answered with -1, and the one repeated after the
    // token refresh.
    ASSERT_TRUE(pumpUntil([&] { return lists() == 3; }));
    EXPECT_EQ(sent(Host::Auth, kTokenPath), 1u);
    // The refreshed token goes with the fetch after the refresh.
    EXPECT_EQ(service().requestsTo(Host::Report, kKeyUrlList).back().query["_qv_auth_token"], "tok-1");
    // "请求失败" shows as the error display presents it; the rows stay.
    ASSERT_TRUE(pumpUntil([&] { return !toastShown(screen).empty(); }));
    EXPECT_EQ(toastShown(screen), "网络连接超时");
    layOut();
    // One section per key URL, so two sections mean that the failed pull removed neither row.
    EXPECT_EQ(screen->tableView->numberOfSections(), 2);
    EXPECT_FALSE(platform::RefreshHeader::of(screen->tableView)->isRefreshing());
}

TEST_P(KeyUrlList, AnExpiredTokenAfterTheRefreshRefreshesAgainButFetchesNoMore) {
    // Two refreshes are expected here, and the numbered tokens tell the second from the first.
    scriptNumberedTokens(2);
    // The last, empty reply is there for a fourth fetch that must not come; it would clear the row
    // checked at the end.
    auto screen = open({list({keyUrl(3101, "支付", "/a")}), status(-1), status(-1), list({})});
    ASSERT_TRUE(holds(screen, 1));
    pull(screen);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 2; }));
    ASSERT_TRUE(waitForStoredToken("tok-2"));
    drain();
    EXPECT_EQ(lists(), 3u);
    EXPECT_EQ(screen->keyUrlListVM()->rowNumber(), 1);
}

TEST_P(KeyUrlList, NothingIsFetchedAfterARefreshThatSignedTheUserOut) {
    auto screen = open({list({keyUrl(3101, "支付", "/a")}), status(-1), list({})});
    ASSERT_TRUE(holds(screen, 1));
    // Set after the first load and before the pull: the pull's -1 leads to a token request, and
    // the -3 it receives signs the user out.
    service().setReply(Host::Auth, "POST", kTokenPath, status(-3));
    pull(screen);
    ASSERT_TRUE(pumpUntil([&] { return !defaults()->boolForKey(QVKey::login_status); }));
    drain();
    // The opening and the pull; the third scripted reply stays unused.
    EXPECT_EQ(lists(), 2u);
}

TEST_P(KeyUrlList, OverlappingLoadsKeepTheNewestReply) {
    auto screen = open({list({keyUrl(3101, "旧", "/a")}).withDelay(std::chrono::milliseconds(800)),
                        list({keyUrl(3102, "新", "/b"), keyUrl(3103, "新2", "/c")})});
    // The service answers in the order requests reach it: the first load takes the slow reply.
    ASSERT_TRUE(pumpUntil([&] { return lists() == 1; }));
    pull(screen);
    ASSERT_TRUE(pumpUntil([&] { return lists() == 2; }));
    // The count of 2 belongs to the second reply, which comes while the first is still held back
    // for 800 ms.
    ASSERT_TRUE(pumpUntil([&] { return screen->keyUrlListVM()->rowNumber() == 2; }));
    // The older reply arrives after the newer one and changes nothing.
    ASSERT_TRUE(waitForNoRequestUnderWay());
    EXPECT_EQ(screen->keyUrlListVM()->targetIdForRow(0), 3102);
    EXPECT_EQ(toastShown(screen), "");
}

TEST_P(KeyUrlList, ARowTapWritesTheKeysCountsAndOpensTheContainerAndTheReturnClearsTheChoice) {
    auto screen = open({list({keyUrl(3101, "支付", "/a"), keyUrl(3102, "详情", "/b")})});
    ASSERT_TRUE(holds(screen, 2));
    layOut();
    // The path contains the id of the tapped key URL, and its count of 6 is expected in the
    // defaults further down. It has to be scripted before the tap that leads to the request.
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/3102/json/clientevent/listOrder",
                       Reply::json({{"totalRecoreds", 6}, {"status", 0}}));
    ASSERT_TRUE(driver().tapView(card(screen, 1)).ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 2; }));
    EXPECT_EQ(stackClasses(),
              (std::vector<std::string>{"KeyUrlListViewController", "KeyUrlListDetailViewController"}));
    auto container = std::dynamic_pointer_cast<AppTargetContainer>(topScreen());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->targetId, 3102);
    EXPECT_EQ(container->targetName, "详情");
    EXPECT_EQ(container->mobileAppId, 2002);
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileKeyUrlId), 3102);
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2002);
    auto counts = waitForQuery(Host::AlarmReport, "/alarm/alarm/3102/json/clientevent/listOrder");
    EXPECT_EQ(counts["type"], "2");
    ASSERT_TRUE(pumpUntil([&] { return defaults()->integerForKey(QVKey::unReadKeyListCount) == 6; }));

    // Both values are planted so that the return has something to clear; without them the checks
    // below would pass on keys that were never set. The application id was written by the tap
    // itself.
    defaults()->setObject(std::string("3.1.5"), QVKey::keyUrlVersionName);
    defaults()->setInteger(2, QVKey::ChangeKeyUrlVersionIndexPath);
    ASSERT_TRUE(driver().back().ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 1; }));
    layOut();
    for (const char* key : {QVKey::mobileAppId, QVKey::keyUrlVersionName, QVKey::ChangeKeyUrlVersionIndexPath}) {
        EXPECT_TRUE(defaults()->objectForKey(key).isNull()) << key;
    }
}

// Test names may hold only letters, digits and underscores, so the heights are turned into names
// instead of being printed as 568.0.
INSTANTIATE_TEST_SUITE_P(Screens, KeyUrlList, ::testing::Values(568.0, 667.0),
                         [](const auto& info) { return info.param == 568.0 ? "At320x568" : "At375x667"; });

}  // namespace keyurltest
