// Table, picker and collection delegates and alert actions. A delegate class is processed
// the first time one of its instances becomes a list's delegate: its selection method is
// replaced, in the class itself, by one that times the kept implementation. An
// implementation the trackers made is never wrapped again, so a subclass processed after
// its superclass counts one selection once. Alert actions get a handler that times the
// app's one (or none) and names the alert's style through the action's owner.
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/ui/RVSInteractionFrame.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"

using rvs::_priv_RVSVexaDelegateUITracker;

// The three rvs_ entries are grafted onto UIKit classes by install. The selection methods are
// registered under the delegates' own selectors because trackDelegate takes their type encodings
// when it replaces a delegate's method.
QV_REGISTER_CLASS_AS(_priv_RVSVexaDelegateUITracker, "_priv_RVSVexaDelegateUITracker", NSObject,
                     QV_RECEIVER_METHOD("rvs_setDelegate:", rvsSetDelegate),
                     QV_RECEIVER_METHOD("rvs_addAction:", rvsAddAction),
                     QV_CLASS_METHOD("rvs_actionWithTitle:style:handler:", rvsActionWithTitle),
                     QV_RECEIVER_METHOD("tableView:didSelectRowAtIndexPath:", tableViewDidSelect),
                     QV_RECEIVER_METHOD("pickerView:didSelectRow:inComponent:", pickerViewDidSelect),
                     QV_RECEIVER_METHOD("collectionView:didSelectItemAtIndexPath:", collectionViewDidSelect))

namespace rvs {

namespace {

// The key of the alert action's owner: the address of this one string.
const char* const kActionOwnerKey = "actionOwner";

enum class ListKind { Table, Picker, Collection };

// What to do for one kind of list: the mark that shows a delegate class was processed, and the
// selection method to wrap. Each kind has its own mark, so a class that serves both a table and a
// picker is processed once for each.
struct ListHook {
    ListKind kind;
    const char* flag;
    const char* selector;
};

// Returns nothing for any other view, whose delegate is then left alone. UICollectionView is
// looked up by name, and when the runtime has no such class the test is skipped.
std::optional<ListHook> listHookFor(NSObject* view) {
    if (dynamic_cast<UITableView*>(view)) return ListHook{ListKind::Table, "rvs_tableView_flag", "tableView:didSelectRowAtIndexPath:"};
    if (dynamic_cast<UIPickerView*>(view)) {
        return ListHook{ListKind::Picker, "rvs_pickView_flag", "pickerView:didSelectRow:inComponent:"};
    }
    Class collection = objc_getClass("UICollectionView");
    if (collection && view->isKindOfClass(collection)) {
        return ListHook{ListKind::Collection, "rvs_collectionView_flag", "collectionView:didSelectItemAtIndexPath:"};
    }
    return std::nullopt;
}

// Null when the argument is absent or is not an index path; callers then report section 0, row 0.
std::shared_ptr<NSIndexPath> indexPathOf(const platform::Value& value) {
    return std::dynamic_pointer_cast<NSIndexPath>(value.object());
}

// Prefers the text the user saw in the row. UITableView returns no cell for a row that is not
// visible, and a cell may have no text, so the fallback is the position: section 0, row 3 gives
// "UITableView:indexPath:(0,3)".
std::string tableTarget(const std::shared_ptr<NSObject>& view, const std::shared_ptr<NSIndexPath>& path) {
    auto table = std::dynamic_pointer_cast<UITableView>(view);
    auto cell = table && path ? table->cellForRowAtIndexPath(path) : nullptr;
    if (cell && cell->textLabel() && !cell->textLabel()->text().empty()) return cell->textLabel()->text();
    return detail::formatPrintf("UITableView:indexPath:(%d,%d)", path ? static_cast<int>(path->section()) : 0,
                                path ? static_cast<int>(path->row()) : 0);
}

// The trail's description and other text, and the event's target, of one selection.
struct SelectionTexts {
    std::string description, other;
    // A function and not a string, so the cell lookup of tableTarget is put off until the target
    // is asked for.
    std::function<std::string()> target;
};

// `args` starts with the list view, then holds the index path, or for a picker the row followed by
// the component. Arguments that are missing count as 0. Row 2 of component 1 gives the text
// "component:1 row:2" and the target "UIPickerView:component:1,row:2".
SelectionTexts selectionTexts(ListKind kind, const platform::Args& args) {
    const auto view = args.size() > 0 ? args[0].object() : nullptr;
    if (kind == ListKind::Picker) {
        const long row = args.size() > 1 ? platform::rt::unbox<long>(args[1]) : 0;
        const long component = args.size() > 2 ? platform::rt::unbox<long>(args[2]) : 0;
        return {RVSListViewText("UIPickerView", view), detail::formatPrintf("component:%ld row:%ld", component, row),
                [row, component] {
                    return detail::formatPrintf("UIPickerView:component:%d,row:%d", static_cast<int>(component),
                                                static_cast<int>(row));
                }};
    }
    const auto path = args.size() > 1 ? indexPathOf(args[1]) : nullptr;
    const long section = path ? static_cast<long>(path->section()) : 0, row = path ? static_cast<long>(path->row()) : 0;
    const std::string where = detail::formatPrintf("section:%ld row:%ld", section, row);
    // The table's function holds the view and the path themselves, as it looks the cell up later;
    // the picker and collection functions need just the numbers.
    if (kind == ListKind::Table) return {RVSListViewText("UITableView", view), where, [view, path] { return tableTarget(view, path); }};
    return {RVSListViewText("UICollectionView", view), where, [section, row] {
                return detail::formatPrintf("UICollectionView:indexPath:(%d,%d)", static_cast<int>(section),
                                            static_cast<int>(row));
            }};
}

// Builds the replacement for one delegate class. The class name is fixed here, so a subclass that
// inherits this implementation reports its selections under the class that was processed.
IMP selectionImp(ListKind kind, SEL sel, IMP kept, const std::string& delegateClass) {
    IMP imp = platform::rt::boxedImp(
        [kind, sel, kept, delegateClass](NSObject* delegate, SEL, platform::Args& args) -> platform::Value {
            SelectionTexts texts = selectionTexts(kind, args);
            const std::string selector = sel_getName(sel);
            if (RVSInteractionTrailOn()) RVSLogInteractionTrail(delegateClass, selector, texts.description, texts.other);
            // The 3 is RVSInterfaceEvent_Selection. No class name is given in the third place,
            // unlike for gestures and alert actions.
            RVSInteraction interaction{delegateClass + "#" + selector, 3, std::nullopt, texts.target};
            platform::Value result;
            // RVSRunInteraction takes a callable without a result, so the kept method's value is
            // carried out through `result` and handed back to the list.
            RVSRunInteraction(interaction, [&] { result = platform::rt::callImpBoxed(kept, delegate, sel, args); });
            return result;
        });
    RVSRememberTrackerImplementation(imp);
    return imp;
}

// Marks the class with a method that does nothing; it exists to be found by
// RVSClassOverridesSelectorNamed.
void addListFlag(Class cls, const char* flag) {
    static IMP empty = imp_implementationWithBlock([](NSObject*) {});
    class_addMethod(cls, sel_registerName(flag), empty, "v@:");
}

// Wraps the selection method of the delegate's class for this kind of list. The caller must hold
// the class lock, since the check of the mark and the replacement have to happen as one step.
void trackDelegate(NSObject* view, const std::shared_ptr<NSObject>& delegate) {
    Class runtimeClass = object_getClass(delegate.get());
    // Subclassed at run time by someone else: their class is theirs to change.
    if (runtimeClass != delegate->klass()) return;
    auto hook = listHookFor(view);
    if (!hook) return;
    if (RVSClassOverridesSelectorNamed(runtimeClass, hook->flag)) {
        RVSDebugLog(3, "重复hook ");
        return;
    }
    // Marked before looking for the method, so a class without a selection method is also examined
    // just once per kind.
    addListFlag(runtimeClass, hook->flag);
    SEL sel = sel_registerName(hook->selector);
    if (!delegate->respondsToSelector(sel)) return;
    IMP current = class_getMethodImplementation(runtimeClass, sel);
    // The superclass was processed earlier and its timing implementation is inherited; wrapping it
    // again would count one selection twice.
    if (RVSIsTrackerImplementation(current)) return;
    Method declared = class_getInstanceMethod(_priv_RVSVexaDelegateUITracker::staticClass(), sel);
    // When the method is inherited, this adds an override to the delegate's class and leaves the
    // superclass as it was. The wrapper calls the kept implementation by pointer, so wrapping the
    // superclass later does not add a second timing to it.
    class_replaceMethod(RVSRealClassOfObject(delegate), sel,
                        selectionImp(hook->kind, sel, current, class_getName(delegate->klass())),
                        method_getTypeEncoding(declared));
}

// Empty without an owner, as for an action that was not added through addAction:, and for a style
// other than the two named.
std::string alertStyleName(const std::shared_ptr<UIAlertController>& owner) {
    if (!owner) return {};
    switch (owner->preferredStyle()) {
        case UIAlertControllerStyleAlert: return "UIAlertControllerStyleAlert";
        case UIAlertControllerStyleActionSheet: return "UIAlertControllerStyleActionSheet";
    }
    return {};
}

// Runs when the user picks an alert button. Without an action there is no title or owner to
// report, so the app's handler is called untimed. An empty handler is allowed: the choice is still
// recorded.
void runAlertAction(const std::string& actionClass, const UIAlertAction::Handler& handler,
                    const std::shared_ptr<UIAlertAction>& action) {
    if (!action) {
        if (handler) handler(action);
        return;
    }
    // The link was set by rvsAddAction. Taking the owner as a shared pointer keeps the controller
    // alive until this function returns, even if the handler lets go of the alert.
    auto owner = std::dynamic_pointer_cast<UIAlertController>(objc_getAssociatedObject(action.get(), kActionOwnerKey).object());
    const std::string title = action->title();
    if (RVSInteractionTrailOn()) RVSLogInteractionTrail(actionClass, "click button:" + title, "", alertStyleName(owner));
    // All alert actions share this key, so the button's title, given as the target, tells them
    // apart. The 1 is RVSInterfaceEvent_Action.
    RVSInteraction interaction{"UIAlertAction#actionWithTitle:style:handler:", 1, actionClass, [title] { return title; }};
    RVSRunInteraction(interaction, [&] {
        if (handler) handler(action);
    });
    // The link does not own the controller, so it is cleared once the handler has run and the
    // owner's style has been read.
    objc_setAssociatedObject(action.get(), kActionOwnerKey, nullptr, OBJC_ASSOCIATION_ASSIGN);
}

}  // namespace

// Has to run before the app sets delegates or builds alerts, as earlier calls go straight to UIKit
// and are not seen.
void _priv_RVSVexaDelegateUITracker::install() {
    Class source = staticClass();
    SEL setDelegate = QV_SEL("setDelegate:"), rvsSetDelegateSel = QV_SEL("rvs_setDelegate:");
    RVSGraftAndSwizzleIfOverridden(UITableView::staticClass(), setDelegate, source, rvsSetDelegateSel);
    RVSGraftAndSwizzleIfOverridden(UIPickerView::staticClass(), setDelegate, source, rvsSetDelegateSel);
    RVSGraftAndSwizzleIfOverridden(objc_getClass("UICollectionView"), setDelegate, source, rvsSetDelegateSel);
    // A class method lives in the metaclass, so both the class to change and the source of the
    // replacement are given as metaclasses here.
    RVSGraftAndSwizzleIfOverridden(objc_getMetaClass("UIAlertAction"), QV_SEL("actionWithTitle:style:handler:"),
                                   objc_getMetaClass(class_getName(source)), QV_SEL("rvs_actionWithTitle:style:handler:"));
    RVSGraftAndSwizzleIfOverridden(objc_getClass("UIAlertController"), QV_SEL("addAction:"), source,
                                   QV_SEL("rvs_addAction:"));
}

// The lock covers the tracking alone and is released before forwarding, so UIKit's setter and
// whatever it calls do not run under it. A null delegate, which detaches the list, is just
// forwarded.
void _priv_RVSVexaDelegateUITracker::rvsSetDelegate(NSObject* self, std::shared_ptr<NSObject> delegate) {
    {
        // One delegate class is processed at a time.
        platform::rt::Synchronized guard(platform::rt::classAsObject(staticClass()));
        // Without the lock two threads could both find the class unmarked and both wrap its
        // method.
        if (delegate) trackDelegate(self, delegate);
    }
    msgSend(self, QV_SEL("rvs_setDelegate:"), delegate);
}

// Receives the class, as it replaces a class method. The app's handler goes inside the wrapper,
// which gets its action as an argument when it runs; capturing the action instead would make it
// hold itself through its own handler.
std::shared_ptr<UIAlertAction> _priv_RVSVexaDelegateUITracker::rvsActionWithTitle(Class self, std::string title,
                                                                                  UIAlertActionStyle style,
                                                                                  UIAlertAction::Handler handler) {
    const std::string actionClass = class_getName(self);
    UIAlertAction::Handler wrapper = [actionClass, handler](std::shared_ptr<UIAlertAction> action) {
        runAlertAction(actionClass, handler, action);
    };
    return msgSend<std::shared_ptr<UIAlertAction>>(self, QV_SEL("rvs_actionWithTitle:style:handler:"), title, style,
                                                   wrapper);
}

// Links the action to its alert before forwarding, so runAlertAction can later name the alert's
// style.
void _priv_RVSVexaDelegateUITracker::rvsAddAction(UIAlertController* self, std::shared_ptr<UIAlertAction> action) {
    // Held weakly: the controller holds its actions, and an alert closed without a tap
    // would otherwise keep both for good.
    if (action) objc_setAssociatedObject(action.get(), kActionOwnerKey, self->self(), OBJC_ASSOCIATION_ASSIGN);
    msgSend(self, QV_SEL("rvs_addAction:"), action);
}

}  // namespace rvs
