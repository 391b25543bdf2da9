// One row of the drawer menu: an icon, a title and a round unread badge that
// keeps its red while the row is selected or highlighted.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class LeftTableViewCell : public UITableViewCell {
    QV_OBJECT(LeftTableViewCell)
public:
    std::shared_ptr<UIImageView> leftImageView();
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> alarmLabel();
    // Badge rule: "99+" from 99 on, hidden below 1.
    void showCount(int64_t count);

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    void setSelectedImpl(bool selected, bool animated) override;
    void setHighlightedImpl(bool highlighted, bool animated) override;
    void layoutSubviewsImpl() override;

private:
    std::shared_ptr<UIImageView> icon_;
    std::shared_ptr<UILabel> title_, badge_;
};
