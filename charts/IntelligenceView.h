// The section header of the app intelligence summary: a bevelled title box with
// the title, the mean and the industry average, a dashed separator and a row of
// up to four figures with captions. It shows the texts it is given unchanged.
#pragma once

#include <memory>

#include "charts/HeaderPanelView.h"

class IntelligenceView : public HeaderPanelView {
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
    // The 0.5-point strip that carries the dashed separator.
    std::shared_ptr<UIView> dashLineView() override;

    // The height the vertical chain of box, separator, first figure and first
    // caption needs at this width.
    CGSize layoutSizeForWidth(double width) override;

protected:
    PanelLayout panelLayout() const override;

private:
    std::shared_ptr<UILabel> titleLabel_, averageLabel_, industryAverageLabel_;
    std::shared_ptr<UIView> dashLineView_;
};
