// The section header of the network summary tabs: a bevelled panel with the
// section title, a dashed separator and up to three figures with captions, or
// one no-data text in their place. It shows the texts it is given unchanged.
#pragma once

#include <memory>

#include "charts/HeaderPanelView.h"

class QVNWIntelligenceView : public HeaderPanelView {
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
    // The 0.5-point strip that carries the dashed separator, 10 under the title.
    std::shared_ptr<UIView> dashLineView() override;

    // Whether a label exists yet (for the callers that fill only some).
    bool hasValueLabels() const { return hasFigures(); }
    bool hasSubtitle(int column) const { return column <= 3 && hasCaption(column); }
    bool hasNoDataLabel() const { return noDataLabel_ != nullptr; }

    // The height the vertical chain needs at this width: title, separator, then
    // the figure row with its captions or the no-data text.
    CGSize layoutSizeForWidth(double width) override;

protected:
    PanelLayout panelLayout() const override;

private:
    std::shared_ptr<UILabel> titleLabel_, noDataLabel_;
    std::shared_ptr<UIView> dashLineView_;
};
