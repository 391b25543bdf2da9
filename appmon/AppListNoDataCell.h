// The card of an application that sends no data yet: its name, the dashed rule
// and a line of explanation on a flat face.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class AppListNoDataCell : public UITableViewCell {
    QV_OBJECT(AppListNoDataCell)
public:
    static constexpr const char* kReuseIdentifier = "appListNoDataCell";

    // Every element is made, constrained and added on first access.
    std::shared_ptr<UIView> cellEdgeView();
    std::shared_ptr<UIView> dashLineView();
    std::shared_ptr<UILabel> appNameLabel();
    std::shared_ptr<UILabel> detailLabel();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;
    void layoutSubviewsImpl() override;
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UIView> edge_, rule_;
    std::shared_ptr<UILabel> name_, detail_;
};
