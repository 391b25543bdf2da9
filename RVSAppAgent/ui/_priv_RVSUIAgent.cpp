// Preparation runs inside the run time's +initialize of each controller class, so a class
// never used is never changed. A prepared class's life-cycle methods run the matrix bodies,
// which open a screen assistant per phase; a call on an instance of a subclass is traced
// only by the subclass's own preparation, so a chain of super calls is traced once.
#include "RVSAppAgent/ui/_priv_RVSUIAgent.h"

#include <mutex>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUIHookMatrix.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"

// The agent class serves as the source of this class method: prepareInitialize copies its
// implementation onto the metaclass of each controller class it prepares.
QV_REGISTER_CLASS_AS(rvs::_priv_RVSUIAgent, "_priv_RVSUIAgent", NSObject,
                     QV_CLASS_METHOD("rvs_jump_initialize:", jumpInitializeImpl))

namespace rvs {
namespace {

// The platform's own controllers are linked into the executable here, but belong to the
// platform, whose controllers are never prepared.
constexpr std::string_view kPlatformClassPrefix = "UI";
// Keeps the agent's own controllers, the hook matrix among them, out of the loop in
// hookSubOfController.
constexpr std::string_view kAgentClassPrefix = "_priv_RVS";

std::mutex gSuffixMutex;  // guards the two suffixes
std::string gInterceptionSuffix, gReactiveMarker;

// An empty suffix has to be ruled out first: ends_with("") is true for every name, so an unset
// suffix would exempt every class.
bool suffixMatches(const std::string& name, const std::string& suffix) {
    return !suffix.empty() && name.ends_with(suffix);
}

bool isExemptClassName(const std::string& name) {
    std::lock_guard guard(gSuffixMutex);
    return suffixMatches(name, gInterceptionSuffix) || suffixMatches(name, gReactiveMarker);
}

// Class methods live on the metaclass, so adding or replacing one takes this class and not cls
// itself.
Class uiMetaclassOf(Class cls) { return object_getClass(platform::rt::classAsObject(cls)); }

void prepareInitialize(Class cls) {
    static const SEL initialize = sel_registerName("initialize");
    static const SEL jump = sel_registerName("rvs_jump_initialize:");
    Class meta = uiMetaclassOf(cls);
    Method jumpMethod = class_getClassMethod(_priv_RVSUIAgent::staticClass(), jump);
    // The blocks below send the jump to the controller class, which does not descend from the
    // agent class and so needs the method on its own metaclass.
    class_addMethod(meta, jump, method_getImplementation(jumpMethod), method_getTypeEncoding(jumpMethod));

    const std::string name = class_getName(cls);
    // The class name keeps saved methods apart along a hierarchy: with one shared selector, a
    // lookup on a subclass would find the subclass's saved method where the superclass's was
    // meant.
    SEL own = sel_registerName(("rvs_" + name + "_initialize").c_str());
    Class superclass = class_getSuperclass(cls);
    IMP ownFirst = imp_implementationWithBlock([own](Class self) { msgSend(self, jump, own); });
    // The run time also calls this for a subclass without its own +initialize, with that subclass
    // as self. The name test then stops the superclass's block from preparing it; only the
    // inherited +initialize runs.
    IMP inherited = imp_implementationWithBlock([name, superclass](Class self) {
        if (!class_getSuperclass(self)) return;
        msgSendSuper(platform::rt::classAsObject(self), uiMetaclassOf(superclass), initialize);
        if (name == class_getName(self)) msgSend(self, jump, static_cast<SEL>(nullptr));
    });
    RVSAddOrSwizzleIMP(meta, initialize, own, inherited, ownFirst);
}

// The two ways a life-cycle method is replaced: a class with its own implementation keeps
// it under "rvs_<class>_<selector>"; a class that inherits it gets one that traces only
// its own instances.
template <class... A>
void hookLifeCycle(Class cls, const char* selector,
                   void (*body)(NSObject* self, SEL sel, IMP saved, Class superclass, A... args)) {
    SEL sel = sel_registerName(selector);
    // Read before the replacement goes in. Read afterwards, it would be the new block, which would
    // then be handed itself as the saved method.
    IMP saved = class_getMethodImplementation(cls, sel);
    const std::string name = class_getName(cls);
    Class superclass = class_getSuperclass(cls);
    SEL own = sel_registerName(("rvs_" + name + "_" + selector).c_str());
    IMP ownFirst = imp_implementationWithBlock(
        [=](NSObject* self, A... args) { body(self, sel, saved, superclass, args...); });
    // Say A inherits viewDidLoad and its subclass B calls super. This block runs with a B
    // instance, "A" differs from "B", and the call goes on from A's superclass untraced. Starting
    // from B's superclass would find this block on A again and never end.
    IMP inherited = imp_implementationWithBlock([=](NSObject* self, A... args) {
        Class reported = self->klass();
        if (!class_getSuperclass(reported)) return;
        if (name != class_getName(reported)) {
            Class start = self->isKindOfClass(cls) ? superclass : class_getSuperclass(reported);
            msgSendSuper(self, start, sel, args...);
            return;
        }
        // There is no saved implementation to pass for a class that only inherits the method, so
        // the body gets null and the superclass to go on from.
        body(self, sel, nullptr, superclass, args...);
    });
    RVSAddOrSwizzleIMP(cls, sel, own, inherited, ownFirst);
}

}  // namespace

void _priv_RVSUIAgent::setExemptClassSuffixes(const std::string& interceptionSuffix,
                                              const std::string& reactiveMarker) {
    // Both suffixes change under one lock, so a class being initialised on another thread sees
    // either the old pair or the new one. Classes already prepared are not revisited.
    std::lock_guard guard(gSuffixMutex);
    gInterceptionSuffix = interceptionSuffix;
    gReactiveMarker = reactiveMarker;
}

void _priv_RVSUIAgent::start() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The matrix is a controller class of the image too: initialised now, never prepared.
        std::make_shared<_priv_RVSUIHookMatrix>()->klass();
        // Tracing and the log centre are started before the first replacement below goes in, since
        // replaced methods may run on other threads at once.
        RVSStartUITracing();
        _priv_RVSUILogCenter::sharedObject();
        hookSubOfController();
        hookUIImage();
        hookNSManagedObjectContext();
        hookNSJSONSerialization();
        hookNSData();
        hookDatabaseWrapper();
    });
}

void _priv_RVSUIAgent::hookSubOfController() {
    auto metaclasses = RVSSubclassesInMainImage("UIViewController");
    if (!metaclasses) return;
    for (Class meta : *metaclasses) {
        // A metaclass carries the same name as its class, so the name leads back to the class
        // itself.
        Class cls = objc_getClass(class_getName(meta));
        const std::string_view name = class_getName(cls);
        // The test goes by name alone, so an app controller whose name begins with "UI" is passed
        // over too.
        if (!cls || name.starts_with(kPlatformClassPrefix) || name.starts_with(kAgentClassPrefix)) continue;
        prepareInitialize(cls);
    }
}

// Reached from both +initialize blocks: with the saved selector when the class had its own method,
// with null when it inherits one. The class's own +initialize runs before any check, so an exempt
// class still gets it.
void _priv_RVSUIAgent::jumpInitializeImpl(Class self, SEL own) {
    static const SEL initialize = sel_registerName("initialize");
    static const SEL marker = sel_registerName(kRVSViewControllerMarker);
    if (own && *sel_getName(own)) {
        if (IMP imp = class_getMethodImplementation(uiMetaclassOf(self), own)) {
            // The original receives "initialize" as its selector, not the name it was saved under.
            callImp(imp, platform::rt::classAsObject(self), initialize);
        }
    }
    const std::string name = class_getName(self);
    if (isExemptClassName(name)) {
        RVSDebugLog(3, "avoid hook class %s", name);
        return;
    }
    // One class can arrive twice. If B's +initialize calls super and A has its own, A's block runs
    // with B as self and prepares B; when control returns to B's jump, the marker is there and it
    // stops. Without it the hooks would wrap themselves and trace each call twice.
    if (RVSClassDeclaresMethod(self, marker)) {
        RVSDebugLog(3, "重复hook ");
        return;
    }
    // Only the method's presence counts, so its body is empty. "v@:" encodes a void method with no
    // arguments beyond self and selector.
    class_addMethod(self, marker, imp_implementationWithBlock([](NSObject*) {}), "v@:");
    hook_viewDidLoad(self);
    hook_viewWillAppear(self);
    hook_viewDidAppear(self);
}

void _priv_RVSUIAgent::hook_viewDidLoad(Class cls) {
    hookLifeCycle<>(cls, "viewDidLoad", &_priv_RVSUIHookMatrix::rvs_jump_viewDidLoad);
}

void _priv_RVSUIAgent::hook_viewWillAppear(Class cls) {
    // The type list must match the selector's arguments, here the one animated flag, because the
    // blocks are called with the method's own signature.
    hookLifeCycle<bool>(cls, "viewWillAppear:", &_priv_RVSUIHookMatrix::rvs_jump_viewWillAppear);
}

void _priv_RVSUIAgent::hook_viewDidAppear(Class cls) {
    hookLifeCycle<bool>(cls, "viewDidAppear:", &_priv_RVSUIHookMatrix::rvs_jump_viewDidAppear);
}

void _priv_RVSUIAgent::hookUIImage() {
    Class image = objc_getClass("UIImage");
    if (!image) return;
    Class holder = _priv_RVSUIHookMatrix::staticClass();
    for (const char* selector : {"initWithContentsOfFile:", "initWithData:", "imageNamed:"}) {
        // Metaclasses on both sides: all three selectors, the init ones included, are replaced as
        // class methods.
        RVSInstallBlockingReplacement(uiMetaclassOf(holder), uiMetaclassOf(image), selector);
    }
}

void _priv_RVSUIAgent::hookNSManagedObjectContext() {
    Class context = objc_getClass("NSManagedObjectContext");
    // An app that does not load Core Data has no such class, and nothing is installed.
    if (!context) return;
    for (const char* selector : {"executeFetchRequest:error:", "processPendingChanges"}) {
        RVSInstallBlockingReplacement(_priv_RVSUIHookMatrix::staticClass(), context, selector);
    }
}

void _priv_RVSUIAgent::hookNSJSONSerialization() {
    Class json = objc_getClass("NSJSONSerialization");
    if (!json) return;
    for (const char* selector : {"JSONObjectWithData:options:error:", "JSONObjectWithStream:options:error:",
                                 "dataWithJSONObject:options:error:", "writeJSONObject:toStream:options:error:"}) {
        RVSInstallBlockingReplacement(uiMetaclassOf(_priv_RVSUIHookMatrix::staticClass()), uiMetaclassOf(json), selector);
    }
}

void _priv_RVSUIAgent::hookNSData() {
    Class data = objc_getClass("NSData");
    if (!data) return;
    // A holder apart from the matrix, whose metaclass already supplies "initWithContentsOfFile:"
    // for UIImage; one class can hold only one implementation of a selector.
    Class holder = _priv_RVSHookNSData::staticClass();
    // The readers are class factories here.
    for (const char* selector : {"initWithContentsOfFile:", "initWithContentsOfFile:options:error:"}) {
        RVSInstallBlockingReplacement(uiMetaclassOf(holder), uiMetaclassOf(data), selector);
    }
    for (const char* selector : {"writeToFile:atomically:", "writeToFile:options:error:"}) {
        // Writing is done by an instance, so the classes themselves are passed here, not their
        // metaclasses.
        RVSInstallBlockingReplacement(holder, data, selector);
    }
}

void _priv_RVSUIAgent::hookDatabaseWrapper() { hookDatabaseWrapperNamed(kRVSDatabaseWrapperClassName); }

void _priv_RVSUIAgent::hookDatabaseWrapperNamed(const char* className) {
    // Looked up by name at run time, so the agent needs no link to the wrapper and an app without
    // it only gets the log line.
    Class wrapper = objc_getClass(className);
    RVSDebugLog(3, wrapper ? "database wrapper %s found" : "database wrapper %s absent", std::string(className));
    if (!wrapper) return;
    for (const char* selector : {"executeUpdate:error:withArgumentsInArray:orDictionary:orVAList:",
                                 "executeQuery:withArgumentsInArray:orDictionary:orVAList:"}) {
        RVSInstallBlockingReplacement(_priv_RVSUIHookMatrix::staticClass(), wrapper, selector);
    }
}

}  // namespace rvs
