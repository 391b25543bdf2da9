// The root view of a container controller: lays its children out through a
// callback of the controller, so that the frames follow the container's size.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UIView.h"

namespace platform::ui {

class ContainerView : public UIView {
    QV_OBJECT(ContainerView)
public:
    static std::shared_ptr<ContainerView> make(CGRect frame, std::function<void()> layout);

protected:
    void layoutSubviewsImpl() override;

private:
    std::function<void()> layout_;
};

}  // namespace platform::ui
