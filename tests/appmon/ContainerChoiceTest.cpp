// The choices of both containers through the driver: a version or a range is
// announced before it is stored and reaches the pages, the overlay of a choice
// goes with the next turn of the main queue, the two drop-downs and the cover
// under the test clock, the title, and the row the time drop-down opens on.
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIColor.h"
#include "tests/appmon/ContainerHarness.h"
#include "tests/support/ShownTexts.h"

using containertest::Heard;
using containertest::kAppName;

namespace {

// The helpers read the values the page object itself holds, not the stored keys, so a test can
// tell a choice that reached the page from one that was merely stored.
class ContainerChoice : public containertest::BothKinds {
protected:
    // The version and range the page of the tab shown first holds.
    static std::optional<std::string> firstPageVersion(const std::shared_ptr<AppTargetContainer>& screen) {
        // Null when the tab's page is not yet created or is no ChartPage. The "(no page)" text
        // keeps that case apart from a page that exists but holds no version, which is nullopt.
        auto shown = page(screen, 0);
        return shown ? shown->version : "(no page)";
    }
    static std::optional<std::string> firstPageRange(const std::shared_ptr<AppTargetContainer>& screen) {
        auto shown = page(screen, 0);
        return shown ? shown->timePeriod : "(no page)";
    }
};

// Against the demo set, which lists versions only for a range a picker offers:
// opened before any range is picked on the home screen, the drop-down lists them.
class ContainerOverTheDemo : public containertest::BothKinds {
protected:
    std::string fixtureSetName() const override { return "demo"; }
    void SetUp() override {
        BothKinds::SetUp();
        // The base SetUp scripts its own version, count and chart replies, so they can only be
        // dropped after it has run; the demo set then answers instead.
        service().clearScripts();
        // The base SetUp also stores "1800000" here, which would count as a range already picked.
        defaults()->removeObjectForKey(QVKey::timePeriod);
    }
};

TEST_P(ContainerOverTheDemo, TheVersionDropDownListsTheDemoVersionsBeforeAnyRangeIsPicked) {
    auto screen = open();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver().tap(kAppName).ok);
    driver().settle();
    EXPECT_TRUE(driver().findText("3.2.0(ios-agent 2.2.1)")) << driver().dumpScreen();
}

// Runs each TEST_P of the fixture once per kind; without an instantiation the bodies would compile
// but not run.
QV_CONTAINER_KINDS(ContainerOverTheDemo);

TEST_P(ContainerChoice, AVersionChoiceIsAnnouncedWithTheOldValueStillStoredThenStored) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // Written after open(), because the key-URL container drops leftover selection keys when it
    // opens and a value seeded earlier would be lost.
    defaults()->setObject(platform::PlistValue(std::string("72")), kind().versionKey);
    auto heard = listen(kind().versionNotification, kind().versionKey);

    ASSERT_TRUE(driver().tap(kAppName).ok);
    EXPECT_FALSE(screen->versionView()->isHidden());
    ASSERT_TRUE(driver().tap(ShownText::allVersions).ok);
    // The first value is the posted object, the second the key as it stood during the post: ""
    // (all versions) is announced while "72" is still stored. Only the check after this one sees
    // the new value in the key.
    EXPECT_EQ(*heard, (std::vector<Heard>{{"", "72"}}));
    EXPECT_EQ(stored(kind().versionKey), "");
    EXPECT_TRUE(screen->versionView()->isHidden());
    EXPECT_TRUE(screen->coverView()->isHidden());
    EXPECT_EQ(firstPageVersion(screen), "");

    // The title button was tapped just before, and the repeat-tap guard would swallow a second tap
    // that comes too soon.
    pauseBeforeTappingAgain();
    ASSERT_TRUE(driver().tap(kAppName).ok);
    ASSERT_TRUE(driver().tap("2.1").ok);
    // "2.1" is the scripted version with id 71, so the id is posted, not the label. The key still
    // holds the "" of the previous choice.
    EXPECT_EQ(heard->back(), (Heard{"71", ""}));
    EXPECT_EQ(stored(kind().versionKey), "71");
}

TEST_P(ContainerChoice, ATimeChoiceRunsThroughTheVersionPickerToThePagesWithTheRangeAlreadyStored) {
    auto screen = open();
    ASSERT_TRUE(screen);
    defaults()->setObject(platform::PlistValue(std::string("3600000")), kind().rangeKey);
    auto announced = listen(kind().rangeNotification, kind().rangeKey);
    auto followUps = listen(kind().rangeFollowUp, kind().rangeKey);
    // Forgets the version request made while opening, so the query checked below can only come
    // from the time choice.
    service().clearRequests();

    ASSERT_TRUE(driver().tap("nav_time").ok);
    EXPECT_FALSE(screen->timeTableView()->isHidden());
    EXPECT_FALSE(screen->coverView()->isHidden());
    ASSERT_TRUE(driver().tap(ShownText::last6Hours).ok);
    EXPECT_TRUE(screen->timeTableView()->isHidden());
    EXPECT_TRUE(screen->coverView()->isHidden());
    EXPECT_EQ(*announced, (std::vector<Heard>{{"21600000", "3600000"}}));
    EXPECT_EQ(screen->timePeriod, "21600000");

    // The range is kept in milliseconds but asked for in minutes: 21600000 / 60000 = 360.
    EXPECT_EQ(waitForQuery(qvfake::Host::Report, containertest::kVersionsPath)["timePeriod"], "360");
    ASSERT_TRUE(pumpUntil([&] { return !followUps->empty(); }));
    // Unlike the first announcement, which still saw "3600000" in the key, the follow-up finds the
    // new range stored, so a listener may read either the object or the key.
    EXPECT_EQ(*followUps, (std::vector<Heard>{{"21600000", "21600000"}}));
    EXPECT_EQ(firstPageRange(screen), "21600000");
}

// The flash hops through a background queue and back to the main queue: no
// timer and no reply keeps it up.
TEST_P(ContainerChoice, TheOverlayOfAChoiceIsGoneOnceTheMainQueueHasTurned) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // Called directly rather than through a tap, so nothing here turns the main queue before the
    // overlay is checked.
    screen->didSelectVersionIndex("71");
    auto overlay = screen->HUD();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isShowing());
    EXPECT_EQ(overlay->superview(), screen->view());
    ASSERT_TRUE(pumpUntil([&] { return !overlay->isShowing(); }));
    driver().settle();
    EXPECT_EQ(overlay->superview(), nullptr);

    // Two choices before the main queue turns leave no overlay behind.
    screen->didSelectTimeIndex(ShownText::last1Day);
    // Held locally because the second choice replaces what HUD() returns, and the first overlay
    // must still be checked afterwards.
    auto first = screen->HUD();
    screen->didSelectTimeIndex(ShownText::last3Days);
    auto second = screen->HUD();
    ASSERT_NE(first, second);
    ASSERT_TRUE(pumpUntil([&] { return !first->isShowing() && !second->isShowing(); }));
}

TEST_P(ContainerChoice, TheDropDownsExcludeEachOtherAndTheCoverTurnsBlackOnlyWhenTheFoldCompletes) {
    auto screen = open();
    ASSERT_TRUE(screen);
    platform::ScopedManualClock clock;
    UIView::setAnimationsEnabled(true);
    // A failed ASSERT returns from the test at once, so a destructor switches animations off again
    // for the tests that follow. Being declared after the clock, it runs while the manual clock is
    // still in place.
    struct AnimationsOff {
        ~AnimationsOff() { UIView::setAnimationsEnabled(false); }
    } restore;
    auto step = [&](double seconds) { driver().wait(seconds); };
    auto cover = screen->coverView();
    auto coverIsClear = [&] { return platform::ui::sameColor(cover->backgroundColor(), UIColor::clearColor()); };
    auto coverIsBlack = [&] { return platform::ui::sameColor(cover->backgroundColor(), UIColor::blackColor()); };

    ASSERT_TRUE(driver().tapView(screen->versionButton()).ok);
    EXPECT_FALSE(screen->versionView()->isHidden());
    EXPECT_TRUE(screen->versionButton()->isSelected());
    EXPECT_EQ(screen->versionButton()->currentImage()->name(), "nav_xljt_down");
    EXPECT_FALSE(cover->isHidden());
    EXPECT_TRUE(coverIsClear());
    step(0.3);
    EXPECT_EQ(screen->versionView()->frame().size.height, 200);

    // The time button closes the versions and opens the times over the clear cover...
    ASSERT_TRUE(driver().tapView(screen->timeButton()).ok);
    EXPECT_FALSE(screen->timeTableView()->isHidden());
    EXPECT_FALSE(screen->versionButton()->isSelected());
    EXPECT_EQ(screen->versionButton()->currentImage()->name(), "nav_xljt_up");
    EXPECT_FALSE(cover->isHidden());
    // The fold takes 0.3 seconds. At 0.29 the version view must still be visible and the cover
    // clear; the last 0.01 completes it, which pins the colour change to the end of the animation.
    step(0.29);
    EXPECT_FALSE(screen->versionView()->isHidden());
    EXPECT_TRUE(coverIsClear());
    // ...which turns black when the fold has finished.
    step(0.01);
    EXPECT_TRUE(screen->versionView()->isHidden());
    // Folded away means a height of -200, not 0.
    EXPECT_EQ(screen->versionView()->frame().size.height, -200);
    EXPECT_TRUE(coverIsBlack());

    // The version button closes the times again.
    ASSERT_TRUE(driver().tapView(screen->versionButton()).ok);
    EXPECT_FALSE(screen->versionView()->isHidden());
    // The cover is clear again at once, without waiting for the times to finish folding.
    EXPECT_TRUE(coverIsClear());
    step(0.3);
    EXPECT_TRUE(screen->timeTableView()->isHidden());
    EXPECT_FALSE(screen->versionView()->isHidden());

    // A tap on the cover closes everything.
    ASSERT_TRUE(driver().tapView(cover).ok);
    // The cover hides and the button is deselected on the tap itself, while the drop-downs still
    // need their 0.3 seconds to fold.
    EXPECT_TRUE(cover->isHidden());
    EXPECT_FALSE(screen->versionButton()->isSelected());
    step(0.3);
    EXPECT_TRUE(screen->versionView()->isHidden());
    EXPECT_TRUE(screen->timeTableView()->isHidden());
    EXPECT_TRUE(coverIsBlack());
}

// The range change reloads and scrolls the version list while it lies folded away.
TEST_P(ContainerChoice, TheVersionDropDownOpenedAfterARangeChangeShowsItsRows) {
    auto screen = open();
    ASSERT_TRUE(screen);
    // Opening and closing once leaves the list folded at -200 before the range change, the state
    // in which the reload has to work.
    ASSERT_TRUE(driver().tap(kAppName).ok);
    ASSERT_TRUE(driver().tapView(screen->coverView()).ok);
    driver().settle();
    ASSERT_EQ(screen->versionView()->frame().size.height, -200);
    auto followUps = listen(kind().rangeFollowUp, kind().rangeKey);
    ASSERT_TRUE(driver().tap("nav_time").ok);
    ASSERT_TRUE(driver().tap(ShownText::last6Hours).ok);
    ASSERT_TRUE(pumpUntil([&] { return !followUps->empty(); }));
    driver().settle();

    pauseBeforeTappingAgain();
    ASSERT_TRUE(driver().tap(kAppName).ok);
    driver().settle();
    driver().dumpScreen();  // lays the screen out
    auto list = screen->versionTalbeView();
    ASSERT_EQ(screen->versionView()->frame().size.height, 200);
    EXPECT_EQ(list->contentOffset().y, 0) << "all of the list fits in the drop-down";
    // Three rows: the one for all versions plus the scripted "2.1" and "2.0".
    EXPECT_EQ(list->visibleCells().size(), 3u) << driver().dumpScreen();
    ASSERT_TRUE(driver().tap("2.1").ok) << "a version row is there to tap";
}

TEST_P(ContainerChoice, TheTitleIsTheNameCutAtFifteenUnits) {
    // A Chinese character counts as two units, an ASCII one as one, and the three dots count too.
    // "Shop商城App1234" is 4+4+3+4 = 15 and fits; one more digit makes 16, so it is cut to 12 units
    // plus the dots. The long name has 24 units and keeps six characters, again 12 plus 3.
    const std::pair<std::string, std::string> cases[] = {
        {kAppName, kAppName},
        {"演示商城的一个很长的名字", "演示商城的一..."},
        {"Shop商城App1234", "Shop商城App1234"},
        {"Shop商城App12345", "Shop商城App1..."},
    };
    for (const auto& [name, title] : cases) {
        SCOPED_TRACE(name);
        auto screen = open(name);
        ASSERT_TRUE(screen);
        // The title view is the version button itself, which is why tapping the application name
        // opens the version drop-down in these tests.
        EXPECT_EQ(screen->navigationItem()->titleView(), screen->versionButton());
        EXPECT_EQ(screen->versionButton()->currentTitle(), title);
    }
}

TEST_P(ContainerChoice, TheTimeDropDownOpensOnTheListsRememberedRowOnlyInTheApplicationContainer) {
    struct Case {
        std::optional<int64_t> stored;
        std::optional<std::string> application, keyUrl;  // the marked row's label
    };
    // The harness stores a time list of 11 entries, so index 20 lies past its end and the
    // application container marks no row, while index 3 marks 12 hours. The key-URL container
    // shows 30 minutes whatever is stored.
    const Case cases[] = {
        {std::nullopt, ShownText::last30Minutes, ShownText::last30Minutes},
        {3, ShownText::last12Hours, ShownText::last30Minutes},
        {20, std::nullopt, ShownText::last30Minutes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        if (c.stored) defaults()->setInteger(*c.stored, QVKey::ChangeAppListIndexPath);
        else defaults()->removeObjectForKey(QVKey::ChangeAppListIndexPath);
        auto screen = open();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(driver().tap("nav_time").ok);
        auto picker = screen->timeTableView();
        std::optional<std::string> marked;
        // With no selected row the label stays nullopt, which is the expected result for the index
        // past the end.
        if (auto path = picker->indexPathForSelectedRow()) {
            auto cell = std::dynamic_pointer_cast<MarkedRowCell>(picker->cellForRowAtIndexPath(path));
            ASSERT_TRUE(cell);
            EXPECT_FALSE(cell->markLabel()->isHidden());
            marked = cell->titleLabel()->text();
        }
        EXPECT_EQ(marked, kind().keyUrl ? c.keyUrl : c.application);
    }
}

TEST_P(ContainerChoice, TheTabsAreThePagesOfTheKind) {
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->titles, kind().tabs);
    for (size_t i = 0; i < kind().tabs.size(); ++i) {
        // A page is created when its tab is first shown, so the tap has to come before page(i) is
        // read.
        ASSERT_TRUE(driver().tap(kind().tabs[i]).ok);
        ASSERT_TRUE(screen->page(i));
        EXPECT_EQ(object_getClassName(screen->page(i).get()), kind().pageClasses[i]);
    }
}

QV_CONTAINER_KINDS(ContainerChoice);

}  // namespace
