#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ReactiveSignal.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITextField.h"

namespace {

// A delegate that limits a field to 4 characters and records what it hears.
class FieldDelegate : public NSObject {
    QV_OBJECT(FieldDelegate)
public:
    std::vector<std::string> log;
    bool shouldChange(std::shared_ptr<UITextField> field, const NSRange* range, std::string replacement) {
        log.push_back("change@" + std::to_string(range->location) + "+" + std::to_string(range->length));
        return field->text().size() - range->length + replacement.size() <= 4;
    }
    bool shouldReturn(std::shared_ptr<UITextField> field) {
        log.push_back("return");
        field->resignFirstResponder();
        return false;
    }
    void didBegin(std::shared_ptr<UITextField>) { log.push_back("begin"); }
    void didEnd(std::shared_ptr<UITextField>) { log.push_back("end"); }
    void searchChanged(std::shared_ptr<UISearchBar>, std::string text) { log.push_back("search:" + text); }
    void searchClicked(std::shared_ptr<UISearchBar>) { log.push_back("search!"); }
};

// Picker and collection source in one.
class Chooser : public NSObject {
    QV_OBJECT(Chooser)
public:
    std::vector<std::string> log;
    int64_t components(std::shared_ptr<UIPickerView>) { return 1; }
    int64_t rows(std::shared_ptr<UIPickerView>, int64_t) { return 3; }
    std::optional<std::string> title(std::shared_ptr<UIPickerView>, int64_t row, int64_t) {
        return "row" + std::to_string(row);
    }
    void picked(std::shared_ptr<UIPickerView>, int64_t row, int64_t component) {
        log.push_back("pick " + std::to_string(component) + ":" + std::to_string(row));
    }
    int64_t items(std::shared_ptr<UICollectionView>, int64_t) { return 7; }
    std::shared_ptr<UICollectionViewCell> cell(std::shared_ptr<UICollectionView> view, std::shared_ptr<NSIndexPath> path) {
        return view->dequeueReusableCellWithReuseIdentifier("item", path);
    }
    void selectedItem(std::shared_ptr<UICollectionView>, std::shared_ptr<NSIndexPath> path) {
        log.push_back("item " + std::to_string(path->item()));
    }
};

}  // namespace

QV_REGISTER_CLASS(FieldDelegate, NSObject,
                  QV_METHOD("textField:shouldChangeCharactersInRange:replacementString:", shouldChange),
                  QV_METHOD("textFieldShouldReturn:", shouldReturn),
                  QV_METHOD("textFieldDidBeginEditing:", didBegin),
                  QV_METHOD("textFieldDidEndEditing:", didEnd),
                  QV_METHOD("searchBar:textDidChange:", searchChanged),
                  QV_METHOD("searchBarSearchButtonClicked:", searchClicked))
QV_REGISTER_CLASS(Chooser, NSObject,
                  QV_METHOD("numberOfComponentsInPickerView:", components),
                  QV_METHOD("pickerView:numberOfRowsInComponent:", rows),
                  QV_METHOD("pickerView:titleForRow:forComponent:", title),
                  QV_METHOD("pickerView:didSelectRow:inComponent:", picked),
                  QV_METHOD("collectionView:numberOfItemsInSection:", items),
                  QV_METHOD("collectionView:cellForItemAtIndexPath:", cell),
                  QV_METHOD("collectionView:didSelectItemAtIndexPath:", selectedItem))

TEST(TextField, EditsGoThroughTheDelegateAndSignalsFollowUserEditsOnly) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto phone = UIView::make<UITextField>(CGRectMake(0, 0, 200, 30));
    auto code = UIView::make<UITextField>(CGRectMake(0, 40, 200, 30));
    root->addSubview(phone);
    root->addSubview(code);
    auto delegate = std::make_shared<FieldDelegate>();
    phone->delegate = delegate;
    std::vector<uint64_t> events;
    phone->addEventHandler([&](std::shared_ptr<UIControl>) { events.push_back(UIControlEventEditingChanged); },
                           UIControlEventEditingChanged);

    std::vector<std::string> enabled;
    platform::combineLatest(platform::textSignal(phone), platform::textSignal(code))
        .map([](const std::pair<std::string, std::string>& p) { return p.first.size() == 4 && p.second.size() > 3; })
        .subscribeNext([&](bool on) { enabled.push_back(on ? "on" : "off"); });
    EXPECT_EQ(enabled, (std::vector<std::string>{"off"}));  // current values at once

    platform::ui::tap(phone);
    EXPECT_TRUE(phone->isFirstResponder());
    EXPECT_TRUE(phone->typeText("12"));
    EXPECT_TRUE(phone->typeText("34"));
    EXPECT_FALSE(phone->typeText("5"));  // refused by the delegate: nothing changes
    EXPECT_EQ(phone->text(), "1234");
    EXPECT_EQ(events.size(), 2u);
    code->setText("9999");  // code changes send nothing
    EXPECT_EQ(enabled.back(), "off");
    code->typeText("9");  // typing in the other field moves the first responder
    EXPECT_TRUE(code->isFirstResponder());
    EXPECT_EQ(enabled.back(), "on");
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin", "change@0+0", "change@2+0", "change@4+0", "end"}));

    phone->becomeFirstResponder();
    phone->setText("a😀");
    phone->deleteBackward();  // one character of two UTF-16 units
    EXPECT_EQ(phone->text(), "a");
    EXPECT_EQ(delegate->log.back(), "change@1+2");
    phone->pressReturn();
    EXPECT_FALSE(phone->isFirstResponder());
    EXPECT_EQ(delegate->log.back(), "end");
    root->addSubview(code);
    code->becomeFirstResponder();
    root->endEditing(true);
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);
}

TEST(Widgets, TapsChangeSwitchesAndSegmentsAndSearchBarsTalkToTheirDelegates) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto toggle = std::make_shared<UISwitch>();
    auto segments = UISegmentedControl::initWithItems({"日", "周", "月"});
    segments->setFrame(CGRectMake(0, 100, 300, 30));
    root->addSubview(toggle);
    root->addSubview(segments);
    int changes = 0;
    for (auto c : {std::static_pointer_cast<UIControl>(toggle), std::static_pointer_cast<UIControl>(segments)}) {
        c->addEventHandler([&](std::shared_ptr<UIControl>) { ++changes; }, UIControlEventValueChanged);
    }
    platform::ui::tap(toggle);
    EXPECT_TRUE(toggle->isOn());
    platform::ui::tapAt(root, {250, 110});
    EXPECT_EQ(segments->selectedSegmentIndex(), 2);
    platform::ui::tapAt(root, {250, 110});  // the same segment again: no change
    segments->setSelectedSegmentIndex(7);    // out of range: none
    EXPECT_EQ(segments->selectedSegmentIndex(), UISegmentedControlNoSegment);
    EXPECT_EQ(changes, 2);

    auto bar = UIView::make<UISearchBar>(CGRectMake(0, 200, 320, 44));
    auto delegate = std::make_shared<FieldDelegate>();
    bar->delegate = delegate;
    root->addSubview(bar);
    root->layoutIfNeeded();
    platform::ui::tap(bar->searchField());
    bar->searchField()->typeText("ab");
    bar->searchField()->pressReturn();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"search:ab", "search!"}));
}

TEST(Widgets, PickersAndCollectionsTellTheirDelegatesOfAUsersChoice) {
    auto chooser = std::make_shared<Chooser>();
    auto picker = std::make_shared<UIPickerView>();
    picker->dataSource = chooser;
    picker->setDelegate(chooser);
    picker->selectRow(2, 0, false);  // by code: quiet
    picker->userSelectRow(1, 0);
    picker->userSelectRow(9, 0);  // no such row
    EXPECT_EQ(chooser->log, (std::vector<std::string>{"pick 0:1"}));
    EXPECT_EQ(picker->dumpDetails(), "[0]=\"row1\"");

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->itemSize = {90, 50};
    layout->sectionInset = UIEdgeInsetsMake(5, 5, 5, 5);
    auto grid = UICollectionView::initWithFrame(CGRectMake(0, 0, 320, 120), layout);
    grid->registerClass(UICollectionViewCell::staticClass(), "item");
    grid->setDataSource(chooser);
    grid->setDelegate(chooser);
    // Three items a line: 5 + 90 + 10 + 90 + 10 + 90 = 295 fits in 320 - 5, a fourth would not.
    EXPECT_EQ(grid->frameForItemAtIndexPath(NSIndexPath::indexPathForItem(3, 0)), CGRectMake(5, 65, 90, 50));
    EXPECT_EQ(grid->contentSize(), CGSizeMake(320, 5 + 50 + 10 + 50 + 10 + 50 + 5));
    EXPECT_EQ(grid->visibleCells().size(), 6u);  // the third line starts at 125
    EXPECT_EQ(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(6, 0)), nullptr);
    auto fifth = grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(4, 0));
    ASSERT_TRUE(fifth);
    platform::ui::tap(fifth);
    EXPECT_EQ(chooser->log.back(), "item 4");
    EXPECT_TRUE(fifth->isSelected());
    grid->setContentOffset({0, 60});
    EXPECT_NE(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(6, 0)), nullptr);
}
