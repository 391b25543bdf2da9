// The network requests tab ("网络请求") of the application container: a strip
// with a two-segment switch over the performance list (segment 0) and the
// overview (segment 1). Both pages are made and loaded with this one, fetch at
// once and keep following the pickers; the switch only shows one and hides the
// other. They are no child controllers, so they hear no appearance calls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/NetworkPageSupport.h"
#include "appmon/OverviewViewController.h"
#include "appmon/PerformanceViewController.h"
#include "platform/ui/SimpleControls.h"

class NetworkViewController : public NetworkTabPage {
    QV_OBJECT(NetworkViewController)
public:

    // Handed to the list, which reads its application from the store itself.
    std::optional<std::string> mobileAppId;
    std::shared_ptr<UIView> headView();
    std::shared_ptr<UISegmentedControl> segmentedControl();
    std::shared_ptr<PerformanceViewController> perVC;
    std::shared_ptr<OverviewViewController> OverVC;

    void addPerOverView();
    // Shows the page of the selected segment and hides the other.
    void doSomethingInSegment(const std::shared_ptr<UISegmentedControl>& sender);

protected:
    void viewDidLoadImpl() override;
    const char* pageName() const override;

private:
    void place(const std::shared_ptr<UIViewController>& page);
    std::shared_ptr<UIView> headView_;
    std::shared_ptr<UISegmentedControl> segmentedControl_;
};
