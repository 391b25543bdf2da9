// The drill-down container: built once at view load, it makes its children by
// class name and only posts afterwards. Subviews back to front: the children
// (segment 0 frontmost of them), the cover, the drop-down, the indicator head,
// with the segment head drawn above all by its z-position; touches still follow
// the subview order, so with the cover shown a tap over the segment head lands
// on the cover.
#include "netmon/DrillDownContainer.h"

#include "app/NetworkPageSupport.h"
#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "app/UIColorExtension.h"
#include "netmon/DrillDownIndicatorStrip.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"

using platform::ui::smallOrLarge;

QV_REGISTER_CLASS(QVNWDrillDownContainerViewController, UIViewController,
                  QV_METHOD("didSelectTitleIndex:", didSelectTitleIndex), QV_METHOD("hideCoverView", hideCoverView),
                  QV_PROTOCOL(kIndicatorTitleTableViewDelegate))

namespace drill_down_container {

using UIColor_Extension::colorFromHexCode;

constexpr const char* kBackground = "#1d2e42";
constexpr const char* kGrey = "#7c8fa7";
constexpr const char* kWhite = "#eef2f6";
constexpr double kRowHeight = 44;

}  // namespace drill_down_container

namespace ddk = drill_down_container;

const QVNWDrillDownContainerRow* QVNWDrillDownContainerViewController::row() const {
    if (!rowLooked_) {
        row_ = QVNWDrillDownRows::container(class_getName(nativeClass()));
        rowLooked_ = true;
    }
    return row_;
}

std::weak_ptr<QVNWDrillDownContainerViewController> QVNWDrillDownContainerViewController::weakSelf() {
    return std::static_pointer_cast<QVNWDrillDownContainerViewController>(self());
}

void QVNWDrillDownContainerViewController::viewDidLoadImpl() {
    UIViewController::viewDidLoadImpl();
    view()->setBackgroundColor(ddk::colorFromHexCode(ddk::kBackground));
    const QVNWDrillDownContainerRow* r = row();
    if (!r) return;
    if (!r->dropDownKind) taskSummaryType = NSUserDefaults::standardUserDefaults()->integerForKey(QVKey::TaskSummaryType);
    selectedIndicator = startIndicator(r->indicator, taskSummaryType);
    auto weak = weakSelf();
    segmentedControl()->addEventHandler(
        [weak](const std::shared_ptr<UIControl>& control) {
            if (auto me = weak.lock()) me->didClickSegmentedControl(std::dynamic_pointer_cast<UISegmentedControl>(control));
        },
        UIControlEventValueChanged);
    segmentedControl()->setHidden(false);
    if (r->indicator != QVNWStartIndicator::None) {
        addCoverView();
        addTitleView();
        indicatorButton()->addEventHandler(
            [weak](const std::shared_ptr<UIControl>&) {
                if (auto me = weak.lock()) me->indicatorButtonTapped();
            },
            UIControlEventTouchUpInside);
    }
    addAllAndOperatorsView(*r);
    headView()->layer()->zPosition = 10;
    for (const auto& child : children) view()->sendSubviewToBack(child->view());
    for (size_t i = 0; i < children.size(); ++i) children[i]->view()->setHidden(i != 0);
}

void QVNWDrillDownContainerViewController::viewDidAppearImpl(bool animated) {
    UIViewController::viewDidAppearImpl(animated);
    if (const auto* r = row()) post(r->family.appear(), segmentedControl()->selectedSegmentIndex());
}

void QVNWDrillDownContainerViewController::viewDidDisappearImpl(bool animated) {
    UIViewController::viewDidDisappearImpl(animated);
    if (const auto* r = row()) post(r->family.disappear(), segmentedControl()->selectedSegmentIndex());
}

void QVNWDrillDownContainerViewController::post(const std::string& name, int64_t segment) {
    NSNotificationCenter::defaultCenter()->postNotificationName(name, QVNWSegmentNumber::withValue(segment));
}

// --- heads ---------------------------------------------------------------------------------------

std::shared_ptr<UIView> QVNWDrillDownContainerViewController::headView() {
    if (headView_) return headView_;
    headView_ = std::make_shared<UIView>();
    headView_->setBackgroundColor(ddk::colorFromHexCode(ddk::kBackground));
    auto root = view();
    root->addSubview(headView_);
    platform::makeConstraints(headView_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(root);
        make.top().equalTo(root);
        make.right().equalTo(root);
        make.height().equalTo(kHeadHeight);
    });
    return headView_;
}

std::shared_ptr<UISegmentedControl> QVNWDrillDownContainerViewController::segmentedControl() {
    if (segmentedControl_) return segmentedControl_;
    std::vector<std::string> titles;
    if (const auto* r = row())
        for (const auto& segment : r->segments) titles.emplace_back(segment.title);
    segmentedControl_ = UISegmentedControl::initWithItems(titles);
    segmentedControl_->setTitleTextAttributes(
        {.font = UIFont::boldSystemFontOfSize(smallOrLarge(13, 14)),
         .foregroundColor = ddk::colorFromHexCode(ddk::kWhite)},
        UIControlStateSelected);
    segmentedControl_->setTitleTextAttributes(
        {.font = UIFont::boldSystemFontOfSize(smallOrLarge(12, 13)),
         .foregroundColor = ddk::colorFromHexCode(ddk::kGrey)},
        UIControlStateNormal);
    segmentedControl_->setTintColor(ddk::colorFromHexCode(ddk::kGrey));
    segmentedControl_->layer()->borderColor = ddk::colorFromHexCode(ddk::kGrey);
    segmentedControl_->layer()->borderWidth = 0.5;
    segmentedControl_->layer()->cornerRadius = 3;
    segmentedControl_->setClipsToBounds(true);
    auto background = UIImage::imageNamed("segmented");
    for (uint64_t state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected})
        segmentedControl_->setBackgroundImage(background, state, UIBarMetricsDefault);
    auto head = headView();
    head->addSubview(segmentedControl_);
    platform::makeConstraints(segmentedControl_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(head).offset(10);
        make.right().equalTo(head).offset(-10);
        make.top().equalTo(head).offset(9);
        make.height().equalTo(27);
    });
    segmentedControl_->setSelectedSegmentIndex(0);
    return segmentedControl_;
}

std::shared_ptr<UIView> QVNWDrillDownContainerViewController::indicatorHeadView() {
    if (indicatorHeadView_) return indicatorHeadView_;
    const auto* r = row();
    if (!r || r->indicator == QVNWStartIndicator::None) return nullptr;
    indicatorHeadView_ = std::make_shared<UIView>();
    auto root = view();
    auto head = headView();
    root->addSubview(indicatorHeadView_);
    platform::makeConstraints(indicatorHeadView_, [&](platform::ConstraintMaker& make) {
        make.left().equalTo(root);
        make.right().equalTo(root);
        make.top().equalTo(head, platform::LayoutAttribute::Bottom);
        make.height().equalTo(kHeadHeight);
    });
    auto parts = QVNWIndicatorHead::fill(indicatorHeadView_, selectedIndicator);
    arrowImageView = parts.arrow;
    indicatorButton_ = parts.button;
    return indicatorHeadView_;
}

std::shared_ptr<UIButton> QVNWDrillDownContainerViewController::indicatorButton() {
    // The head's getter makes its button.
    return indicatorHeadView() ? indicatorButton_ : nullptr;
}

// --- children ------------------------------------------------------------------------------------

void QVNWDrillDownContainerViewController::addAllAndOperatorsView(const QVNWDrillDownContainerRow& r) {
    auto root = view();
    // Under the indicator head, or under the segment head without one.
    std::shared_ptr<UIView> above = indicatorHeadView();
    if (!above) above = headView();
    for (const auto& segment : r.segments) {
        auto child = std::dynamic_pointer_cast<UIViewController>(NSObject::newInstance(objc_getClass(segment.childClass)));
        if (!child) child = std::make_shared<UIViewController>();
        children.push_back(child);
        // Reading the view runs the child's own set-up now.
        auto shown = child->view();
        root->addSubview(shown);
        platform::makeConstraints(shown, [&](platform::ConstraintMaker& make) {
            make.left().equalTo(root);
            make.right().equalTo(root);
            make.bottom().equalTo(root);
            make.top().equalTo(above, platform::LayoutAttribute::Bottom);
        });
    }
}

void QVNWDrillDownContainerViewController::didClickSegmentedControl(const std::shared_ptr<UISegmentedControl>& control) {
    const auto* r = row();
    if (!control || !r) return;
    const int64_t index = control->selectedSegmentIndex();
    if (index >= 0 && static_cast<size_t>(index) < children.size())
        for (size_t i = 0; i < children.size(); ++i) children[i]->view()->setHidden(static_cast<int64_t>(i) != index);
    post(r->family.segmentedIndex(), index);
}

// --- drop-down -----------------------------------------------------------------------------------

void QVNWDrillDownContainerViewController::addCoverView() {
    coverView = NetworkPage::addCover(view(), self(), QV_SEL("hideCoverView"));
}

void QVNWDrillDownContainerViewController::addTitleView() {
    const auto* r = row();
    indicatorTitleTableView =
        QVNWIndicatorTitleTableView::initWithTaskSummaryType(r->dropDownKind.value_or(taskSummaryType), r->dropDownPage);
    indicatorTitleTableView->titleDelegate = self();
    indicatorTitleTableView->setFrame(CGRectMake(0, dropDownTop(), view()->bounds().size.width,
                                                 indicatorTitleTableView->rowNumber * ddk::kRowHeight));
    indicatorTitleTableView->setHidden(true);
    view()->addSubview(indicatorTitleTableView);
}

void QVNWDrillDownContainerViewController::indicatorButtonTapped() {
    const bool opening = indicatorTitleTableView->isHidden();
    displayTitleTableView(opening);
    coverView->setHidden(!opening);
}

// Closing folds to the negative height and hides the list at the end; until then it counts as shown.
void QVNWDrillDownContainerViewController::displayTitleTableView(bool show) {
    if (!indicatorTitleTableView || !arrowImageView) return;
    NetworkPage::foldDropDown(indicatorTitleTableView, arrowImageView, show, view()->bounds().size.width,
                              indicatorTitleTableView->rowNumber * ddk::kRowHeight, QVNWIndicatorHead::arrowImage(true),
                              QVNWIndicatorHead::arrowImage(false), dropDownTop());
}

void QVNWDrillDownContainerViewController::hideCoverView() {
    if (indicatorTitleTableView && !indicatorTitleTableView->isHidden()) displayTitleTableView(false);
    if (coverView) coverView->setHidden(true);
}

void QVNWDrillDownContainerViewController::didSelectTitleIndex(std::string name) {
    const auto* r = row();
    if (!r) return;
    hideCoverView();
    if (auto button = indicatorButton()) button->setTitle(name, UIControlStateNormal);
    NSNotificationCenter::defaultCenter()->postNotificationName(r->family.indicator(), NotificationText::withText(name));
}
