// The section header of the app intelligence summary: a bevelled title box with
// the title, the mean and the industry average, a dashed separator and a row of
// up to four figures with captions. It shows the texts it is given unchanged.
#pragma once

#include <memory>

#include "platform/ui/UILabel.h"

class CAGradientLayer;

class IntelligenceView : public UIView {
    QV_OBJECT(IntelligenceView)
public:
    // Takes no touches (they reach the view that holds it); builds no subview yet.
    static std::shared_ptr<IntelligenceView> init();

    // Each getter builds its view on first use, with the views its layout names.
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> averageLabel();
    std::shared_ptr<UILabel> industryAverageLabel();
    std::shared_ptr<UILabel> valueLb1();
    std::shared_ptr<UILabel> valueLb2();
    std::shared_ptr<UILabel> valueLb3();
    std::shared_ptr<UILabel> valueLb4();
    std::shared_ptr<UILabel> subtitleLb1();
    std::shared_ptr<UILabel> subtitleLb2();
    std::shared_ptr<UILabel> subtitleLb3();
    std::shared_ptr<UILabel> subtitleLb4();
    // The inner panel that holds every label and the separator.
    std::shared_ptr<UIView> titleView();
    // The outer title box.
    std::shared_ptr<UIView> titleEdgeView();
    // The 0.5-point strip that carries the dashed separator.
    std::shared_ptr<UIView> dashLineView();

    // The height the vertical chain of box, separator, first figure and first
    // caption needs at this width.
    CGSize layoutSizeForWidth(double width) override;

protected:
    // The two gradients and the separator (one of each, however often it draws).
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UILabel> figure(std::shared_ptr<UILabel>& field, int column);
    std::shared_ptr<UILabel> caption(std::shared_ptr<UILabel>& field, int column);
    // The figure or caption of a column (1 to 4).
    std::shared_ptr<UILabel> valueAt(int column);
    std::shared_ptr<UILabel> subtitleAt(int column);

    std::shared_ptr<UILabel> titleLabel_, averageLabel_, industryAverageLabel_;
    std::shared_ptr<UILabel> valueLb1_, valueLb2_, valueLb3_, valueLb4_;
    std::shared_ptr<UILabel> subtitleLb1_, subtitleLb2_, subtitleLb3_, subtitleLb4_;
    std::shared_ptr<UIView> titleView_, titleEdgeView_, dashLineView_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, panelGradient_;
};
