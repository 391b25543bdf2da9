// The card of one key URL: the key URL's and its application's names over the
// URL, a dashed rule, then response time, throughput and HTTP error rate side by
// side with their captions below and the network error rate alone under them.
// The screen puts the texts in; the cell owns its look and layout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/CALayer.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class KeyUrlListViewCell : public UITableViewCell {
    QV_OBJECT(KeyUrlListViewCell)
public:
    static constexpr const char* kReuseIdentifier = "keyUrlListCell";

    // Every element is made, constrained and added on first access.
    std::shared_ptr<UIView> cellView();      // the card's gradient face
    std::shared_ptr<UIView> cellEdgeView();  // the card's one-point gradient frame
    std::shared_ptr<UIView> dashLineView();
    std::shared_ptr<UILabel> appNameLabel();  // one line, cut in the middle
    std::shared_ptr<UILabel> urlNameLabel();
    std::shared_ptr<UILabel> responseTimeLb();
    std::shared_ptr<UILabel> throughputLb();
    std::shared_ptr<UILabel> httpErrorRateLb();
    std::shared_ptr<UILabel> networkErrorRateLb();
    std::shared_ptr<UILabel> responseTime();  // the captions under the figures
    std::shared_ptr<UILabel> throughput();
    std::shared_ptr<UILabel> httpErrorRate();
    std::shared_ptr<UILabel> networkErrorRate();

    // The width of one figure column on the current screen.
    static double columnWidth();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    void layoutSubviewsImpl() override;
    // The gradients and the rule, made once and fitted to the views as laid out now.
    void drawRect(CGRect rect) override;

private:
    // A figure (or caption, when `caption`) label placed by `place`.
    std::shared_ptr<UILabel> column(std::shared_ptr<UILabel>& slot, bool caption,
                                    const std::function<void(platform::ConstraintMaker&)>& place);
    void fitDecoration();

    std::shared_ptr<UIView> edge_, face_, rule_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, faceGradient_;
    std::shared_ptr<UILabel> appName_, url_;
    std::shared_ptr<UILabel> responseTimeLb_, throughputLb_, httpErrorRateLb_, networkErrorRateLb_;
    std::shared_ptr<UILabel> responseTime_, throughput_, httpErrorRate_, networkErrorRate_;
};
