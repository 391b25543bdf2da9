// The row of the drop-down pickers and menus: a small blue square marks the
// chosen row and a label shows its text. TimeViewCell (bordered, text after the
// mark) serves every time drop-down; the version pickers and the metric menu
// (TitleTableView) centre their text instead.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class MarkedRowCell : public UITableViewCell {
    QV_OBJECT(MarkedRowCell)
public:
    // Both made on first use.
    std::shared_ptr<UILabel> markLabel();
    std::shared_ptr<UILabel> titleLabel();

protected:
    // Clear backgrounds and the darker selected background.
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    // The mark shows only on a selected row and keeps its blue through either state.
    void setSelectedImpl(bool selected, bool animated) override;
    void setHighlightedImpl(bool highlighted, bool animated) override;
    // Places the 6 x 6 mark, vertically centred, markInset() points in; then
    // places the title.
    void layoutSubviewsImpl() override;
    // 14 points on screens 480 or 568 high, 15 on others.
    virtual double markInset() const;
    // The title centred in the content view.
    virtual void layoutTitle(CGRect content, CGRect mark);
    // A hairline border around the row.
    void addHairlineBorder();

private:
    std::shared_ptr<UILabel> mark_, title_;
};

class TimeViewCell : public MarkedRowCell {
    QV_OBJECT(TimeViewCell)
protected:
    // Adds a hairline border around the row.
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    // The title starts 10 points right of the mark, centred on it.
    void layoutTitle(CGRect content, CGRect mark) override;
};
