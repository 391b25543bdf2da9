// The container template of the network drill-downs: a segment head choosing
// one of its children, an indicator head whose button opens the indicator
// drop-down over a dimming cover (or neither), and the children's views stacked
// below. The children are not child controllers and get no appearance
// callbacks: everything reaches them through the family's notifications. Each
// container class is a one-line subclass; its row
// (QVNWDrillDownRows::container of the class's name) says what differs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmon/DrillDownRow.h"
#include "netmon/QVNWIndicatorTitleTableView.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIViewController.h"

class QVNWDrillDownContainerViewController : public UIViewController {
    QV_OBJECT(QVNWDrillDownContainerViewController)
public:
    static constexpr double kHeadHeight = 44;

    const QVNWDrillDownContainerRow* row() const;

    std::shared_ptr<UISegmentedControl> segmentedControl();
    std::shared_ptr<UIView> headView();
    // nullptr for a row without an indicator.
    std::shared_ptr<UIView> indicatorHeadView();
    std::shared_ptr<UIButton> indicatorButton();
    std::shared_ptr<UIImageView> arrowImageView;
    std::shared_ptr<UIView> coverView;
    std::shared_ptr<QVNWIndicatorTitleTableView> indicatorTitleTableView;
    int64_t taskSummaryType = 0;
    std::string selectedIndicator;
    // One child a segment, in segment order.
    std::vector<std::shared_ptr<UIViewController>> children;

    // Shows the chosen child and posts the family's SegmentedIndex.
    void didClickSegmentedControl(const std::shared_ptr<UISegmentedControl>& control);
    // The drop-down: open (unhidden at once) or close (hidden when the fold ends).
    void displayTitleTableView(bool show);
    void hideCoverView();
    // The drop-down's pick: closes, retitles the button, posts the family's Indicator.
    void didSelectTitleIndex(std::string name);
    // The drop-down's top: under both heads.
    double dropDownTop() const { return 2 * kHeadHeight; }

protected:
    void viewDidLoadImpl() override;
    void viewDidAppearImpl(bool animated) override;
    void viewDidDisappearImpl(bool animated) override;

private:
    void addCoverView();
    void addTitleView();
    void addAllAndOperatorsView(const QVNWDrillDownContainerRow& row);
    void indicatorButtonTapped();
    void post(const std::string& name, int64_t segment);
    std::weak_ptr<QVNWDrillDownContainerViewController> weakSelf();

    std::shared_ptr<UISegmentedControl> segmentedControl_;
    std::shared_ptr<UIView> headView_, indicatorHeadView_;
    std::shared_ptr<UIButton> indicatorButton_;
    mutable const QVNWDrillDownContainerRow* row_ = nullptr;
    mutable bool rowLooked_ = false;
};

// One drill-down container class over the template, registered in this image.
#define QVNW_DRILL_DOWN_CONTAINER(Name)                         \
    class Name : public QVNWDrillDownContainerViewController { \
        QV_OBJECT(Name)                                         \
    };                                                          \
    QV_REGISTER_CLASS(Name, QVNWDrillDownContainerViewController)
