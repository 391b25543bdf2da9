// One host of the performance list (and one URI of the tree's drop-down): a bar
// whose length is the host's share of the first host's value, with the host's
// name over its left end and the value with its unit at the right.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class PerformanceViewCell : public UITableViewCell {
    QV_OBJECT(PerformanceViewCell)
public:
    static constexpr const char* kReuseIdentifier = "performanceCell";

    // Made on first use; the bar first, so both labels lie above it.
    std::shared_ptr<UILabel> nameLabel();
    std::shared_ptr<UILabel> valueLabel();
    std::shared_ptr<UIView> scheduleView();

    // 14 points on screens 480 or 568 high, 15 on others: the bar's inset on
    // both sides.
    static double barInset();
    // The widest bar a row of the screen's width has room for.
    static double barRoom();
    // Lays the bar out again at `width` (kept within barRoom).
    void setBarWidth(double width);

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UILabel> name_, value_;
    std::shared_ptr<UIView> bar_;
};
