// Alerts and action sheets: a title, a message, ordered actions (default, cancel,
// destructive) with handlers and optional text fields, presented like any
// controller. Tapping an action dismisses the alert, then runs its handler.
// Shown as the platform shows them over the dimmed screen: an alert as a box in
// the middle, a sheet as rows at the bottom with the cancel row apart;
// destructive actions in red, the others in the system blue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace platform::ui {
class TapTextView;
}

enum UIAlertActionStyle { UIAlertActionStyleDefault = 0, UIAlertActionStyleCancel = 1,
                          UIAlertActionStyleDestructive = 2 };
enum UIAlertControllerStyle { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };

class UIAlertAction : public NSObject {
    QV_OBJECT(UIAlertAction)
public:
    using Handler = std::function<void(std::shared_ptr<UIAlertAction>)>;
    // Made through the class message, so that a replacement of it sees every action.
    static std::shared_ptr<UIAlertAction> actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                          Handler handler) {
        return msgSend<std::shared_ptr<UIAlertAction>>(staticClass(), QV_SEL("actionWithTitle:style:handler:"), title,
                                                       style, std::move(handler));
    }
    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    const Handler& handler() const { return handler_; }
    bool enabled = true;

protected:
    static std::shared_ptr<UIAlertAction> actionWithTitleImpl(Class self, std::string title, UIAlertActionStyle style,
                                                              Handler handler);

private:
    std::string title_;
    UIAlertActionStyle style_ = UIAlertActionStyleDefault;
    Handler handler_;
};

// A text field of an alert: its placeholder and the text typed into it.
class UIAlertTextField : public UIView {
    QV_OBJECT(UIAlertTextField)
public:
    std::string placeholder;
    std::string text;
    bool secureTextEntry = false;
    std::string dumpDetails() override;

protected:
    // Its text, or the placeholder in grey, on one line.
    void drawRect(CGRect rect) override;
};

class UIAlertController : public UIViewController {
    QV_OBJECT(UIAlertController)
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(const std::string& title,
                                                                       const std::string& message,
                                                                       UIAlertControllerStyle style) {
        return msgSend<std::shared_ptr<UIAlertController>>(
            staticClass(), QV_SEL("alertControllerWithTitle:message:preferredStyle:"), title, message, style);
    }
    void addAction(const std::shared_ptr<UIAlertAction>& action) { msgSend(this, QV_SEL("addAction:"), action); }
    void addTextFieldWithConfigurationHandler(std::function<void(std::shared_ptr<UIAlertTextField>)> configure);

    const std::string& title() const { return UIViewController::title(); }
    const std::string& message() const { return message_; }
    UIAlertControllerStyle preferredStyle() const { return style_; }
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    const std::vector<std::shared_ptr<UIAlertTextField>>& textFields() const { return fields_; }
    std::shared_ptr<UIAlertAction> preferredAction;

    // What a tap on the action titled `title` does: dismisses the alert, then runs
    // the handler. False when no enabled action has the title.
    bool tapActionTitled(const std::string& title);
    void tapAction(const std::shared_ptr<UIAlertAction>& action);
    std::string describeForDump() override;

protected:
    static std::shared_ptr<UIAlertController> alertControllerImpl(Class self, std::string title, std::string message,
                                                                  UIAlertControllerStyle style);
    virtual void addActionImpl(std::shared_ptr<UIAlertAction> action);
    void loadViewImpl() override;

private:
    void rebuild();
    void buildAlert(UIView& root);
    void buildSheet(UIView& root);
    std::vector<std::shared_ptr<UIAlertAction>> shownActions() const;
    std::shared_ptr<platform::ui::TapTextView> actionRow(const std::shared_ptr<UIAlertAction>& action, double fontSize);
    std::string message_;
    UIAlertControllerStyle style_ = UIAlertControllerStyleAlert;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::vector<std::shared_ptr<UIAlertTextField>> fields_;
};
