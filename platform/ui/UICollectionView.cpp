#include "platform/ui/UICollectionView.h"

#include <algorithm>

using platform::ui::IndexKey;
using platform::ui::keyOf;
using platform::ui::pathOf;

QV_REGISTER_CLASS(UICollectionViewFlowLayout, NSObject)
QV_REGISTER_CLASS(UICollectionViewCell, UIView,
                  QV_VIRTUAL_METHOD("setSelected:", setSelectedImpl),
                  QV_VIRTUAL_METHOD("prepareForReuse", prepareForReuseImpl))
QV_REGISTER_CLASS(UICollectionView, UIScrollView, QV_VIRTUAL_METHOD("setDelegate:", setDelegateImpl))

UICollectionViewCell::UICollectionViewCell() : contentView_(std::make_shared<UIView>()) {}

void UICollectionViewCell::layoutSubviewsImpl() {
    if (!contentView_->superview()) insertSubview(contentView_, 0);
    contentView_->setFrame(bounds());
    UIView::layoutSubviewsImpl();
}

std::shared_ptr<UICollectionView> UICollectionView::initWithFrame(CGRect frame,
                                                                  std::shared_ptr<UICollectionViewFlowLayout> layout) {
    auto view = make<UICollectionView>(frame);
    if (layout) view->layout_ = std::move(layout);
    return view;
}

void UICollectionView::setDataSource(const std::shared_ptr<NSObject>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void UICollectionView::setDelegateImpl(std::shared_ptr<NSObject> delegate) {
    UIScrollView::setDelegateImpl(std::move(delegate));
    framesValid_ = false;
    setNeedsLayout();
}

void UICollectionView::registerClass(Class cellClass, const std::string& reuseIdentifier) {
    cells_.registerClass(cellClass, reuseIdentifier);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& identifier, const std::shared_ptr<NSIndexPath>&) {
    auto cell = cells_.dequeue(identifier);
    if (!cell) cell = std::make_shared<UICollectionViewCell>();
    cell->setReuseIdentifier(identifier);
    return cell;
}

void UICollectionView::reloadData() {
    for (auto& [key, cell] : cells_.shown) cells_.recycle(cell);
    cells_.shown.clear();
    selected_.clear();
    framesValid_ = false;
    setNeedsLayout();
}

// Items flow along the cross axis and wrap into new lines along the scroll direction.
void UICollectionView::computeFrames() {
    auto source = dataSource_.lock();
    auto me = self();
    SEL sectionsSel = QV_SEL("numberOfSectionsInCollectionView:");
    SEL itemsSel = QV_SEL("collectionView:numberOfItemsInSection:");
    int64_t sections = source && source->respondsToSelector(sectionsSel) ? msgSend<int64_t>(source, sectionsSel, me) : 1;
    auto* sizer = dynamic_cast<UICollectionViewDelegateFlowLayout*>(delegate_.lock().get());
    bool vertical = layout_->scrollDirection == UICollectionViewScrollDirectionVertical;
    const UIEdgeInsets& in = layout_->sectionInset;
    // Work in (along, across) coordinates: along = the scroll direction.
    double acrossLength = vertical ? frame().size.width : frame().size.height;
    double acrossStart = vertical ? in.left : in.top, acrossEndInset = vertical ? in.right : in.bottom;
    double along = 0;
    frames_.assign(static_cast<size_t>(std::max<int64_t>(0, sections)), {});
    for (int64_t s = 0; s < static_cast<int64_t>(frames_.size()); ++s) {
        int64_t items = source && source->respondsToSelector(itemsSel) ? msgSend<int64_t>(source, itemsSel, me, s) : 0;
        along += vertical ? in.top : in.left;
        double across = acrossStart, lineThickness = 0;
        for (int64_t i = 0; i < items; ++i) {
            CGSize size = sizer ? sizer->sizeForItemAtIndexPath(*this, NSIndexPath::indexPathForItem(i, s)) : layout_->itemSize;
            double a = vertical ? size.width : size.height, b = vertical ? size.height : size.width;
            if (across > acrossStart && across + a > acrossLength - acrossEndInset) {
                along += lineThickness + layout_->minimumLineSpacing;
                across = acrossStart;
                lineThickness = 0;
            }
            frames_[static_cast<size_t>(s)].push_back(vertical ? CGRectMake(across, along, a, b)
                                                               : CGRectMake(along, across, b, a));
            across += a + layout_->minimumInteritemSpacing;
            lineThickness = std::max(lineThickness, b);
        }
        along += lineThickness + (vertical ? in.bottom : in.right);
    }
    framesValid_ = true;
    setContentSize(vertical ? CGSizeMake(frame().size.width, along) : CGSizeMake(along, frame().size.height));
}

void UICollectionView::layoutSubviewsImpl() {
    UIScrollView::layoutSubviewsImpl();
    if (!framesValid_) computeFrames();
    CGRect b = bounds();
    std::map<IndexKey, std::shared_ptr<UICollectionViewCell>> kept;
    auto me = self();
    for (size_t s = 0; s < frames_.size(); ++s) {
        for (size_t i = 0; i < frames_[s].size(); ++i) {
            const CGRect& f = frames_[s][i];
            if (!CGRectIntersectsRect(f, b)) continue;
            IndexKey key{static_cast<int64_t>(s), static_cast<int64_t>(i)};
            auto cell = cells_.shown.count(key) ? cells_.shown[key] : nullptr;
            if (!cell) {
                auto source = dataSource_.lock();
                SEL sel = QV_SEL("collectionView:cellForItemAtIndexPath:");
                if (source && source->respondsToSelector(sel)) {
                    cell = msgSend<std::shared_ptr<UICollectionViewCell>>(source, sel, me, pathOf(key));
                }
                if (!cell) cell = std::make_shared<UICollectionViewCell>();
                addSubview(cell);
                cell->setSelected(std::find(selected_.begin(), selected_.end(), key) != selected_.end());
            }
            cell->setFrame(f);
            kept[key] = cell;
        }
    }
    for (auto& [key, cell] : cells_.shown) {
        if (!kept.count(key)) cells_.recycle(cell);
    }
    cells_.shown = std::move(kept);
}

void UICollectionView::ensureLayout() {
    if (needsLayout() || !framesValid_) layoutIfNeeded();
}

int64_t UICollectionView::numberOfSections() {
    ensureLayout();
    return static_cast<int64_t>(frames_.size());
}

int64_t UICollectionView::numberOfItemsInSection(int64_t section) {
    ensureLayout();
    if (section < 0 || section >= static_cast<int64_t>(frames_.size())) return 0;
    return static_cast<int64_t>(frames_[static_cast<size_t>(section)].size());
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath) {
    ensureLayout();
    return cells_.shownAt(indexPath);
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() {
    ensureLayout();
    return cells_.shownCells();
}

std::vector<std::shared_ptr<NSIndexPath>> UICollectionView::indexPathsForVisibleItems() {
    ensureLayout();
    return cells_.shownPaths();
}

CGRect UICollectionView::frameForItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath) {
    ensureLayout();
    if (!indexPath || indexPath->section() < 0 || indexPath->section() >= static_cast<int64_t>(frames_.size())) {
        return CGRectZero;
    }
    const auto& list = frames_[static_cast<size_t>(indexPath->section())];
    if (indexPath->item() < 0 || indexPath->item() >= static_cast<int64_t>(list.size())) return CGRectZero;
    return list[static_cast<size_t>(indexPath->item())];
}

void UICollectionView::selectItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool) {
    if (!indexPath) return;
    for (const auto& key : std::vector(selected_)) deselectItemAtIndexPath(pathOf(key), false);
    selected_.push_back(keyOf(*indexPath));
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
}

void UICollectionView::deselectItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool) {
    if (!indexPath) return;
    selected_.erase(std::remove(selected_.begin(), selected_.end(), keyOf(*indexPath)), selected_.end());
    if (auto it = cells_.shown.find(keyOf(*indexPath)); it != cells_.shown.end()) it->second->setSelected(false);
}

std::vector<std::shared_ptr<NSIndexPath>> UICollectionView::indexPathsForSelectedItems() const {
    std::vector<std::shared_ptr<NSIndexPath>> out;
    for (const auto& key : selected_) out.push_back(pathOf(key));
    return out;
}

void UICollectionView::userSelectItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath) {
    if (!allowsSelection || frameForItemAtIndexPath(indexPath) == CGRectZero) return;
    auto d = delegate_.lock();
    auto me = self();
    SEL should = QV_SEL("collectionView:shouldSelectItemAtIndexPath:");
    if (d && d->respondsToSelector(should) && !msgSend<bool>(d, should, me, indexPath)) return;
    for (const auto& key : std::vector(selected_)) {
        if (key == keyOf(*indexPath)) continue;
        deselectItemAtIndexPath(pathOf(key), false);
        SEL sel = QV_SEL("collectionView:didDeselectItemAtIndexPath:");
        if (d && d->respondsToSelector(sel)) msgSend(d, sel, me, pathOf(key));
    }
    selectItemAtIndexPath(indexPath, false);
    SEL did = QV_SEL("collectionView:didSelectItemAtIndexPath:");
    if (d && d->respondsToSelector(did)) msgSend(d, did, me, indexPath);
}

void UICollectionView::touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) {
    for (auto v = touch ? touch->view() : nullptr; v && v.get() != this; v = v->superview()) {
        auto cell = std::dynamic_pointer_cast<UICollectionViewCell>(v);
        if (!cell || cell->superview().get() != this) continue;
        if (auto path = cells_.pathOfShown(cell)) return userSelectItemAtIndexPath(path);
    }
    UIScrollView::touchesEndedImpl(std::move(touch), std::move(event));
}

void UICollectionView::scrollToItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated) {
    CGRect f = frameForItemAtIndexPath(indexPath);
    if (f == CGRectZero) return;
    scrollRectToVisible(f, animated);
    layoutIfNeeded();
}
