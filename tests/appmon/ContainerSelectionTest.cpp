// How long the selection keys of a container live: the key-URL container's
// version and range belong to it while it is stacked (kept over its alarm list,
// dropped when it is popped or released, never taken from a newer container),
// while the application container leaves its keys to the next opening.
#include <gtest/gtest.h>

#include "platform/kits/ProgressOverlay.h"
#include "tests/appmon/ContainerHarness.h"
#include "tests/support/ShownTexts.h"

using containertest::kAppName;

namespace {

class KeyUrlSelection : public containertest::ContainerTest {
protected:
    void SetUp() override {
        useKind(containertest::kKeyUrlKind);
        ContainerTest::SetUp();
    }
    // What the page read at load, as it holds it.
    static std::optional<std::string> readAtLoad(const std::shared_ptr<ChartPage>& page, const char* key) {
        if (key == std::string(QVKey::keyVersionId)) return page->version;
        if (key == std::string(QVKey::keyTimePeriod)) return page->timePeriod;
        if (key == std::string(QVKey::mobileKeyUrlId)) return page->targetId;
        return "(not read)";
    }
    // Chooses "2.1" and six hours through the drop-downs, the versions of the range in.
    void choose(const std::shared_ptr<AppTargetContainer>& screen) {
        ASSERT_TRUE(driver().tap(kAppName).ok);
        ASSERT_TRUE(driver().tap("2.1").ok);
        // The overlay of the choice takes the touches while it shows.
        ASSERT_TRUE(pumpUntil([&] { return !screen->HUD()->isShowing(); }));
        ASSERT_TRUE(driver().tap("nav_time").ok);
        ASSERT_TRUE(driver().tap(ShownText::last6Hours).ok);
        ASSERT_TRUE(pumpUntil([&] { return screen->versionTalbeView()->pendingRangeChanges() == 0; }));
        ASSERT_TRUE(pumpUntil([&] { return !screen->HUD()->isShowing(); }));
    }
};

TEST_F(KeyUrlSelection, KeysAreKeptOverTheAlarmListAndDroppedWhenTheContainerIsPopped) {
    // What an earlier run left behind.
    defaults()->setObject(platform::PlistValue(std::string("72")), QVKey::keyVersionId);
    defaults()->setObject(platform::PlistValue(std::string("604800000")), QVKey::keyTimePeriod);
    auto screen = open();
    ASSERT_TRUE(screen);
    auto first = page(screen, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(readAtLoad(first, QVKey::keyVersionId), std::nullopt);
    EXPECT_EQ(readAtLoad(first, QVKey::keyTimePeriod), std::nullopt);
    EXPECT_EQ(readAtLoad(first, QVKey::mobileKeyUrlId), "3101");

    choose(screen);
    EXPECT_EQ(stored(QVKey::keyVersionId), "71");
    EXPECT_EQ(stored(QVKey::keyTimePeriod), "21600000");

    ASSERT_TRUE(driver().tap("leftbar_alarm").ok);
    ASSERT_EQ(stackClasses().back(), "KeyUrlListAlarmViewController");
    EXPECT_EQ(stored(QVKey::keyVersionId), "71");
    backTo(screen);
    EXPECT_EQ(stored(QVKey::keyTimePeriod), "21600000");
    // A tab opened for the first time now reads what the drop-downs show.
    ASSERT_TRUE(driver().tap(ShownText::tabErrors).ok);
    auto second = page(screen, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(readAtLoad(second, QVKey::keyVersionId), "71");
    EXPECT_EQ(readAtLoad(second, QVKey::keyTimePeriod), "21600000");

    ASSERT_TRUE(driver().back().ok);
    EXPECT_NE(stackClasses().back(), "KeyUrlListDetailViewController");
    EXPECT_EQ(stored(QVKey::keyVersionId), std::nullopt);
    EXPECT_EQ(stored(QVKey::keyTimePeriod), std::nullopt);
}

TEST_F(KeyUrlSelection, AReleasedContainerDropsItsKeysButNeverANewerContainers) {
    auto lone = make();
    defaults()->setObject(platform::PlistValue(std::string("71")), QVKey::keyVersionId);
    lone.reset();
    EXPECT_EQ(stored(QVKey::keyVersionId), std::nullopt);

    auto older = make();
    auto newer = open();
    ASSERT_TRUE(newer);
    choose(newer);
    older.reset();
    EXPECT_EQ(stored(QVKey::keyVersionId), "71");
    EXPECT_EQ(stored(QVKey::keyTimePeriod), "21600000");
}

class ApplicationSelection : public containertest::ContainerTest {};

TEST_F(ApplicationSelection, TheApplicationContainerLeavesItsKeysWhenPopped) {
    // A plain screen below: the applications screen clears the detail range as it
    // appears again, which would hide what the container itself leaves.
    show(std::make_shared<UIViewController>());
    auto screen = open();
    ASSERT_TRUE(screen);
    screen->didSelectVersionIndex("71");
    screen->didSelectTimeIndex(ShownText::last1Day);
    ASSERT_TRUE(pumpUntil([&] { return !screen->HUD()->isShowing(); }));
    ASSERT_TRUE(driver().back().ok);
    ASSERT_EQ(stackClasses().back(), "UIViewController");
    EXPECT_EQ(stored(QVKey::versionId), "71");
    EXPECT_EQ(stored(QVKey::AppDetailTimePeriod), "86400000");
}

}  // namespace
