// One row of the settings screen: a title on the left and, on the right, either
// the arrow or a detail text (hidden when made).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class SeetingViewCell : public UITableViewCell {
    QV_OBJECT(SeetingViewCell)
public:
    // Each made on first read inside the content view.
    std::shared_ptr<UIImageView> nextImageView();
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UILabel> detaiLabel();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UIImageView> nextImageView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> detaiLabel_;
};
