// The application search over a real search copy that the home screen's list
// reply filled: a search at every keystroke, the blank cover, the two card
// classes, the row tap, the keyboard and the way out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "app/AppFrame.h"
#include "app/SessionKeys.h"
#include "app/TransitionGuards.h"
#include "app/UIColorExtension.h"
#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListSearchModel.h"
#include "appmon/AppListViewCell.h"
#include "appmon/ApplicationViewController.h"
#include "appmon/QVAppListSearchViewController.h"
#include "appmon/AppTargetContainer.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/UILabel.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace appsearchtest {

// The home screen's list request, whose reply also fills the copy that the search reads.
const char* const kAppList = "/mobileApplication/mobileAppList";

nlohmann::ordered_json metric(double value, const char* unit) {
    return {{"status", 0}, {"value", value}, {"unit", unit}, {"tooltips", ""}};
}
// An application with figures, or without (`dataStatus` 0), or unrated ("appStatus" 0).
nlohmann::ordered_json app(int64_t id, const std::string& name, int64_t dataStatus = 2, int64_t appStatus = 1,
                           const char* score = "85", int64_t rating = 1) {
    // Only the identifying and status fields come from the caller; the metrics below are the same
    // for each application, so the cards in these tests differ by status and name.
    nlohmann::ordered_json entry = {
        {"mobileAppId", id}, {"mobileAppName", name}, {"dataStatus", dataStatus}, {"appStatus", appStatus}};
    // The figures are attached even when dataStatus or appStatus is 0. An "N/A" on a card
    // therefore comes from the status, not from a figure missing in the reply.
    entry["data"] = {{"score", score},
                     {"status", rating},
                     {"crashPercent", metric(0.5, "%")},
                     {"httpErrorPercent", metric(12.345, "%")},
                     {"networkErrorPercent", metric(7, "%")},
                     {"responseTime", metric(412.5, "ms")}};
    return entry;
}

// Runs the search inside a signed-in console with a fake service, so that screens, navigation and
// stored defaults behave together.
class AppSearch : public qvtest::SignedInConsoleTest {
protected:
    // The copy is reset before the console starts, so that the base set-up already works on a
    // fresh one.
    void SetUp() override {
        AppListSearchModel::resetDefaultDatabase();
        qvtest::SignedInConsoleTest::SetUp();
    }
    // The reverse order of SetUp: the console and its screens go first, then the copy, so that no
    // application found here is left for the next test.
    void TearDown() override {
        qvtest::SignedInConsoleTest::TearDown();
        AppListSearchModel::resetDefaultDatabase();
    }

    // A home screen whose list reply fills the copy, then its search button.
    std::shared_ptr<QVAppListSearchViewController> openOver(std::vector<nlohmann::ordered_json> apps) {
        // The reply has to be in place before the root is replaced, since showing the home screen
        // is what asks for the list.
        service().setReply(Host::Report, "POST", kAppList,
                           Reply::json({{"status", 200}, {"data", nlohmann::ordered_json(apps)}}));
        service().clearRequests();
        AppFrame::shared().replaceRoot(AppFrame::shared().drawerController(), RootTransition::None);
        driver().settle();
        auto home = std::dynamic_pointer_cast<ApplicationViewController>(topScreen());
        EXPECT_TRUE(home);
        // The expectation above does not stop the helper. Tests get a null screen instead and end
        // at their own ASSERT_TRUE.
        if (!home) return nullptr;
        // The search reads the stored copy and does not ask the service, so it may open only once
        // the list has arrived. The row count reaching the number of applications is the sign of
        // that.
        EXPECT_TRUE(pumpUntil([&] { return home->appListVM()->rowNumber() == static_cast<int64_t>(apps.size()); }));
        EXPECT_TRUE(driver().tapView(home->searchViewBtn).ok);
        // Home and search make two screens. Settling afterwards lets the opening finish before a
        // test types or taps.
        EXPECT_TRUE(pumpUntil([&] { return stackClasses().size() == 2; }));
        driver().settle();
        return std::dynamic_pointer_cast<QVAppListSearchViewController>(topScreen());
    }
    // Types one keystroke at a time, each a change of the text.
    static void type(const std::shared_ptr<QVAppListSearchViewController>& screen, const std::string& text) {
        // Splits the UTF-8 text into characters, because half a character is not a keystroke. A
        // byte of the form 10xxxxxx continues the one before it: for "演", three bytes long, n
        // grows from 1 to 3, and the next round starts at the following character.
        for (size_t i = 0; i < text.size();) {
            size_t n = 1;
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
            ASSERT_TRUE(screen->searchBar->searchField()->typeText(text.substr(i, n)));
            i += n;
        }
    }
    static std::vector<std::string> names(const std::shared_ptr<QVAppListSearchViewController>& screen) {
        std::vector<std::string> out;
        // Lists the results in the order shown. A missing name appears as "(NULL)", so it is
        // visible in a failed comparison instead of being dropped.
        for (const auto& r : screen->resultArray) out.push_back(r->mobileAppName.value_or("(NULL)"));
        return out;
    }
    // Each result is a section with a single row, so n is the section and the row is 0. The table
    // is scrolled there first, because it hands out cells only for rows that are on screen.
    std::shared_ptr<UITableViewCell> card(const std::shared_ptr<QVAppListSearchViewController>& screen, int64_t n) {
        driver().settle();
        auto path = NSIndexPath::indexPathForRow(0, n);
        screen->tableView->scrollToRowAtIndexPath(path, UITableViewScrollPositionTop, false);
        return screen->tableView->cellForRowAtIndexPath(path);
    }
    // Both parts matter: the label must be the table's current footer, not merely exist with the
    // right text.
    static bool footerSaysNothingFound(const std::shared_ptr<QVAppListSearchViewController>& screen) {
        return screen->tableView->tableFooterView() == screen->noResultLabel &&
               screen->noResultLabel->text() == "没有找到相关结果";
    }
};

TEST_F(AppSearch, EveryKeystrokeSearchesTheCopyAndAnEmptyTextShowsTheCoverAgain) {
    // Two names share "演示" and the third has neither character, so each keystroke below can narrow
    // the list in a way that shows.
    auto screen = openOver({app(2001, "演示商城"), app(2002, "演示钱包"), app(2003, "新接入应用", 0, 0)});
    ASSERT_TRUE(screen);
    // Only the bar and the dark cover before any text; the field has the keyboard.
    EXPECT_FALSE(screen->noSearchView->isHidden());
    EXPECT_TRUE(screen->searchBar->searchField()->isFirstResponder());
    EXPECT_EQ(screen->navigationItem()->titleView(), screen->searchBar);
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->title, "取消");
    EXPECT_TRUE(screen->navigationItem()->hidesBackButton());

    // One character is enough to lift the cover and to search.
    type(screen, "演");
    EXPECT_TRUE(screen->noSearchView->isHidden());
    EXPECT_EQ(names(screen), (std::vector<std::string>{"演示商城", "演示钱包"}));
    // Two keystrokes, which make the text "演示钱" and leave one of the two matches.
    type(screen, "示钱");
    EXPECT_EQ(names(screen), std::vector<std::string>{"演示钱包"});
    // One result, one section.
    EXPECT_EQ(screen->tableView->numberOfSections(), 1);
    type(screen, "x");
    EXPECT_TRUE(names(screen).empty());
    EXPECT_TRUE(footerSaysNothingFound(screen));

    // Four deletions for the four characters of "演示钱x". Emptying the field brings back the cover,
    // not a list of everything.
    for (int i = 0; i < 4; ++i) screen->searchBar->searchField()->deleteBackward();
    EXPECT_EQ(screen->searchBar->text(), "");
    EXPECT_FALSE(screen->noSearchView->isHidden());
    // These characters stand at the end of the name, so a match may begin anywhere in it and not
    // just at its start.
    type(screen, "应用");
    EXPECT_TRUE(screen->noSearchView->isHidden());
    EXPECT_EQ(names(screen), std::vector<std::string>{"新接入应用"});
    // The footer from the failed search must go once there is a hit again.
    EXPECT_NE(screen->tableView->tableFooterView(), screen->noResultLabel);
}

TEST_F(AppSearch, TheNoDataCardIgnoresTapsAndAnUnratedApplicationShowsNAWithoutARing) {
    // In this order: no data, figures but unrated, and rated. The results keep the order of the
    // reply, which is why the cards are addressed as 0, 1 and 2 below.
    auto screen = openOver({app(2003, "演示新应用", 0, 0), app(2005, "演示资讯", 2, 0), app(2001, "演示商城")});
    ASSERT_TRUE(screen);
    type(screen, "演示");
    ASSERT_EQ(names(screen).size(), 3u);

    // The cast is the test of the card's class: another class gives null and ends the test.
    auto noData = std::dynamic_pointer_cast<AppListNoDataCell>(card(screen, 0));
    ASSERT_TRUE(noData);
    EXPECT_EQ(noData->appNameLabel()->text(), "演示新应用");
    EXPECT_EQ(noData->detailLabel()->text(), "此应用未嵌码,请到电脑端控制台完成嵌码。");
    // The tap itself succeeds, so the card is really hit; it just opens nothing, and the search
    // remains the top screen.
    ASSERT_TRUE(driver().tapView(noData).ok);
    driver().settle();
    EXPECT_EQ(stackClasses().back(), "QVAppListSearchViewController");

    auto unrated = std::dynamic_pointer_cast<AppListViewCell>(card(screen, 1));
    ASSERT_TRUE(unrated);
    // The reply has a score of 85 and a response time of 412.5 for this one too. With appStatus 0
    // neither is shown.
    EXPECT_EQ(unrated->scoreLabel()->text(), "N/A");
    EXPECT_TRUE(unrated->progressView()->isHidden());
    EXPECT_EQ(unrated->responseTimeLb()->text(), "N/A");

    auto rated = std::dynamic_pointer_cast<AppListViewCell>(card(screen, 2));
    ASSERT_TRUE(rated);
    EXPECT_EQ(rated->scoreLabel()->text(), "85");
    EXPECT_FALSE(rated->progressView()->isHidden());
    // The ring runs from 0 to 1, so the score of 85 is 85 / 100 = 0.85.
    EXPECT_DOUBLE_EQ(rated->progressView()->progressValue(), 0.85);
    // Two colour objects are compared through their hexadecimal text, because the pointers would
    // differ even for equal colours.
    EXPECT_EQ(rated->progressView()->progressColor()->hexString(),
              UIColor_Extension::colorFromHexCode("#dfcb56")->hexString());
    EXPECT_EQ(rated->responseTimeLb()->text(), "412.5ms");
    // 12.345 is shown with two decimals as 12.35, while the 412.5 above keeps its single one.
    EXPECT_EQ(rated->httpErrorPercentLb()->text(), "12.35%");
    EXPECT_EQ(rated->responseTime()->text(), "响应时间");
}

TEST_F(AppSearch, ARowThatSwitchesCardClassGetsACardOfItsOwnClass) {
    // One application of each kind. With "演示" typed, all three match and the rated one comes
    // first.
    auto screen = openOver({app(2001, "演示商城"), app(2003, "演示新应用", 0, 0), app(2005, "演示资讯", 2, 0)});
    ASSERT_TRUE(screen);
    type(screen, "演示");
    ASSERT_TRUE(std::dynamic_pointer_cast<AppListViewCell>(card(screen, 0)));
    // The next keystroke puts the no-data application in the first row.
    type(screen, "新");
    // "演示新" leaves the no-data application alone in section 0, where a data card was shown a
    // moment ago. A cell reused by position alone would have the wrong class here.
    EXPECT_TRUE(std::dynamic_pointer_cast<AppListNoDataCell>(card(screen, 0)));
    // And back: the first row is a data card again, its ring shown for its score.
    screen->searchBar->searchField()->deleteBackward();
    auto data = std::dynamic_pointer_cast<AppListViewCell>(card(screen, 0));
    ASSERT_TRUE(data);
    // Class and content are both checked, since a reused card could still show the name of another
    // application.
    EXPECT_EQ(data->appNameLabel()->text(), "演示商城");
    EXPECT_FALSE(data->progressView()->isHidden());

    // Results that change under a shown card without a reload still get the row's class.
    auto path = NSIndexPath::indexPathForRow(0, 0);
    // The order becomes no-data, rated, unrated. The table is not reloaded; the screen's own
    // cellForRow is called directly, as the table would do when it needs the row.
    std::swap(screen->resultArray[0], screen->resultArray[1]);
    EXPECT_TRUE(std::dynamic_pointer_cast<AppListNoDataCell>(screen->cellForRow(screen->tableView, path)));
    // The unrated row hides the ring on a shown rated card.
    std::swap(screen->resultArray[0], screen->resultArray[2]);
    // The second swap puts the unrated application first: unrated, rated, no-data. Its card has
    // the same class as the rated one, so it may be a used card whose ring was visible and has to
    // be hidden explicitly.
    auto reused = std::dynamic_pointer_cast<AppListViewCell>(screen->cellForRow(screen->tableView, path));
    ASSERT_TRUE(reused);
    EXPECT_TRUE(reused->progressView()->isHidden());
}

TEST_F(AppSearch, ATapWritesTheKeysCountsAndOpensTheContainerAndLeavingClearsTheDetailPeriod) {
    auto screen = openOver({app(2001, "演示商城"), app(2002, "演示钱包")});
    ASSERT_TRUE(screen);
    // Leftovers of an application viewed earlier, a version and a period, planted so that their
    // removal can be seen below.
    defaults()->setObject(std::string("v9"), QVKey::versionId);
    defaults()->setObject(std::string("86400000"), QVKey::AppDetailTimePeriod);
    type(screen, "钱包");
    ASSERT_EQ(names(screen).size(), 1u);
    // Drops the requests made so far, so that the count request found below belongs to the tap.
    service().clearRequests();
    ASSERT_TRUE(driver().tapView(card(screen, 0)).ok);
    // Home, search and the opened container.
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 3; }));
    EXPECT_EQ(stackClasses().back(), "ApplicationDetailViewController");
    auto container = std::dynamic_pointer_cast<AppTargetContainer>(topScreen());
    ASSERT_TRUE(container);
    // The container has to receive the identifier and the name of the tapped row. It was the
    // second in the list but is the only result here, so a mix-up of list and result positions
    // would show.
    EXPECT_EQ(container->targetId, 2002);
    EXPECT_EQ(container->targetName, "演示钱包");
    // The tapped application replaces the stored one, while the two planted values must be gone: a
    // version of one application means nothing for another.
    EXPECT_EQ(defaults()->integerForKey(QVKey::mobileAppId), 2002);
    EXPECT_TRUE(defaults()->objectForKey(QVKey::versionId).isNull());
    EXPECT_TRUE(defaults()->objectForKey(QVKey::AppDetailTimePeriod).isNull());
    // The identifier of the tapped application is part of the path, so a request for another one
    // would not be found.
    auto counts = waitForQuery(Host::AlarmReport, "/alarm/alarm/2002/json/clientevent/listOrder");
    EXPECT_EQ(counts["type"], "1");
}

// The counts that the search and the container ask for an application opened
// before come back after the user went back and opened another one: announced,
// but never shown on the other's badge.
TEST_F(AppSearch, ALateCountOfAnApplicationOpenedBeforeNeverShowsOnTheNextOnesBadge) {
    // The first application's count takes two seconds, long enough for the user to go back and
    // open the second one. The values 42 and 1 differ so that the badge reveals whose count it
    // shows.
    auto late = Reply::json({{"status", 0}, {"totalRecoreds", 42}});
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/2001/json/clientevent/listOrder",
                       late.withDelay(std::chrono::milliseconds(2000)));
    service().setReply(Host::AlarmReport, "POST", "/alarm/alarm/2002/json/clientevent/listOrder",
                       Reply::json({{"status", 0}, {"totalRecoreds", 1}}));
    auto screen = openOver({app(2001, "演示商城"), app(2002, "演示钱包")});
    ASSERT_TRUE(screen);
    int announced = 0;
    // The notification is posted for each count that arrives, whichever application it belongs to,
    // and so tells when the late ones are in.
    NSNotificationCenter::defaultCenter()->addObserver(this, QVNotification::unReadAppListCount, nullptr,
                                                       [&announced](const NSNotification&) { ++announced; });
    type(screen, "演示");
    ASSERT_EQ(names(screen), (std::vector<std::string>{"演示商城", "演示钱包"}));
    ASSERT_TRUE(driver().tapView(card(screen, 0)).ok);
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 3; }));
    ASSERT_TRUE(driver().back().ok);
    // Waits for the stack to shrink and also for the transition to end, because the next selection
    // opens a screen again.
    ASSERT_TRUE(pumpUntil([&] {
        return stackClasses().size() == 2 && !SafeTransition::viewTransitionInProgress(centre().get());
    }));

    // Section 1 is the second application.
    screen->tableView->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 3; }));
    auto container = std::dynamic_pointer_cast<AppTargetContainer>(topScreen());
    ASSERT_TRUE(container);
    // Two counts of each application: the search's and its container's.
    ASSERT_TRUE(pumpUntil([&] { return announced == 4; })) << announced;
    // Checked only after all four have arrived, the late ones included: the badge must still hold
    // the second application's 1 and not 42.
    EXPECT_FALSE(container->badge()->isHidden());
    EXPECT_EQ(container->badge()->text(), "1");
    // The handler refers to the local counter, so it is taken off before that goes out of scope.
    NSNotificationCenter::defaultCenter()->removeObserver(this, QVNotification::unReadAppListCount, nullptr);
}

// The screen is shown without a home list before it, so the copy is still as empty as the set-up
// left it.
TEST_F(AppSearch, AFreshCopyFindsNothing) {
    auto screen = std::make_shared<QVAppListSearchViewController>();
    show(screen);
    type(screen, "演示");
    EXPECT_TRUE(screen->resultArray.empty());
    // No results means no sections at all, with the footer label as the only content.
    EXPECT_EQ(screen->tableView->numberOfSections(), 0);
    EXPECT_TRUE(footerSaysNothingFound(screen));
    // The search key searches too and puts the keyboard away.
    screen->searchBar->searchField()->pressReturn();
    // The search by the return key finds nothing either, so the label has to stay while the
    // keyboard goes.
    EXPECT_FALSE(screen->searchBar->searchField()->isFirstResponder());
    EXPECT_TRUE(footerSaysNothingFound(screen));
}

TEST_F(AppSearch, ScrollingOrTouchingTheBackgroundPutsTheKeyboardAwayAndOnlyCancelLeaves) {
    auto screen = openOver({app(2001, "演示商城"), app(2002, "演示钱包"), app(2004, "演示出行")});
    ASSERT_TRUE(screen);
    auto nav = centre();
    // Neither the edge swipe back nor the drawer's opening gesture may work while the search is
    // open, which leaves the cancel button as the way out.
    EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
    auto drawer = SideDrawer::drawerController(screen.get());
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->openDrawerGestureModeMask, SideDrawerOpenGestureModeNone);

    type(screen, "演示");
    auto field = screen->searchBar->searchField();
    ASSERT_TRUE(field->isFirstResponder());
    // Moving the content offset stands in for a drag of the list.
    screen->tableView->setContentOffset(CGPointMake(0, 30));
    EXPECT_FALSE(field->isFirstResponder());

    // The scroll has already taken the keyboard away. It has to be brought back first, or the
    // check after the touch would hold without the touch doing anything.
    field->becomeFirstResponder();
    // The touch handler is called directly and without touch or event, so it must not read either
    // of them.
    screen->touchesBegan(nullptr, nullptr);
    EXPECT_FALSE(field->isFirstResponder());

    // Runs the button's action as a tap on it would; only the home screen is left afterwards.
    screen->navigationItem()->rightBarButtonItem()->perform();
    ASSERT_TRUE(pumpUntil([&] { return stackClasses().size() == 1; }));
    // The home screen swipes back again.
    EXPECT_TRUE(nav->interactivePopGestureRecognizer()->isEnabled());
}

// "取消" is drawn in the link colour, 15 points on small screens and 16 on others.
class AppSearchSizes : public AppSearch, public ::testing::WithParamInterface<double> {
protected:
    // Passes the parameter to the fixture as the height of the simulated screen, so each test
    // below runs once per size.
    double screenHeight() const override { return GetParam(); }
    // Looks through the bar's direct subviews only and returns null when the button is not among
    // them, which the callers assert against.
    static std::shared_ptr<platform::ui::TapTextView> cancelIn(const std::shared_ptr<UINavigationBar>& bar) {
        for (const auto& v : bar->subviews())
            if (auto t = std::dynamic_pointer_cast<platform::ui::TapTextView>(v); t && t->text() == "取消") return t;
        return nullptr;
    }
};

TEST_P(AppSearchSizes, CancelIsDrawnInItsColourAtTheScreensSize) {
    auto screen = std::make_shared<QVAppListSearchViewController>();
    show(screen);
    // A height of 568 still counts as small and gives 15 points; 667 gives 16.
    const std::string size = GetParam() <= 568 ? "15" : "16";
    // Checked twice, first in the driver's text dump of the screen and then in the drawing
    // operations of the view itself, so that what is reported and what is painted agree.
    const std::string dump = driver().dumpScreen();
    EXPECT_NE(dump.find("\"取消\" tappable font=" + size + " color=#0085c9ff"), std::string::npos) << dump;

    auto bar = centre()->navigationBar();
    auto cancel = cancelIn(bar);
    ASSERT_TRUE(cancel);
    auto drawn = cancel->lastDrawing().operationsOfKind(DrawOperation::Kind::Text);
    // Exactly one text operation: a second would mean the word is painted twice, and none would
    // make the index below invalid.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "取消");
    EXPECT_EQ(drawn[0].font->pointSize(), std::stod(size));
    EXPECT_EQ(drawn[0].color->hexString(), "#0085c9ff");
}

// The search field sits between the bar's edge and "取消", clear of both, on either screen width.
TEST_P(AppSearchSizes, TheSearchFieldEndsLeftOfCancel) {
    auto screen = std::make_shared<QVAppListSearchViewController>();
    show(screen);
    auto bar = centre()->navigationBar();
    auto cancel = cancelIn(bar);
    ASSERT_TRUE(cancel);
    auto field = screen->searchBar->searchField();
    // The field sits deeper in the view tree, so its bounds are converted to the bar's
    // coordinates. The button is a direct subview of the bar, and its frame is in those
    // coordinates already.
    const CGRect fieldInBar = field->convertRect(field->bounds(), bar);
    const CGRect cancelInBar = cancel->frame();
    // The bar's edge margin and the search bar's own inset, no wider gap.
    EXPECT_GT(fieldInBar.origin.x, 0);
    EXPECT_LE(fieldInBar.origin.x, 16);
    // Strictly less, so the field and the button may not even touch.
    EXPECT_LT(CGRectGetMaxX(fieldInBar), cancelInBar.origin.x);
    // Keeps the button inside the bar: a field that pushed it past the right edge would satisfy
    // the line above.
    EXPECT_LE(CGRectGetMaxX(cancelInBar), bar->bounds().size.width);
}

// The two heights on either side of the font rule. Test names may not contain a dot, so the
// parameter is cut to an integer and the names end in 568 and 667.
INSTANTIATE_TEST_SUITE_P(Screens, AppSearchSizes, ::testing::Values(568.0, 667.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

}  // namespace appsearchtest
