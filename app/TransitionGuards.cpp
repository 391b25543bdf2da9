#include "app/TransitionGuards.h"

#include "platform/foundation/Clock.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/UIButton.h"

namespace {

const char kTransitionStart = 0;  // seconds when the flag was set
const char kInterval = 0;
const char kIgnoreUntil = 0;  // seconds
const char kStartEvent = 0;   // identity of the event that began the refusal

double now() { return platform::Clock::current().nowSeconds(); }

std::optional<double> number(NSObject* object, const void* key) {
    auto value = objc_getAssociatedObject(object, key);
    if (auto d = value.doubleValue()) return *d;
    return std::nullopt;
}

void setNumber(NSObject* object, const void* key, std::optional<double> value) {
    objc_setAssociatedObject(object, key, value ? platform::Value(*value) : platform::Value(),
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

// Programmatic sends carry no event; each such send counts as an event of its own.
int64_t gProgrammaticSend = 0;
int64_t gSendSerial = 0;

// The event is held weakly (ASSIGN): a later event at a reused address is not the same one.
platform::Value eventIdentity(const std::shared_ptr<UIEvent>& event) {
    if (event) return platform::Value(std::static_pointer_cast<NSObject>(event));
    return platform::Value(gProgrammaticSend);
}

bool sameEvent(const platform::Value& stored, const std::shared_ptr<UIEvent>& event) {
    if (event) return stored.object() == event;
    auto serial = stored.integerValue();
    return serial && *serial == gProgrammaticSend;
}

template <class F>
IMP replace(Class cls, const char* name, F block) {
    SEL sel = sel_registerName(name);
    Method m = class_getInstanceMethod(cls, sel);
    return class_replaceMethod(cls, sel, imp_implementationWithBlock(std::move(block)), method_getTypeEncoding(m));
}

void installNavigationGuard() {
    Class nav = UINavigationController::staticClass();
    SEL pushSel = QV_SEL("pushViewController:animated:");
    IMP push = class_getMethodImplementation(nav, pushSel);
    replace(nav, "pushViewController:animated:",
            [push, pushSel](NSObject* self, std::shared_ptr<UIViewController> vc, bool animated) {
                auto* stack = static_cast<UINavigationController*>(self);
                if (SafeTransition::viewTransitionInProgress(stack)) return;
                callImp<void>(push, self, pushSel, vc, animated);
                if (animated) SafeTransition::setViewTransitionInProgress(stack, true);
            });
    SEL popSel = QV_SEL("popViewControllerAnimated:");
    IMP pop = class_getMethodImplementation(nav, popSel);
    replace(nav, "popViewControllerAnimated:", [pop, popSel](NSObject* self, bool animated) {
        auto* stack = static_cast<UINavigationController*>(self);
        if (SafeTransition::viewTransitionInProgress(stack)) return std::shared_ptr<UIViewController>();
        if (animated) SafeTransition::setViewTransitionInProgress(stack, true);
        auto popped = callImp<std::shared_ptr<UIViewController>>(pop, self, popSel, animated);
        if (!popped) SafeTransition::setViewTransitionInProgress(stack, false);
        return popped;
    });

    // Going back several screens at once is a transition like any other.
    SEL popToSel = QV_SEL("popToViewController:animated:");
    IMP popTo = class_getMethodImplementation(nav, popToSel);
    replace(nav, "popToViewController:animated:",
            [popTo, popToSel](NSObject* self, std::shared_ptr<UIViewController> vc, bool animated) {
                auto* stack = static_cast<UINavigationController*>(self);
                if (SafeTransition::viewTransitionInProgress(stack)) return false;
                bool popped = callImp<bool>(popTo, self, popToSel, vc, animated);
                if (popped && animated) SafeTransition::setViewTransitionInProgress(stack, true);
                return popped;
            });
    SEL popRootSel = QV_SEL("popToRootViewControllerAnimated:");
    IMP popRoot = class_getMethodImplementation(nav, popRootSel);
    replace(nav, "popToRootViewControllerAnimated:", [popRoot, popRootSel](NSObject* self, bool animated) {
        auto* stack = static_cast<UINavigationController*>(self);
        if (SafeTransition::viewTransitionInProgress(stack)) return false;
        bool popped = callImp<bool>(popRoot, self, popRootSel, animated);
        if (popped && animated) SafeTransition::setViewTransitionInProgress(stack, true);
        return popped;
    });

    Class screen = UIViewController::staticClass();
    SEL appearSel = QV_SEL("viewDidAppear:");
    IMP appear = class_getMethodImplementation(screen, appearSel);
    replace(screen, "viewDidAppear:", [appear, appearSel](NSObject* self, bool animated) {
        if (auto stack = static_cast<UIViewController*>(self)->navigationController()) {
            SafeTransition::setViewTransitionInProgress(stack.get(), false);
        }
        callImp<void>(appear, self, appearSel, animated);
    });
}

void installButtonGuard() {
    Class control = UIControl::staticClass();
    SEL sendSel = QV_SEL("sendAction:to:forEvent:");
    IMP send = class_getMethodImplementation(control, sendSel);
    replace(control, "sendAction:to:forEvent:",
            [send, sendSel](NSObject* self, SEL action, std::shared_ptr<NSObject> target, std::shared_ptr<UIEvent> event) {
                auto* c = static_cast<UIControl*>(self);
                // Only the plain button class is limited; its subclasses and other controls never are.
                if (object_getClass(self) == UIButton::staticClass()) {
                    double t = now();
                    if (ButtonRepeatGuard::isIgnoreEvent(c)) {
                        if (!sameEvent(objc_getAssociatedObject(self, &kStartEvent), event)) return;
                    } else {
                        setNumber(self, &kIgnoreUntil, t + ButtonRepeatGuard::timeInterval(c));
                        objc_setAssociatedObject(self, &kStartEvent, eventIdentity(event), OBJC_ASSOCIATION_ASSIGN);
                    }
                }
                callImp<void>(send, self, sendSel, action, target, event);
            });
    SEL sendAllSel = QV_SEL("sendActionsForControlEvents:");
    IMP sendAll = class_getMethodImplementation(control, sendAllSel);
    replace(control, "sendActionsForControlEvents:", [sendAll, sendAllSel](NSObject* self, uint64_t events) {
        int64_t outer = gProgrammaticSend;
        gProgrammaticSend = ++gSendSerial;
        callImp<void>(sendAll, self, sendAllSel, events);
        gProgrammaticSend = outer;
    });
}

}  // namespace

bool installTransitionGuards() {
    static const bool installed = [] {
        installNavigationGuard();
        installButtonGuard();
        return true;
    }();
    return installed;
}

namespace {
// Installed when the code is loaded, before the first screen exists.
[[maybe_unused]] const bool kInstalledAtLoad = installTransitionGuards();
}  // namespace

namespace SafeTransition {

bool viewTransitionInProgress(UINavigationController* nav) {
    auto start = number(nav, &kTransitionStart);
    if (!start) return false;
    // A finished or cancelled transition, or one that never reported its end, frees the stack.
    if (!nav->isTransitioning() || now() - *start >= kBackstopSeconds) {
        setNumber(nav, &kTransitionStart, std::nullopt);
        return false;
    }
    return true;
}

void setViewTransitionInProgress(UINavigationController* nav, bool inProgress) {
    setNumber(nav, &kTransitionStart, inProgress ? std::optional<double>(now()) : std::nullopt);
}

}  // namespace SafeTransition

namespace ButtonRepeatGuard {

double timeInterval(UIControl* control) {
    auto v = number(control, &kInterval);
    return v && *v > 0 ? *v : kDefaultInterval;
}

void setTimeInterval(UIControl* control, double seconds) { setNumber(control, &kInterval, seconds); }

bool isIgnoreEvent(UIControl* control) {
    auto until = number(control, &kIgnoreUntil);
    return until && now() < *until;
}

void resetState(UIControl* control) { setNumber(control, &kIgnoreUntil, std::nullopt); }

}  // namespace ButtonRepeatGuard
