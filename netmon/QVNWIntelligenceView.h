// The section header of the network summary tabs: a bevelled panel with the
// section title, a dashed separator and up to three figures with captions, or
// one no-data text in their place. It shows the texts it is given unchanged.
#pragma once

#include <memory>

#include "platform/ui/UILabel.h"

class CAGradientLayer;

class QVNWIntelligenceView : public UIView {
    QV_OBJECT(QVNWIntelligenceView)
public:
    // Takes no touches (they reach the header button beneath); builds no subview yet.
    static std::shared_ptr<QVNWIntelligenceView> init();

    // Each getter builds its view on first use, with the views its layout names:
    // any figure builds all three, a caption its figure row and the first caption.
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> noDataLabel();
    std::shared_ptr<UILabel> valueLb1();
    std::shared_ptr<UILabel> valueLb2();
    std::shared_ptr<UILabel> valueLb3();
    std::shared_ptr<UILabel> subtitleLb1();
    std::shared_ptr<UILabel> subtitleLb2();
    std::shared_ptr<UILabel> subtitleLb3();
    // The inner panel that holds every label and the separator.
    std::shared_ptr<UIView> titleView();
    // The outer frame whose gradient shows as the 1-point rim.
    std::shared_ptr<UIView> titleEdgeView();
    // The 0.5-point strip that carries the dashed separator, 10 under the title.
    std::shared_ptr<UIView> dashLineView();

    // Whether a label exists yet (for the callers that fill only some).
    bool hasValueLabels() const { return valueLb1_ != nullptr; }
    bool hasSubtitle(int column) const;
    bool hasNoDataLabel() const { return noDataLabel_ != nullptr; }

    // The height the vertical chain needs at this width: title, separator, then
    // the figure row with its captions or the no-data text.
    CGSize layoutSizeForWidth(double width) override;

protected:
    // The two gradients and the separator (one of each, however often it draws).
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UILabel> figure(std::shared_ptr<UILabel>& field, int column);
    std::shared_ptr<UILabel> caption(std::shared_ptr<UILabel>& field, int column);
    std::shared_ptr<UILabel> valueAt(int column);

    std::shared_ptr<UILabel> titleLabel_, noDataLabel_;
    std::shared_ptr<UILabel> valueLb1_, valueLb2_, valueLb3_;
    std::shared_ptr<UILabel> subtitleLb1_, subtitleLb2_, subtitleLb3_;
    std::shared_ptr<UIView> titleView_, titleEdgeView_, dashLineView_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, panelGradient_;
};
