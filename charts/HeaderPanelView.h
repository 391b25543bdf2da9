// The bevelled panel that heads the sections of the intelligence summaries: an
// outer frame whose gradient shows as a 1-point rim around the inner panel, a
// dashed separator, and a row of figure columns that start from the
// separator's left end, each with a caption under it. A subclass places its
// title and the separator and says where its columns start.
#pragma once

#include <array>
#include <memory>

#include "platform/ui/UILabel.h"

class CAGradientLayer;

class HeaderPanelView : public UIView {
    QV_OBJECT(HeaderPanelView)
public:
    // The inner panel that holds every label and the separator.
    std::shared_ptr<UIView> titleView();
    // The outer frame, inset from the view's sides.
    std::shared_ptr<UIView> titleEdgeView();
    // The 0.5-point strip that carries the dashed separator.
    virtual std::shared_ptr<UIView> dashLineView() = 0;

protected:
    static constexpr int kMaxColumns = 4;
    // What differs between the subclasses, for the screen the view is built on.
    struct PanelLayout {
        double frameInset = 0;  // the frame from the view's left and right edges
        int columns = 0;        // figure columns, at most kMaxColumns
        std::array<double, kMaxColumns> starts{};  // each column's start from the separator's left end
        bool laterFiguresShrink = false;           // every figure but the first shrinks its font to fit
        int captionLines = 0;
        bool captionsShrink = false;
    };
    virtual PanelLayout panelLayout() const = 0;

    // True on the 480- and 568-point-high screens; the large layout's fonts are a point bigger.
    static bool isSmallLayout();
    static double fontSize(double smallSize) { return isSmallLayout() ? smallSize : smallSize + 1; }
    static std::shared_ptr<UILabel> makeLabel(const char* color, double smallSize, int lines, bool shrinks);

    // Figure and caption of a column (1 to the layout's count), built on first
    // use: reading any figure builds the whole row, a caption also the first one.
    std::shared_ptr<UILabel> figure(int column);
    std::shared_ptr<UILabel> caption(int column);
    bool hasFigures() const { return figures_[0] != nullptr; }
    bool hasCaption(int column) const;

    // The two gradients and the separator (one of each, however often it draws).
    void drawRect(CGRect rect) override;

private:
    std::array<std::shared_ptr<UILabel>, kMaxColumns> figures_, captions_;
    std::shared_ptr<UIView> titleView_, titleEdgeView_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, panelGradient_;
};
