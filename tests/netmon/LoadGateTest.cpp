// The load gate of the network pages on a manual clock: the minute-precision start
// time, the one skip a screen opened over a page asks for, and a period pick that
// loads only the page of the picked tab.
#include <gtest/gtest.h>

#include "netmon/QVNWLoadGate.h"
#include "platform/foundation/Clock.h"

namespace loadgatetest {

// 2017-07-14 10:40:10 in Shanghai.
constexpr int64_t kStartMs = 1'500'000'010'000;

// Start times are kept to the minute. The clock begins at 10:40:10, so 30 minutes back is 10:10,
// and 49 more seconds still give 10:10. The 50th second reaches 10:41:00 and moves the start to
// 10:11.
TEST(LoadGate, AnAppearanceLoadsOnlyWhenTheMinuteOfTheStartTimeHasChanged) {
    platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
    QVNWLoadGate gate;
    gate.start("");
    EXPECT_EQ(gate.startDate(), "最近30分钟");
    EXPECT_EQ(gate.lastDate(), "2017-07-14 10:10");
    EXPECT_FALSE(gate.appeared()) << "the first appearance right after the load";
    clock->advanceSeconds(49);  // 10:40:59
    EXPECT_FALSE(gate.appeared());
    clock->advanceSeconds(1);  // 10:41:00
    EXPECT_TRUE(gate.appeared());
    EXPECT_EQ(gate.lastDate(), "2017-07-14 10:11");
    EXPECT_FALSE(gate.appeared()) << "the decision took the new start time";
}

TEST(LoadGate, ASkipIsSpentOnTheNextAppearanceWithANewStartTimeOnly) {
    platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
    QVNWLoadGate gate;
    gate.start("最近1小时");
    gate.skipNextLoad();
    // A skip is used up only by an appearance that would otherwise have loaded, so this one in the
    // same minute leaves it in place.
    EXPECT_FALSE(gate.appeared()) << "same minute: the skip stays pending";
    EXPECT_FALSE(gate.isShowLoading());
    clock->advanceSeconds(60);
    EXPECT_FALSE(gate.appeared()) << "the skip is spent";
    EXPECT_TRUE(gate.isShowLoading());
    clock->advanceSeconds(60);
    EXPECT_TRUE(gate.appeared());
}

TEST(LoadGate, APeriodPickLoadsThePickedTabAtOnceAndTheOthersAtTheirNextAppearance) {
    platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
    QVNWLoadGate picked, other;
    picked.start("");
    other.start("");
    other.skipNextLoad();
    // The two indices agree for the first gate and differ for the second, which is what decides
    // the return value.
    EXPECT_TRUE(picked.periodPicked("最近1小时", 2, 2));
    EXPECT_EQ(picked.lastDate(), "2017-07-14 09:40");
    // The pick already took 09:40 as its start time, so the appearance after it finds nothing new.
    EXPECT_FALSE(picked.appeared());
    EXPECT_FALSE(other.periodPicked("最近1小时", 2, 0));
    EXPECT_EQ(other.startDate(), "最近1小时");
    EXPECT_TRUE(other.isShowLoading()) << "a pick drops a pending skip";
    // This pick stored only the label. The last load still stands at 10:10, so the new 09:40
    // counts as a change.
    EXPECT_TRUE(other.appeared());
    EXPECT_EQ(other.startTime(), "2017-07-14 09:40");
}

TEST(LoadGate, ALabelThatIsNoneOfTheElevenStartsNow) {
    platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
    QVNWLoadGate gate;
    gate.start("最近2小时");
    // An unknown label subtracts nothing: the result is 10:40, not 08:40.
    EXPECT_EQ(gate.lastDate(), "2017-07-14 10:40");
}

}  // namespace loadgatetest
