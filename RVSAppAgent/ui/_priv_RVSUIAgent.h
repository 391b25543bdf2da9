// The UI agent's hooks: every view-controller class of the app's own image is prepared in
// its first +initialize, so that its load and appearance are timed per screen; file, JSON,
// image, object-store and database calls become trace items wherever they run.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/NSObject.h"

namespace rvs {

// Class-only: the installers.
class _priv_RVSUIAgent : public NSObject {
    QV_OBJECT(_priv_RVSUIAgent)
public:
    // Once per process, after the UI-tracing flag is set.
    static void start();

    static void hookSubOfController();
    static void hookUIImage();
    static void hookNSManagedObjectContext();
    static void hookNSJSONSerialization();
    static void hookNSData();
    static void hookDatabaseWrapper();
    // The same for a wrapper class of another name.
    static void hookDatabaseWrapperNamed(const char* className);
    static void hook_viewDidLoad(Class cls);
    static void hook_viewWillAppear(Class cls);
    static void hook_viewDidAppear(Class cls);

    // Classes whose names end with these are never prepared (a method-interception
    // package's generated classes, a reactive package's marker class); empty: none.
    static void setExemptClassSuffixes(const std::string& interceptionSuffix, const std::string& reactiveMarker);

protected:
    // Copied into every prepared class: runs the class's own +initialize (under `own`),
    // then prepares the class once.
    static void jumpInitializeImpl(Class self, SEL own);
};

// The database wrapper class whose statements are hooked when the app has it.
inline constexpr const char* kRVSDatabaseWrapperClassName = "SQLiteDatabase";
inline constexpr const char* kRVSViewControllerMarker = "rvs_vc_flag";

}  // namespace rvs
