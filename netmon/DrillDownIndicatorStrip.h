// The indicator head of the network drill-downs ("指标", the button titled with
// the indicator, the arrow), which the containers place under their segment
// head, and the strip the region pages carry at their top instead: the head in
// a band of its own, a dimming cover and the drop-down under the band. A pick on
// the strip is the page's own business; nothing is posted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netmon/QVNWIndicatorTitleTableView.h"
#include "platform/runtime/NSObject.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

struct QVNWIndicatorHead {
    static constexpr double kHeight = 44;

    std::shared_ptr<UIImageView> arrow;
    std::shared_ptr<UIButton> button;

    // Colours `head` (a 44-high view) "#28384b" and fills it with the grey
    // label, the arrow ("chart_sq") at its right and the button titled
    // `indicator` over the whole of it, in the fonts of the screen class.
    static QVNWIndicatorHead fill(const std::shared_ptr<UIView>& head, const std::string& indicator);
    // "chart_zk" while the drop-down is open, "chart_sq" while closed, in their
    // own colours; nullptr when the image is missing.
    static std::shared_ptr<UIImage> arrowImage(bool open);
};

class QVNWDrillDownIndicatorStrip : public NSObject {
    QV_OBJECT(QVNWDrillDownIndicatorStrip)
public:
    using Pick = std::function<void(const std::string& indicator)>;

    // Adds to `view` the band along its top (height()) holding the head 7 or 12
    // below the band's top, the cover and the hidden drop-down of `taskKind`'s
    // indicators on pager tab `pageIndex` at y height(); then brings the band
    // to the front. `onPick` runs after a pick closed the list and retitled the
    // button.
    static std::shared_ptr<QVNWDrillDownIndicatorStrip> addTo(const std::shared_ptr<UIView>& view, int64_t taskKind,
                                                              int64_t pageIndex, const std::string& indicator,
                                                              Pick onPick);
    // 51 on screens 480 or 568 points high, 56 on the others.
    static double height();

    std::shared_ptr<UIView> indicatorHeadMarginView, indicatorHeadView, coverView;
    std::shared_ptr<UIButton> indicatorButton;
    std::shared_ptr<UIImageView> arrowImageView;
    std::shared_ptr<QVNWIndicatorTitleTableView> indicatorTitleTableView;

    // Opens (shown at once) or closes (hidden when the fold ends; shown until then) the list.
    void displayTitleTableView(bool show);
    // Closes an open list and hides the cover.
    void hideCoverView();
    void didSelectTitleIndex(std::string name);

private:
    void addBand(const std::shared_ptr<UIView>& view, const std::string& indicator);
    void buttonTapped();

    std::weak_ptr<UIView> view_;
    Pick onPick_;
};
