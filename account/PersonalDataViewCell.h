// One row of the personal data screen: the field's title on the left, its value
// from 90 points on.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class PersonalDataViewCell : public UITableViewCell {
    QV_OBJECT(PersonalDataViewCell)
public:
    // Each made on first read inside the content view.
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> dataLabel();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> dataLabel_;
};
