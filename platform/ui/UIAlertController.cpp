#include "platform/ui/UIAlertController.h"

#include <cmath>

#include "platform/runtime/Runtime.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"

QV_REGISTER_CLASS(UIAlertAction, NSObject, QV_CLASS_METHOD("actionWithTitle:style:handler:", actionWithTitleImpl))
QV_REGISTER_CLASS(UIAlertTextField, UIView)
QV_REGISTER_CLASS(UIAlertController, UIViewController,
                  QV_CLASS_METHOD("alertControllerWithTitle:message:preferredStyle:", alertControllerImpl),
                  QV_VIRTUAL_METHOD("addAction:", addActionImpl))

using platform::ui::TapTextView;

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitleImpl(Class self, std::string title,
                                                                  UIAlertActionStyle style, Handler handler) {
    // A subclass receiving the message makes one of its own kind.
    auto action = std::dynamic_pointer_cast<UIAlertAction>(NSObject::newInstance(self));
    if (!action) action = std::make_shared<UIAlertAction>();
    action->title_ = std::move(title);
    action->style_ = style;
    action->handler_ = std::move(handler);
    return action;
}

std::string UIAlertTextField::dumpDetails() {
    return "field placeholder=\"" + placeholder + "\" text=\"" + (secureTextEntry ? maskedFieldText(text) : text) +
           "\"";
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerImpl(Class self, std::string title,
                                                                          std::string message,
                                                                          UIAlertControllerStyle style) {
    auto alert = std::dynamic_pointer_cast<UIAlertController>(NSObject::newInstance(self));
    if (!alert) alert = std::make_shared<UIAlertController>();
    alert->setTitle(title);
    alert->message_ = std::move(message);
    alert->style_ = style;
    alert->modalPresentationStyle = UIModalPresentationOverFullScreen;
    return alert;
}

void UIAlertController::addActionImpl(std::shared_ptr<UIAlertAction> action) {
    if (!action) return;
    // One cancel action at most, as the platform insists.
    if (action->style() == UIAlertActionStyleCancel) {
        for (auto& a : actions_) {
            if (a->style() == UIAlertActionStyleCancel) return;
        }
    }
    actions_.push_back(action);
    rebuild();
}

void UIAlertController::addTextFieldWithConfigurationHandler(
    std::function<void(std::shared_ptr<UIAlertTextField>)> configure) {
    auto field = UIView::make<UIAlertTextField>(CGRectMake(0, 0, 240, 24));
    if (configure) configure(field);
    fields_.push_back(field);
    rebuild();
}

void UIAlertController::loadViewImpl() {
    setView(UIView::initWithFrame(UIScreen::mainScreen()->bounds()));
    rebuild();
}

// Title, message, fields, then the actions in order (a cancel action last, as shown).
void UIAlertController::rebuild() {
    if (!isViewLoaded()) return;
    auto root = view();
    while (!root->subviews().empty()) root->subviews().back()->removeFromSuperview();
    double w = 270, x = (root->bounds().size.width - w) / 2, y = std::floor(root->bounds().size.height / 3);
    auto add = [&](const std::shared_ptr<UIView>& v) {
        v->setFrame(CGRectMake(x, y, w, v->frame().size.height));
        root->addSubview(v);
        y += v->frame().size.height + 8;
    };
    if (!title().empty()) add(TapTextView::make(title(), {}, 17));
    if (!message_.empty()) add(TapTextView::make(message_, {}, 13));
    for (auto& f : fields_) add(f);
    std::vector<std::shared_ptr<UIAlertAction>> shown;
    for (auto& a : actions_) {
        if (a->style() != UIAlertActionStyleCancel) shown.push_back(a);
    }
    for (auto& a : actions_) {
        if (a->style() == UIAlertActionStyleCancel) shown.push_back(a);
    }
    std::weak_ptr<UIAlertController> weak = std::static_pointer_cast<UIAlertController>(self());
    for (auto& a : shown) {
        std::weak_ptr<UIAlertAction> weakAction = a;
        auto button = TapTextView::make(a->title(), [weak, weakAction] {
            auto alert = weak.lock();
            auto action = weakAction.lock();
            if (alert && action) alert->tapAction(action);
        });
        button->enabled = a->enabled;
        add(button);
    }
}

bool UIAlertController::tapActionTitled(const std::string& title) {
    for (auto& a : actions_) {
        if (a->title() == title && a->enabled) {
            tapAction(a);
            return true;
        }
    }
    return false;
}

void UIAlertController::tapAction(const std::shared_ptr<UIAlertAction>& action) {
    auto keep = std::static_pointer_cast<UIAlertController>(self());
    auto handler = action->handler();
    dismissViewControllerAnimated(false);
    if (handler) handler(action);
}

std::string UIAlertController::describeForDump() {
    std::string out = style_ == UIAlertControllerStyleAlert ? "alert" : "action sheet";
    out += " \"" + title() + "\" \"" + message_ + "\" [";
    for (size_t i = 0; i < actions_.size(); ++i) out += (i ? ", \"" : "\"") + actions_[i]->title() + "\"";
    return out + "]";
}
