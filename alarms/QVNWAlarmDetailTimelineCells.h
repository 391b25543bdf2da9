// The timeline rows of the network alarm detail page: a coloured strip, the
// entry's time and state, its figures, an arrow when the entry opens its
// monitoring points, and a bottom line. Performance alarms show the
// availability (QVNWAlarmDetailPerCell), error alarms the error count, the
// point count and the error share (QVNWAlarmDetailErrorCell). The page fills them.
#pragma once

#include <memory>

#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class QVNWAlarmDetailTimelineCell : public UITableViewCell {
    QV_OBJECT(QVNWAlarmDetailTimelineCell)
public:
    std::shared_ptr<UILabel> timeLabel;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UILabel> vittaLabel;
    std::shared_ptr<UIImageView> detailImageView;
    std::shared_ptr<UIView> lineView;

protected:
    QVNWAlarmDetailTimelineCell() = default;
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    // A figure label of the row's look.
    static std::shared_ptr<UILabel> figureLabel();
};

class QVNWAlarmDetailPerCell : public QVNWAlarmDetailTimelineCell {
    QV_OBJECT(QVNWAlarmDetailPerCell)
public:
    std::shared_ptr<UILabel> usabLabel;

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
};

class QVNWAlarmDetailErrorCell : public QVNWAlarmDetailTimelineCell {
    QV_OBJECT(QVNWAlarmDetailErrorCell)
public:
    std::shared_ptr<UILabel> countLabel;
    std::shared_ptr<UILabel> surveyLabel;
    std::shared_ptr<UILabel> occupyLabel;

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
};
