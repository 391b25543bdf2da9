// OverView: the section header above a chart: a bevelled title box with the
// chart's title on the left and its aggregate on the right. Takes no touches.
#pragma once

#include <memory>

#include "platform/ui/CALayer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class OverView : public UIView {
    QV_OBJECT(OverView)
public:
    // Builds all four boxes and labels.
    static std::shared_ptr<OverView> init();

    // Each made on first read inside its parent (read through the parent's getter).
    std::shared_ptr<UIView> titleEdgeView();
    std::shared_ptr<UIView> titleView();
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> averageLabel();
    void setTitleEdgeView(std::shared_ptr<UIView> view) { titleEdgeView_ = std::move(view); }
    void setTitleView(std::shared_ptr<UIView> view) { titleView_ = std::move(view); }
    void setTitleLabel(std::shared_ptr<UILabel> label) { titleLabel_ = std::move(label); }
    void setAverageLabel(std::shared_ptr<UILabel> label) { averageLabel_ = std::move(label); }

protected:
    // Paints the two top-to-bottom gradients under the boxes' contents; later
    // passes re-fit the same two layers instead of stacking more.
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UIView> titleEdgeView_, titleView_;
    std::shared_ptr<UILabel> titleLabel_, averageLabel_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, panelGradient_;
};
