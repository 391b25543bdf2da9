// Pull-to-refresh: a header above a scroll view's content that refreshes when the
// content is pulled down past it and released, and a footer below the content
// that loads more when pulled up past it. Each shows a state text (and the header
// the time of the last refresh) in per-state texts and colours; refreshing runs a
// block or a target's action once per pull.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

namespace platform {

enum class RefreshState { Idle, Pulling, Refreshing, NoMoreData };

class RefreshComponent : public UIView, public ui::ScrollObserver {
    QV_OBJECT(RefreshComponent)
public:
    RefreshComponent();
    // Adds the component to the scroll view and starts watching it.
    void attachTo(const std::shared_ptr<UIScrollView>& scrollView);
    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_.lock(); }

    void setRefreshingBlock(std::function<void()> block) { block_ = std::move(block); }
    // The target is held weakly; the action is sent through the runtime.
    void setRefreshingTarget(const std::shared_ptr<NSObject>& target, SEL action);

    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing; }
    // Runs the refresh now, as a pull would (nothing while refreshing or with no more data).
    void beginRefreshing();
    void endRefreshing();

    const std::shared_ptr<UILabel>& stateLabel() const { return stateLabel_; }
    void setTitle(const std::string& title, RefreshState state);
    std::string titleForState(RefreshState state) const;
    // A colour for one state's text; states without one keep the label's colour.
    void setTextColor(const std::shared_ptr<UIColor>& color, RefreshState state);
    double height() const { return height_; }

    std::string dumpDetails() override;
    std::vector<std::shared_ptr<UIView>> dumpSubviews() override { return {}; }

protected:
    void setState(RefreshState state);
    void layoutSubviewsImpl() override;
    virtual void placeInScrollView() = 0;
    virtual void insetForRefreshing(bool on) = 0;
    virtual void didEndRefreshing() {}

    std::weak_ptr<UIScrollView> scrollView_;
    double height_ = 54;
    std::shared_ptr<UILabel> stateLabel_;
    double savedInset_ = 0;

private:
    RefreshState state_ = RefreshState::Idle;
    std::function<void()> block_;
    std::weak_ptr<NSObject> target_;
    SEL action_ = nullptr;
    std::map<RefreshState, std::string> titles_;
    std::map<RefreshState, std::shared_ptr<UIColor>> colors_;
};

class RefreshHeader : public RefreshComponent {
    QV_OBJECT(RefreshHeader)
public:
    RefreshHeader();
    static std::shared_ptr<RefreshHeader> headerWithRefreshingBlock(std::function<void()> block);
    static std::shared_ptr<RefreshHeader> headerWithRefreshingTarget(const std::shared_ptr<NSObject>& target, SEL action);
    // The header attached to a scroll view, if any.
    static std::shared_ptr<RefreshHeader> of(const std::shared_ptr<UIScrollView>& scrollView);

    const std::shared_ptr<UILabel>& lastUpdatedTimeLabel() const { return lastUpdatedLabel_; }
    // Milliseconds since 1970 of the last finished refresh (0: never).
    int64_t lastUpdatedTime() const { return lastUpdated_; }
    std::string dumpDetails() override;

    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(UIScrollView& scrollView) override;

protected:
    void layoutSubviewsImpl() override;
    void placeInScrollView() override;
    void insetForRefreshing(bool on) override;
    void didEndRefreshing() override;

private:
    std::shared_ptr<UILabel> lastUpdatedLabel_;
    int64_t lastUpdated_ = 0;
};

class RefreshFooter : public RefreshComponent {
    QV_OBJECT(RefreshFooter)
public:
    RefreshFooter();
    static std::shared_ptr<RefreshFooter> footerWithRefreshingBlock(std::function<void()> block);
    static std::shared_ptr<RefreshFooter> footerWithRefreshingTarget(const std::shared_ptr<NSObject>& target, SEL action);
    static std::shared_ptr<RefreshFooter> of(const std::shared_ptr<UIScrollView>& scrollView);

    void endRefreshingWithNoMoreData();
    void resetNoMoreData();

    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(UIScrollView& scrollView) override;
    void scrollViewContentSizeChanged(UIScrollView&) override { placeInScrollView(); }

protected:
    void placeInScrollView() override;
    void insetForRefreshing(bool on) override;
};

}  // namespace platform
