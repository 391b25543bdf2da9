// The interaction trackers on real headless views: what a tap, a selection, a gesture and
// an alert action leave in the UI trail, what passes through untouched, and that a
// wrapped registration stays removable, never reaches a freed target and is never
// wrapped twice.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/ui/RVSInteractionFrame.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"

using namespace rvs;
using platform::PlistArray;
using platform::PlistValue;

namespace trk {

// A screen's handlers: each run is counted; `slowMs` moves the test clock inside it.
class TrkTarget : public NSObject {
    QV_OBJECT(TrkTarget)
public:
    // Handler names in the order they ran. Tests compare this list to show that a wrapped action
    // still reaches the app's own method, and how often.
    std::vector<std::string> calls;
    int64_t slowMs = 0;
    void run(const char* what) {
        calls.push_back(what);
        // The cast is to a reference, so it throws `std::bad_cast` unless a manual clock is
        // current; the fixture's `clock_` provides one. Time passes inside the action, where a
        // tracker timing the call from outside sees it as the action's duration.
        if (slowMs > 0) dynamic_cast<platform::ManualClock&>(platform::Clock::current()).advanceMs(slowMs);
    }
    // The handlers differ in how many arguments they take: one here, then two, none and three. The
    // trackers treat the first three alike and leave the last alone, so keep the counts when
    // changing a signature.
    void onTap(std::shared_ptr<NSObject>) { run("onTap:"); }
    void onTapEvent(std::shared_ptr<NSObject>, std::shared_ptr<NSObject>) { run("onTap:event:"); }
    void onBare() { run("onBare"); }
    void onThree(std::shared_ptr<NSObject>, std::shared_ptr<NSObject>, std::shared_ptr<NSObject>) { run("onThree"); }
    bool cancelGesture = false;  // the action cancels its recogniser
    void onGesture(std::shared_ptr<NSObject> recogniser) {
        // The state changes before `run` moves the clock, so by the time the action returns the
        // recogniser is no longer in the state that triggered it.
        if (auto g = std::dynamic_pointer_cast<UIGestureRecognizer>(recogniser); g && cancelGesture) {
            g->setState(UIGestureRecognizerStateCancelled);
        }
        run("onGesture:");
    }
};

// Rows "行0".."行2" in one section (the last one without a text), three picker rows,
// three collection items.
class TrkListSource : public NSObject {
    QV_OBJECT(TrkListSource)
public:
    // Registered below for the table's row count and for the collection's item count. That works
    // because the first parameter is a plain `NSObject`, which either view can fill.
    int64_t rows(std::shared_ptr<NSObject>, int64_t) { return 3; }
    std::shared_ptr<UITableViewCell> cell(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
        auto cell = table->dequeueReusableCellWithIdentifier("trk");
        if (!cell) cell = UITableViewCell::initWithStyle<UITableViewCell>(UITableViewCellStyleDefault, "trk");
        // The text is set on each call, the empty one included, because a dequeued cell may still
        // carry the text of the row it showed before. Row 2 gets the empty text that the naming
        // test for slow selections relies on.
        cell->textLabel()->setText(path->row() < 2 ? "行" + std::to_string(path->row()) : "");
        return cell;
    }
    // Two components make component 1 a valid choice, so tests can pick a row and a component with
    // different numbers and notice if they are swapped.
    int64_t components(std::shared_ptr<NSObject>) { return 2; }
    int64_t pickerRows(std::shared_ptr<NSObject>, int64_t) { return 3; }
    std::shared_ptr<UICollectionViewCell> item(std::shared_ptr<UICollectionView> view, std::shared_ptr<NSIndexPath> path) {
        // Depends on the class registered under "item" in `InteractionLists::SetUp`.
        return view->dequeueReusableCellWithReuseIdentifier("item", path);
    }
};

// Each selection is counted and takes `slowMs`; a table selection also sends `alsoTap`'s action.
class TrkListDelegate : public NSObject {
    QV_OBJECT(TrkListDelegate)
public:
    std::vector<std::string> calls;
    int64_t slowMs = 0;
    std::shared_ptr<UIControl> alsoTap;
    void ran(std::string what) {
        calls.push_back(std::move(what));
        if (slowMs > 0) dynamic_cast<platform::ManualClock&>(platform::Clock::current()).advanceMs(slowMs);
    }
    void didSelectRow(std::shared_ptr<NSObject>, std::shared_ptr<NSIndexPath> path) {
        // The control's action goes out before this selection is counted and before its own
        // `slowMs` passes. The nested segment therefore starts at offset 0 of the selection's
        // segment.
        if (alsoTap) alsoTap->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ran("row " + std::to_string(path->row()));
    }
    void didPick(std::shared_ptr<NSObject>, int64_t row, int64_t component) {
        // Component first, then row, the reverse of the parameter order: row 2 of component 1
        // becomes "pick 1,2".
        ran("pick " + std::to_string(component) + "," + std::to_string(row));
    }
    void didSelectItem(std::shared_ptr<NSObject>, std::shared_ptr<NSIndexPath> path) {
        ran("item " + std::to_string(path->item()));
    }
};

// Inherits every selection method.
class TrkListDelegateChild : public TrkListDelegate {
    // Declares nothing and is registered without methods, so each selection callback is found on
    // the superclass. This is the shape in which a tracker could wrap an inherited method that is
    // already wrapped.
    QV_OBJECT(TrkListDelegateChild)
};

}  // namespace trk

// The selectors given here are the ones the tests register and expect back in the trail, and the
// class name appears there with its namespace, as "trk::TrkTarget". The registrations stand at
// global scope and so spell out `trk::`. Renaming a class or a selector changes the expected
// entries.
QV_REGISTER_CLASS(trk::TrkTarget, NSObject,
                  QV_METHOD("onTap:", onTap),
                  QV_METHOD("onTap:event:", onTapEvent),
                  QV_METHOD("onBare", onBare),
                  QV_METHOD("onThree:b:c:", onThree),
                  QV_METHOD("onGesture:", onGesture))
QV_REGISTER_CLASS(trk::TrkListSource, NSObject,
                  QV_METHOD("tableView:numberOfRowsInSection:", rows),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cell),
                  QV_METHOD("numberOfComponentsInPickerView:", components),
                  QV_METHOD("pickerView:numberOfRowsInComponent:", pickerRows),
                  QV_METHOD("collectionView:numberOfItemsInSection:", rows),
                  QV_METHOD("collectionView:cellForItemAtIndexPath:", item))
QV_REGISTER_CLASS(trk::TrkListDelegate, NSObject,
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow),
                  QV_METHOD("pickerView:didSelectRow:inComponent:", didPick),
                  QV_METHOD("collectionView:didSelectItemAtIndexPath:", didSelectItem))
QV_REGISTER_CLASS(trk::TrkListDelegateChild, trk::TrkListDelegate)

namespace trk {

class InteractionTracking : public ::testing::Test {
protected:
    // The trackers and the agent's settings outlive a single test, so whatever a test may have
    // changed is put back here. Targets and delegates must be registered after this has run, since
    // the trackers are installed only at this point; the views themselves are built earlier, with
    // the fixture's members.
    void SetUp() override {
        // Installation happens once for the whole test program, whichever test comes first. A
        // second run could stack one hook on another, and the counts of exactly one entry per tap
        // would no longer tell anything.
        static std::once_flag installed;
        std::call_once(installed, _priv_RVSVexaUITrackerInstaller::install);
        RVSAgentState::setFeatureMask(RVSOption_UI | RVSOption_Crash);
        RVSAgentState::setAppStartTime(clock_->nowSeconds());
        // One test sets this to -1 and the feature mask to a single bit; without the reset the
        // next test would find no trail.
        _priv_RVSConfig::sharedConfig().setCRASH_TRAIL_NODES_MAX_COUNT(20);
        _priv_RVSProbe::setVisibleViewControllerName("TrkScreen");
        _priv_RVSVexaUITrackerLogger::sharedObject().clear();
        // Rendering takes the finished events out, so this call drops rows left by an earlier
        // test. Clearing the stack does the same for segments still open, for example when a test
        // stopped halfway.
        events().render();
        events().theStack().clearStack();
        // Frame, title and tag are all different from their defaults because they turn up in the
        // expected texts: "登录:{10.0,20.0,100.0,40.0}" and "tag=7".
        button_->setFrame(CGRectMake(10, 20, 100, 40));
        button_->setTitle("登录", UIControlStateNormal);
        button_->setTag(7);
        root_->addSubview(button_);
    }

    // The trail's interface events (breadcrumbs left out), oldest first, as JSON texts.
    static std::vector<std::string> trailEvents() {
        // Interface events are told from breadcrumbs by shape alone: an array of exactly five
        // elements. An event that gained or lost a field would be dropped here silently, and the
        // tests would report a missing entry.
        std::vector<std::string> events;
        for (auto& row : _priv_RVSVexaUITrackerLogger::sharedObject().render(-1)) {
            if (auto* entry = row.arrayValue(); entry && entry->size() == 5) {
                events.push_back(platform::jsonFromPlist(row).dump());
            }
        }
        return events;
    }
    // Builds the expected text through the same plist-to-JSON conversion as `trailEvents`, so
    // escaping and number format cannot differ between the two sides. The second element is fixed
    // at 0, which fits because the tests comparing whole entries never move the clock after
    // `SetUp`.
    static std::string entry(const std::string& screen, const std::string& event, const std::string& description,
                             const std::string& other) {
        return platform::jsonFromPlist(PlistValue(PlistArray{screen, int64_t{0}, event, description, other})).dump();
    }

    static _priv_RVSVexaInterfaceEventLogger& events() { return _priv_RVSVexaInterfaceEventLogger::shareObject(); }
    // The interface events' rows, as JSON; [] for none.
    static platform::Json renderedEvents() {
        // Each call empties the logger, so a test keeps the result instead of calling twice. A
        // missing result becomes an empty array, which lets `size()` and comparisons work without
        // a null check.
        auto rows = events().render();
        return rows ? platform::jsonFromPlist(platform::PlistValue(*rows)) : platform::Json::array();
    }

    // Declared first, so it is built before the views and the target and destroyed after them. The
    // value is in milliseconds and falls on a whole second, 1,700,000,000.
    platform::ScopedManualClock clock_{1'700'000'000'000};
    std::shared_ptr<UIView> root_ = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<UIButton> button_ = UIButton::buttonWithType(UIButtonTypeCustom);
    std::shared_ptr<TrkTarget> target_ = std::make_shared<TrkTarget>();
};

// Covers the three argument counts that get tracked, each on a different control. The description
// starts with the title where there is one, else with the control's class name; the last field is
// the tag, or for a segmented control the selected index.
TEST_F(InteractionTracking, ATapLeavesItsTrailEntryAndRunsTheActionOnce) {
    auto segmented = UISegmentedControl::initWithItems({"日", "周"});
    segmented->setFrame(CGRectMake(0, 100, 200, 30));
    root_->addSubview(segmented);
    auto untitled = std::make_shared<UISwitch>();
    untitled->setFrame(CGRectMake(5, 200, 50, 30));
    untitled->setTag(3);
    root_->addSubview(untitled);
    button_->addTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    segmented->addTarget(target_, QV_SEL("onTap:event:"), UIControlEventValueChanged);
    untitled->addTarget(target_, QV_SEL("onBare"), UIControlEventValueChanged);

    platform::ui::tap(button_);
    // Selected before the action is sent, since the expected entry carries the new index. Setting
    // it in code is not relied on to send the action, hence the explicit call that follows.
    segmented->setSelectedSegmentIndex(1);
    segmented->sendActionsForControlEvents(UIControlEventValueChanged);
    untitled->sendActionsForControlEvents(UIControlEventValueChanged);

    EXPECT_EQ(target_->calls, (std::vector<std::string>{"onTap:", "onTap:event:", "onBare"}));
    EXPECT_EQ(trailEvents(), (std::vector<std::string>{
                                 entry("trk::TrkTarget", "onTap:", "登录:{10.0,20.0,100.0,40.0}", "tag=7"),
                                 entry("trk::TrkTarget", "onTap:event:", "UISegmentedControl:{0.0,100.0,200.0,30.0}",
                                       "selectedSegmentIndex=1"),
                                 entry("trk::TrkTarget", "onBare", "UISwitch:{5.0,200.0,50.0,30.0}", "tag=3")}));
    // The control holds the generated selector; the app still sees its own action.
    EXPECT_EQ(button_->actionsForTarget(target_, UIControlEventTouchUpInside), (std::vector<std::string>{"onTap:"}));
}

// Three taps under three settings: no crash bit, then a trail length of -1, then both in order.
// All three run the action, so the count of 3 against 1 entry shows that switching the trail off
// never swallows the app's own handler.
TEST_F(InteractionTracking, ATrailEntryNeedsTheCrashBitAndATrailLength) {
    button_->addTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    RVSAgentState::setFeatureMask(RVSOption_UI);
    platform::ui::tap(button_);
    RVSAgentState::setFeatureMask(RVSOption_UI | RVSOption_Crash);
    _priv_RVSConfig::sharedConfig().setCRASH_TRAIL_NODES_MAX_COUNT(-1);
    platform::ui::tap(button_);
    _priv_RVSConfig::sharedConfig().setCRASH_TRAIL_NODES_MAX_COUNT(20);
    platform::ui::tap(button_);
    EXPECT_EQ(target_->calls.size(), 3u);
    EXPECT_EQ(trailEvents().size(), 1u);
}

// The limit of ten counts characters, not bytes: the eleven-character label keeps ten characters,
// which are thirty bytes in UTF-8. The button's twelve-character title stays whole, and a label of
// exactly ten is left as it is. A plain view and a null pointer both give an empty text.
TEST(InteractionTitles, AButtonGivesItsTitleALabelItsFirstTenCharacters) {
    struct Case {
        std::shared_ptr<NSObject> view;
        std::string title;
    };
    auto label = [](const std::string& text) {
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        return l;
    };
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitle("一二三四五六七八九十十一", UIControlStateNormal);
    const Case cases[] = {
        {button, "一二三四五六七八九十十一"},
        {label("一二三四五六七八九十壹"), "一二三四五六七八九十"},
        {label("abcdefghij"), "abcdefghij"},
        {label(""), ""},
        {std::make_shared<UIView>(), ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(RVSViewTitleText(c.view), c.title);
    }
}


// The rounding works on the stored binary value. 0.15 is stored slightly below itself and prints
// as 0.1, while 0.25 is exact and goes to the even digit, 0.2; rounding halves up in decimal would
// give 0.2 and 0.3. Negative zero keeps its sign.
TEST(InteractionTitles, FrameTextsWriteEachNumberWithOneDecimalAsPrintfRoundsIt) {
    struct Case {
        CGRect frame;
        std::string frameText, listText;
    };
    // Binary values just below a tie (0.05, 0.15, 0.35, 2.675), exact ties to even (0.25,
    // -1.25), a negative zero and a number wider than any short buffer.
    const Case cases[] = {
        {CGRectMake(0.05, 0.25, 0.15, 2.675), "Named:{0.1,0.2,0.1,2.7}", "UITableView:{0.1,0.2,0.1,2.7},tag:7"},
        {CGRectMake(-0.0, -1.25, 0.35, 1e21), "Named:{-0.0,-1.2,0.3,1000000000000000000000.0}",
         "UITableView:{-0.0,-1.2,0.3,1000000000000000000000.0},tag:7"},
        {CGRectMake(0, 64, 320, 400), "Named:{0.0,64.0,320.0,400.0}", "UITableView:{0.0,64.0,320.0,400.0},tag:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameText);
        auto view = std::make_shared<UIView>();
        view->setFrame(c.frame);
        // Only the list text shows the tag, so one view serves both functions.
        view->setTag(7);
        EXPECT_EQ(RVSViewFrameText(view, "Named"), c.frameText);
        EXPECT_EQ(RVSListViewText("UITableView", view), c.listText);
    }
    auto bare = std::make_shared<UIView>();
    bare->setFrame(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(RVSViewFrameText(bare, ""), "UIView:{1.0,2.0,3.0,4.0}") << "no title: the class name";
    // An object that is no view has no frame to write, so even the given name is dropped.
    EXPECT_EQ(RVSViewFrameText(std::make_shared<NSObject>(), "Named"), "");
}
// Both registrations must keep the app's own selector. For the three-argument action the test also
// looks for the method a wrapper would have added, the selector with "rvs_" in front, and expects
// the class not to have it.
TEST_F(InteractionTracking, ActionsTakingThreeArgumentsAndRegistrationsWithoutTargetStayUntimed) {
    button_->addTarget(target_, QV_SEL("onThree:b:c:"), UIControlEventTouchUpInside);
    button_->addTarget(nullptr, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    EXPECT_EQ(button_->actionsForTarget(target_, UIControlEventTouchUpInside),
              (std::vector<std::string>{"onThree:b:c:"}));
    EXPECT_FALSE(target_->respondsToSelector(QV_SEL("rvs_onThree:b:c:")));
    EXPECT_EQ(button_->actionsForTarget(nullptr, UIControlEventTouchUpInside), (std::vector<std::string>{"onTap:"}));
    // The platform sends no action of more than two arguments; the one without target finds no responder.
    button_->removeTarget(target_, QV_SEL("onThree:b:c:"), UIControlEventTouchUpInside);
    platform::ui::tap(button_);
    EXPECT_TRUE(trailEvents().empty());
}

// The app removes by its own selector although the control holds a generated one, so removal has
// to translate the name just as adding did. If it did not, the second tap would still fire and
// both counts would be 2.
TEST_F(InteractionTracking, ARemovedTargetNoLongerFires) {
    button_->addTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    platform::ui::tap(button_);
    button_->removeTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    platform::ui::tap(button_);
    EXPECT_EQ(target_->calls.size(), 1u);
    EXPECT_EQ(trailEvents().size(), 1u);
    EXPECT_TRUE(button_->actionsForTarget(target_, UIControlEventTouchUpInside).empty());
}

// Wrapping a registration must not prolong the target's life. The second target on the same
// control shows that the tap went through, so the single trail entry means the freed one was
// passed over and not that nothing was sent.
TEST_F(InteractionTracking, AFreedTargetIsNeverMessaged) {
    auto other = std::make_shared<TrkTarget>();
    button_->addTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    button_->addTarget(other, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    std::weak_ptr<TrkTarget> gone = target_;
    target_.reset();
    // Fails if the control or the tracker holds a strong reference, because `target_` was the
    // test's only owner. The rest would prove nothing with the target still alive, hence an
    // assert.
    ASSERT_TRUE(gone.expired());
    platform::ui::tap(button_);
    EXPECT_EQ(other->calls, (std::vector<std::string>{"onTap:"}));  // the tap itself was delivered
    EXPECT_EQ(trailEvents().size(), 1u);
}

class InteractionLists : public InteractionTracking {
protected:
    void SetUp() override {
        // Goes first: it installs the trackers and resets the agent before any list view is given
        // its source.
        InteractionTracking::SetUp();
        table_->setFrame(CGRectMake(0, 64, 320, 400));
        table_->setTag(5);
        table_->setDataSource(source_);
        picker_->setFrame(CGRectMake(0, 300, 320, 180));
        picker_->dataSource = source_;
        collection_->setFrame(CGRectMake(0, 0, 320, 200));
        // Must precede the first request for an item, as the source only dequeues cells and never
        // creates one.
        collection_->registerClass(UICollectionViewCell::staticClass(), "item");
        collection_->setDataSource(source_);
        // The element type is spelled out because the three pointers have different types, from
        // which a plain braced list could not be deduced.
        for (auto view : std::initializer_list<std::shared_ptr<UIView>>{table_, picker_, collection_}) root_->addSubview(view);
    }
    // Takes section before row, the reverse of `indexPathForRow`, so that calls read like the
    // expected "section:0 row:1".
    std::shared_ptr<NSIndexPath> path(int64_t section, int64_t row) { return NSIndexPath::indexPathForRow(row, section); }

    std::shared_ptr<TrkListSource> source_ = std::make_shared<TrkListSource>();
    std::shared_ptr<UITableView> table_ = UITableView::initWithFrame(CGRectZero, UITableViewStylePlain);
    std::shared_ptr<UIPickerView> picker_ = std::make_shared<UIPickerView>();
    std::shared_ptr<UICollectionView> collection_ =
        UICollectionView::initWithFrame(CGRectZero, std::make_shared<UICollectionViewFlowLayout>());
};

// One delegate serves all three lists, so each of its three selection methods has to be wrapped
// separately. The picker call passes row 2, then component 1, while its entry names the component
// first. A collection item is written as "row" in the trail.
TEST_F(InteractionLists, SelectionsLeaveTheirTrailEntries) {
    auto delegate = std::make_shared<TrkListDelegate>();
    table_->setDelegate(delegate);
    picker_->setDelegate(delegate);
    collection_->setDelegate(delegate);
    table_->userSelectRowAtIndexPath(path(0, 1));
    picker_->userSelectRow(2, 1);
    collection_->userSelectItemAtIndexPath(path(0, 2));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"row 1", "pick 1,2", "item 2"}));
    EXPECT_EQ(trailEvents(),
              (std::vector<std::string>{
                  entry("trk::TrkListDelegate", "tableView:didSelectRowAtIndexPath:",
                        "UITableView:{0.0,64.0,320.0,400.0},tag:5", "section:0 row:1"),
                  entry("trk::TrkListDelegate", "pickerView:didSelectRow:inComponent:",
                        "UIPickerView:{0.0,300.0,320.0,180.0},tag:0", "component:1 row:2"),
                  entry("trk::TrkListDelegate", "collectionView:didSelectItemAtIndexPath:",
                        "UICollectionView:{0.0,0.0,320.0,200.0},tag:0", "section:0 row:2")}));
}

// Setting the same delegate again, or a subclass whose superclass is already wrapped, must not add
// a second wrapper: one selection would then pass through both and leave two entries.
TEST_F(InteractionLists, ADelegateSetTwiceOrASubclassAfterItsSuperclassCountsOneSelectionOnce) {
    auto parent = std::make_shared<TrkListDelegate>();
    table_->setDelegate(parent);
    table_->setDelegate(parent);
    auto child = std::make_shared<TrkListDelegateChild>();
    table_->setDelegate(child);
    table_->userSelectRowAtIndexPath(path(0, 0));
    EXPECT_EQ(child->calls, (std::vector<std::string>{"row 0"}));
    ASSERT_EQ(trailEvents().size(), 1u);
    // The entry names the class that owns the wrapped method, not the class of the delegate that
    // was called. The closing quote in the search text matters, because "trk::TrkListDelegate" is
    // also the beginning of the child's name.
    EXPECT_NE(trailEvents()[0].find("\"trk::TrkListDelegate\""), std::string::npos);
}

// The action runs for the began state as well as for the ended one, but only the ended one leaves
// an entry. The description is the recogniser's class and the last field is empty.
TEST_F(InteractionTracking, AGestureCountsOnlyWhenItHasEnded) {
    auto recogniser = UIGestureRecognizer::initWithTarget<UITapGestureRecognizer>(target_, QV_SEL("onGesture:"));
    recogniser->deliver(UIGestureRecognizerStateBegan, nullptr, 1);
    EXPECT_TRUE(trailEvents().empty());
    recogniser->deliver(UIGestureRecognizerStateEnded, nullptr, 1);
    EXPECT_EQ(target_->calls, (std::vector<std::string>{"onGesture:", "onGesture:"}));
    EXPECT_EQ(trailEvents(), (std::vector<std::string>{entry("trk::TrkTarget", "onGesture:", "UITapGestureRecognizer", "")}));

    // A second recogniser of the same target class and action finds the class marked.
    auto swipe = UIGestureRecognizer::initWithTarget<UISwipeGestureRecognizer>(target_, QV_SEL("onGesture:"));
    swipe->deliver(UIGestureRecognizerStateEnded, nullptr, 1);
    // Two entries in total means exactly one for the swipe: a second wrapping of the class would
    // make three, and a skipped recogniser would leave one.
    EXPECT_EQ(trailEvents().size(), 2u);
    EXPECT_EQ(target_->calls.size(), 3u);
}

// The style comes from the controller the action was added to, so the third action, which belongs
// to none, has an empty last field. Two of the actions are made without a handler and still leave
// entries; the one with a handler has it run exactly once.
TEST_F(InteractionTracking, AnAlertActionWithoutHandlerIsStillTrackedWithItsStyle) {
    auto alert = UIAlertController::alertControllerWithTitle("提示", "确定退出？", UIAlertControllerStyleAlert);
    auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
    auto ok = UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault, nullptr);
    int cancelled = 0;
    auto cancel = UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, [&](auto) { ++cancelled; });
    auto loose = UIAlertAction::actionWithTitle("无主", UIAlertActionStyleDefault, nullptr);
    alert->addAction(ok);
    sheet->addAction(cancel);
    alert->tapAction(ok);
    sheet->tapAction(cancel);
    loose->handler()(loose);  // an action no alert holds
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(trailEvents(), (std::vector<std::string>{
                                 entry("UIAlertAction", "click button:确定", "", "UIAlertControllerStyleAlert"),
                                 entry("UIAlertAction", "click button:取消", "", "UIAlertControllerStyleActionSheet"),
                                 entry("UIAlertAction", "click button:无主", "", "")}));
}

// A tap becomes an event when it lasts more than 4000 ms and less than 120000 ms, with both limits
// excluded. The cases sit on each limit and one millisecond inside it.
TEST_F(InteractionTracking, OnlyAnOutermostTapSlowerThanTheThresholdBecomesAnEventOfTheVisibleScreen) {
    button_->addTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    struct Case {
        int64_t ms;
        bool event;
    };
    for (const Case c : {Case{4000, false}, Case{4001, true}, Case{119999, true}, Case{120000, false}}) {
        SCOPED_TRACE(c.ms);
        target_->slowMs = c.ms;
        // Read before the tap, because the action moves the clock, and the clock carries on from
        // case to case. The third case starts 8001 ms after the first, at second 1,700,000,008,
        // with the fraction cut off.
        const int64_t startSeconds = clock_->nowMs() / 1000;
        platform::ui::tap(button_);
        // Checked for the rejected durations too: a segment that stayed open would make the next
        // tap look nested, and its event would be lost.
        EXPECT_TRUE(events().theStack().isEmpty());
        const auto rows = renderedEvents();
        ASSERT_EQ(rows.size(), c.event ? 1u : 0u);
        if (!c.event) continue;
        const auto& row = rows[0];
        EXPECT_EQ(row[0], startSeconds);
        EXPECT_EQ(row[1], c.ms);
        EXPECT_EQ(row[2], 1);
        EXPECT_EQ(row[3], "TrkScreen");
        EXPECT_EQ(row[4], "登录");
        EXPECT_EQ(row[5], "trk::TrkTarget#onTap:");
        // The segment tree sits in the row as a JSON text, so it needs a parse of its own. In a
        // segment, element 0 is the start offset, 1 the duration, 2 the name and 5 the list of
        // nested segments.
        const auto root = platform::Json::parse(row[6].get<std::string>());
        EXPECT_EQ(root[0], 0);
        EXPECT_EQ(root[1], c.ms);
        EXPECT_EQ(root[2], "trk::TrkTarget#onTap:");
        EXPECT_EQ(root[3][1], "Main thread");
        EXPECT_EQ(root[5], platform::Json::array());
        EXPECT_EQ(row[7], "{}");
    }
}

// A table row is named by its cell's text; row 2 has none and falls back to the class and index
// path. Pickers and collections are named by class and position. Each selection takes 5000 ms,
// inside the recorded range, so all four arrive, in the order they were made.
TEST_F(InteractionLists, SlowSelectionsNameWhatWasSelected) {
    auto delegate = std::make_shared<TrkListDelegate>();
    delegate->slowMs = 5000;
    table_->setDelegate(delegate);
    picker_->setDelegate(delegate);
    collection_->setDelegate(delegate);
    table_->userSelectRowAtIndexPath(path(0, 1));
    table_->userSelectRowAtIndexPath(path(0, 2));  // a row without a text
    picker_->userSelectRow(2, 1);
    collection_->userSelectItemAtIndexPath(path(0, 2));
    const auto rows = renderedEvents();
    ASSERT_EQ(rows.size(), 4u);
    const char* targets[] = {"行1", "UITableView:indexPath:(0,2)", "UIPickerView:component:1,row:2",
                             "UICollectionView:indexPath:(0,2)"};
    const char* names[] = {"tableView:didSelectRowAtIndexPath:", "tableView:didSelectRowAtIndexPath:",
                           "pickerView:didSelectRow:inComponent:", "collectionView:didSelectItemAtIndexPath:"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(rows[i][2], 3);
        EXPECT_EQ(rows[i][3], "TrkScreen");
        EXPECT_EQ(rows[i][4], targets[i]);
        EXPECT_EQ(rows[i][5], std::string("trk::TrkListDelegate#") + names[i]);
    }
}

// The selection first sends the button's action, 300 ms, and then spends its own 4500 ms, so the
// outer segment lasts 4800 ms. The inner action appears only as a child at offset 0 with a
// duration of 300.
TEST_F(InteractionLists, ASelectionThatSendsAControlActionHoldsItsSegment) {
    auto delegate = std::make_shared<TrkListDelegate>();
    delegate->slowMs = 4500;
    delegate->alsoTap = button_;
    button_->addTarget(target_, QV_SEL("onTap:"), UIControlEventTouchUpInside);
    target_->slowMs = 300;
    table_->setDelegate(delegate);
    table_->userSelectRowAtIndexPath(path(0, 0));
    const auto rows = renderedEvents();
    ASSERT_EQ(rows.size(), 1u) << "the inner tap is no event of its own";
    const auto root = platform::Json::parse(rows[0][6].get<std::string>());
    EXPECT_EQ(root[1], 4800);
    ASSERT_EQ(root[5].size(), 1u);
    EXPECT_EQ(root[5][0][0], 0);
    EXPECT_EQ(root[5][0][1], 300);
    EXPECT_EQ(root[5][0][2], "trk::TrkTarget#onTap:");
}

// The timing side of the double-wrapping rule. A second wrapper would run inside the first and so
// would not add a row; it would show up only as a child segment, which is why the nested list is
// compared and not just the row count.
TEST_F(InteractionLists, ASubclassDelegateAfterItsSuperclassGivesOneSegment) {
    table_->setDelegate(std::make_shared<TrkListDelegate>());
    auto child = std::make_shared<TrkListDelegateChild>();
    child->slowMs = 4500;
    table_->setDelegate(child);
    table_->userSelectRowAtIndexPath(path(0, 0));
    const auto rows = renderedEvents();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(platform::Json::parse(rows[0][6].get<std::string>())[5], platform::Json::array()) << "no nested copy";
}

// Neither event uses the visible screen's name: a gesture gives its target's class and an alert
// action gives "UIAlertAction". The kind is 10 for the gesture and 1 for the alert action, the
// same as for a control tap.
TEST_F(InteractionTracking, SlowGesturesAndAlertActionsNameTheirOwnScreens) {
    target_->slowMs = 4500;
    auto recogniser = UIGestureRecognizer::initWithTarget<UITapGestureRecognizer>(target_, QV_SEL("onGesture:"));
    recogniser->deliver(UIGestureRecognizerStateEnded, nullptr, 1);
    auto alert = UIAlertController::alertControllerWithTitle("提示", "", UIAlertControllerStyleAlert);
    auto ok = UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault, [](auto) {
        // An alert action has no `TrkTarget` behind it, so the handler moves the clock itself.
        dynamic_cast<platform::ManualClock&>(platform::Clock::current()).advanceMs(4500);
    });
    alert->addAction(ok);
    alert->tapAction(ok);
    const auto rows = renderedEvents();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], 10);
    EXPECT_EQ(rows[0][3], "trk::TrkTarget");
    EXPECT_EQ(rows[0][4], "UITapGestureRecognizer");
    EXPECT_EQ(rows[0][5], "trk::TrkTarget#onGesture:");
    EXPECT_EQ(rows[1][2], 1);
    EXPECT_EQ(rows[1][3], "UIAlertAction");
    EXPECT_EQ(rows[1][4], "确定");
    // A fixed name, since a handler block has no selector to report.
    EXPECT_EQ(rows[1][5], "UIAlertAction#actionWithTitle:style:handler:");
}

// The recogniser has ended when the action starts and is cancelled when it returns. At 4500 ms the
// duration alone would qualify, so the empty result is due to the state. The segment opened for
// the action must still be closed, which the stack check covers.
TEST_F(InteractionTracking, AGestureWhoseStateChangesDuringItsActionRecordsNothing) {
    target_->slowMs = 4500;
    target_->cancelGesture = true;
    auto recogniser = UIGestureRecognizer::initWithTarget<UITapGestureRecognizer>(target_, QV_SEL("onGesture:"));
    recogniser->deliver(UIGestureRecognizerStateEnded, nullptr, 1);
    EXPECT_TRUE(events().theStack().isEmpty());
    EXPECT_EQ(renderedEvents(), platform::Json::array());
}

// Both registrations share one target class and one selector, so a mark left on that class by one
// tracker must not keep the other from recording. The trail can name only the platform's target
// and "invoke:", but the description still tells the recogniser from the button.
TEST_F(InteractionTracking, BlockHandlersOfGesturesAndControlsAreBothTracked) {
    // Both kinds deliver through the platform's block target: the gesture tracker wraps
    // its action in place, the control tracker still adds its generated one.
    int gestures = 0, taps = 0;
    auto recogniser = UIGestureRecognizer::withBlock<UITapGestureRecognizer>([&](auto) { ++gestures; });
    button_->addEventHandler([&](auto) { ++taps; }, UIControlEventTouchUpInside);
    recogniser->deliver(UIGestureRecognizerStateEnded, nullptr, 1);
    platform::ui::tap(button_);
    EXPECT_EQ(gestures, 1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(trailEvents(), (std::vector<std::string>{
                                 entry("PlatformBlockTarget", "invoke:", "UITapGestureRecognizer", ""),
                                 entry("PlatformBlockTarget", "invoke:", "登录:{10.0,20.0,100.0,40.0}", "tag=7")}));
}

}  // namespace trk
