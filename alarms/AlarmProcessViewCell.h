// One row of an alarm's history timeline: the step's time on the left, a narrow
// strip along the left edge, and the wrapped description beside the time. The
// detail rows fill the texts and colour the strip and the row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class AlarmProcessViewCell : public UITableViewCell {
    QV_OBJECT(AlarmProcessViewCell)
public:
    // Each made on first read inside the content view; the setters replace the
    // stored label only.
    std::shared_ptr<UILabel> timeLabel();
    void setTimeLabel(std::shared_ptr<UILabel> label) { timeLabel_ = std::move(label); }
    std::shared_ptr<UILabel> titleLabel();
    void setTitleLabel(std::shared_ptr<UILabel> label) { titleLabel_ = std::move(label); }
    std::shared_ptr<UILabel> vittaLabel();
    void setVittaLabel(std::shared_ptr<UILabel> label) { vittaLabel_ = std::move(label); }

    // Shows one history step: its time, its title with 6 points between lines in
    // the label's own font and colour, and the row's colours by the step's kind
    // and level. The strip is shown again first, so a cell that showed a
    // notification step (strip hidden) shows it for the next step's kind.
    void showStep(const std::string& time, const std::string& title, const std::string& notify, int64_t eventLevel);

protected:
    std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier) override;

private:
    std::shared_ptr<UILabel> timeLabel_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UILabel> vittaLabel_;
};
