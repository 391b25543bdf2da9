// The cards of the failing monitoring-point list: a coloured bar with the card's
// number, over a dark panel of caption and value lines. A performance alarm's
// card (QVNWAlarmErrorMonitoringCell) has nine lines; the card of other alarms
// (QVNWAlarmErrorMonitoringNoIndicatorCell) lacks line 6, the average speed.
// The list sets every text; a card is 257 / 271 points high with nine lines and
// 237 / 250 with eight (small / large screen), whatever the texts.
#pragma once

#include <array>
#include <memory>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class QVNWAlarmMonitoringCardCell : public UITableViewCell {
    QV_OBJECT(QVNWAlarmMonitoringCardCell)
public:
    static constexpr int kLines = 9;
    static constexpr int kSpeedLine = 6;

    // Each made on first read, with the views its constraints name (reading
    // valueLb(9) first makes every caption above it).
    std::shared_ptr<UILabel> colorLabel();
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UIView> cellView();
    // Lines 1 to 9; nullptr for a line the card lacks (and outside 1 to 9).
    std::shared_ptr<UILabel> subtitleLb(int line);
    std::shared_ptr<UILabel> valueLb(int line);
    bool hasLine(int line) const { return line >= 1 && line <= kLines && (line != kSpeedLine || hasSpeedLine_); }

protected:
    explicit QVNWAlarmMonitoringCardCell(bool hasSpeedLine = true) : hasSpeedLine_(hasSpeedLine) {}
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    // The line drawn above `line`, or 0 for the first.
    int lineAbove(int line) const;

    bool hasSpeedLine_;
    std::shared_ptr<UILabel> colorLabel_, titleLabel_;
    std::shared_ptr<UIView> cellView_;
    std::array<std::shared_ptr<UILabel>, kLines> subtitles_, values_;
};

class QVNWAlarmErrorMonitoringCell : public QVNWAlarmMonitoringCardCell {
    QV_OBJECT(QVNWAlarmErrorMonitoringCell)
public:
    QVNWAlarmErrorMonitoringCell() : QVNWAlarmMonitoringCardCell(true) {}
};

class QVNWAlarmErrorMonitoringNoIndicatorCell : public QVNWAlarmMonitoringCardCell {
    QV_OBJECT(QVNWAlarmErrorMonitoringNoIndicatorCell)
public:
    QVNWAlarmErrorMonitoringNoIndicatorCell() : QVNWAlarmMonitoringCardCell(false) {}
};
