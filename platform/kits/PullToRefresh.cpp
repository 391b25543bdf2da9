/*
 * Drives a refresh header and footer through a small state machine fed by scroll events. attachTo
 * adds the component as a subview and as a scroll observer; from then on dragging past a threshold
 * moves it from Idle to Pulling, and letting go in Pulling calls beginRefreshing. That widens the
 * scroll view's inset to keep the component in view, then runs the block and the target's action.
 * The state stays Refreshing until the owner calls endRefreshing, or endRefreshingWithNoMoreData
 * on a footer, which takes the extra inset away again.
 */
#include "platform/kits/PullToRefresh.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/BlockTarget.h"

QV_REGISTER_CLASS_AS(platform::RefreshComponent, "PlatformRefreshComponent", UIView)
QV_REGISTER_CLASS_AS(platform::RefreshHeader, "PlatformRefreshHeader", platform::RefreshComponent)
QV_REGISTER_CLASS_AS(platform::RefreshFooter, "PlatformRefreshFooter", platform::RefreshComponent)

namespace platform {

namespace {
const char* const kLastUpdatedPrefix = "上次更新：";

// Looks through direct subviews only and returns the first of the wanted type, or null when there
// is none or no scroll view.
template <class T>
std::shared_ptr<T> attachedOf(const std::shared_ptr<UIScrollView>& scrollView) {
    if (!scrollView) return nullptr;
    for (const auto& v : scrollView->subviews()) {
        if (auto found = std::dynamic_pointer_cast<T>(v)) return found;
    }
    return nullptr;
}
}  // namespace

// --- shared ---------------------------------------------------------------------

RefreshComponent::RefreshComponent() : stateLabel_(std::make_shared<UILabel>()) {
    stateLabel_->setFont(UIFont::boldSystemFontOfSize(14));
    stateLabel_->setTextAlignment(NSTextAlignmentCenter);
    stateLabel_->setTextColor(UIColor::colorWithWhite(0.4, 1));
}

void RefreshComponent::attachTo(const std::shared_ptr<UIScrollView>& scrollView) {
    if (!scrollView) return;
    // Held weakly, because the scroll view owns this component as a subview and a strong pointer
    // back would keep both alive.
    scrollView_ = scrollView;
    scrollView->addSubview(std::static_pointer_cast<UIView>(self()));
    if (!stateLabel_->superview()) addSubview(stateLabel_);
    auto me = std::static_pointer_cast<RefreshComponent>(self());
    // The inner shared_ptr shares ownership with me but points at its ScrollObserver base. Only a
    // weak_ptr to it is handed over, so the observer entry does not keep the component alive.
    scrollView->addScrollObserver(std::weak_ptr<ui::ScrollObserver>(std::shared_ptr<ui::ScrollObserver>(me, me.get())));
    placeInScrollView();
    // Puts the current state's text and colour on the label again without changing the state.
    setState(state_);
}

void RefreshComponent::setRefreshingTarget(const std::shared_ptr<NSObject>& target, SEL action) {
    target_ = target;
    action_ = action;
}

void RefreshComponent::setTitle(const std::string& title, RefreshState state) {
    // The title is kept for later, and the label changes only if that state is showing now.
    titles_[state] = title;
    if (state == state_) stateLabel_->setText(title);
}

std::string RefreshComponent::titleForState(RefreshState state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? "" : it->second;
}

void RefreshComponent::setTextColor(const std::shared_ptr<UIColor>& color, RefreshState state) {
    // A null colour is stored but skipped here and in setState, so the label keeps the colour it
    // last had.
    colors_[state] = color;
    if (state == state_ && color) stateLabel_->setTextColor(color);
}

// Changes the state and the label only. Insets and callbacks are up to the callers, which must
// pair each insetForRefreshing(true) with one insetForRefreshing(false).
void RefreshComponent::setState(RefreshState state) {
    state_ = state;
    stateLabel_->setText(titleForState(state));
    if (auto it = colors_.find(state); it != colors_.end() && it->second) stateLabel_->setTextColor(it->second);
}

void RefreshComponent::beginRefreshing() {
    // Without this check a second call would save the already widened inset as the one to restore.
    if (state_ == RefreshState::Refreshing || state_ == RefreshState::NoMoreData) return;
    insetForRefreshing(true);
    // Set before the callbacks run, so a block that finishes at once can call endRefreshing and
    // find the state it requires.
    setState(RefreshState::Refreshing);
    if (block_) block_();
    // A target that has died is skipped. If both a block and a target are set, both run, the block
    // first.
    if (auto target = target_.lock()) ui::sendTargetAction(target.get(), action_, self(), nullptr);
}

void RefreshComponent::endRefreshing() {
    // Outside a refresh, savedInset_ holds no current value, and restoring it would overwrite the
    // scroll view's real inset.
    if (state_ != RefreshState::Refreshing) return;
    insetForRefreshing(false);
    setState(RefreshState::Idle);
    didEndRefreshing();
}

void RefreshComponent::layoutSubviewsImpl() {
    UIView::layoutSubviewsImpl();
    CGSize size = frame().size;
    stateLabel_->setFrame(CGRectMake(0, 0, size.width, size.height));
}

std::string RefreshComponent::dumpDetails() {
    return "\"" + stateLabel_->text() + "\" color=" + stateLabel_->textColor()->hexString();
}

// --- header ---------------------------------------------------------------------

RefreshHeader::RefreshHeader() : lastUpdatedLabel_(std::make_shared<UILabel>()) {
    lastUpdatedLabel_->setFont(UIFont::boldSystemFontOfSize(14));
    lastUpdatedLabel_->setTextAlignment(NSTextAlignmentCenter);
    // Taken once, here; setTextColor later changes the state label alone.
    lastUpdatedLabel_->setTextColor(stateLabel_->textColor());
    lastUpdatedLabel_->setText(std::string(kLastUpdatedPrefix) + "无记录");
    // The state starts as Idle, so this title also reaches the label at once.
    setTitle("下拉刷新", RefreshState::Idle);
    setTitle("释放立即刷新", RefreshState::Pulling);
    setTitle("正在刷新...", RefreshState::Refreshing);
}

std::shared_ptr<RefreshHeader> RefreshHeader::headerWithRefreshingBlock(std::function<void()> block) {
    auto header = std::make_shared<RefreshHeader>();
    header->setRefreshingBlock(std::move(block));
    return header;
}

std::shared_ptr<RefreshHeader> RefreshHeader::headerWithRefreshingTarget(const std::shared_ptr<NSObject>& target,
                                                                         SEL action) {
    auto header = std::make_shared<RefreshHeader>();
    header->setRefreshingTarget(target, action);
    return header;
}

std::shared_ptr<RefreshHeader> RefreshHeader::of(const std::shared_ptr<UIScrollView>& scrollView) {
    return attachedOf<RefreshHeader>(scrollView);
}

void RefreshHeader::placeInScrollView() {
    // The negative y puts the header just above the content: with a height of 54 it spans -54 to
    // 0.
    if (auto scroll = scrollView()) setFrame(CGRectMake(0, -height_, scroll->frame().size.width, height_));
}

void RefreshHeader::layoutSubviewsImpl() {
    if (!lastUpdatedLabel_->superview()) addSubview(lastUpdatedLabel_);
    // The base gives the state label the full height, so it has to run before the split below. At
    // a height of 54 each label gets 27.
    RefreshComponent::layoutSubviewsImpl();
    CGSize size = frame().size;
    stateLabel_->setFrame(CGRectMake(0, 0, size.width, size.height / 2));
    lastUpdatedLabel_->setFrame(CGRectMake(0, size.height / 2, size.width, size.height / 2));
}

void RefreshHeader::insetForRefreshing(bool on) {
    auto scroll = scrollView();
    if (!scroll) return;
    UIEdgeInsets inset = scroll->contentInset();
    if (on) {
        // With a top inset of 20 and a height of 54, 20 is saved, the inset becomes 74 and the
        // offset moves to -74, which shows the whole header.
        savedInset_ = inset.top;
        inset.top += height_;
        scroll->setContentInset(inset);
        scroll->setContentOffset({scroll->contentOffset().x, -inset.top});
    } else {
        inset.top = savedInset_;
        scroll->setContentInset(inset);
        // Moves the content only if it still rests in the header's space: with the inset back at
        // 20, an offset of -74 goes to -20, while an offset of 300 stays.
        if (scroll->contentOffset().y < -inset.top) scroll->setContentOffset({scroll->contentOffset().x, -inset.top});
    }
}

void RefreshHeader::didEndRefreshing() {
    lastUpdated_ = Clock::current().nowMs();
    lastUpdatedLabel_->setText(kLastUpdatedPrefix + formatDate(lastUpdated_, "HH:mm", TimeZone::device()));
}

void RefreshHeader::scrollViewDidScroll(UIScrollView& scroll) {
    placeInScrollView();
    // Only a drag can arm the header; movement without a finger leaves the state alone.
    if (state() == RefreshState::Refreshing || !scroll.isDragging() || isHidden()) return;
    // With a top inset of 20 and a height of 54 the limit is -74: an offset of -75 arms the
    // header, and dragging back to -74 disarms it.
    bool past = scroll.contentOffset().y < -(scroll.contentInset().top + height_);
    if (past && state() == RefreshState::Idle) setState(RefreshState::Pulling);
    else if (!past && state() == RefreshState::Pulling) setState(RefreshState::Idle);
}

void RefreshHeader::scrollViewDidEndDragging(UIScrollView&) {
    if (state() == RefreshState::Pulling) beginRefreshing();
}

std::string RefreshHeader::dumpDetails() {
    return RefreshComponent::dumpDetails() + " \"" + lastUpdatedLabel_->text() + "\"";
}

// --- footer ---------------------------------------------------------------------

RefreshFooter::RefreshFooter() {
    // Replaces the default of 54 before anything is placed.
    height_ = 44;
    setTitle("上拉加载更多", RefreshState::Idle);
    setTitle("释放加载更多", RefreshState::Pulling);
    setTitle("正在加载...", RefreshState::Refreshing);
    setTitle("没有更多数据", RefreshState::NoMoreData);
}

std::shared_ptr<RefreshFooter> RefreshFooter::footerWithRefreshingBlock(std::function<void()> block) {
    auto footer = std::make_shared<RefreshFooter>();
    footer->setRefreshingBlock(std::move(block));
    return footer;
}

std::shared_ptr<RefreshFooter> RefreshFooter::footerWithRefreshingTarget(const std::shared_ptr<NSObject>& target,
                                                                         SEL action) {
    auto footer = std::make_shared<RefreshFooter>();
    footer->setRefreshingTarget(target, action);
    return footer;
}

std::shared_ptr<RefreshFooter> RefreshFooter::of(const std::shared_ptr<UIScrollView>& scrollView) {
    return attachedOf<RefreshFooter>(scrollView);
}

void RefreshFooter::placeInScrollView() {
    if (auto scroll = scrollView()) {
        // Sits right under the content, so it must be placed again whenever the content size
        // changes.
        setFrame(CGRectMake(0, scroll->contentSize().height, scroll->frame().size.width, height_));
    }
}

void RefreshFooter::insetForRefreshing(bool on) {
    auto scroll = scrollView();
    if (!scroll) return;
    UIEdgeInsets inset = scroll->contentInset();
    if (on) {
        // Unlike the header, the footer leaves the offset alone. A bottom inset of 10 becomes 54
        // while loading and then 10 again.
        savedInset_ = inset.bottom;
        inset.bottom += height_;
    } else {
        inset.bottom = savedInset_;
    }
    scroll->setContentInset(inset);
}

void RefreshFooter::endRefreshingWithNoMoreData() {
    // May be called without a running load, when there is no added inset to remove. NoMoreData
    // then blocks pulls and beginRefreshing until resetNoMoreData.
    if (isRefreshing()) insetForRefreshing(false);
    setState(RefreshState::NoMoreData);
}

void RefreshFooter::resetNoMoreData() {
    // Limited to NoMoreData so that a running load is not set to Idle with its inset still added.
    if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

void RefreshFooter::scrollViewDidScroll(UIScrollView& scroll) {
    placeInScrollView();
    if (state() == RefreshState::Refreshing || state() == RefreshState::NoMoreData || !scroll.isDragging() || isHidden()) {
        return;
    }
    // If the furthest normal offset is 600, the footer arms above 644.
    bool past = scroll.contentOffset().y > scroll.maximumContentOffset().y + height_;
    if (past && state() == RefreshState::Idle) setState(RefreshState::Pulling);
    else if (!past && state() == RefreshState::Pulling) setState(RefreshState::Idle);
}

void RefreshFooter::scrollViewDidEndDragging(UIScrollView&) {
    if (state() == RefreshState::Pulling && !isHidden()) beginRefreshing();
}

}  // namespace platform
