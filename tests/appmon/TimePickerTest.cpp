// The three time drop-downs as their owners use them: rows by the stored
// "timeList", what a tap stores and reports, the mark of the chosen row, a
// stored row that a picker does not offer, and an owner that is gone.
#include <gtest/gtest.h>

#include <functional>

#include "app/TimeViewCell.h"
#include "app/SessionKeys.h"
#include "appmon/TimeTableView.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/ShownTexts.h"

using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

namespace {

// An owner that records each label with the row key as it stood during the call.
class TimeOwner : public NSObject {
    QV_OBJECT(TimeOwner)
public:
    // What one call delivered. An empty storedRow means that the key was absent, which is
    // different from a stored row 0.
    struct Heard {
        std::string label;
        std::optional<int64_t> storedRow;
    };
    std::vector<Heard> heard;
    // Static, so that it can still be read after the owner itself has been destroyed.
    static inline int calls = 0;
    void didSelectTimeIndex(std::string label) {
        ++calls;
        // Read inside the call, not afterwards: only this shows whether the row was stored before
        // the owner was told.
        auto stored = NSUserDefaults::standardUserDefaults()->objectForKey(QVKey::ChangeAppListIndexPath);
        heard.push_back({std::move(label), stored.isNull() ? std::nullopt : std::optional(stored.toInteger())});
    }
};

// One drop-down class under test. The flag remembersRow says whether a tap writes its row to
// ChangeAppListIndexPath; among the entries below only TimeTableView does.
struct Kind {
    const char* name;
    std::function<std::shared_ptr<TimePickerTableView>()> make;
    bool remembersRow;
};

const Kind kKinds[] = {
    {"TimeTableView", [] { return TimeTableView::initWithTimeList(); }, true},
    {"AppDetailTimeTableView", [] { return AppDetailTimeTableView::initWithTimeList(); }, false},
    {"KeyUrlTimeTableView", [] { return KeyUrlTimeTableView::initWithTimeList(); }, false},
};

platform::PlistArray ranges(size_t n) {
    platform::PlistArray out;
    for (size_t i = 0; i < n; ++i) out.emplace_back("x" + std::to_string(i));  // only the count matters
    return out;
}

class TimePicker : public ::testing::Test {
protected:
    // Call it before place(), so that the picker finds the count when it loads its rows.
    void storeRanges(size_t n) {
        store()->setObject(platform::PlistValue(ranges(n)), QVKey::timeList);
    }
    // Placed tall enough to show every row.
    std::shared_ptr<TimePickerTableView> place(const Kind& kind) {
        auto picker = kind.make();
        // Eleven rows of 50 need 550 points, so at 700 each row is on screen and has a cell to
        // look up.
        picker->setFrame(CGRectMake(0, 0, 230, 700));
        picker->layoutIfNeeded();
        return picker;
    }
    // Gives null where the row has no cell on screen or the cell is of another type. The tests use
    // the result unchecked, so ask only for rows that the picker shows.
    static std::shared_ptr<TimeViewCell> cell(const std::shared_ptr<TimePickerTableView>& picker, int64_t row) {
        return std::dynamic_pointer_cast<TimeViewCell>(picker->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    }
    // Acts as the user's finger, so the owner is told; selectStoredRow, used further down, is the
    // way to set a row from code.
    static void tap(const std::shared_ptr<TimePickerTableView>& picker, int64_t row) {
        picker->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
    }
    static std::shared_ptr<NSUserDefaults> store() { return NSUserDefaults::standardUserDefaults(); }
    qvtest::SandboxHome home;
};

TEST_F(TimePicker, OffersTheFirstLabelsUpToTheNumberOfStoredRangesAndNeverMoreThanEleven) {
    struct Case {
        std::optional<size_t> stored;
        int64_t rows;
    };
    for (const auto& kind : kKinds) {
        // The row count is the smaller of the stored count and eleven: 3 gives 3, 14 gives 11. A
        // missing key and an empty list are separate cases, and both give no rows.
        for (auto c : {Case{std::nullopt, 0}, Case{0, 0}, Case{3, 3}, Case{11, 11}, Case{14, 11}}) {
            SCOPED_TRACE(std::string(kind.name) + " with " + (c.stored ? std::to_string(*c.stored) : "no") + " ranges");
            // The store is shared by the whole loop, so the first case must remove the key;
            // otherwise the second kind would still see the 14 ranges left by the first.
            if (c.stored) storeRanges(*c.stored);
            else store()->removeObjectForKey(QVKey::timeList);
            auto picker = place(kind);
            ASSERT_EQ(picker->numberOfRowsInSection(0), c.rows);
            // Without rows there are no cells to read below.
            if (c.rows == 0) continue;
            EXPECT_EQ(cell(picker, 0)->titleLabel()->text(), ShownText::last30Minutes);
            // With three rows the last label is the third one; with 11 or 14 stored ranges it is
            // the eleventh.
            EXPECT_EQ(cell(picker, c.rows - 1)->titleLabel()->text(), c.rows == 3 ? ShownText::last6Hours : ShownText::last3Months);
            EXPECT_EQ(picker->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)).origin.y, 50) << "rows of 50, no header";
        }
    }
}

TEST_F(TimePicker, ATapStoresTheRowWhereTheKindRemembersItBeforeTheOwnerHearsTheLabel) {
    storeRanges(11);
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // The first kind leaves row 0 stored. Left in place, it would be read as a row written by
        // the kinds that must store nothing.
        store()->removeObjectForKey(QVKey::ChangeAppListIndexPath);
        auto picker = place(kind);
        auto owner = std::make_shared<TimeOwner>();
        picker->timeDelegate = owner;

        tap(picker, 6);
        tap(picker, 6);  // the marked row again
        tap(picker, 0);

        ASSERT_EQ(owner->heard.size(), 3u) << "the marked row is reported again";
        EXPECT_EQ(owner->heard[0].label, ShownText::last7Days);
        EXPECT_EQ(owner->heard[1].label, ShownText::last7Days);
        EXPECT_EQ(owner->heard[2].label, ShownText::last30Minutes);
        auto stored = [&](size_t i) { return owner->heard[i].storedRow; };
        // Row 6 at the first call and row 0 at the third show that the write comes before each of
        // these reports. For the other kinds the key must still be absent, not merely zero.
        if (kind.remembersRow) {
            EXPECT_EQ(stored(0), 6);
            EXPECT_EQ(stored(2), 0);
        } else {
            EXPECT_EQ(stored(0), std::nullopt);
            EXPECT_EQ(stored(2), std::nullopt);
        }
        ASSERT_TRUE(picker->indexPathForSelectedRow()) << "the tapped row stays selected";
        EXPECT_EQ(picker->indexPathForSelectedRow()->row(), 0);
    }
}

TEST_F(TimePicker, OnlyTheSelectedRowShowsTheBlueMarkWhichHighlightingKeepsBlue) {
    storeRanges(11);
    // Set before the picker is built and in force until the test ends, so the frames checked below
    // belong to one known screen height.
    ScopedDeviceProfile small(DeviceProfile::forScreenHeight(568));
    auto picker = place(kKinds[1]);
    picker->selectStoredRow(3);
    for (int64_t r = 0; r < 11; ++r) EXPECT_EQ(cell(picker, r)->markLabel()->isHidden(), r != 3) << r;

    auto marked = cell(picker, 3);
    // Frames are only current after a layout pass, so one is run before they are read.
    marked->layoutIfNeeded();
    // The mark is centred in its row: 22 above, 6 high and 22 below make 50. It ends at x 20,
    // which leaves 10 before the title at 30.
    EXPECT_EQ(marked->markLabel()->frame(), CGRectMake(14, 22, 6, 6));
    EXPECT_EQ(marked->titleLabel()->frame().origin.x, 30);
    EXPECT_EQ(platform::ui::colorText(marked->markLabel()->backgroundColor()), "#0085c9ff");

    // Row 3 is the selected one and row 5 is not; highlighting must colour the mark in both.
    for (int64_t r : {3, 5}) {
        auto c = cell(picker, r);
        // Clearing the colour first means that the blue read below can only come from
        // setHighlighted, not from the cell's earlier state.
        c->markLabel()->setBackgroundColor(UIColor::clearColor());
        c->setHighlighted(true, false);
        EXPECT_EQ(platform::ui::colorText(c->markLabel()->backgroundColor()), "#0085c9ff") << r;
        c->setHighlighted(false, false);
    }
}

TEST_F(TimePicker, AStoredRowThatThePickerDoesNotOfferSelectsNothing) {
    storeRanges(11);
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto picker = place(kind);
        // With eleven rows the last valid index is 10, so 12 lies outside the list and must leave
        // no selection and no visible mark.
        picker->selectStoredRow(12);
        EXPECT_EQ(picker->indexPathForSelectedRow(), nullptr);
        for (int64_t r = 0; r < 11; ++r) EXPECT_TRUE(cell(picker, r)->markLabel()->isHidden()) << r;
        // The last valid row still works after the refused one, so the refusal leaves the picker
        // usable.
        picker->selectStoredRow(10);
        ASSERT_TRUE(picker->indexPathForSelectedRow());
        EXPECT_EQ(picker->indexPathForSelectedRow()->row(), 10);
    }
}

TEST_F(TimePicker, APickerWhoseOwnerIsGoneCallsNobody) {
    storeRanges(11);
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto picker = place(kind);
        auto owner = std::make_shared<TimeOwner>();
        picker->timeDelegate = owner;
        // Drops the only strong reference held by the test. If the picker kept its owner alive,
        // the tap below would still raise the counter.
        owner.reset();
        // The counter is shared by all owners in the program, so calls from earlier taps must be
        // cleared first.
        TimeOwner::calls = 0;
        tap(picker, 2);
        EXPECT_EQ(TimeOwner::calls, 0);
        // Having no owner affects only the report: the row is still selected and, for the kind
        // that remembers it, still stored.
        EXPECT_EQ(picker->indexPathForSelectedRow()->row(), 2);
        if (kind.remembersRow) {
            EXPECT_EQ(store()->integerForKey(QVKey::ChangeAppListIndexPath), 2);
        }
    }
}

}  // namespace

// Ties the selector text to the C++ method, so the owner can be reached by that name. Keep the
// text and the method in step when either is renamed.
QV_REGISTER_CLASS(TimeOwner, NSObject, QV_METHOD("didSelectTimeIndex:", didSelectTimeIndex))
