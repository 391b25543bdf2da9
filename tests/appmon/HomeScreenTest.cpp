// The applications home screen at the drawer's centre, driven against the fake
// service at 320 x 568 and 375 x 667: what it asks for, the cards it shows, its
// empty and failed states, expired tokens, the period drop-down, the row tap and
// the unread dots.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppFrame.h"
#include "app/Common.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListViewCell.h"
#include "appmon/ApplicationViewController.h"
#include "appmon/AppTargetContainer.h"
#include "platform/kits/AnalyticsClient.h"
#include "platform/kits/PullToRefresh.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIButton.h"
#include "tests/support/ShownTexts.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace hometest {

// The 0 in the alarm count's path stands where the row tap test finds the tapped application's id,
// 2001.
const char* const kAppList = "/mobileApplication/mobileAppList";
const char* const kTokenPath = "/api/auth/token.json";
const char* const kAppCount = "/alarm/alarm/0/json/clientevent/listOrder";
const char* const kNetworkCount = "/netClient/alarmLog.do";

// The unit travels apart from the number, so the text on a card, such as "412.5ms", is put
// together by the app and not by the service.
nlohmann::ordered_json metric(double value, const char* unit) {
    return {{"status", 0}, {"value", value}, {"unit", unit}, {"tooltips", ""}};
}

// An application of the list; a score makes figures ("dataStatus" 2, "appStatus" 1).
nlohmann::ordered_json app(int64_t id, const std::string& name, std::optional<std::string> score = "90",
                           int64_t rating = 0) {
    // Without a score the entry has no "data" object at all, which is what makes the no-data card;
    // the rating is then ignored.
    nlohmann::ordered_json entry = {{"mobileAppId", id}, {"mobileAppName", name}};
    if (!score) {
        entry["dataStatus"] = 0;
        entry["appStatus"] = 0;
        return entry;
    }
    entry["dataStatus"] = 2;
    entry["appStatus"] = 1;
    // The score is sent as a string and the figures as numbers. 12.345 has one decimal more than a
    // card shows, so it also tests the rounding.
    entry["data"] = {{"score", *score},
                     {"status", rating},
                     {"crashPercent", metric(0.5, "%")},
                     {"httpErrorPercent", metric(12.345, "%")},
                     {"networkErrorPercent", metric(7, "%")},
                     {"responseTime", metric(412.5, "ms")}};
    return entry;
}

// Figures that do not count: a data card without figures.
nlohmann::ordered_json unrated(int64_t id, const std::string& name) {
    // Keeps the score and the figures in the reply and changes the flag alone, so a card showing
    // "N/A" proves that the flag was obeyed.
    auto entry = app(id, name);
    entry["appStatus"] = 0;
    return entry;
}

// An empty vector still makes a successful reply with an empty "data" array, which the screen must
// tell apart from a failure.
Reply list(std::vector<nlohmann::ordered_json> apps) {
    return Reply::json({{"status", 200}, {"data", nlohmann::ordered_json(apps)}});
}
// A reply without "data". The tests use -1 for an expired token, -3 from the token service for a
// refresh that signs the user out, and 500 for a plain failure.
Reply status(int64_t code) { return Reply::json({{"status", code}}); }

// The parameter is the screen's height in points, so each test body runs once per device size.
class HomeScreen : public qvtest::SignedInConsoleTest, public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }

    // A fresh drawer around a new home screen that loads with the scripted replies.
    std::shared_ptr<ApplicationViewController> open(std::vector<Reply> replies) {
        // The cast gives null when another screen is on top; tests in which a sign-out may happen
        // call load instead.
        load(std::move(replies));
        auto home = std::dynamic_pointer_cast<ApplicationViewController>(topScreen());
        EXPECT_TRUE(home);
        return home;
    }
    // The same without expecting the home screen on top: a sign-out may replace it while the driver settles.
    void load(std::vector<Reply> replies) {
        // The replies are handed out in the order given, one per list request, so a test's second
        // entry answers its pull, its retry or its newly chosen period.
        service().setReplies(Host::Report, "POST", kAppList, std::move(replies));
        // Forgotten before the new screen asks, so that its first request counts.
        service().clearRequests();
        // Replacing the root is what starts the first request, so replies and cleared counters
        // have to be in place by now.
        AppFrame::shared().replaceRoot(AppFrame::shared().drawerController(), RootTransition::None);
        driver().settle();
    }
    // Counts from the clearing in load, so 1 means the first load's own request.
    size_t lists() { return sent(Host::Report, kAppList); }
    // Waits for the n-th list request's answer to have reached the screen.
    bool waitForLists(size_t n) {
        // Two waits in order: the n-th request must have been sent before it makes sense to ask
        // whether the newest one is still running. The short drain then lets the work that follows
        // the answer finish.
        bool answered = pumpUntil([&] { return lists() >= n; }) && pumpUntil([&] { return !listInFlight(); });
        drain(0.2);
        return answered;
    }
    // Waits until the screen holds `n` applications, the first `firstId`.
    static bool holds(const std::shared_ptr<ApplicationViewController>& home, int64_t n, int64_t firstId) {
        // Looks at the model and not at the table, so callers lay the screen out before they read
        // cells. The count is compared first, and the first row is read only once it matches.
        return pumpUntil([&] {
            return home->appListVM()->rowNumber() == n && home->appListVM()->mobileAppIdForRow(0) == firstId;
        });
    }
    // True while the newest list request has not been answered on the main thread.
    bool listInFlight() {
        // Takes the first controller of the centre's stack, not the top one, so it also finds the
        // home screen when another screen covers it.
        auto home = std::dynamic_pointer_cast<ApplicationViewController>(centre()->viewControllers().front());
        // No home screen or no task yet counts as nothing in flight.
        auto task = home ? home->appListVM()->dataTask() : nullptr;
        return task && task->state() == NSURLSessionTaskStateRunning;
    }
    static std::shared_ptr<UITableViewCell> card(const std::shared_ptr<ApplicationViewController>& home, int64_t n) {
        // The table has one section per application with a single row in it, so the application's
        // index is the section and the row is 0.
        auto path = NSIndexPath::indexPathForRow(0, n);
        // A table returns cells for visible rows only, so the row is scrolled into view first,
        // without animation so that the cell is there at once.
        home->tableView->scrollToRowAtIndexPath(path, UITableViewScrollPositionTop, false);
        return home->tableView->cellForRowAtIndexPath(path);
    }
    // Lays the key window out, as the device does before it shows a frame.
    void layOut() {
        driver().settle();
        // The dump is taken for its side effect, laying out the window, and its text is dropped.
        driver().dumpScreen();
    }
    static std::string toastShown(const std::shared_ptr<ApplicationViewController>& home) {
        return toastOn(Common::currentView(home.get()));
    }
    static void pull(const std::shared_ptr<ApplicationViewController>& home) {
        // Starts the refresh as a finished pull gesture would, without simulating the touches.
        platform::RefreshHeader::of(home->tableView)->beginRefreshing();
    }
    // A missing colour becomes the text "none", so a comparison fails with a readable message.
    static std::string hex(const std::shared_ptr<UIColor>& color) { return color ? color->hexString() : "none"; }
};

TEST_P(HomeScreen, FirstLoadSendsAnEmptyPeriodAndAChosenPeriodGoesInMinutesAndIsStored) {
    // The three-second delay keeps the second reply on its way long enough to see the overlay
    // vanish before it arrives.
    auto home = open({list({app(2001, "商城")}), list({app(2001, "商城")}).withDelay(std::chrono::seconds(3))});
    auto first = waitForQuery(Host::Report, kAppList);
    // The count shows that the parameter is sent although its value is empty; reading the value
    // alone could not tell an empty period from a missing one.
    ASSERT_EQ(first.count("timePeriod"), 1u);
    EXPECT_EQ(first["timePeriod"], "");
    ASSERT_TRUE(waitForLists(1));

    // The time button opens the drop-down over the cover; a tap on the cover closes both.
    ASSERT_TRUE(driver().tapView(home->viewBtn).ok);
    layOut();
    EXPECT_FALSE(home->timeTableView->isHidden());
    EXPECT_FALSE(home->coverView->isHidden());
    // The drop-down is flush with the right edge: at a width of 320 it starts at 320 - 200 = 120,
    // at 375 it starts at 375 - 230 = 145.
    EXPECT_EQ(home->timeTableView->frame().origin.x, home->view()->bounds().size.width -
                                                         (screenHeight() == 568 ? 200 : 230));

    home->didSelectTimeIndex(ShownText::last30Minutes);
    // Thirty minutes are stored in milliseconds, 30 x 60 x 1000 = 1800000, while the request below
    // carries the same period as "30" minutes.
    EXPECT_EQ(defaults()->stringForKey(QVKey::timePeriod), "1800000");
    EXPECT_TRUE(home->coverView->isHidden());
    ASSERT_TRUE(ProgressOverlay::HUDForView(home->view()));
    // The overlay goes after one hop to a background queue and back, while the
    // period's reply is still on its way.
    EXPECT_TRUE(pumpUntil([&] { return !ProgressOverlay::HUDForView(home->view()); }));
    // Proves that the overlay did not wait for the reply: it is gone while the request is still
    // running.
    EXPECT_TRUE(listInFlight());
    ASSERT_TRUE(pumpUntil([&] { return lists() == 2; }));
    EXPECT_EQ(service().requestsTo(Host::Report, kAppList).back().query["timePeriod"], "30");
    layOut();
    EXPECT_TRUE(home->timeTableView->isHidden());
}

TEST_P(HomeScreen, ShowsACardOfEachKindAndARingComesBackWhenALaterReplyBringsAScore) {
    // The same three ids come back in the second reply with the second and third changed, so any
    // difference on screen comes from the new data and not from a new order.
    auto home = open({list({app(2001, "商城", "85", 1), app(2002, "新应用", std::nullopt), unrated(2003, "资讯")}),
                      list({app(2001, "商城", "85", 1), app(2002, "新应用", "40", 2), app(2003, "资讯", "70", 0)})});
    ASSERT_TRUE(holds(home, 3, 2001));
    layOut();
    // The first data card stores its application without a tap.
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2001);

    auto rated = std::dynamic_pointer_cast<AppListViewCell>(card(home, 0));
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->appNameLabel()->text(), "商城");
    EXPECT_EQ(rated->scoreLabel()->text(), "85");
    EXPECT_EQ(rated->responseTimeLb()->text(), "412.5ms");
    EXPECT_EQ(rated->crashPercentLb()->text(), "0.5%");
    // 12.345 is rounded to two decimals, while 0.5 and 7 get no padding zeros.
    EXPECT_EQ(rated->httpErrorPercentLb()->text(), "12.35%");
    EXPECT_EQ(rated->networkErrorPercentLb()->text(), "7%");
    EXPECT_EQ(rated->responseTime()->text(), "响应时间");
    EXPECT_EQ(rated->crashPercent()->text(), "崩溃率");
    EXPECT_FALSE(rated->progressView()->isHidden());
    // The score out of 100 becomes a fraction of the ring: 85 / 100 = 0.85.
    EXPECT_DOUBLE_EQ(rated->progressView()->progressValue(), 0.85);
    // The colour follows the "status" sent with the score, here 1; the later reply sends 2 and
    // gets a different colour.
    EXPECT_EQ(hex(rated->progressView()->progressColor()), hex(UIColor_Extension::colorFromHexCode("#dfcb56")));

    auto noData = std::dynamic_pointer_cast<AppListNoDataCell>(card(home, 1));
    ASSERT_TRUE(noData);
    EXPECT_EQ(noData->appNameLabel()->text(), "新应用");
    EXPECT_EQ(noData->detailLabel()->text(), ShownText::appNoDataDetail);

    auto plain = std::dynamic_pointer_cast<AppListViewCell>(card(home, 2));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scoreLabel()->text(), "N/A");
    EXPECT_TRUE(plain->progressView()->isHidden());
    EXPECT_FALSE(plain->scoreLabel()->isHidden());
    // The reply did contain these figures; "appStatus" 0 overrides them.
    for (auto& figure : {plain->responseTimeLb(), plain->crashPercentLb(), plain->httpErrorPercentLb(),
                         plain->networkErrorPercentLb()}) {
        EXPECT_EQ(figure->text(), "N/A");
    }

    // The same rows a moment later: the no-data application now sends data and
    // the unrated one has a score.
    pull(home);
    // Waits for the new score and not for a row count, which is three before and after the pull.
    ASSERT_TRUE(pumpUntil([&] { return home->appListVM()->scoreForRow(1) == "40"; }));
    layOut();
    // The section held a no-data card a moment ago, so the cell is fetched again; the old one is
    // of another class.
    auto nowRated = std::dynamic_pointer_cast<AppListViewCell>(card(home, 1));
    ASSERT_TRUE(nowRated);
    EXPECT_EQ(hex(nowRated->progressView()->progressColor()), hex(UIColor_Extension::colorFromHexCode("#eb694e")));
    // This row keeps its class but changes state: a ring hidden by the earlier reply has to be
    // shown again.
    auto scored = std::dynamic_pointer_cast<AppListViewCell>(card(home, 2));
    ASSERT_TRUE(scored);
    EXPECT_EQ(scored->scoreLabel()->text(), "70");
    EXPECT_FALSE(scored->progressView()->isHidden());
}

TEST_P(HomeScreen, AScoreSentAsAFlagShowsNotAvailableWithoutARing) {
    auto flagged = app(2001, "商城");
    // A JSON true could pass for the number 1 in a loose conversion; the card must treat it as no
    // score.
    flagged["data"]["score"] = true;
    auto home = open({list({flagged})});
    ASSERT_TRUE(holds(home, 1, 2001));
    layOut();
    auto shown = std::dynamic_pointer_cast<AppListViewCell>(card(home, 0));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->scoreLabel()->text(), "N/A");
    EXPECT_TRUE(shown->progressView()->isHidden());
    // A bad score costs the card its ring but not its figures, which are read separately.
    EXPECT_EQ(shown->responseTimeLb()->text(), "412.5ms");
}

TEST_P(HomeScreen, ARowWhoseKindChangedUnderItsShownCellGetsACellOfItsOwnClass) {
    auto home = open({list({app(2001, "商城"), app(2002, "新应用", std::nullopt)}),
                      list({app(2001, "商城"), app(2002, "新应用", "60")})});
    ASSERT_TRUE(holds(home, 2, 2001));
    layOut();
    auto path = NSIndexPath::indexPathForRow(0, 1);
    // Makes sure that the table really shows the old kind of cell before the data changes beneath
    // it.
    ASSERT_TRUE(std::dynamic_pointer_cast<AppListNoDataCell>(home->tableView->cellForRowAtIndexPath(path)));

    // The list changes without a reload of the table, which still shows the no-data card.
    bool done = false;
    // Asks the model directly, past the screen's own handling of a reply, so that model and table
    // disagree on purpose.
    home->appListVM()->getDataFromNetTimePeriod(std::nullopt, [&](auto&&) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    // Calls the screen's cell method, since the table itself would return the cell it already
    // shows. The method has to notice that this cell no longer suits the row.
    auto filled = home->cellForRow(home->tableView, path);
    auto data = std::dynamic_pointer_cast<AppListViewCell>(filled);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->scoreLabel()->text(), "60");
}

TEST_P(HomeScreen, AnEmptyListShowsThePromptInPlaceOfTheTableAndALaterListBringsItBack) {
    auto home = open({list({}), list({app(2001, "商城")})});
    // The prompt view does not exist until a list comes back empty, so its creation marks the
    // moment the reply was handled.
    ASSERT_TRUE(pumpUntil([&] { return home->proView != nullptr; }));
    layOut();
    ASSERT_TRUE(home->proView);
    EXPECT_FALSE(home->proView->isHidden());
    EXPECT_EQ(home->proView->promptLabel()->text(), ShownText::appListEmpty);
    EXPECT_TRUE(home->tableView->isHidden());
    // With no applications there is no period to choose and nothing to search, so both buttons go
    // dead together with the table.
    EXPECT_FALSE(home->viewBtn->isUserInteractionEnabled());
    EXPECT_FALSE(home->searchViewBtn->isUserInteractionEnabled());
    // A first application that sends no data stores nothing; here there is none.
    EXPECT_TRUE(defaults()->objectForKey(QVKey::mobileAppId).isNull());

    pull(home);
    ASSERT_TRUE(holds(home, 1, 2001));
    layOut();
    // The prompt is hidden and kept, unlike at first load, when there is none.
    EXPECT_TRUE(home->proView->isHidden());
    EXPECT_FALSE(home->tableView->isHidden());
    EXPECT_TRUE(home->viewBtn->isUserInteractionEnabled());
    EXPECT_TRUE(home->searchViewBtn->isUserInteractionEnabled());
    EXPECT_FALSE(platform::RefreshHeader::of(home->tableView)->isRefreshing());
}

TEST_P(HomeScreen, AFailedFirstLoadShowsTheErrorAndNoPromptAndKeepsTheButtons) {
    // A dropped connection and an error status must look the same to the user, so both run through
    // the same checks with a fresh screen.
    for (Reply failure : {Reply::dropped(), status(500)}) {
        auto home = open({failure});
        // The toast shows for a second of real time once the reply is handled: read as it shows,
        // before any pause that a loaded machine stretches past its second.
        ASSERT_TRUE(pumpUntil([&] { return !toastShown(home).empty(); }));
        EXPECT_EQ(toastShown(home), "网络连接超时");
        ASSERT_TRUE(waitForLists(1));
        // The prompt may be absent or hidden; both mean that the failure was not mistaken for an
        // empty list.
        EXPECT_FALSE(home->proView && !home->proView->isHidden());
        EXPECT_FALSE(home->tableView->isHidden());
        EXPECT_EQ(home->tableView->numberOfSections(), 0);
        EXPECT_TRUE(home->viewBtn->isUserInteractionEnabled());
        EXPECT_TRUE(home->searchViewBtn->isUserInteractionEnabled());
    }
}

TEST_P(HomeScreen, AnExpiredTokenAtFirstLoadIsRefreshedAndTheListFetchedOnceMore) {
    auto home = open({status(-1), list({app(2001, "商城")})});
    ASSERT_TRUE(holds(home, 1, 2001));
    // The rejected request and one retry. The retry uses the second scripted reply and, as checked
    // below, carries the new token.
    EXPECT_EQ(lists(), 2u);
    EXPECT_EQ(sent(Host::Auth, kTokenPath), 1u);
    EXPECT_EQ(service().requestsTo(Host::Report, kAppList).back().query["_qv_auth_token"], "tok-1");
    layOut();
    EXPECT_EQ(home->tableView->numberOfSections(), 1);
}

TEST_P(HomeScreen, ASecondExpiredTokenRefreshesAgainWithoutFetchingOrShowingAnything) {
    // Two refreshes are expected, so the token service has to give out two tokens that can be told
    // apart: tok-1 after the first rejection, tok-2 after the second.
    scriptNumberedTokens(2);
    // The third reply would succeed. It is there to be left unused: a further retry would raise
    // the count to 3.
    auto home = open({status(-1), status(-1), list({app(2001, "商城")})});
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 2; }));
    ASSERT_TRUE(waitForStoredToken("tok-2"));
    // Nothing signals that a request was not sent, so the test waits a while after the last token
    // is stored before it counts.
    drain();
    EXPECT_EQ(lists(), 2u);
    EXPECT_EQ(toastShown(home), "");
    EXPECT_FALSE(home->proView);
    EXPECT_TRUE(home->viewBtn->isUserInteractionEnabled());
}

TEST_P(HomeScreen, NothingIsFetchedAfterARefreshThatSignedTheUserOut) {
    // The token service refuses the refresh itself, which ends the session and leaves no token to
    // retry with.
    service().setReply(Host::Auth, "POST", kTokenPath, status(-3));
    load({status(-1), list({app(2001, "商城")})});
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return !defaults()->boolForKey(QVKey::login_status); }));
    drain();
    // The second scripted list would answer a retry; a count of 1 shows that the sign-out stopped
    // it.
    EXPECT_EQ(lists(), 1u);
}

TEST_P(HomeScreen, APullAnsweredWithAnExpiredTokenRefreshesItButFetchesNoMore) {
    auto home = open({list({app(2001, "商城"), app(2002, "钱包")}), status(-1)});
    ASSERT_TRUE(holds(home, 2, 2001));
    pull(home);
    ASSERT_TRUE(pumpUntil([&] { return sent(Host::Auth, kTokenPath) == 1; }));
    ASSERT_TRUE(waitForStoredToken("tok-1"));
    drain();
    // One request from the first load and one from the pull; unlike at first load, the rejected
    // one is not repeated.
    EXPECT_EQ(lists(), 2u);
    // The earlier rows stay, and the header below must stop spinning although no new list came.
    EXPECT_EQ(home->tableView->numberOfSections(), 2);
    EXPECT_FALSE(platform::RefreshHeader::of(home->tableView)->isRefreshing());
}

TEST_P(HomeScreen, ARowTapWritesTheSelectionThenOpensTheContainerAndTheReturnClearsTheDetailPeriod) {
    // A marker to tell the two taps apart: it has to survive the tap on the no-data card and be
    // gone after the tap on the data card.
    defaults()->setObject(std::string("v9"), QVKey::versionId);
    // The no-data application comes first on purpose. A first data card would store its id as it
    // is filled, and the check for an empty selection would fail.
    auto home = open({list({app(2002, "新应用", std::nullopt), app(2001, "商城")})});
    ASSERT_TRUE(holds(home, 2, 2002));
    layOut();
    EXPECT_TRUE(defaults()->objectForKey(QVKey::mobileAppId).isNull());
    home->didSelectTimeIndex(ShownText::last1Hour);
    // Choosing a period fetches the list again; its answer is awaited so that it cannot reload the
    // rows during the taps.
    ASSERT_TRUE(waitForLists(2));
    layOut();

    // The no-data card opens nothing.
    ASSERT_TRUE(driver().tapView(card(home, 0)).ok);
    layOut();
    EXPECT_EQ(stackClasses(), std::vector<std::string>{"ApplicationViewController"});
    EXPECT_EQ(defaults()->stringForKey(QVKey::versionId), "v9");

    // Forgets what the home screen has asked so far, so the requests seen from here on follow the
    // tap.
    service().clearRequests();
    ASSERT_TRUE(driver().tapView(card(home, 1)).ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 2; }));
    EXPECT_EQ(stackClasses(),
              (std::vector<std::string>{"ApplicationViewController", "ApplicationDetailViewController"}));
    // The container shows the tapped application's name on its version button in the title's place.
    auto container = std::dynamic_pointer_cast<AppTargetContainer>(topScreen());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->targetId, 2001);
    EXPECT_EQ(container->targetName, "商城");
    EXPECT_EQ(container->versionButton()->currentTitle(), "商城");
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2001);
    EXPECT_TRUE(defaults()->objectForKey(QVKey::versionId).isNull());
    // One hour in milliseconds, 60 x 60 x 1000: opening the container leaves the home screen's
    // period as chosen.
    EXPECT_EQ(defaults()->stringForKey(QVKey::timePeriod), "3600000");
    // The tapped application's unread alarms are counted.
    auto counts = waitForQuery(Host::AlarmReport, "/alarm/alarm/2001/json/clientevent/listOrder");
    EXPECT_EQ(counts["type"], "1");

    // Stands in for a period chosen inside the container; it must not outlive the return to the
    // home screen.
    defaults()->setObject(std::string("86400000"), QVKey::AppDetailTimePeriod);
    ASSERT_TRUE(driver().back().ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 1; }));
    layOut();
    EXPECT_TRUE(defaults()->objectForKey(QVKey::AppDetailTimePeriod).isNull());
}

TEST_P(HomeScreen, ALateListReplyWhileTheContainerIsShownLeavesTheSelectionAlone) {
    auto home = open({list({app(2001, "商城"), app(2002, "钱包")}),
                      list({app(2009, "别的"), app(2002, "钱包")}).withDelay(std::chrono::milliseconds(600))});
    ASSERT_TRUE(holds(home, 2, 2001));
    layOut();
    pull(home);
    ASSERT_TRUE(driver().tapView(card(home, 1)).ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 2; }));
    layOut();
    // The tap's own choice, stored before the late reply; the checks below show whether that reply
    // overwrites it.
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2002);

    // The model does take the late list. What must wait is the filling of cards, because filling
    // the first data card stores its id.
    ASSERT_TRUE(pumpUntil([&] { return home->appListVM()->mobileAppIdForRow(0) == 2009; }));
    layOut();
    // Whoever asks the covered table for its rows gets none filled.
    EXPECT_TRUE(home->tableView->visibleCells().empty());
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2002);

    // Back on screen, the new first card takes over as it is filled.
    ASSERT_TRUE(driver().back().ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 1; }));
    layOut();
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2009);
}

TEST_P(HomeScreen, TheMenuDotsFollowSuccessfulCountsAndAFailedCountLeavesThemAsTheyWere) {
    struct Case {
        const char* name;
        Reply app, network;
        bool appDot, networkDot;
        int64_t appStored, networkStored;
    };
    // Every case starts with 3 unread for applications and 0 for the network, so the first one has
    // to turn both dots over and the second has to change neither.
    const Case cases[] = {
        {"counts arrive", Reply::json({{"status", 0}, {"totalRecoreds", 0}}),
         Reply::json({{"status", 200}, {"data", 5}}), false, true, 0, 5},
        {"expired tokens", status(-1), status(-1), true, false, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults()->setInteger(3, QVKey::unReadCont);
        defaults()->setInteger(0, QVKey::nwUnReadCont);
        service().setReply(Host::AlarmReport, "POST", kAppCount, c.app);
        // Tied to the "count" form action, so that another request to the same address does not
        // get this reply.
        service().setReply(Host::Netmon, "POST", kNetworkCount, c.network, {{"formAction", "count"}});
        auto home = open({list({app(2001, "商城")})});
        // Waits for both requests to be sent, then for both tasks to exist and to have stopped;
        // the tests for null come before the states are read.
        ASSERT_TRUE(pumpUntil([&] {
            return sent(Host::AlarmReport, kAppCount) >= 1 && sent(Host::Netmon, kNetworkCount) >= 1 &&
                   home->unReadVM()->dataTask() && home->nwUnReadVM()->dataTask() &&
                   home->unReadVM()->dataTask()->state() != NSURLSessionTaskStateRunning &&
                   home->nwUnReadVM()->dataTask()->state() != NSURLSessionTaskStateRunning;
        }));
        // A finished task may still have its result to handle, so the stored counts are read a
        // little later.
        drain(0.1);
        EXPECT_EQ(defaults()->integerForKey(QVKey::unReadCont), c.appStored);
        EXPECT_EQ(defaults()->integerForKey(QVKey::nwUnReadCont), c.networkStored);
        ASSERT_TRUE(home->label && home->label2);
        // A dot is visible exactly when its stored count is above zero in these cases, including
        // the old count of 3 that a failed request leaves behind.
        EXPECT_EQ(!home->label->isHidden(), c.appDot);
        EXPECT_EQ(!home->label2->isHidden(), c.networkDot);
    }
}

TEST_P(HomeScreen, TheSearchButtonOpensTheSearchScreenAndTheHomeScreenEndsItsPageAndVersionChoice) {
    // The analytics client lists the pages begun and not yet ended, so being in the list means
    // that the home screen's page is still running.
    auto pageOpen = [] {
        auto pages = AnalyticsClient::shared().openPages();
        return std::find(pages.begin(), pages.end(), ShownText::appListPage) != pages.end();
    };
    auto home = open({list({app(2001, "商城")})});
    ASSERT_TRUE(holds(home, 1, 2001));
    layOut();
    EXPECT_TRUE(pageOpen());
    // Both values are planted, so that finding them cleared afterwards is the work of leaving the
    // home screen.
    defaults()->setObject(std::string("2.1.0"), QVKey::versionName);
    defaults()->setInteger(3, QVKey::ChangeVersionIndexPath);

    ASSERT_TRUE(driver().tapView(home->searchViewBtn).ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 2; }));
    layOut();
    EXPECT_EQ(stackClasses().back(), "QVAppListSearchViewController");
    EXPECT_FALSE(pageOpen());
    EXPECT_TRUE(defaults()->objectForKey(QVKey::versionName).isNull());
    // integerForKey gives 0 for a missing key as well, so this holds whether the index was removed
    // or reset.
    EXPECT_EQ(defaults()->integerForKey(QVKey::ChangeVersionIndexPath), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, HomeScreen, ::testing::Values(568.0, 667.0),
                         [](const auto& info) { return info.param == 568.0 ? "At320x568" : "At375x667"; });

}  // namespace hometest
