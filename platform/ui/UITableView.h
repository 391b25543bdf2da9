// Tables: sections of rows whose counts, heights, cells, headers and footers come
// from a data source and a delegate (weak objects asked through the runtime,
// only for what they answer). Cells exist for the rows shown inside the table's
// bounds at its content offset, made or reused at layout; scrolled-off cells go
// back to the reuse pool, so cellForRowAtIndexPath answers nil for them.
// A table taken out of its window (its screen covered by another) fills no rows
// until it is back: queries then answer no cells and the data source is not asked
// for any, so a late reply cannot act through a hidden screen's cells.
// A grouped table without a table header view starts its first section 35 points
// down, as the platform's does.
//
// Data source: numberOfSectionsInTableView:, tableView:numberOfRowsInSection:,
//   tableView:cellForRowAtIndexPath:, tableView:titleForHeaderInSection:,
//   tableView:titleForFooterInSection:.
// Delegate: tableView:heightForRowAtIndexPath:, tableView:heightForHeaderInSection:,
//   tableView:heightForFooterInSection:, tableView:viewForHeaderInSection:,
//   tableView:viewForFooterInSection:, tableView:willDisplayCell:forRowAtIndexPath:,
//   tableView:didEndDisplayingCell:forRowAtIndexPath:, tableView:willSelectRowAtIndexPath:,
//   tableView:didSelectRowAtIndexPath:, tableView:didDeselectRowAtIndexPath:, and the
//   scroll view delegate's messages.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CellReuse.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

enum UITableViewStyle { UITableViewStylePlain = 0, UITableViewStyleGrouped = 1 };
enum UITableViewCellSeparatorStyle { UITableViewCellSeparatorStyleNone = 0, UITableViewCellSeparatorStyleSingleLine = 1 };
enum UITableViewScrollPosition { UITableViewScrollPositionNone = 0, UITableViewScrollPositionTop = 1,
                                 UITableViewScrollPositionMiddle = 2, UITableViewScrollPositionBottom = 3 };
enum UITableViewRowAnimation { UITableViewRowAnimationFade = 0, UITableViewRowAnimationNone = 5,
                               UITableViewRowAnimationAutomatic = 100 };
inline constexpr double UITableViewAutomaticDimension = -1;

class UITableView : public UIScrollView {
    QV_OBJECT(UITableView)
public:
    UITableView() = default;
    static std::shared_ptr<UITableView> initWithFrame(CGRect frame, UITableViewStyle style);
    UITableViewStyle style() const { return style_; }

    std::weak_ptr<NSObject> dataSource() const { return dataSource_; }
    void setDataSource(const std::shared_ptr<NSObject>& dataSource);

    void registerClass(Class cellClass, const std::string& reuseIdentifier);
    // A pooled cell (prepared for reuse) or a new one of the registered class; nullptr otherwise.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // As above, but an unregistered identifier still gives a plain cell.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                       const std::shared_ptr<NSIndexPath>& indexPath);

    void reloadData();
    void reloadSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<std::shared_ptr<NSIndexPath>>& paths, UITableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<std::shared_ptr<NSIndexPath>>& paths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<std::shared_ptr<NSIndexPath>>& paths, UITableViewRowAnimation animation);
    void insertSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    void deleteSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    void beginUpdates() {}
    void endUpdates() { reloadData(); }

    int64_t numberOfSections();
    int64_t numberOfRowsInSection(int64_t section);
    // The cell shown at the path (after any pending layout); nullptr when the row is off screen.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath);
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<std::shared_ptr<NSIndexPath>> indexPathsForVisibleRows();
    std::shared_ptr<NSIndexPath> indexPathForCell(const std::shared_ptr<UITableViewCell>& cell);
    std::shared_ptr<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    CGRect rectForRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath);
    CGRect rectForHeaderInSection(int64_t section);
    // The header view shown for a section, if any.
    std::shared_ptr<UIView> headerViewForSection(int64_t section);
    std::shared_ptr<UIView> footerViewForSection(int64_t section);

    // Selection by code: no delegate calls.
    void selectRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated,
                              UITableViewScrollPosition scrollPosition);
    void deselectRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated);
    std::shared_ptr<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<std::shared_ptr<NSIndexPath>> indexPathsForSelectedRows() const;
    // Selection as a user's tap makes it: will-select, deselect of the old row, select, did-select.
    void userSelectRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath);
    void scrollToRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, UITableViewScrollPosition position,
                                bool animated);

    double rowHeight = 44;
    double sectionHeaderHeight = UITableViewAutomaticDimension;
    double sectionFooterHeight = UITableViewAutomaticDimension;
    double estimatedRowHeight = 0;
    double estimatedSectionHeaderHeight = 0;
    double estimatedSectionFooterHeight = 0;
    UITableViewCellSeparatorStyle separatorStyle = UITableViewCellSeparatorStyleSingleLine;
    std::shared_ptr<UIColor> separatorColor;
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(const std::shared_ptr<UIView>& view);

    std::string dumpDetails() override;
    // Cells kept for reuse (not shown); for tests of the pool's bound.
    size_t pooledCellCount() const { return cells_.pooledCount(); }

protected:
    bool contentSizeIsCurrent() const override { return geometryValid_; }
    void setDelegateImpl(std::shared_ptr<NSObject> delegate) override;
    void layoutSubviewsImpl() override;
    void touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;
    void didMoveToWindowImpl() override;

private:
    struct SectionGeometry {
        double headerY = 0, headerHeight = 0;
        std::vector<double> rowY, rowHeight;
        double footerY = 0, footerHeight = 0;
    };
    void computeGeometry();
    void updateVisibleViews();
    void ensureLayout();
    double heightForRow(const std::shared_ptr<NSIndexPath>& path);
    double heightForSupplement(int64_t section, bool header);
    std::shared_ptr<UIView> supplementView(int64_t section, bool header);
    std::shared_ptr<UITableViewCell> makeCell(const std::shared_ptr<NSIndexPath>& path);
    void enqueue(const std::shared_ptr<UITableViewCell>& cell, const std::shared_ptr<NSIndexPath>& path);
    bool isSelected(platform::ui::IndexKey path) const;
    bool validPath(platform::ui::IndexKey path) const;
    std::shared_ptr<NSObject> delegateObject() const { return delegate_.lock(); }

    UITableViewStyle style_ = UITableViewStylePlain;
    std::weak_ptr<NSObject> dataSource_;
    platform::ui::CellReuse<UITableViewCell> cells_;
    std::map<int64_t, std::shared_ptr<UIView>> headers_, footers_;
    std::vector<SectionGeometry> geometry_;
    bool geometryValid_ = false;
    bool computing_ = false;      // inside computeGeometry: the data source may ask for shown cells
    bool offWindow_ = false;      // was in a window and is no longer
    bool wasInWindow_ = false;
    bool estimatedOffWindow_ = false;  // some row's height is an estimate made off the window
    std::vector<platform::ui::IndexKey> selected_;
    std::shared_ptr<UIView> tableHeaderView_, tableFooterView_;
};

// The cell the table shows at the path when it is a Cell, else a new Cell with
// the reuse identifier: a list that fills the shown cell in place never hands a
// row a cell of another class.
template <class Cell>
std::shared_ptr<Cell> shownCellOrNew(const std::shared_ptr<UITableView>& table,
                                     const std::shared_ptr<NSIndexPath>& path, const char* reuseIdentifier) {
    if (auto shown = std::dynamic_pointer_cast<Cell>(table ? table->cellForRowAtIndexPath(path) : nullptr)) return shown;
    return UITableViewCell::initWithStyle<Cell>(UITableViewCellStyleDefault, reuseIdentifier);
}
