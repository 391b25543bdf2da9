// The card of one network task (or one page of a transaction task) on the task
// lists, the task search and a transaction's page list: a colour tag and the kind
// label above a card holding the task name, a dashed rule and up to four columns
// of a value over its caption. Callers read the subviews and set texts and colours;
// a subview nobody reads is never made.
#pragma once

#include <array>
#include <memory>

#include "platform/ui/CALayer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class QVNWTaskListCell : public UITableViewCell {
    QV_OBJECT(QVNWTaskListCell)
public:
    // Each getter makes its view on the first read, adds it to its parent, styles
    // it and installs its constraints once; views its constraints name come first.
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> colorLabel();
    std::shared_ptr<UILabel> taskMonitorNameLabel();
    std::shared_ptr<UILabel> valueLb1();
    std::shared_ptr<UILabel> valueLb2();
    std::shared_ptr<UILabel> valueLb3();
    std::shared_ptr<UILabel> valueLb4();
    std::shared_ptr<UILabel> subtitleLb1();
    std::shared_ptr<UILabel> subtitleLb2();
    std::shared_ptr<UILabel> subtitleLb3();
    std::shared_ptr<UILabel> subtitleLb4();
    std::shared_ptr<UIView> cellView();      // the card's body
    std::shared_ptr<UIView> cellEdgeView();  // the card's frame, a 1-point border at top and bottom
    std::shared_ptr<UIView> dashLineView();

    // One value column: the main screen's width x 0.228125 (small screens) or x 0.23.
    static double columnWidth();

    // The card's decoration layers, for tests: null before the first draw or layout.
    const std::shared_ptr<CAGradientLayer>& edgeGradient() const { return edgeGradient_; }
    const std::shared_ptr<CAGradientLayer>& bodyGradient() const { return bodyGradient_; }

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    void layoutSubviewsImpl() override;
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UILabel> value(size_t column);
    std::shared_ptr<UILabel> caption(size_t column);
    // The gradients and the rule: made once, fitted to the views as laid out now.
    void fitDecoration();

    std::shared_ptr<UILabel> title_, color_, kind_;
    std::array<std::shared_ptr<UILabel>, 4> values_, captions_;
    std::shared_ptr<UIView> body_, edge_, rule_;
    std::shared_ptr<CAGradientLayer> edgeGradient_, bodyGradient_;
};
