#include "platform/ui/UIAlertController.h"

#include <cmath>

#include "platform/runtime/Runtime.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UILabel.h"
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

namespace {

// The platform's look: the screen dimmed behind; an alert is a light rounded box in
// the middle, a sheet a light group of rows at the bottom with the cancel row apart.
constexpr double kDimAlpha = 0.4;
constexpr double kAlertWidth = 270;
constexpr double kAlertRowHeight = 44;
constexpr double kSheetRowHeight = 57;
constexpr double kSheetMargin = 8;
constexpr double kCornerRadius = 13;
constexpr double kTextInset = 16;
constexpr double kSeparatorWidth = 0.5;
constexpr double kFieldHeight = 24;

std::shared_ptr<UIColor> boxColor() { return UIColor::colorWithWhite(0.97, 0.98); }
std::shared_ptr<UIColor> separatorColor() { return UIColor::colorWithRed(0.78, 0.78, 0.8, 1); }
std::shared_ptr<UIColor> actionColor(const UIAlertAction& action) {
    if (!action.enabled) return UIColor::colorWithWhite(0.56, 1);
    if (action.style() == UIAlertActionStyleDestructive) return UIColor::colorWithRed(1, 0.23, 0.19, 1);
    return UIColor::colorWithRed(0, 0.48, 1, 1);
}

std::shared_ptr<UIView> roundedBox(CGRect frame) {
    auto box = UIView::initWithFrame(frame);
    box->setBackgroundColor(boxColor());
    box->layer()->cornerRadius = kCornerRadius;
    box->layer()->masksToBounds = true;
    return box;
}

void addSeparator(const std::shared_ptr<UIView>& box, CGRect frame) {
    auto line = UIView::initWithFrame(frame);
    line->setBackgroundColor(separatorColor());
    box->addSubview(line);
}

// A centred, wrapping text of the box's head, placed at y; returns the y below it.
double addHeadText(const std::shared_ptr<UIView>& box, const std::string& text, std::shared_ptr<UIFont> font,
                   std::shared_ptr<UIColor> color, double y) {
    if (text.empty()) return y;
    auto label = std::make_shared<UILabel>();
    label->setFont(std::move(font));
    label->setTextColor(std::move(color));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setNumberOfLines(0);
    label->setText(text);
    const double width = box->bounds().size.width - 2 * kTextInset;
    CGSize s = label->sizeThatFits({width, 1e6});
    label->setFrame(CGRectMake(kTextInset, y, width, std::ceil(s.height)));
    box->addSubview(label);
    return y + std::ceil(s.height);
}

}  // namespace

void UIAlertTextField::drawRect(CGRect rect) {
    const bool empty = text.empty();
    const std::string shown = empty ? placeholder : (secureTextEntry ? maskedFieldText(text) : text);
    auto font = UIFont::systemFontOfSize(13);
    const double lineHeight = font->lineHeight();
    CGRect line = CGRectMake(rect.origin.x + 4, rect.origin.y + (rect.size.height - lineHeight) / 2,
                             std::max(0.0, rect.size.width - 8), lineHeight);
    NSStringDrawing::drawInRect(shown, line, {font, empty ? UIColor::colorWithWhite(0.7, 1) : UIColor::blackColor()});
}

// The actions in order, a cancel action last (a sheet shows it apart, below the rest).
std::vector<std::shared_ptr<UIAlertAction>> UIAlertController::shownActions() const {
    std::vector<std::shared_ptr<UIAlertAction>> shown;
    for (auto& a : actions_) {
        if (a->style() != UIAlertActionStyleCancel) shown.push_back(a);
    }
    for (auto& a : actions_) {
        if (a->style() == UIAlertActionStyleCancel) shown.push_back(a);
    }
    return shown;
}

std::shared_ptr<TapTextView> UIAlertController::actionRow(const std::shared_ptr<UIAlertAction>& action,
                                                        double fontSize) {
    std::weak_ptr<UIAlertController> weak = std::static_pointer_cast<UIAlertController>(self());
    std::weak_ptr<UIAlertAction> weakAction = action;
    auto row = TapTextView::make(action->title(), [weak, weakAction] {
        auto alert = weak.lock();
        auto tapped = weakAction.lock();
        if (alert && tapped) alert->tapAction(tapped);
    }, fontSize);
    if (action->style() == UIAlertActionStyleCancel) row->font = UIFont::boldSystemFontOfSize(fontSize);
    row->textColor = actionColor(*action);
    row->enabled = action->enabled;
    return row;
}

void UIAlertController::rebuild() {
    if (!isViewLoaded()) return;
    auto root = view();
    while (!root->subviews().empty()) root->subviews().back()->removeFromSuperview();
    root->setBackgroundColor(UIColor::colorWithWhite(0, kDimAlpha));
    if (style_ == UIAlertControllerStyleActionSheet) {
        buildSheet(*root);
    } else {
        buildAlert(*root);
    }
}

// Title and message, the fields, then the action rows under separators: two actions
// side by side, more one under another.
void UIAlertController::buildAlert(UIView& root) {
    auto box = roundedBox(CGRectMake(0, 0, kAlertWidth, 0));
    double y = 20;
    y = addHeadText(box, title(), UIFont::boldSystemFontOfSize(17), UIColor::blackColor(), y);
    if (!title().empty() && !message_.empty()) y += 4;
    y = addHeadText(box, message_, UIFont::systemFontOfSize(13), UIColor::blackColor(), y);
    for (auto& f : fields_) {
        y += 12;
        f->setFrame(CGRectMake(kTextInset, y, kAlertWidth - 2 * kTextInset, kFieldHeight));
        f->setBackgroundColor(UIColor::whiteColor());
        f->layer()->borderWidth = kSeparatorWidth;
        f->layer()->borderColor = separatorColor();
        box->addSubview(f);
        y += kFieldHeight;
    }
    y += 20;
    auto actions = shownActions();
    if (actions.size() == 2) {
        // Side by side, the cancel action on the left as the platform puts it.
        if (actions[1]->style() == UIAlertActionStyleCancel) std::swap(actions[0], actions[1]);
        addSeparator(box, CGRectMake(0, y, kAlertWidth, kSeparatorWidth));
        addSeparator(box, CGRectMake(kAlertWidth / 2, y, kSeparatorWidth, kAlertRowHeight));
        for (size_t i = 0; i < 2; ++i) {
            auto row = actionRow(actions[i], 17);
            row->setFrame(CGRectMake(i * kAlertWidth / 2, y, kAlertWidth / 2, kAlertRowHeight));
            box->addSubview(row);
        }
        y += kAlertRowHeight;
    } else {
        for (auto& a : actions) {
            addSeparator(box, CGRectMake(0, y, kAlertWidth, kSeparatorWidth));
            auto row = actionRow(a, 17);
            row->setFrame(CGRectMake(0, y, kAlertWidth, kAlertRowHeight));
            box->addSubview(row);
            y += kAlertRowHeight;
        }
    }
    CGRect b = root.bounds();
    box->setFrame(CGRectMake(std::round((b.size.width - kAlertWidth) / 2), std::round((b.size.height - y) / 2),
                             kAlertWidth, y));
    root.addSubview(box);
}

// A group at the bottom: title and message in grey, then the actions one under
// another; the cancel action in a box of its own below it.
void UIAlertController::buildSheet(UIView& root) {
    CGRect b = root.bounds();
    const double width = b.size.width - 2 * kSheetMargin;
    auto actions = shownActions();
    std::shared_ptr<UIAlertAction> cancel;
    if (!actions.empty() && actions.back()->style() == UIAlertActionStyleCancel) {
        cancel = actions.back();
        actions.pop_back();
    }
    auto group = roundedBox(CGRectMake(0, 0, width, 0));
    double y = 0;
    if (!title().empty() || !message_.empty()) {
        auto grey = UIColor::colorWithWhite(0.56, 1);
        y = addHeadText(group, title(), UIFont::boldSystemFontOfSize(13), grey, 14);
        if (!title().empty() && !message_.empty()) y += 4;
        y = addHeadText(group, message_, UIFont::systemFontOfSize(13), grey, y) + 14;
    }
    for (auto& a : actions) {
        if (y > 0) addSeparator(group, CGRectMake(0, y, width, kSeparatorWidth));
        auto row = actionRow(a, 20);
        row->setFrame(CGRectMake(0, y, width, kSheetRowHeight));
        group->addSubview(row);
        y += kSheetRowHeight;
    }
    double bottom = b.size.height - kSheetMargin;
    if (cancel) {
        auto cancelBox = roundedBox(CGRectMake(kSheetMargin, bottom - kSheetRowHeight, width, kSheetRowHeight));
        auto row = actionRow(cancel, 20);
        row->setFrame(CGRectMake(0, 0, width, kSheetRowHeight));
        cancelBox->addSubview(row);
        root.addSubview(cancelBox);
        bottom -= kSheetRowHeight + kSheetMargin;
    }
    if (y > 0) {
        group->setFrame(CGRectMake(kSheetMargin, bottom - y, width, y));
        root.addSubview(group);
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
