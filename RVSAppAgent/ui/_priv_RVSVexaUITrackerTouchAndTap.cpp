// Control target and action: a registration of (target, action) becomes one of (target,
// "rvs_" + action), whose method in the target's class times the app's action. The
// removal and the action list of a control translate between the two names, so that the
// app still removes and sees its own action. The generated method reaches the target only
// as the receiver the control sends to, through the control's weak reference.
#include <map>
#include <mutex>
#include <set>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/ui/RVSClassNamed.h"
#include "RVSAppAgent/ui/RVSInteractionFrame.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerInstaller.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaUITrackerTouchAndTap, "_priv_RVSVexaUITrackerTouchAndTap", NSObject,
                     QV_RECEIVER_METHOD("rvs_addTarget:action:forControlEvents:", rvsAddTarget),
                     QV_RECEIVER_METHOD("rvs_removeTarget:action:forControlEvents:", rvsRemoveTarget),
                     QV_RECEIVER_METHOD("rvs_actionsForTarget:forControlEvent:", rvsActionsForTarget))

namespace rvs {

namespace {

constexpr unsigned kMostControlActionArguments = 4;  // receiver, selector, sender, event

std::mutex gGeneratedMutex;  // guards gGenerated and gGeneratedFor
std::set<SEL> gGenerated;    // the generated selectors: "rvs_" + an app action
// Each action's "rvs_" selector once asked for: every registration of a target asks, and
// the name and its lookup cost more than the rest of the registration.
std::map<SEL, SEL> gGeneratedFor;

void rememberGenerated(SEL generated) {
    std::lock_guard guard(gGeneratedMutex);
    gGenerated.insert(generated);
}

bool isGenerated(SEL sel) {
    std::lock_guard guard(gGeneratedMutex);
    return gGenerated.count(sel) != 0;
}

SEL generatedFor(SEL action) {
    {
        std::lock_guard guard(gGeneratedMutex);
        if (auto found = gGeneratedFor.find(action); found != gGeneratedFor.end()) return found->second;
    }
    SEL generated = sel_registerName(RVSPrefixedName(sel_getName(action)).c_str());
    std::lock_guard guard(gGeneratedMutex);
    gGeneratedFor.emplace(action, generated);
    return generated;
}

bool isKindOfClassNamed(const std::shared_ptr<NSObject>& object, const RVSClassNamed& named) {
    Class cls = named.get();
    return object && cls && object->isKindOfClass(cls);
}

bool passesThrough(UIControl* control, const std::shared_ptr<NSObject>& target) {
    static const RVSClassNamed segue("UIStoryboardSegue"), segueTemplate("UIStoryboardSegueTemplate"),
        tabBar("UITabBar");
    return isKindOfClassNamed(target, segue) || isKindOfClassNamed(target, segueTemplate) ||
           isKindOfClassNamed(target, tabBar) || dynamic_cast<UITextField*>(control) != nullptr;
}

unsigned argumentCount(Class cls, SEL action) {
    Method m = class_getInstanceMethod(cls, action);
    return m ? method_getNumberOfArguments(m) : 0;
}

// The app's action, sent as the method's own argument count asks.
void performAction(NSObject* target, SEL action, const platform::Value& sender, const platform::Value& event) {
    const unsigned n = argumentCount(object_getClass(target), action);
    if (n <= 2) {
        target->performSelector(action);
    } else if (n == 3) {
        target->performSelector(action, sender);
    } else {
        target->performSelector(action, sender, event);
    }
}

std::string controlOther(const std::shared_ptr<NSObject>& sender) {
    if (auto* segmented = dynamic_cast<UISegmentedControl*>(sender.get())) {
        return detail::formatPrintf("selectedSegmentIndex=%ld", static_cast<long>(segmented->selectedSegmentIndex()));
    }
    if (auto* view = dynamic_cast<UIView*>(sender.get())) return detail::formatPrintf("tag=%ld", static_cast<long>(view->tag()));
    return {};
}

void runControlAction(NSObject* target, SEL action, const platform::Value& sender, const platform::Value& event) {
    if (!target->respondsToSelector(action)) return;
    const std::string className = class_getName(target->klass());
    const std::string actionName = sel_getName(action);
    const auto senderObject = sender.object();
    const std::string title = RVSViewTitleText(senderObject);
    if (RVSInteractionTrailOn()) {
        RVSLogInteractionTrail(className, actionName, RVSViewFrameText(senderObject, title), controlOther(senderObject));
    }
    RVSInteraction interaction{className + "#" + actionName, 1, std::nullopt, [title] { return title; }};
    RVSRunInteraction(interaction, [&] { performAction(target, action, sender, event); });
}

// The generated method: (target, sender) or (target, sender, event) as the platform sends it.
IMP controlActionImp(SEL action) {
    IMP imp = platform::rt::boxedImp([action](NSObject* target, SEL, platform::Args& args) -> platform::Value {
        const platform::Value sender = args.size() > 0 ? args[0] : platform::Value();
        const platform::Value event = args.size() > 1 ? args[1] : platform::Value();
        runControlAction(target, action, sender, event);
        return {};
    });
    RVSRememberTrackerImplementation(imp);
    return imp;
}

void registerAs(UIControl* control, const std::shared_ptr<NSObject>& target, SEL action, uint64_t events) {
    msgSend(control, QV_SEL("rvs_addTarget:action:forControlEvents:"), target, action, events);
}

}  // namespace

void _priv_RVSVexaUITrackerTouchAndTap::install() {
    Class source = staticClass();
    for (const char* name : {"addTarget:action:forControlEvents:", "removeTarget:action:forControlEvents:",
                             "actionsForTarget:forControlEvent:"}) {
        RVSGraftAndSwizzleIfOverridden(UIControl::staticClass(), sel_registerName(name), source,
                                       sel_registerName(RVSPrefixedName(name).c_str()));
    }
}

void _priv_RVSVexaUITrackerTouchAndTap::rvsAddTarget(UIControl* self, std::shared_ptr<NSObject> target, SEL action,
                                                     uint64_t events) {
    if (!action || passesThrough(self, target)) return registerAs(self, target, action, events);
    Class cls = RVSRealClassOfObject(target);
    Method m = class_getInstanceMethod(cls, action);
    const unsigned n = m ? method_getNumberOfArguments(m) : 0;
    // An action that is itself a generated one is timed already. (A gesture tracker's
    // wrapper is not: it times only what a recogniser sends.)
    if (n > kMostControlActionArguments || isGenerated(action)) {
        return registerAs(self, target, action, events);
    }
    SEL generated = generatedFor(action);
    if (target && target->respondsToSelector(generated)) return registerAs(self, target, generated, events);
    // The platform sends the sender only to methods that take one: an action without
    // arguments still has its sender described.
    const char* types = n >= 3 ? method_getTypeEncoding(m) : "v@:@";
    if (class_addMethod(cls, generated, controlActionImp(action), types)) {
        rememberGenerated(generated);
        return registerAs(self, target, generated, events);
    }
    registerAs(self, target, action, events);
}

void _priv_RVSVexaUITrackerTouchAndTap::rvsRemoveTarget(UIControl* self, std::shared_ptr<NSObject> target, SEL action,
                                                        uint64_t events) {
    SEL removeOwn = QV_SEL("rvs_removeTarget:action:forControlEvents:");
    msgSend(self, removeOwn, target, action, events);
    if (action && isGenerated(generatedFor(action))) msgSend(self, removeOwn, target, generatedFor(action), events);
}

std::shared_ptr<UIControlActions> _priv_RVSVexaUITrackerTouchAndTap::rvsActionsForTarget(
    UIControl* self, std::shared_ptr<NSObject> target, uint64_t events) {
    auto actions =
        msgSend<std::shared_ptr<UIControlActions>>(self, QV_SEL("rvs_actionsForTarget:forControlEvent:"), target, events);
    if (!actions) return actions;
    const std::string prefix = RVSPrefixedName("");
    for (auto& name : actions->names) {
        if (name.rfind(prefix, 0) == 0 && isGenerated(sel_registerName(name.c_str()))) name.erase(0, prefix.size());
    }
    return actions;
}

}  // namespace rvs
