#include "platform/ui/ReactiveSignal.h"

#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"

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

Signal<std::string> textSignal(const std::shared_ptr<UITextView>& view) {
    std::weak_ptr<UITextView> weak = view;
    return Signal<std::string>([weak](Signal<std::string>::Subscriber next) {
        auto v = weak.lock();
        if (!v) return;
        next(v->text());
        v->addTextChangeHandler(std::move(next));
    });
}

}  // namespace platform
