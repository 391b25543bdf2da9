// The interaction trackers: replacements of the platform's target-action, gesture,
// list-delegate and alert-action registrations that wrap the app's handlers, so that each
// run of a handler is timed as an interaction (RVSInteractionFrame.h). The classes only
// carry the replacement methods; none is ever instantiated.
#pragma once

#include <memory>

#include "platform/runtime/NSObject.h"
#include "platform/ui/UIAlertController.h"

class UIControl;
class UIControlActions;
class UIGestureRecognizer;

namespace rvs {

class _priv_RVSVexaUITrackerInstaller : public NSObject {
    QV_OBJECT(_priv_RVSVexaUITrackerInstaller)
public:
    // The gesture, control and delegate trackers, in this order. Once per process.
    static void install();
};

class _priv_RVSVexaUITrackerTouchAndTap : public NSObject {
    QV_OBJECT(_priv_RVSVexaUITrackerTouchAndTap)
public:
    static void install();

    static void rvsAddTarget(UIControl* self, std::shared_ptr<NSObject> target, SEL action, uint64_t events);
    static void rvsRemoveTarget(UIControl* self, std::shared_ptr<NSObject> target, SEL action, uint64_t events);
    static std::shared_ptr<UIControlActions> rvsActionsForTarget(UIControl* self, std::shared_ptr<NSObject> target,
                                                                 uint64_t events);
};

class _priv_RVSVEXAGestureTracker : public NSObject {
    QV_OBJECT(_priv_RVSVEXAGestureTracker)
public:
    static void install();

    static void rvsAddTarget(UIGestureRecognizer* self, std::shared_ptr<NSObject> target, SEL action);
    static std::shared_ptr<NSObject> rvsInitWithTarget(UIGestureRecognizer* self, std::shared_ptr<NSObject> target,
                                                       SEL action);
};

class _priv_RVSVexaDelegateUITracker : public NSObject {
    QV_OBJECT(_priv_RVSVexaDelegateUITracker)
public:
    static void install();

    static void rvsSetDelegate(NSObject* self, std::shared_ptr<NSObject> delegate);
    static std::shared_ptr<UIAlertAction> rvsActionWithTitle(Class self, std::string title, UIAlertActionStyle style,
                                                             UIAlertAction::Handler handler);
    static void rvsAddAction(UIAlertController* self, std::shared_ptr<UIAlertAction> action);
    // The selection messages as the trackers declare them: their type texts are the ones
    // the wrapped delegate methods get.
    static void tableViewDidSelect(NSObject*, std::shared_ptr<NSObject>, std::shared_ptr<NSObject>) {}
    static void pickerViewDidSelect(NSObject*, std::shared_ptr<NSObject>, int64_t, int64_t) {}
    static void collectionViewDidSelect(NSObject*, std::shared_ptr<NSObject>, std::shared_ptr<NSObject>) {}
};

// Whether the implementation is one the trackers made: such a one is never wrapped again.
bool RVSIsTrackerImplementation(IMP imp);
void RVSRememberTrackerImplementation(IMP imp);

}  // namespace rvs
