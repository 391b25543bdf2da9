// What the pages of the network requests tab share, and with them the network
// product's drill-down screens: their appearance hooks, the two size sets, colours
// from hexadecimal text, the selection they read at load, and their grey
// pull-to-refresh header.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

// A page of the tab: it reports its own page name to the usage-analytics client
// while shown, turns off the drawer's open gesture once shown, and leaves the
// notification centre with its life.
class NetworkTabPage : public UIViewController {
    QV_OBJECT(NetworkTabPage)
public:
    ~NetworkTabPage() override;

protected:
    virtual const char* pageName() const = 0;
    void viewWillAppearImpl(bool animated) override;
    void viewDidAppearImpl(bool animated) override;
    void viewWillDisappearImpl(bool animated) override;
};

namespace NetworkPage {

inline constexpr const char* kBackground = "#1d2e42";
inline constexpr const char* kGrey = "#7c8fa7";
inline constexpr const char* kWhite = "#eef2f6";

std::shared_ptr<UIColor> hex(const char* code);

// The application pages' selection as the store holds it at load.
struct Selection {
    std::optional<std::string> mobileAppId, version, timePeriod;
};
Selection readSelection();
// A period change: the version goes back to all versions when the version
// picker stands on its first row (or has none stored).
bool periodResetsVersion();

// A 44-point strip of that colour along the top of the view.
std::shared_ptr<UIView> addTopStrip(const std::shared_ptr<UIView>& view, const char* colour);
inline constexpr double kStripHeight = 44;

// A black cover at alpha 0.7 over the whole view, hidden, taking touches: a tap
// sends `action` to `target`.
std::shared_ptr<UIView> addCover(const std::shared_ptr<UIView>& view, const std::shared_ptr<NSObject>& target,
                                 SEL action);
// Unfolds a drop-down under the strip (at `top`) to `height` over 0.3 s (visible
// at once, the indicator showing `open`), or folds it up to -`height` and then
// hides it and shows `closed`.
void foldDropDown(const std::shared_ptr<UIView>& dropDown, const std::shared_ptr<UIImageView>& indicator, bool show,
                  double width, double height, std::shared_ptr<UIImage> open, std::shared_ptr<UIImage> closed,
                  double top = kStripHeight);
// Shows a progress overlay on the view, hidden again after one hop through a
// background queue and back to the main queue, without waiting for any reply.
// `previous` (the page's last one) goes at once.
std::shared_ptr<ProgressOverlay> flashOverlay(const std::shared_ptr<UIView>& view,
                                              const std::shared_ptr<ProgressOverlay>& previous);

// A pull-to-refresh header on the scroll view whose texts are grey.
void addGreyRefreshHeader(const std::shared_ptr<UIScrollView>& scrollView, std::function<void()> refresh);
void endRefreshing(const std::shared_ptr<UIScrollView>& scrollView);

}  // namespace NetworkPage
