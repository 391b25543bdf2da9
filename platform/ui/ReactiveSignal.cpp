#include "platform/ui/ReactiveSignal.h"

#include "platform/ui/UITextField.h"

namespace platform {

Signal<std::string> textSignal(const std::shared_ptr<UITextField>& field) {
    std::weak_ptr<UITextField> weak = field;
    return Signal<std::string>([weak](Signal<std::string>::Subscriber next) {
        auto f = weak.lock();
        if (!f) return;
        next(f->text());
        f->addEventHandler(
            [next](std::shared_ptr<UIControl> sender) {
                if (auto tf = std::dynamic_pointer_cast<UITextField>(sender)) next(tf->text());
            },
            UIControlEventEditingChanged);
    });
}

}  // namespace platform
