// The object runtime's C-style interface: classes, selectors, methods, properties,
// protocols, associated objects, per-object monitors and message dispatch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Value.h"

struct objc_method;
struct objc_property;
struct Protocol;
using Method = objc_method*;
using objc_property_t = objc_property*;

// An implementation: one boxed entry point plus the context it was made with.
// Implementations are immutable and live as long as the process.
struct objc_imp {
    using Body = platform::Value (*)(const objc_imp* imp, NSObject* receiver, SEL cmd, platform::Args& args);
    Body body;
    const void* context;  // the callable of a block implementation
    int arity;            // boxed arguments expected; -1 accepts any number
    // The last receiver types whose cast to the body's class succeeded, each with the
    // pointer adjustment (type_info address << 16 | 16-bit offset); 0 when none. Several,
    // as a base class's body runs for its subclasses in turn.
    static constexpr unsigned kReceiverCasts = 4;
    mutable std::atomic<uint64_t> receiverCasts[kReceiverCasts] = {};
    mutable std::atomic<unsigned> nextReceiverCast{0};  // the slot the next new type takes
    // The same body taking and answering numbers unboxed, for a send whose argument
    // and result types say so (typedSignature names them); null when the body's do not.
    const void* typedSignature = nullptr;
    void (*typedBody)() = nullptr;
};
using IMP = const objc_imp*;

namespace platform::rt {

// A selector's last sends, one entry per receiver class (its runtime class when
// one was set, else its C++ type) with the implementation found for it, all found
// under one method generation. Every call site of the selector shares it, and a site
// that sees a few classes in turn (a base class and its subclasses, a class and its
// mutable kind) keeps hitting it. A miss rewrites one entry between two steps of
// the sequence (odd while writing), so a send reads it without a lock or a write.
// The fields are stored with release and loaded with acquire rather than fenced:
// ThreadSanitizer does not model fences, and on x86 both are plain moves.
struct SendCache {
    // Four: a site with more classes than that is rare, and each entry costs a
    // compare on the hits of the ones after it.
    static constexpr int kEntries = 4;
    struct Entry {
        std::atomic<uintptr_t> key{0};  // 0: empty
        std::atomic<IMP> imp{nullptr};
    };
    std::atomic<uint64_t> sequence{0};
    std::atomic<uint64_t> generation{0};
    std::atomic<unsigned> victim{0};  // the entry the next miss of a full cache replaces
    Entry entries[kEntries];
};

// Moves with every change to any class's methods (see objc_methodGeneration).
extern std::atomic<uint64_t> methodGeneration;

}  // namespace platform::rt

struct objc_selector {
    mutable platform::rt::SendCache cache;
    std::string name;
};

struct objc_property_attribute_t {
    const char* name;
    const char* value;
};

struct objc_method_description {
    SEL name;
    const char* types;
};

enum objc_AssociationPolicy : uintptr_t {
    OBJC_ASSOCIATION_ASSIGN = 0,
    OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
    OBJC_ASSOCIATION_COPY_NONATOMIC = 3,
    OBJC_ASSOCIATION_RETAIN = 01401,
    OBJC_ASSOCIATION_COPY = 01403,
};

enum { OBJC_SYNC_SUCCESS = 0, OBJC_SYNC_NOT_OWNING_THREAD_ERROR = -1 };

// The forwarding entry: what class_getMethodImplementation answers for a message
// that instances do not respond to.
extern const IMP _objc_msgForward;

// Selectors: interned names; the same text always gives the same SEL.
SEL sel_registerName(const char* name);
const char* sel_getName(SEL sel);
SEL NSSelectorFromString(const std::string& name);  // nullptr for ""
std::string NSStringFromSelector(SEL sel);

// Classes. Registered classes are never disposed.
Class objc_getClass(const char* name);
Class objc_getMetaClass(const char* name);
Class class_getSuperclass(Class cls);
const char* class_getName(Class cls);
bool class_isMetaClass(Class cls);
// The path of the image that defines the class ("" for classes made at run time).
const char* class_getImageName(Class cls);
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
int objc_getClassList(Class* buffer, int bufferCount);
// A malloc'd array; the caller frees it.
Class* objc_copyClassList(unsigned* outCount);
// Names of the classes defined in an image, in registration order; a malloc'd
// array that the caller frees (the names themselves belong to the runtime).
const char** objc_copyClassNamesForImage(const char* image, unsigned* outCount);
// An instance of the class: an object of its nearest C++ class, with the class as
// its runtime class; nullptr when no ancestor can be made without arguments.
std::shared_ptr<NSObject> class_createInstance(Class cls, size_t extraBytes);

// Methods.
Method class_getInstanceMethod(Class cls, SEL sel);
Method class_getClassMethod(Class cls, SEL sel);
bool class_addMethod(Class cls, SEL sel, IMP imp, const char* types);
IMP class_replaceMethod(Class cls, SEL sel, IMP imp, const char* types);
void method_exchangeImplementations(Method m1, Method m2);
IMP method_getImplementation(Method m);
IMP method_setImplementation(Method m, IMP imp);
const char* method_getTypeEncoding(Method m);
SEL method_getName(Method m);
unsigned method_getNumberOfArguments(Method m);
Method* class_copyMethodList(Class cls, unsigned* outCount);
IMP class_getMethodImplementation(Class cls, SEL sel);
// Moves with every change to any class's methods: what was looked up under one value
// stays right while the value stands.
uint64_t objc_methodGeneration();
bool class_respondsToSelector(Class cls, SEL sel);

// Properties.
objc_property_t class_getProperty(Class cls, const char* name);
objc_property_t* class_copyPropertyList(Class cls, unsigned* outCount);
objc_property_attribute_t* property_copyAttributeList(objc_property_t property, unsigned* outCount);
const char* property_getName(objc_property_t property);
const char* property_getAttributes(objc_property_t property);
bool class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes, unsigned count);

// Protocols: method descriptions are kept in declaration order.
Protocol* objc_getProtocol(const char* name);
Protocol* objc_allocateProtocol(const char* name);
void protocol_addMethodDescription(Protocol* proto, SEL name, const char* types, bool isRequired, bool isInstance);
void objc_registerProtocol(Protocol* proto);
const char* protocol_getName(Protocol* proto);
objc_method_description protocol_getMethodDescription(Protocol* proto, SEL sel, bool isRequired, bool isInstance);
objc_method_description* protocol_copyMethodDescriptionList(Protocol* proto, bool isRequired, bool isInstance,
                                                            unsigned* outCount);
bool class_addProtocol(Class cls, Protocol* proto);
bool class_conformsToProtocol(Class cls, Protocol* proto);
Protocol** class_copyProtocolList(Class cls, unsigned* outCount);

// Objects.
Class object_getClass(const NSObject* object);
Class object_setClass(NSObject* object, Class cls);
const char* object_getClassName(const NSObject* object);

// Associated objects: dropped when their owner is destroyed. An ASSIGN value
// holds an object weakly, so that it reads as nil once the object is gone.
void objc_setAssociatedObject(NSObject* object, const void* key, platform::Value value,
                              objc_AssociationPolicy policy);
platform::Value objc_getAssociatedObject(NSObject* object, const void* key);
void objc_removeAssociatedObjects(NSObject* object);

// Per-object recursive monitors (@synchronized).
int objc_sync_enter(NSObject* object);
int objc_sync_exit(NSObject* object);

// Dispatch: finds the implementation through the receiver's class (sending
// +initialize first when due), forwards what is not found, and raises
// NSInvalidArgumentException for what nobody handles. A nil receiver answers nil.
platform::Value objc_msgSendv(NSObject* receiver, SEL sel, platform::Args& args);
// The same, looking up from startClass (a super call).
platform::Value objc_msgSendSuperv(NSObject* receiver, Class startClass, SEL sel, platform::Args& args);

namespace platform::rt {

// Class objects are objects too (their class is the metaclass).
NSObject* classAsObject(Class cls);
Class objectAsClass(const NSObject* object);  // nullptr when not a class
// The path of the running executable, the image of the app's own classes.
const std::string& mainImagePath();
// Calls an implementation directly, with the checks of a message.
Value callImpBoxed(IMP imp, NSObject* receiver, SEL cmd, Args& args);
// The implementation a send of sel to receiver runs (the forwarding entry when
// none): initialises the class first when due, and remembers the answer in the
// selector's cache. The answer of the cache is in lookUpForSend (Message.h).
IMP lookUpForSendMiss(NSObject* receiver, SEL sel);

// @synchronized (object) { ... } as a scope.
class Synchronized {
public:
    explicit Synchronized(NSObject* object) : object_(object) { objc_sync_enter(object_); }
    ~Synchronized() { objc_sync_exit(object_); }
    Synchronized(const Synchronized&) = delete;
    Synchronized& operator=(const Synchronized&) = delete;

private:
    NSObject* object_;
};

}  // namespace platform::rt
