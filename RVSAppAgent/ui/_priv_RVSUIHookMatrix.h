// The holders of the UI hooks' replacements: the three screen life-cycle bodies and the
// blocking-call replacements (JSON, image, object store, database wrapper; NSData apart,
// since images and data share a selector).
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/ui/UIViewController.h"

namespace rvs {

class _priv_RVSUIHookMatrix : public UIViewController {
    QV_OBJECT(_priv_RVSUIHookMatrix)
public:
    // saved: the prepared class's own implementation (nullptr: its superclass's);
    // superclass: the prepared class's superclass.
    static void rvs_jump_viewDidLoad(NSObject* self, SEL sel, IMP saved, Class superclass);
    static void rvs_jump_viewWillAppear(NSObject* self, SEL sel, IMP saved, Class superclass, bool animated);
    static void rvs_jump_viewDidAppear(NSObject* self, SEL sel, IMP saved, Class superclass, bool animated);
};

class _priv_RVSHookNSData : public NSObject {
    QV_OBJECT(_priv_RVSHookNSData)
};

// Copies the holder's "rvs_" method for selector into target (a metaclass for class
// methods) and exchanges it with the plain selector; nothing when either is missing or
// the target already has the replacement.
void RVSInstallBlockingReplacement(Class holder, Class target, const char* selector);

}  // namespace rvs
