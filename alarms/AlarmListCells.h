// The two rows of every alarm list of both products: one alarm, and the single
// row standing in a section without alarms. They fix look and layout; the lists
// fill the texts. Each subview is made, added and constrained on its first read,
// with the small or large layout chosen from the main screen's height then.
#pragma once

#include <memory>

#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class QVAppAlarmTableViewCell : public UITableViewCell {
    QV_OBJECT(QVAppAlarmTableViewCell)
public:
    std::shared_ptr<UILabel> identifyingLabel();  // the unread dot
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> detailLabel();
    std::shared_ptr<UILabel> timeLabel();
    std::shared_ptr<UIImageView> detailImageView();  // never read: no arrow
    std::shared_ptr<UIView> lineView();              // the separator
    void setIdentifyingLabel(std::shared_ptr<UILabel> v) { identifying_ = std::move(v); }
    void setTitleLabel(std::shared_ptr<UILabel> v) { title_ = std::move(v); }
    void setDetailLabel(std::shared_ptr<UILabel> v) { detail_ = std::move(v); }
    void setTimeLabel(std::shared_ptr<UILabel> v) { time_ = std::move(v); }
    void setDetailImageView(std::shared_ptr<UIImageView> v) { image_ = std::move(v); }
    void setLineView(std::shared_ptr<UIView> v) { line_ = std::move(v); }

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UILabel> identifying_, title_, detail_, time_;
    std::shared_ptr<UIImageView> image_;
    std::shared_ptr<UIView> line_;
};

class QVAppAlarmNoDataCell : public UITableViewCell {
    QV_OBJECT(QVAppAlarmNoDataCell)
public:
    std::shared_ptr<UILabel> titleLabel();
    void setTitleLabel(std::shared_ptr<UILabel> v) { title_ = std::move(v); }

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UILabel> title_;
};
