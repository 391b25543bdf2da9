// The card of an application with figures on the applications list and the
// search screen: its name, the score ring with the score in its middle, a dashed
// rule and four columns of a figure over its caption. The screens put the texts,
// the ring's value, colour and visibility in; the cell owns its look and layout.
#pragma once

#include <memory>
#include <string>

#include "app/ProgressView.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class AppListViewCell : public UITableViewCell {
    QV_OBJECT(AppListViewCell)
public:
    static constexpr const char* kReuseIdentifier = "appListCell";

    // Every element is made, constrained and added on first access.
    std::shared_ptr<UIView> cellEdgeView();  // the card's one-point gradient frame
    std::shared_ptr<UIView> cellView();      // the card's gradient face
    std::shared_ptr<UILabel> appNameLabel();
    std::shared_ptr<UIView> appProgressView();  // the 40 x 40 holder of ring and score
    // Starts at stroke 1.5, track "#566271", colour "eb694e", value 0.5.
    std::shared_ptr<ProgressView> progressView();
    std::shared_ptr<UILabel> scoreLabel();
    std::shared_ptr<UIView> dashLineView();
    std::shared_ptr<UILabel> responseTimeLb();
    std::shared_ptr<UILabel> crashPercentLb();
    std::shared_ptr<UILabel> httpErrorPercentLb();
    std::shared_ptr<UILabel> networkErrorPercentLb();
    std::shared_ptr<UILabel> responseTime();  // the captions under the figures
    std::shared_ptr<UILabel> crashPercent();
    std::shared_ptr<UILabel> httpErrorPercent();
    std::shared_ptr<UILabel> networkErrorPercent();

    // The width of one figure column on the current screen: 73 points at 320
    // wide, 80.75 at 375.
    static double columnWidth();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    void layoutSubviewsImpl() override;
    // The gradients and the rule, made once and fitted to the views as laid out now.
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UILabel> figure(std::shared_ptr<UILabel>& slot, const std::shared_ptr<UILabel>& leftNeighbour);
    std::shared_ptr<UILabel> caption(std::shared_ptr<UILabel>& slot, const std::shared_ptr<UILabel>& figureLabel);
    void fitDecoration();

    std::shared_ptr<UIView> edge_, face_, holder_, rule_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, faceGradient_;
    std::shared_ptr<ProgressView> ring_;
    std::shared_ptr<UILabel> name_, score_;
    std::shared_ptr<UILabel> responseTimeLb_, crashPercentLb_, httpErrorPercentLb_, networkErrorPercentLb_;
    std::shared_ptr<UILabel> responseTime_, crashPercent_, httpErrorPercent_, networkErrorPercent_;
};
