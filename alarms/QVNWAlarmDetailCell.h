// The reason card of the network alarm detail page: a title, the reason text,
// and an explanation that folds to three lines behind "查看更多" / "收起" when
// the reason model says it needs more room. The page fills the texts.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class QVNWAlarmDetailDataReasonModel;

class QVNWAlarmDetailCell : public UITableViewCell {
    QV_OBJECT(QVNWAlarmDetailCell)
public:
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UILabel> detailLabel;
    std::shared_ptr<UILabel> whyLabel;
    std::shared_ptr<UIButton> moreTextButton;
    std::shared_ptr<QVNWAlarmDetailDataReasonModel> model() const { return model_; }
    // Lays the button and the explanation out from the model's show-more state;
    // without a model the button is hidden and the explanation unfolded.
    void setModel(std::shared_ptr<QVNWAlarmDetailDataReasonModel> model);
    std::shared_ptr<NSIndexPath> indexPath;
    std::function<void(const std::shared_ptr<NSIndexPath>&)> showMoreTextBlock;

    // The button's action: the show-more block with indexPath, when set.
    void didClickedShowMoreButton();

    // The folded explanation's height: three lines of the explanation's font
    // plus 14 points (its line spacing). Also the reason model's limit.
    static double collapsedHeight();

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    void layoutWhyLabel(double heightLimit);
    void layoutButton(bool shown);

    std::shared_ptr<QVNWAlarmDetailDataReasonModel> model_;
};
