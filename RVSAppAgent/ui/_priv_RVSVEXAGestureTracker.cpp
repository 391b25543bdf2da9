// Gesture target and action: the first registration of a target class for an action
// replaces that action's method, in the class that implements it, by one that times it
// while the recogniser has ended. The mark "rvs_gesture_flag_<action>" goes on that class;
// an implementation the trackers made is never wrapped again, so a subclass registered
// later times its inherited action once.
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/ui/RVSClassNamed.h"
#include "RVSAppAgent/ui/RVSInteractionFrame.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/UIGestureRecognizer.h"

// These two entries supply the replacement bodies that install grafts onto UIGestureRecognizer, so
// in both of them `self` is the recogniser and not an instance of this class.
QV_REGISTER_CLASS_AS(rvs::_priv_RVSVEXAGestureTracker, "_priv_RVSVEXAGestureTracker", NSObject,
                     QV_RECEIVER_METHOD("rvs_addTarget:action:", rvsAddTarget),
                     QV_RECEIVER_METHOD("rvs_initWithTarget:action:", rvsInitWithTarget))

namespace rvs {

namespace {

// The runtime counts the receiver and the selector too: "onTap:" has 3 arguments and is timed,
// while "onTap" has 2 and is left alone, because runGesture needs the recogniser to read its
// state.
constexpr unsigned kGestureActionArguments = 3;  // receiver, selector, recogniser

// Also false for a null object or when the runtime has no class of that name, so a class absent on
// this system simply never matches.
bool gestureKindOfClassNamed(NSObject* object, const RVSClassNamed& named) {
    Class cls = named.get();
    return object && cls && object->isKindOfClass(cls);
}

// Decides what is left untouched, by recogniser class, action name or target class. The classes in
// the table are looked up by name through RVSClassNamed; UISwitch is a type known here, so a cast
// is enough.
bool gesturePassesThrough(UIGestureRecognizer* recogniser, const std::shared_ptr<NSObject>& target, SEL action) {
    static const RVSClassNamed textTap("UITextTapRecognizer");
    static const RVSClassNamed passingTargets[] = {
        RVSClassNamed("_UINavigationInteractiveTransition"), RVSClassNamed("UIPickerTableViewTitledCell"),
        RVSClassNamed("UIWebSelectionAssistant"), RVSClassNamed("UIWebBrowserView")};
    const std::string name = sel_getName(action);
    if (gestureKindOfClassNamed(recogniser, textTap)) return true;
    if (name == "_handlePopSwipe:" || name == "mtreplaceAction:") return true;
    for (const RVSClassNamed& cls : passingTargets) {
        if (gestureKindOfClassNamed(target.get(), cls)) return true;
    }
    return dynamic_cast<UISwitch*>(target.get()) != nullptr;
}

bool ended(UIGestureRecognizer* recogniser) { return recogniser->state() == UIGestureRecognizerStateEnded; }

// Body of a wrapped action. `args` leaves out the receiver and the selector, so args[0] is the
// recogniser. Without a recogniser, or in a state other than ended, the kept implementation runs
// untimed; a pan that reports many changes is therefore timed for its final call alone.
void runGesture(NSObject* target, SEL action, IMP kept, platform::Args& args) {
    auto recogniserObject = args.size() > 0 ? args[0].object() : nullptr;
    auto* recogniser = dynamic_cast<UIGestureRecognizer*>(recogniserObject.get());
    if (!recogniser || !ended(recogniser)) {
        platform::rt::callImpBoxed(kept, target, action, args);
        return;
    }
    const std::string className = object_getClassName(target);
    const std::string actionName = sel_getName(action);
    const std::string recogniserName = object_getClassName(recogniser);
    if (RVSInteractionTrailOn()) RVSLogInteractionTrail(className, actionName, recogniserName, "");
    // The interaction is keyed by class and action, for example "CartView#onTap:", and 10 is
    // RVSInterfaceEvent_Gesture. The target's class is read at each call, so a subclass that
    // inherits the wrapped action appears under its own name.
    RVSInteraction interaction{className + "#" + actionName, 10, className, [recogniserName] { return recogniserName; }};
    // The last callable reads the state afresh instead of reusing the answer above. Its raw
    // pointer stays valid because recogniserObject holds the recogniser until this function
    // returns.
    RVSRunInteraction(interaction, [&] { platform::rt::callImpBoxed(kept, target, action, args); },
                      [recogniser] { return ended(recogniser); });
}

// Builds the replacement around the kept implementation. It has to be remembered before it is
// installed: trackGesture recognises wrapped actions by that record, and without it an inherited
// wrapper would be wrapped again and one tap counted twice.
IMP gestureActionImp(SEL action, IMP kept) {
    IMP imp = platform::rt::boxedImp([action, kept](NSObject* target, SEL, platform::Args& args) -> platform::Value {
        if (target->respondsToSelector(action)) runGesture(target, action, kept, args);
        return {};
    });
    RVSRememberTrackerImplementation(imp);
    return imp;
}

// The mark is a method that does nothing, one shared block for all flags; "v@:" declares no result
// and no argument beyond receiver and selector.
void addGestureFlag(Class cls, const std::string& flag) {
    static IMP empty = imp_implementationWithBlock([](NSObject*) {});
    class_addMethod(cls, sel_registerName(flag.c_str()), empty, "v@:");
}

// Wraps the target's action unless it is excluded, unsuitable, already marked or already wrapped.
// It works on the target's class, so one call covers the other instances of that class too.
void trackGesture(UIGestureRecognizer* recogniser, const std::shared_ptr<NSObject>& target, SEL action) {
    if (gesturePassesThrough(recogniser, target, action)) return;
    RVSDebugLog(3, "Target:%s", std::string(object_getClassName(target.get())));
    RVSDebugLog(3, "%s", std::string(sel_getName(action)));
    Class cls = RVSRealClassOfObject(target);
    Method m = class_getInstanceMethod(cls, action);
    const std::string actionName = sel_getName(action);
    // The selector endEditing: also has 3 arguments, but its third is a BOOL and not a recogniser,
    // so the count alone would let it through.
    if (!m || method_getNumberOfArguments(m) != kGestureActionArguments || actionName == "endEditing:") return;
    // The colon is dropped because the mark takes no argument: "onTap:" gives
    // "rvs_gesture_flag_onTap".
    const std::string flag = "rvs_gesture_flag_" + actionName.substr(0, actionName.find(':'));
    if (RVSClassOverridesSelectorNamed(cls, flag.c_str())) {
        RVSDebugLog(3, "重复hook:%s", actionName);
        return;
    }
    IMP current = target->respondsToSelector(action) ? class_getMethodImplementation(object_getClass(target.get()), action)
                                                      : nullptr;
    Class owner = RVSClassImplementingSelector(cls, action);
    // Nothing to wrap, or the action found is already a timing one, perhaps inherited. The mark
    // then goes on the target's class itself, which lets its next registration stop at the check
    // above.
    if (!current || !owner || RVSIsTrackerImplementation(current)) {
        addGestureFlag(cls, flag);
        return;
    }
    addGestureFlag(owner, flag);
    // The replacement takes the type encoding of the method it replaces, so callers that inspect
    // the signature see no change.
    class_replaceMethod(owner, action, gestureActionImp(action, current), method_getTypeEncoding(m));
}

}  // namespace

void _priv_RVSVEXAGestureTracker::install() {
    Class source = staticClass();
    for (const char* name : {"addTarget:action:", "initWithTarget:action:"}) {
        // The prefixed selector must match a name registered at the top. After the exchange,
        // sending that prefixed selector reaches UIKit's own implementation, which both methods
        // below rely on to forward.
        RVSGraftAndSwizzleIfOverridden(UIGestureRecognizer::staticClass(), sel_registerName(name), source,
                                       sel_registerName(RVSPrefixedName(name).c_str()));
    }
}

// Tracks first and forwards after, so the action is already wrapped when the recogniser receives
// the target. A null target or action is forwarded untracked.
void _priv_RVSVEXAGestureTracker::rvsAddTarget(UIGestureRecognizer* self, std::shared_ptr<NSObject> target, SEL action) {
    if (target && action) trackGesture(self, target, action);
    msgSend(self, QV_SEL("rvs_addTarget:action:"), target, action);
}

// The recogniser is not initialised yet when trackGesture runs. That works because tracking asks
// nothing of it but its class; reading its state or view here would come too early.
std::shared_ptr<NSObject> _priv_RVSVEXAGestureTracker::rvsInitWithTarget(UIGestureRecognizer* self,
                                                                         std::shared_ptr<NSObject> target, SEL action) {
    if (target && action) trackGesture(self, target, action);
    return msgSend<std::shared_ptr<NSObject>>(self, QV_SEL("rvs_initWithTarget:action:"), target, action);
}

}  // namespace rvs
