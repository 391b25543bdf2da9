// The empty-state view: a dark panel with one centred line of secondary text,
// shown in place of a list or chart that has nothing to show.
#pragma once

#include "platform/ui/UILabel.h"

class PromptView : public UIView {
    QV_OBJECT(PromptView)
public:
    // The dark panel (a view made with a frame keeps the clear background).
    static std::shared_ptr<PromptView> init();
    std::shared_ptr<UILabel> promptLabel();

protected:
    void layoutSubviewsImpl() override;

private:
    std::shared_ptr<UILabel> label_;
};
