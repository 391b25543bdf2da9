// The drill-down load gate on a manual clock: one table of event sequences,
// each step with the action it must answer, for the three first-load policies,
// both change tests, the one-shot skip, the indicator relay and period picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netmon/QVNWLoadGate.h"
#include "platform/foundation/Clock.h"

namespace drilldowngatetest {

// 2017-07-14 10:40:10 in Shanghai.
constexpr int64_t kStartMs = 1'500'000'010'000;

using Gate = QVNWDrillDownGate;
using A = Gate::Action;

// Only the kind is required in an initializer. A step that leaves out expected demands A::None, so
// {S::Appear, 0} asserts that this appearance loads nothing; it is a check, not a skipped one.
struct Step {
    enum Kind { SetUp, Appear, Disappear, Segment, Indicator, Period, ShowLoading, Touch, Minute } kind;
    int64_t segment = 0;    // Appear, Disappear, Segment; the tab of Period
    std::string text = "";  // Indicator's name, Period's label
    A expected = A::None;
};

struct Case {
    const char* name;
    Gate::Parameters parameters;
    std::string indicator;  // at set-up
    std::vector<Step> steps;
};

// Feeds one step to the gate and returns its answer. ShowLoading and Minute have no answer of
// their own, so they yield A::None and match the default expectation. Set-up passes an empty
// period, which leaves the gate on its default start.
A run(Gate& gate, const Step& step, platform::ManualClock& clock, const std::string& indicator) {
    switch (step.kind) {
        case Step::SetUp: return gate.setUp("", indicator);
        case Step::Appear: return gate.appeared(step.segment);
        case Step::Disappear: return gate.disappeared(step.segment);
        case Step::Segment: return gate.segmentSelected(step.segment);
        case Step::Indicator: return gate.indicatorPicked(step.text);
        case Step::Period: return gate.periodPicked(step.text, step.segment);
        case Step::ShowLoading: gate.showLoading(); return A::None;
        case Step::Touch: return gate.touched();
        case Step::Minute: clock.advanceSeconds(60); return A::None;
    }
    // Reached only if kind holds a value outside the enumerators, since each case above returns.
    return A::None;
}

// Action is compared by name so that a failed step prints words such as RecordOnly instead of a
// raw enum value.
const char* nameOf(A a) {
    switch (a) {
        case A::None: return "None";
        case A::Load: return "Load";
        case A::RecordOnly: return "RecordOnly";
        case A::HideOverlay: return "HideOverlay";
    }
    return "?";
}

TEST(DrillDownGate, EachSequenceOfEventsAnswersItsActions) {
    using S = Step;
    // The first number is the gate's own segment and the last is the tab whose period pick loads
    // at once. With AtSetUp the load happens in setUp, which also records the start and indicator
    // that later appearances are compared with.
    const Gate::Parameters segment0{0, Gate::ChangeTest::PeriodAndIndicator, Gate::FirstLoad::AtSetUp, 3};
    // Nothing loads at set-up here. The recorded indicator stays empty, so the first showing of
    // segment 1 differs from it and loads even though the minute is unchanged.
    const Gate::Parameters province{1, Gate::ChangeTest::PeriodAndIndicator, Gate::FirstLoad::EmptyIndicator, 3};
    // This change test looks at the period alone, so an empty recorded indicator could not trigger
    // the first load. The recorded start is left empty instead.
    const Gate::Parameters pingProvince{1, Gate::ChangeTest::Period, Gate::FirstLoad::EmptyDate, 3};
    // The first case in numbers: set-up at 10:40 records a start of 10:10, so an appearance at
    // 10:40 finds no change. One minute later the start is 10:11, which differs and loads, and the
    // appearance right after it is quiet again.
    const Case cases[] = {
        {"segment 0 loads at set-up; Appear in the same minute does not, in a later one does", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::Appear, 0}, {S::Minute}, {S::Appear, 0, "", A::Load}, {S::Appear, 0}}},
        {"the province child loads at its first showing, even in the minute of its set-up", province, "首屏时间",
         {{S::SetUp}, {S::Appear, 0}, {S::Appear, 1, "", A::Load}, {S::Segment, 0, "", A::HideOverlay},
          {S::Segment, 1}}},
        {"a first segment pick loads too", province, "首屏时间", {{S::SetUp}, {S::Segment, 1, "", A::Load}}},
        {"the ping province child loads at its first showing by its empty start", pingProvince, "",
         {{S::SetUp}, {S::Segment, 1, "", A::Load}, {S::Appear, 1}, {S::Minute}, {S::Appear, 1, "", A::Load}}},
        {"the ping change test ignores the indicator", pingProvince, "",
         {{S::SetUp}, {S::Segment, 1, "", A::Load}, {S::Indicator, 0, "DNS时间", A::Load}, {S::Appear, 1}}},
        {"after show-loading the next change is recorded only, once", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::ShowLoading}, {S::Appear, 0}, {S::Minute},
          {S::Appear, 0, "", A::RecordOnly}, {S::Minute}, {S::Appear, 0, "", A::Load}}},
        {"a segment pick re-arms the skip and loads whatever it was", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::ShowLoading}, {S::Segment, 1, "", A::HideOverlay}, {S::Minute},
          {S::Appear, 0, "", A::Load}}},
        {"leaving the own segment hides the overlay; another segment's leaving does not", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::Disappear, 0, "", A::HideOverlay}, {S::Disappear, 2}}},
        {"a pick while shown loads at once and once more at the next announcement", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::Indicator, 0, "DNS时间", A::Load}, {S::Appear, 0, "", A::Load},
          {S::Appear, 0}}},
        {"a pick while another segment is shown waits for this one's", province, "首屏时间",
         {{S::SetUp}, {S::Indicator, 0, "DNS时间"}, {S::Segment, 1, "", A::Load}, {S::Segment, 0, "", A::HideOverlay},
          {S::Segment, 1}}},
        {"a period with tab 3 loads the shown child at once", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::Period, 3, "最近1小时", A::Load}, {S::Appear, 0}}},
        {"a period with another tab loads at the next showing", segment0, "首屏时间",
         {{S::SetUp, 0, "", A::Load}, {S::Period, 1, "最近1小时"}, {S::Appear, 0, "", A::Load}}},
        {"a period with tab 3 waits while another segment is shown", province, "首屏时间",
         {{S::SetUp}, {S::Period, 3, "最近1小时"}, {S::Segment, 1, "", A::Load}}},
        {"a touch hides the overlay", segment0, "首屏时间", {{S::SetUp, 0, "", A::Load}, {S::Touch, 0, "", A::HideOverlay}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock and gate are built anew for each case, so minutes advanced or skips armed by one
        // sequence cannot reach the next.
        platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
        Gate gate(c.parameters);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const A got = run(gate, c.steps[i], *clock, c.indicator);
            // A mismatch does not stop the sequence. The gate keeps state between steps, so one
            // wrong answer may cause later ones; read the lowest step number first.
            EXPECT_EQ(nameOf(got), std::string(nameOf(c.steps[i].expected))) << "step " << i;
        }
    }
}

// Recorded starts are the clock's minute less the period: 10:40 less the default 30 minutes gives
// 10:10, less one hour 09:40, less six hours 04:40. The seconds of the clock are dropped, which is
// why two events in one minute count as unchanged.
TEST(DrillDownGate, APeriodPickTakesTheNewStartAndAStreamsIndicatorIsKept) {
    platform::ScopedManualClock clock(kStartMs, "Asia/Shanghai");
    Gate gate({0, Gate::ChangeTest::PeriodAndIndicator, Gate::FirstLoad::AtSetUp, 3});
    gate.setUp("", "等待时间");
    EXPECT_EQ(gate.startDate(), "最近30分钟");
    EXPECT_EQ(gate.lastDate(), "2017-07-14 10:10");
    EXPECT_EQ(gate.lastIndicator(), "等待时间");
    gate.periodPicked("最近1小时", 3);
    EXPECT_EQ(gate.lastDate(), "2017-07-14 09:40");
    // The period pick replaces the start but must leave the indicator given at set-up alone.
    EXPECT_EQ(gate.indicator(), "等待时间");
    Gate city({2, Gate::ChangeTest::PeriodAndIndicator, Gate::FirstLoad::EmptyIndicator, 3});
    city.setUp("最近6小时", "首屏时间");
    // The indicator was given, yet the recorded one is empty while the date is filled in. That gap
    // is what makes the first showing load.
    EXPECT_EQ(city.lastIndicator(), "");
    EXPECT_EQ(city.lastDate(), "2017-07-14 04:40");
    Gate ping({1, Gate::ChangeTest::Period, Gate::FirstLoad::EmptyDate, 3});
    ping.setUp("", "");
    // The mirror case: with EmptyDate it is the recorded start that set-up leaves blank.
    EXPECT_EQ(ping.lastDate(), "");
}

}  // namespace drilldowngatetest
