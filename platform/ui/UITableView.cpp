#include "platform/ui/UITableView.h"

#include <algorithm>

#include "platform/foundation/Log.h"

using platform::ui::IndexKey;
using platform::ui::keyOf;
using platform::ui::pathOf;

QV_REGISTER_CLASS(UITableView, UIScrollView, QV_VIRTUAL_METHOD("setDelegate:", setDelegateImpl))

namespace {

constexpr double kTitleHeaderHeight = 28;
// A grouped table without a table header view (or with one of no height) leaves
// this much room above its first section, as the platform does.
constexpr double kGroupedTopPadding = 35;

template <class R, class... A>
std::optional<R> ask(const std::shared_ptr<NSObject>& object, SEL sel, A&&... args) {
    if (!object || !object->respondsToSelector(sel)) return std::nullopt;
    return msgSend<R>(object, sel, std::forward<A>(args)...);
}

template <class... A>
void tell(const std::shared_ptr<NSObject>& object, SEL sel, A&&... args) {
    if (object && object->respondsToSelector(sel)) msgSend(object, sel, std::forward<A>(args)...);
}

}  // namespace

std::shared_ptr<UITableView> UITableView::initWithFrame(CGRect frame, UITableViewStyle style) {
    auto table = make<UITableView>(frame);
    table->style_ = style;
    return table;
}

void UITableView::setDataSource(const std::shared_ptr<NSObject>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void UITableView::setDelegateImpl(std::shared_ptr<NSObject> delegate) {
    UIScrollView::setDelegateImpl(std::move(delegate));
    geometryValid_ = false;
    setNeedsLayout();
}

// --- cells ------------------------------------------------------------------------

void UITableView::registerClass(Class cellClass, const std::string& reuseIdentifier) {
    cells_.registerClass(cellClass, reuseIdentifier);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto cell = cells_.dequeue(identifier);
    if (cell && cell->reuseIdentifier().empty()) {
        msgSend(cell, QV_SEL("initWithStyle:reuseIdentifier:"), UITableViewCellStyleDefault, identifier);
    }
    return cell;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier, const std::shared_ptr<NSIndexPath>&) {
    if (auto cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
    platform::logWarning("no cell class registered for \"" + identifier + "\"; using a plain cell");
    return UITableViewCell::initWithStyle(UITableViewCellStyleDefault, identifier);
}

void UITableView::enqueue(const std::shared_ptr<UITableViewCell>& cell, const std::shared_ptr<NSIndexPath>& path) {
    cells_.recycle(cell);
    tell(delegateObject(), QV_SEL("tableView:didEndDisplayingCell:forRowAtIndexPath:"), self(), cell, path);
}

std::shared_ptr<UITableViewCell> UITableView::makeCell(const std::shared_ptr<NSIndexPath>& path) {
    auto cell = ask<std::shared_ptr<UITableViewCell>>(dataSource_.lock(), QV_SEL("tableView:cellForRowAtIndexPath:"),
                                                      self(), path)
                    .value_or(nullptr);
    if (!cell) cell = UITableViewCell::initWithStyle(UITableViewCellStyleDefault, "");
    return cell;
}

// --- counts and geometry ----------------------------------------------------------

int64_t UITableView::numberOfSections() {
    ensureLayout();
    return static_cast<int64_t>(geometry_.size());
}

int64_t UITableView::numberOfRowsInSection(int64_t section) {
    ensureLayout();
    if (section < 0 || section >= static_cast<int64_t>(geometry_.size())) return 0;
    return static_cast<int64_t>(geometry_[static_cast<size_t>(section)].rowY.size());
}

bool UITableView::validPath(IndexKey p) const {
    return p.section >= 0 && p.section < static_cast<int64_t>(geometry_.size()) && p.row >= 0 &&
           p.row < static_cast<int64_t>(geometry_[static_cast<size_t>(p.section)].rowY.size());
}

double UITableView::heightForRow(const std::shared_ptr<NSIndexPath>& path) {
    if (auto h = ask<double>(delegateObject(), QV_SEL("tableView:heightForRowAtIndexPath:"), self(), path)) return *h;
    if (rowHeight >= 0) return rowHeight;
    const double estimate = estimatedRowHeight > 0 ? estimatedRowHeight : 44;
    // Off the window no cell is asked for; the rows are measured again on return.
    if (offWindow_) {
        estimatedOffWindow_ = true;
        return estimate;
    }
    // Rows that size themselves: the cell's content, laid out at the table's width.
    // A data source may hand back the cell it shows there: that one is measured
    // where it stands and stays shown; any other goes to the pool.
    auto cell = makeCell(path);
    const bool shown = cells_.isShown(cell);
    const CGRect kept = cell->frame();
    cell->setFrame(CGRectMake(0, 0, frame().size.width, estimate));
    cell->layoutIfNeeded();
    double height = platform::fittingHeight(*cell->contentView(), cell->contentView()->frame().size.width);
    if (shown) {
        cell->setFrame(kept);
    } else {
        cells_.recycle(cell);
    }
    return height;
}

std::shared_ptr<UIView> UITableView::supplementView(int64_t section, bool header) {
    auto& cache = header ? headers_ : footers_;
    if (auto it = cache.find(section); it != cache.end()) return it->second;
    SEL viewSel = header ? QV_SEL("tableView:viewForHeaderInSection:") : QV_SEL("tableView:viewForFooterInSection:");
    auto view = ask<std::shared_ptr<UIView>>(delegateObject(), viewSel, self(), section).value_or(nullptr);
    if (!view) {
        SEL titleSel = header ? QV_SEL("tableView:titleForHeaderInSection:") : QV_SEL("tableView:titleForFooterInSection:");
        auto title = ask<std::optional<std::string>>(dataSource_.lock(), titleSel, self(), section).value_or(std::nullopt);
        if (title && !title->empty()) {
            auto titled = std::make_shared<UITableViewHeaderFooterView>();
            titled->textLabel()->setText(*title);
            view = titled;
        }
    }
    cache[section] = view;
    return view;
}

double UITableView::heightForSupplement(int64_t section, bool header) {
    SEL sel = header ? QV_SEL("tableView:heightForHeaderInSection:") : QV_SEL("tableView:heightForFooterInSection:");
    // A delegate's UITableViewAutomaticDimension leaves the height to the view.
    auto asked = ask<double>(delegateObject(), sel, self(), section);
    if (asked && *asked >= 0) return *asked;
    double fixed = header ? sectionHeaderHeight : sectionFooterHeight;
    if (!asked && fixed >= 0) return fixed;
    auto view = supplementView(section, header);
    if (!view) return 0;
    if (std::dynamic_pointer_cast<UITableViewHeaderFooterView>(view)) return kTitleHeaderHeight;
    if (view->frame().size.height > 0) return view->frame().size.height;
    // A view without a height of its own is as high as its layout needs at the
    // table's width, as self-sizing rows are; the estimate only where it has none.
    const double width = frame().size.width;
    if (!offWindow_ && width > 0) {
        const double measured = platform::fittingHeight(*view, width);
        if (measured > 0) return measured;
    }
    SEL estimateSel = header ? QV_SEL("tableView:estimatedHeightForHeaderInSection:")
                             : QV_SEL("tableView:estimatedHeightForFooterInSection:");
    if (auto e = ask<double>(delegateObject(), estimateSel, self(), section); e && *e > 0) return *e;
    return header ? estimatedSectionHeaderHeight : estimatedSectionFooterHeight;
}

void UITableView::computeGeometry() {
    computing_ = true;
    auto source = dataSource_.lock();
    auto me = self();
    int64_t sections = ask<int64_t>(source, QV_SEL("numberOfSectionsInTableView:"), me).value_or(1);
    double width = frame().size.width;
    double y = 0;
    if (tableHeaderView_) {
        tableHeaderView_->setFrame(CGRectMake(0, 0, width, tableHeaderView_->frame().size.height));
        y = tableHeaderView_->frame().size.height;
    }
    if (style_ == UITableViewStyleGrouped && y <= 0) y = kGroupedTopPadding;
    geometry_.assign(static_cast<size_t>(std::max<int64_t>(0, sections)), {});
    for (int64_t s = 0; s < static_cast<int64_t>(geometry_.size()); ++s) {
        auto& g = geometry_[static_cast<size_t>(s)];
        int64_t rows = ask<int64_t>(source, QV_SEL("tableView:numberOfRowsInSection:"), me, s).value_or(0);
        g.headerY = y;
        g.headerHeight = heightForSupplement(s, true);
        y += g.headerHeight;
        for (int64_t r = 0; r < rows; ++r) {
            double h = std::max(0.0, heightForRow(NSIndexPath::indexPathForRow(r, s)));
            g.rowY.push_back(y);
            g.rowHeight.push_back(h);
            y += h;
        }
        g.footerY = y;
        g.footerHeight = heightForSupplement(s, false);
        y += g.footerHeight;
    }
    if (tableFooterView_) {
        tableFooterView_->setFrame(CGRectMake(0, y, width, tableFooterView_->frame().size.height));
        y += tableFooterView_->frame().size.height;
    }
    geometryValid_ = true;
    computing_ = false;
    setContentSize({width, y});
    clampContentOffset();  // also when only the frame changed since the last measure
}

void UITableView::updateVisibleViews() {
    CGRect b = bounds();
    double top = b.origin.y, bottom = b.origin.y + b.size.height;
    auto shows = [&](double y, double h) { return h > 0 && y + h > top && y < bottom; };
    auto me = self();
    std::map<IndexKey, std::shared_ptr<UITableViewCell>> kept;
    std::vector<IndexKey> wanted;
    for (size_t s = 0; s < geometry_.size(); ++s) {
        const auto& g = geometry_[s];
        for (size_t r = 0; r < g.rowY.size(); ++r) {
            if (shows(g.rowY[r], g.rowHeight[r])) wanted.push_back({static_cast<int64_t>(s), static_cast<int64_t>(r)});
        }
    }
    for (auto& [path, cell] : cells_.shown) {
        if (std::find(wanted.begin(), wanted.end(), path) != wanted.end()) {
            kept[path] = cell;
        } else {
            enqueue(cell, pathOf(path));
        }
    }
    cells_.shown = std::move(kept);
    for (const auto& path : wanted) {
        const auto& g = geometry_[static_cast<size_t>(path.section)];
        CGRect rect = CGRectMake(0, g.rowY[static_cast<size_t>(path.row)], b.size.width,
                                 g.rowHeight[static_cast<size_t>(path.row)]);
        auto it = cells_.shown.find(path);
        if (it != cells_.shown.end()) {
            it->second->setFrame(rect);
            continue;
        }
        auto indexPath = pathOf(path);
        auto cell = makeCell(indexPath);
        cell->setFrame(rect);
        insertSubview(cell, 0);
        cell->setSelected(isSelected(path), false);
        cells_.shown[path] = cell;
        tell(delegateObject(), QV_SEL("tableView:willDisplayCell:forRowAtIndexPath:"), me, cell, indexPath);
    }
    // Headers and footers of the sections in view.
    for (int64_t s = 0; s < static_cast<int64_t>(geometry_.size()); ++s) {
        const auto& g = geometry_[static_cast<size_t>(s)];
        for (bool header : {true, false}) {
            double y = header ? g.headerY : g.footerY;
            double h = header ? g.headerHeight : g.footerHeight;
            bool inView = shows(y, h);
            // Out of view only a view made before is looked up: caching "none"
            // for it here would keep it away once it scrolls in.
            std::shared_ptr<UIView> view;
            if (inView) {
                view = supplementView(s, header);
            } else if (auto& cache = header ? headers_ : footers_; cache.count(s)) {
                view = cache.at(s);
            }
            if (!view) continue;
            if (inView) {
                view->setFrame(CGRectMake(0, y, b.size.width, h));
                if (view->superview().get() != this) addSubview(view);
            } else if (view->superview().get() == this) {
                view->removeFromSuperview();
            }
        }
    }
}

void UITableView::layoutSubviewsImpl() {
    UIScrollView::layoutSubviewsImpl();
    if (!geometryValid_) computeGeometry();
    if (!offWindow_) updateVisibleViews();
}

void UITableView::ensureLayout() {
    if (computing_) return;
    if (needsLayout() || !geometryValid_) layoutIfNeeded();
}

void UITableView::didMoveToWindowImpl() {
    UIScrollView::didMoveToWindowImpl();
    const bool inWindow = window() != nullptr;
    if (inWindow && estimatedOffWindow_) {
        // Rows measured off the window were estimates. Rows measured before stay:
        // measuring again would ask the data source for its shown cells anew.
        estimatedOffWindow_ = false;
        geometryValid_ = false;
        setNeedsLayout();
    }
    offWindow_ = !inWindow && (offWindow_ || wasInWindow_);
    wasInWindow_ = wasInWindow_ || inWindow;
}

// --- reloading --------------------------------------------------------------------

void UITableView::reloadData() {
    for (auto& [path, cell] : cells_.shown) enqueue(cell, pathOf(path));
    cells_.shown.clear();
    for (auto* cache : {&headers_, &footers_}) {
        for (auto& [section, view] : *cache) {
            if (view) view->removeFromSuperview();
        }
        cache->clear();
    }
    selected_.clear();
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<std::shared_ptr<NSIndexPath>>& paths, UITableViewRowAnimation) {
    for (const auto& p : paths) {
        if (!p) continue;
        auto it = cells_.shown.find(keyOf(*p));
        if (it == cells_.shown.end()) continue;
        enqueue(it->second, p);
        cells_.shown.erase(it);
    }
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::reloadSections(const std::vector<int64_t>& sections, UITableViewRowAnimation animation) {
    std::vector<std::shared_ptr<NSIndexPath>> paths;
    for (const auto& [path, cell] : cells_.shown) {
        if (std::find(sections.begin(), sections.end(), path.section) != sections.end()) {
            paths.push_back(pathOf(path));
        }
    }
    for (int64_t s : sections) {
        for (auto* cache : {&headers_, &footers_}) {
            if (auto it = cache->find(s); it != cache->end()) {
                if (it->second) it->second->removeFromSuperview();
                cache->erase(it);
            }
        }
    }
    reloadRowsAtIndexPaths(paths, animation);
}

// Row and section changes: the data source already holds the new counts, so the
// table rebuilds from it, keeping the selection.
void UITableView::insertRowsAtIndexPaths(const std::vector<std::shared_ptr<NSIndexPath>>&, UITableViewRowAnimation) {
    auto keep = selected_;
    reloadData();
    selected_ = keep;
}
void UITableView::deleteRowsAtIndexPaths(const std::vector<std::shared_ptr<NSIndexPath>>& paths, UITableViewRowAnimation a) {
    insertRowsAtIndexPaths(paths, a);
}
void UITableView::insertSections(const std::vector<int64_t>&, UITableViewRowAnimation a) { insertRowsAtIndexPaths({}, a); }
void UITableView::deleteSections(const std::vector<int64_t>&, UITableViewRowAnimation a) { insertRowsAtIndexPaths({}, a); }

// --- queries ----------------------------------------------------------------------

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath) {
    ensureLayout();
    return cells_.shownAt(indexPath);
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    ensureLayout();
    return cells_.shownCells();
}

std::vector<std::shared_ptr<NSIndexPath>> UITableView::indexPathsForVisibleRows() {
    ensureLayout();
    return cells_.shownPaths();
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) {
    return cells_.pathOfShown(cell);
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    ensureLayout();
    for (size_t s = 0; s < geometry_.size(); ++s) {
        const auto& g = geometry_[s];
        for (size_t r = 0; r < g.rowY.size(); ++r) {
            if (point.y >= g.rowY[r] && point.y < g.rowY[r] + g.rowHeight[r]) {
                return NSIndexPath::indexPathForRow(static_cast<int64_t>(r), static_cast<int64_t>(s));
            }
        }
    }
    return nullptr;
}

CGRect UITableView::rectForRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath) {
    ensureLayout();
    if (!indexPath || !validPath(keyOf(*indexPath))) return CGRectZero;
    const auto& g = geometry_[static_cast<size_t>(indexPath->section())];
    auto r = static_cast<size_t>(indexPath->row());
    return CGRectMake(0, g.rowY[r], frame().size.width, g.rowHeight[r]);
}

CGRect UITableView::rectForHeaderInSection(int64_t section) {
    ensureLayout();
    if (section < 0 || section >= static_cast<int64_t>(geometry_.size())) return CGRectZero;
    const auto& g = geometry_[static_cast<size_t>(section)];
    return CGRectMake(0, g.headerY, frame().size.width, g.headerHeight);
}

std::shared_ptr<UIView> UITableView::headerViewForSection(int64_t section) {
    ensureLayout();
    auto it = headers_.find(section);
    return it != headers_.end() && it->second && it->second->superview().get() == this ? it->second : nullptr;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(int64_t section) {
    ensureLayout();
    auto it = footers_.find(section);
    return it != footers_.end() && it->second && it->second->superview().get() == this ? it->second : nullptr;
}

void UITableView::setTableHeaderView(const std::shared_ptr<UIView>& view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = view;
    if (view) addSubview(view);
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setTableFooterView(const std::shared_ptr<UIView>& view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = view;
    if (view) addSubview(view);
    geometryValid_ = false;
    setNeedsLayout();
}

// --- selection --------------------------------------------------------------------

bool UITableView::isSelected(IndexKey path) const {
    return std::find(selected_.begin(), selected_.end(), path) != selected_.end();
}

std::shared_ptr<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return nullptr;
    return pathOf(selected_.front());
}

std::vector<std::shared_ptr<NSIndexPath>> UITableView::indexPathsForSelectedRows() const {
    std::vector<std::shared_ptr<NSIndexPath>> out;
    for (const auto& p : selected_) out.push_back(pathOf(p));
    return out;
}

void UITableView::selectRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated,
                                       UITableViewScrollPosition scrollPosition) {
    if (!indexPath) {
        for (const auto& p : std::vector(selected_)) deselectRowAtIndexPath(pathOf(p), animated);
        return;
    }
    if (!allowsMultipleSelection) {
        for (const auto& p : std::vector(selected_)) {
            if (p != keyOf(*indexPath)) deselectRowAtIndexPath(pathOf(p), animated);
        }
    }
    if (!isSelected(keyOf(*indexPath))) selected_.push_back(keyOf(*indexPath));
    if (auto it = cells_.shown.find(keyOf(*indexPath)); it != cells_.shown.end()) it->second->setSelected(true, animated);
    if (scrollPosition != UITableViewScrollPositionNone) scrollToRowAtIndexPath(indexPath, scrollPosition, animated);
}

void UITableView::deselectRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated) {
    if (!indexPath) return;
    selected_.erase(std::remove(selected_.begin(), selected_.end(), keyOf(*indexPath)), selected_.end());
    if (auto it = cells_.shown.find(keyOf(*indexPath)); it != cells_.shown.end()) it->second->setSelected(false, animated);
}

void UITableView::userSelectRowAtIndexPath(const std::shared_ptr<NSIndexPath>& requested) {
    if (!allowsSelection || !requested) return;
    ensureLayout();
    auto me = self();
    auto delegate = delegateObject();
    auto path = requested;
    if (delegate && delegate->respondsToSelector(QV_SEL("tableView:willSelectRowAtIndexPath:"))) {
        path = msgSend<std::shared_ptr<NSIndexPath>>(delegate, QV_SEL("tableView:willSelectRowAtIndexPath:"), me, path);
    }
    if (!path || !validPath(keyOf(*path))) return;
    if (auto cell = cellForRowAtIndexPath(path)) {
        cell->setHighlighted(true, false);
        cell->setHighlighted(false, false);
    }
    if (!allowsMultipleSelection) {
        for (const auto& p : std::vector(selected_)) {
            if (p == keyOf(*path)) continue;
            auto old = pathOf(p);
            deselectRowAtIndexPath(old, false);
            tell(delegate, QV_SEL("tableView:didDeselectRowAtIndexPath:"), me, old);
        }
    }
    selectRowAtIndexPath(path, false, UITableViewScrollPositionNone);
    tell(delegate, QV_SEL("tableView:didSelectRowAtIndexPath:"), me, path);
}

void UITableView::touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    for (auto v = touch ? touch->view() : nullptr; v && v.get() != this; v = v->superview()) {
        auto cell = std::dynamic_pointer_cast<UITableViewCell>(v);
        if (cell && cell->superview().get() == this) {
            userSelectRowAtIndexPath(indexPathForCell(cell));
            return;
        }
    }
    UIScrollView::touchesEndedImpl(std::move(touch), std::move(event));
}

void UITableView::scrollToRowAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, UITableViewScrollPosition position,
                                         bool animated) {
    CGRect row = rectForRowAtIndexPath(indexPath);
    if (!indexPath || !validPath(keyOf(*indexPath))) return;
    double h = frame().size.height;
    double y = contentOffset().y;
    switch (position) {
        case UITableViewScrollPositionTop: y = row.origin.y; break;
        case UITableViewScrollPositionMiddle: y = CGRectGetMidY(row) - h / 2; break;
        case UITableViewScrollPositionBottom: y = CGRectGetMaxY(row) - h; break;
        case UITableViewScrollPositionNone:
            if (row.origin.y < y) y = row.origin.y;
            else if (CGRectGetMaxY(row) > y + h) y = CGRectGetMaxY(row) - h;
            break;
    }
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
    layoutIfNeeded();
}

std::string UITableView::dumpDetails() {
    std::string out = style_ == UITableViewStyleGrouped ? "grouped" : "";
    std::string scroll = UIScrollView::dumpDetails();
    if (!scroll.empty()) out += (out.empty() ? "" : " ") + scroll;
    return out;
}
