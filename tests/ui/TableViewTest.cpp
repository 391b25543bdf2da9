#include "platform/ui/UITableView.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/TouchDriver.h"
#include "platform/ui/ViewDump.h"

namespace {

// A cell class the way screens write them: set up in -initWithStyle:reuseIdentifier:,
// counting its reuse.
class CountingCell : public UITableViewCell {
    QV_OBJECT(CountingCell)
public:
    int reuses = 0;
    int inits = 0;

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string identifier) override {
        UITableViewCell::initWithStyleImpl(style, identifier);
        ++inits;
        return self();
    }
    void prepareForReuseImpl() override { ++reuses; }
};

// A cell whose label decides its height.
class PinnedCell : public UITableViewCell {
    QV_OBJECT(PinnedCell)
protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string identifier) override {
        UITableViewCell::initWithStyleImpl(style, identifier);
        auto label = textLabel();
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(10));
        platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
            make.edges().equalTo(contentView()).insets(UIEdgeInsetsMake(5, 5, 7, 5));
        });
        return self();
    }
};

// Data source and delegate in one, answering through runtime methods.
class ListSource : public NSObject {
    QV_OBJECT(ListSource)
public:
    std::vector<std::vector<std::string>> sections{{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}};
    std::vector<std::string> log;
    int cellRequests = 0;

    int64_t sectionCount(std::shared_ptr<UITableView>) { return static_cast<int64_t>(sections.size()); }
    int64_t rowCount(std::shared_ptr<UITableView>, int64_t section) {
        return static_cast<int64_t>(sections[static_cast<size_t>(section)].size());
    }
    std::shared_ptr<UITableViewCell> cell(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path) {
        ++cellRequests;
        auto c = table->dequeueReusableCellWithIdentifier("row", path);
        c->textLabel()->setText(sections[static_cast<size_t>(path->section())][static_cast<size_t>(path->row())]);
        return c;
    }
    bool fixedHeights = true;
    bool respondsToSelectorImpl(SEL sel) {
        if (!fixedHeights && sel == QV_SEL("tableView:heightForRowAtIndexPath:")) return false;
        return NSObject::respondsToSelectorImpl(sel);
    }
    double height(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) { return path->row() == 0 ? 60 : 40; }
    std::optional<std::string> title(std::shared_ptr<UITableView>, int64_t section) {
        return section == 1 ? std::optional<std::string>("Second") : std::nullopt;
    }
    void didSelect(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
        log.push_back("select " + std::to_string(path->section()) + "." + std::to_string(path->row()));
    }
    void didDeselect(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
        log.push_back("deselect " + std::to_string(path->section()) + "." + std::to_string(path->row()));
    }
};

struct TableScreen {
    std::shared_ptr<UIView> root = UIView::initWithFrame(CGRectMake(0, 0, 320, 200));
    std::shared_ptr<UITableView> table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 200), UITableViewStylePlain);
    std::shared_ptr<ListSource> source = std::make_shared<ListSource>();
    TableScreen() {
        root->addSubview(table);
        table->registerClass(CountingCell::staticClass(), "row");
        table->setDataSource(source);
        table->setDelegate(source);
    }
    std::string text(int64_t row, int64_t section = 0) {
        auto c = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
        return c ? c->textLabel()->text() : "<none>";
    }
};

}  // namespace

QV_REGISTER_CLASS(CountingCell, UITableViewCell)
QV_REGISTER_CLASS(PinnedCell, UITableViewCell)
QV_REGISTER_CLASS(ListSource, NSObject,
                  QV_METHOD("numberOfSectionsInTableView:", sectionCount),
                  QV_METHOD("tableView:numberOfRowsInSection:", rowCount),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cell),
                  QV_METHOD("tableView:heightForRowAtIndexPath:", height),
                  QV_METHOD("tableView:titleForHeaderInSection:", title),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelect),
                  QV_METHOD("tableView:didDeselectRowAtIndexPath:", didDeselect),
                  QV_METHOD("respondsToSelector:", respondsToSelectorImpl))

TEST(TableView, ShowsTheRowsInsideItsBoundsAndReusesCellsThatScrollOff) {
    TableScreen s;
    // Rows: 0 at 0..60, then 40 each: 200 points show rows 0-4.
    EXPECT_EQ(s.table->visibleCells().size(), 5u);
    EXPECT_EQ(s.source->cellRequests, 5);
    EXPECT_EQ(s.text(0), "a");
    EXPECT_EQ(s.text(4), "e");
    EXPECT_EQ(s.text(5), "<none>");
    EXPECT_EQ(s.table->contentSize(), CGSizeMake(320, 420));
    EXPECT_EQ(s.table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)), CGRectMake(0, 100, 320, 40));

    s.table->setContentOffset({0, 220});  // rows 5..9 (220..420)
    EXPECT_EQ(s.text(0), "<none>");
    EXPECT_EQ(s.text(9), "j");
    auto cell = std::dynamic_pointer_cast<CountingCell>(s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(9, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuses, 1);  // came back from the pool, not made anew
    EXPECT_EQ(cell->inits, 1);
    EXPECT_EQ(s.table->indexPathsForVisibleRows().size(), 5u);
    // A row at the edge: visible while any part of it is inside.
    s.table->setContentOffset({0, 219});
    EXPECT_EQ(s.text(4), "e");
}

TEST(TableView, AsksTheDataSourceAgainOnReload) {
    TableScreen s;
    EXPECT_EQ(s.text(1), "b");
    s.source->sections[0] = {"x", "y"};
    EXPECT_EQ(s.text(1), "b");  // nothing changes before a reload
    s.table->reloadData();
    EXPECT_EQ(s.text(1), "y");
    EXPECT_EQ(s.text(2), "<none>");
    EXPECT_EQ(s.table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(s.table->contentSize().height, 100);

    s.source->sections.push_back({"p", "q"});
    s.table->reloadSections({1}, UITableViewRowAnimationNone);
    EXPECT_EQ(s.table->numberOfSections(), 2);
    EXPECT_EQ(s.text(0, 1), "p");
    // A title makes a header of its own.
    auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(s.table->headerViewForSection(1));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLabel()->text(), "Second");
    EXPECT_EQ(s.table->rectForHeaderInSection(1), CGRectMake(0, 100, 320, 28));
    EXPECT_EQ(s.table->headerViewForSection(0), nullptr);
    EXPECT_EQ(s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(7, 9)), nullptr);  // out of range
}

// Headers of fixed height are made when they come into view, not when the
// table is measured: a later section's header must appear once scrolled to.
TEST(TableView, ShowsALaterSectionsHeaderOnceItIsScrolledIntoView) {
    TableScreen s;
    s.table->sectionHeaderHeight = 28;
    s.source->sections.push_back({"p", "q", "r"});
    s.table->reloadData();
    s.table->layoutIfNeeded();
    EXPECT_EQ(s.table->headerViewForSection(1), nullptr);  // at 448, below the 200 points shown

    platform::ui::pullUp(s.table, 100);
    auto header = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(s.table->headerViewForSection(1));
    ASSERT_TRUE(header) << platform::ui::dumpViewTree(s.root);
    EXPECT_EQ(header->superview(), s.table);
    EXPECT_EQ(header->frame(), CGRectMake(0, 448, 320, 28));
    EXPECT_NE(platform::ui::dumpViewTree(s.root).find("\"Second\""), std::string::npos)
        << platform::ui::dumpViewTree(s.root);

    s.table->setContentOffset({0, 0});
    s.table->layoutIfNeeded();
    EXPECT_EQ(s.table->headerViewForSection(1), nullptr);
    EXPECT_EQ(platform::ui::dumpViewTree(s.root).find("\"Second\""), std::string::npos);
}

TEST(TableView, TapSelectsTheRowAndTellsTheDelegateWhileCodeSelectsQuietly) {
    TableScreen s;
    s.table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), false, UITableViewScrollPositionNone);
    EXPECT_TRUE(s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->isSelected());
    EXPECT_TRUE(s.source->log.empty());

    // A tap on the label inside row 2 reaches the table through the responder chain.
    auto label = s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0))->textLabel();
    platform::ui::tap(label);
    EXPECT_EQ(s.source->log, (std::vector<std::string>{"deselect 0.0", "select 0.2"}));
    EXPECT_TRUE(platform::ui::samePath(s.table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(2, 0)));
    EXPECT_FALSE(s.table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->isSelected());

    // What an interaction tracker does: replace the delegate's method and call the old one.
    static int tracked;
    tracked = 0;
    SEL sel = QV_SEL("tableView:didSelectRowAtIndexPath:");
    IMP old = class_getMethodImplementation(ListSource::staticClass(), sel);
    class_replaceMethod(ListSource::staticClass(), sel,
                        imp_implementationWithBlock([old, sel](NSObject* self, std::shared_ptr<UITableView> t,
                                                               std::shared_ptr<NSIndexPath> p) {
                            ++tracked;
                            callImp(old, self, sel, t, p);
                        }),
                        "v@:@@");
    s.table->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(3, 0));
    class_replaceMethod(ListSource::staticClass(), sel, old, "v@:@@");  // the class serves later tests
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(s.source->log.back(), "select 0.3");
}

TEST(TableView, ScrollsToRowsAndSizesRowsFromTheirContent) {
    TableScreen s;
    s.table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(9, 0), UITableViewScrollPositionTop, false);
    EXPECT_EQ(s.table->contentOffset().y, 220);  // clamped to the end of the content
    EXPECT_EQ(s.text(9), "j");

    // Rows that size themselves: a label pinned inside the content view, 5 above and 7 below.
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, 100, 500), UITableViewStyleGrouped);
    auto source = std::make_shared<ListSource>();
    source->sections = {{"aaaa aaaa aaaa", "aaaa aaaa aaaa aaaa aaaa"}};  // 90 points hold one line, then two
    source->fixedHeights = false;
    table->rowHeight = UITableViewAutomaticDimension;
    table->estimatedRowHeight = 60;
    table->registerClass(PinnedCell::staticClass(), "row");
    table->setDataSource(source);
    table->setDelegate(source);
    // Below the grouped style's room above the first section.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)), CGRectMake(0, 35, 100, 24));
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)), CGRectMake(0, 59, 100, 36));
}

// An offset stays inside the content whatever changes under it: the frame grows, the
// content shrinks, or the frame folds to a negative height and opens again.
TEST(TableView, KeepsItsOffsetInsideTheContentWhenTheFrameOrTheContentChanges) {
    struct Step {
        const char* what;
        std::function<void(TableScreen&)> change;
        double offset;        // after the change
        const char* firstRow;  // the first row shown
    };
    const Step steps[] = {
        {"the frame grows to 300 points", [](TableScreen& s) { s.table->setFrame(CGRectMake(0, 0, 320, 300)); }, 120,
         "c"},
        {"the frame shrinks back: the offset may stay", [](TableScreen& s) {
             s.table->setFrame(CGRectMake(0, 0, 320, 200));
         }, 120, "c"},
        {"the content shrinks to four rows", [](TableScreen& s) {
             s.source->sections = {{"a", "b", "c", "d"}};
             s.table->reloadData();
         }, 0, "a"},
    };
    TableScreen s;
    s.table->setContentOffset({0, 220});  // the last rows, 220..420
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(s);
        s.table->layoutIfNeeded();
        EXPECT_EQ(s.table->contentOffset().y, step.offset);
        EXPECT_EQ(s.table->indexPathsForVisibleRows().empty() ? "<none>" : s.text(s.table->indexPathsForVisibleRows()
                                                                                   .front()->row()),
                  step.firstRow);
    }

    // A drop-down folded upwards to -200 and scrolled to its last row, then opened again.
    TableScreen folded;
    folded.table->setFrame(CGRectMake(0, 0, 320, -200));
    folded.table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(9, 0), UITableViewScrollPositionMiddle, false);
    EXPECT_LE(folded.table->contentOffset().y, 420) << "never past the content";
    folded.table->setFrame(CGRectMake(0, 0, 320, 200));
    folded.table->layoutIfNeeded();
    EXPECT_EQ(folded.table->contentOffset().y, 220);
    EXPECT_EQ(folded.text(9), "j");
    EXPECT_EQ(folded.table->visibleCells().size(), 5u);
}
