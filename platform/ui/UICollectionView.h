// Collections: items in sections placed by a flow layout (item size, spacing,
// section insets, scroll direction), with cells for the items shown inside the
// bounds, reused like table cells. Data source: numberOfSectionsInCollectionView:,
// collectionView:numberOfItemsInSection:, collectionView:cellForItemAtIndexPath:.
// Delegate: collectionView:shouldSelectItemAtIndexPath:, collectionView:didSelectItemAtIndexPath:,
// collectionView:didDeselectItemAtIndexPath:; item sizes through UICollectionViewDelegateFlowLayout.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CellReuse.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIScrollView.h"

class UICollectionView;

enum UICollectionViewScrollDirection { UICollectionViewScrollDirectionVertical = 0,
                                       UICollectionViewScrollDirectionHorizontal = 1 };

class UICollectionViewFlowLayout : public NSObject {
    QV_OBJECT(UICollectionViewFlowLayout)
public:
    CGSize itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    UIEdgeInsets sectionInset;
    UICollectionViewScrollDirection scrollDirection = UICollectionViewScrollDirectionVertical;
};

// A delegate that sizes items one by one (a C++ interface beside the runtime messages).
class UICollectionViewDelegateFlowLayout {
public:
    virtual ~UICollectionViewDelegateFlowLayout() = default;
    virtual CGSize sizeForItemAtIndexPath(UICollectionView& view, const std::shared_ptr<NSIndexPath>& indexPath) = 0;
};

class UICollectionViewCell : public UIView {
    QV_OBJECT(UICollectionViewCell)
public:
    UICollectionViewCell();
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(const std::string& id) { reuseIdentifier_ = id; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { msgSend(this, QV_SEL("setSelected:"), selected); }
    void prepareForReuse() { msgSend(this, QV_SEL("prepareForReuse")); }
    std::string dumpDetails() override { return selected_ ? "selected" : ""; }

protected:
    virtual void setSelectedImpl(bool selected) { selected_ = selected; }
    virtual void prepareForReuseImpl() {}
    void layoutSubviewsImpl() override;

private:
    std::shared_ptr<UIView> contentView_;
    std::string reuseIdentifier_;
    bool selected_ = false;
};

class UICollectionView : public UIScrollView {
    QV_OBJECT(UICollectionView)
public:
    static std::shared_ptr<UICollectionView> initWithFrame(CGRect frame, std::shared_ptr<UICollectionViewFlowLayout> layout);
    const std::shared_ptr<UICollectionViewFlowLayout>& collectionViewLayout() const { return layout_; }
    std::weak_ptr<NSObject> dataSource() const { return dataSource_; }
    void setDataSource(const std::shared_ptr<NSObject>& dataSource);

    void registerClass(Class cellClass, const std::string& reuseIdentifier);
    std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(
        const std::string& identifier, const std::shared_ptr<NSIndexPath>& indexPath);
    void reloadData();
    int64_t numberOfSections();
    int64_t numberOfItemsInSection(int64_t section);
    // The cell shown for the item; nullptr when it is off screen.
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath);
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells();
    std::vector<std::shared_ptr<NSIndexPath>> indexPathsForVisibleItems();
    CGRect frameForItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath);
    void selectItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated);
    void deselectItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated);
    std::vector<std::shared_ptr<NSIndexPath>> indexPathsForSelectedItems() const;
    // As a user's tap: should-select, deselect of the old item, select, did-select.
    void userSelectItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath);
    void scrollToItemAtIndexPath(const std::shared_ptr<NSIndexPath>& indexPath, bool animated);
    bool allowsSelection = true;

protected:
    void setDelegateImpl(std::shared_ptr<NSObject> delegate) override;
    void layoutSubviewsImpl() override;
    void touchesEndedImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void computeFrames();
    void ensureLayout();

    std::shared_ptr<UICollectionViewFlowLayout> layout_ = std::make_shared<UICollectionViewFlowLayout>();
    std::weak_ptr<NSObject> dataSource_;
    platform::ui::CellReuse<UICollectionViewCell> cells_;
    std::vector<std::vector<CGRect>> frames_;
    bool framesValid_ = false;
    std::vector<platform::ui::IndexKey> selected_;
};
