/*
 * Implements the two root classes and their default behaviour. A public method such as isEqual()
 * does no work itself: it sends a message, and the method table filled in by staticClass() leads
 * to the matching Impl method, so an override or replacement in the runtime also takes effect for
 * C++ callers. The defaults for forwarding end in an exception: forwardInvocation: passes the
 * selector to doesNotRecognizeSelector:, which raises. NSProxy has its own, smaller table and
 * raises earlier, because its subclasses are expected to supply the forwarding.
 */
#include "platform/runtime/NSObject.h"

#include <cstdio>
#include <future>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"

#include "platform/runtime/NSException.h"
#include "platform/runtime/NSInvocation.h"
#include "platform/runtime/RuntimeInternal.h"

using platform::Args;
using platform::Value;

namespace {

// NSObject's and NSProxy's staticClass() are written out by hand below: a root
// class has no superclass to name in QV_REGISTER_CLASS.
const platform::rt::LoadTimeRegistration rootRegistration{&NSObject::staticClass};
const platform::rt::LoadTimeRegistration proxyRegistration{&NSProxy::staticClass};

// The form of %p depends on the C library; snprintf cuts text that would not fit the buffer.
std::string hexAddress(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace

// The local static registers the class once, on the first call, even if several threads arrive
// together. The null after the name is the missing superclass. A selector belongs in this table to
// be reachable by message; adding only a C++ method is not enough.
Class NSObject::staticClass() {
    using Self = NSObject;
    static const char anchor = 0;
    static const Class cls = platform::rt::registerNativeClass(
        "NSObject", nullptr, &anchor, platform::rt::factoryFor<NSObject>(),
        {
            QV_METHOD("class", classImpl),
            QV_METHOD("superclass", superclassImpl),
            QV_METHOD("isKindOfClass:", isKindOfClassImpl),
            QV_METHOD("isMemberOfClass:", isMemberOfClassImpl),
            QV_METHOD("respondsToSelector:", respondsToSelectorImpl),
            QV_METHOD("conformsToProtocol:", conformsToProtocolImpl),
            QV_METHOD("performSelector:", performSelectorImpl),
            QV_METHOD("performSelector:withObject:", performSelectorWithObjectImpl),
            QV_METHOD("performSelector:withObject:withObject:", performSelectorWithObjectsImpl),
            QV_METHOD("description", descriptionImpl),
            QV_METHOD("hash", hashImpl),
            QV_METHOD("isEqual:", isEqualImpl),
            QV_METHOD("forwardingTargetForSelector:", forwardingTargetForSelectorImpl),
            QV_METHOD("methodSignatureForSelector:", methodSignatureForSelectorImpl),
            QV_METHOD("forwardInvocation:", forwardInvocationImpl),
            QV_METHOD("doesNotRecognizeSelector:", doesNotRecognizeSelectorImpl),
            QV_CLASS_METHOD("initialize", initializeImpl),
            QV_CLASS_METHOD("class", classClassImpl),
            QV_CLASS_METHOD("description", classDescriptionImpl),
            QV_CLASS_METHOD("new", newImpl),
            QV_CLASS_METHOD("instancesRespondToSelector:", instancesRespondToSelectorImpl),
        });
    return cls;
}

// sideTables_ packs two facts into one word: the low bit says that a monitor exists, the remaining
// bits are the address of the associations. A word of 1 therefore drops only the monitor, and 0
// costs just the load. Subclass destructors have already run by this point, so cleanup must not
// rely on subclass state.
NSObject::~NSObject() {
    uintptr_t tables = sideTables_.load(std::memory_order_acquire);
    if (tables & ~uintptr_t{platform::rt::kMonitor}) platform::rt::dropAssociations(this);
    if (tables & platform::rt::kMonitor) platform::rt::dropMonitor(this);
}

std::shared_ptr<NSObject> NSObject::self() { return platform::rt::retainedObject(this); }

Class NSObject::klass() { return msgSend<Class>(this, QV_SEL("class")); }
Class NSObject::superclass() { return msgSend<Class>(this, QV_SEL("superclass")); }
bool NSObject::isKindOfClass(Class cls) { return msgSend<bool>(this, QV_SEL("isKindOfClass:"), cls); }
bool NSObject::isMemberOfClass(Class cls) { return msgSend<bool>(this, QV_SEL("isMemberOfClass:"), cls); }
bool NSObject::respondsToSelector(SEL sel) { return msgSend<bool>(this, QV_SEL("respondsToSelector:"), sel); }
bool NSObject::conformsToProtocol(Protocol* proto) {
    return msgSend<bool>(this, QV_SEL("conformsToProtocol:"), proto);
}
Value NSObject::performSelector(SEL sel) { return msgSend<Value>(this, QV_SEL("performSelector:"), sel); }
Value NSObject::performSelector(SEL sel, Value object) {
    return msgSend<Value>(this, QV_SEL("performSelector:withObject:"), sel, std::move(object));
}
Value NSObject::performSelector(SEL sel, Value object1, Value object2) {
    return msgSend<Value>(this, QV_SEL("performSelector:withObject:withObject:"), sel, std::move(object1),
                          std::move(object2));
}
// Without a thread the message is dropped silently. Otherwise there are three routes: send at
// once, queue and return, or queue and block until the message has run.
void NSObject::performSelectorOnThread(SEL sel, const std::shared_ptr<NSThread>& thread, Value object,
                                       bool waitUntilDone, const std::vector<std::string>& modes) {
    if (!thread) return;
    // The blocks capture this reference, not the raw pointer, so that a queued message keeps its
    // receiver alive.
    auto target = self();
    // Queueing here and then waiting would deadlock, since the blocked thread is the one whose run
    // loop has to run the block. The modes play no part on this route.
    if (waitUntilDone && thread == NSThread::currentThreadRef()) {
        performSelector(sel, std::move(object));
        return;
    }
    const std::vector<NSRunLoopMode> inModes = modes.empty() ? std::vector<NSRunLoopMode>{NSDefaultRunLoopMode} : modes;
    if (!waitUntilDone) {
        // The block is mutable because it moves its captured object into the send, so it is good
        // for one run. Nothing is caught here: an exception from the message surfaces in the run
        // loop, not in the caller.
        thread->runLoop()->performInModes(inModes, [target, sel, object = std::move(object)]() mutable {
            target->performSelector(sel, std::move(object));
        });
        return;
    }
    // A promise can only be moved; holding it through a shared_ptr keeps the block copyable and
    // lets both threads reach it.
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    thread->runLoop()->performInModes(inModes, [target, sel, done, object = std::move(object)]() mutable {
        try {
            target->performSelector(sel, std::move(object));
            done->set_value();
        } catch (...) {
            // Hands the exception to the waiting thread. Without this the promise would stay unset
            // and the caller would go on waiting.
            done->set_exception(std::current_exception());
        }
    });
    // Returns once the block has set the promise, and rethrows here whatever the message threw on
    // the other thread.
    ran.get();
}

std::string NSObject::description() { return msgSend<std::string>(this, QV_SEL("description")); }
uint64_t NSObject::hash() { return msgSend<uint64_t>(this, QV_SEL("hash")); }
bool NSObject::isEqual(const std::shared_ptr<NSObject>& other) {
    return msgSend<bool>(this, QV_SEL("isEqual:"), other);
}
std::shared_ptr<NSObject> NSObject::forwardingTargetForSelector(SEL sel) {
    return msgSend<std::shared_ptr<NSObject>>(this, QV_SEL("forwardingTargetForSelector:"), sel);
}
std::shared_ptr<NSMethodSignature> NSObject::methodSignatureForSelector(SEL sel) {
    return msgSend<std::shared_ptr<NSMethodSignature>>(this, QV_SEL("methodSignatureForSelector:"), sel);
}
void NSObject::forwardInvocation(const std::shared_ptr<NSInvocation>& invocation) {
    msgSend(this, QV_SEL("forwardInvocation:"), invocation);
}
void NSObject::doesNotRecognizeSelector(SEL sel) { msgSend(this, QV_SEL("doesNotRecognizeSelector:"), sel); }
std::shared_ptr<NSObject> NSObject::newInstance(Class cls) {
    return msgSend<std::shared_ptr<NSObject>>(cls, QV_SEL("new"));
}

Class NSObject::classImpl() { return object_getClass(this); }
Class NSObject::superclassImpl() { return class_getSuperclass(object_getClass(this)); }

// Walks from the object's own class up to the root. A null cls gives false, because the loop ends
// before null is ever compared.
bool NSObject::isKindOfClassImpl(Class cls) {
    for (Class c = object_getClass(this); c; c = class_getSuperclass(c)) {
        if (c == cls) return true;
    }
    return false;
}

// Needs the exact class. After object_setClass moves an object to a subclass, this is false for
// the former class while isKindOfClass: still holds.
bool NSObject::isMemberOfClassImpl(Class cls) { return object_getClass(this) == cls; }
bool NSObject::respondsToSelectorImpl(SEL sel) { return class_respondsToSelector(object_getClass(this), sel); }

// Asks each class up the chain, so a protocol adopted by a superclass counts for its subclasses
// too.
bool NSObject::conformsToProtocolImpl(Protocol* proto) {
    for (Class c = object_getClass(this); c; c = class_getSuperclass(c)) {
        if (class_conformsToProtocol(c, proto)) return true;
    }
    return false;
}

// This and the two variants below start a second, full send with sel, so the result is whatever
// that message returns, boxed as a Value.
Value NSObject::performSelectorImpl(SEL sel) {
    Args args;
    return objc_msgSendv(this, sel, args);
}
Value NSObject::performSelectorWithObjectImpl(SEL sel, Value object) {
    Args args{std::move(object)};
    return objc_msgSendv(this, sel, args);
}
Value NSObject::performSelectorWithObjectsImpl(SEL sel, Value object1, Value object2) {
    Args args{std::move(object1), std::move(object2)};
    return objc_msgSendv(this, sel, args);
}

// Uses the runtime class name, so an instance of a runtime-made class shows that name, as in
// "<Name: address>".
std::string NSObject::descriptionImpl() {
    return std::string("<") + object_getClassName(this) + ": " + hexAddress(this) + ">";
}
// Hash and equality both rest on the address, so equal objects have equal hashes. A subclass that
// compares by content must replace both to keep that true.
uint64_t NSObject::hashImpl() { return reinterpret_cast<uintptr_t>(this); }
bool NSObject::isEqualImpl(const std::shared_ptr<NSObject>& other) { return other.get() == this; }
std::shared_ptr<NSObject> NSObject::forwardingTargetForSelectorImpl(SEL) { return nullptr; }

// Gives null when the class has no such method or its encoding is too short. A class that forwards
// selectors it does not implement has to override this to describe them.
std::shared_ptr<NSMethodSignature> NSObject::methodSignatureForSelectorImpl(SEL sel) {
    Method m = class_getInstanceMethod(object_getClass(this), sel);
    return m ? NSMethodSignature::signatureWithObjCTypes(method_getTypeEncoding(m)) : nullptr;
}

// Goes through the public method, so an override of doesNotRecognizeSelector: is still consulted.
// A null invocation is reported with a null selector.
void NSObject::forwardInvocationImpl(const std::shared_ptr<NSInvocation>& invocation) {
    doesNotRecognizeSelector(invocation ? invocation->selector() : nullptr);
}

// The receiver may be a class object, which changes the prefix and the wording: "-[Name sel]" with
// "instance" for an object, "+[Name sel]" with "class" for a class.
void NSObject::doesNotRecognizeSelectorImpl(SEL sel) {
    bool isClass = platform::rt::objectAsClass(this) != nullptr;
    const char* name = isClass ? class_getName(platform::rt::objectAsClass(this)) : object_getClassName(this);
    NSException::raise(NSInvalidArgumentException, std::string(isClass ? "+[" : "-[") + name + " " + sel_getName(sel) +
                                                       "]: unrecognized selector sent to " +
                                                       (isClass ? "class " : "instance ") + hexAddress(this));
}

std::string NSObject::classDescriptionImpl(Class self) { return class_getName(self); }
// self is the class that received the message, so a subclass that inherits +new gets an instance
// of its own type.
std::shared_ptr<NSObject> NSObject::newImpl(Class self) { return class_createInstance(self, 0); }
bool NSObject::instancesRespondToSelectorImpl(Class self, SEL sel) { return class_respondsToSelector(self, sel); }

// Registered without a superclass, so NSObject's table is not inherited even though the C++ type
// derives from NSObject. Selectors left out here, such as performSelector:, have no default on a
// proxy. The null in the factory's place means that no factory is supplied, unlike for NSObject.
Class NSProxy::staticClass() {
    using Self = NSProxy;
    static const char anchor = 0;
    static const Class cls = platform::rt::registerNativeClass(
        "NSProxy", nullptr, &anchor, nullptr,
        {
            QV_METHOD("class", classImpl),
            QV_METHOD("isKindOfClass:", isKindOfClassImpl),
            QV_METHOD("respondsToSelector:", proxyRespondsToSelectorImpl),
            QV_METHOD("description", descriptionImpl),
            QV_METHOD("hash", hashImpl),
            QV_METHOD("isEqual:", isEqualImpl),
            QV_METHOD("methodSignatureForSelector:", proxySignatureImpl),
            QV_METHOD("forwardInvocation:", proxyForwardInvocationImpl),
            QV_CLASS_METHOD("initialize", initializeImpl),
            QV_CLASS_METHOD("class", classClassImpl),
        });
    return cls;
}

// Raises where NSObject would return null, so a subclass must override this before it can forward.
// No return is needed because raise() is [[noreturn]].
std::shared_ptr<NSMethodSignature> NSProxy::proxySignatureImpl(SEL sel) {
    NSException::raise(NSInvalidArgumentException,
                       std::string("-[NSProxy methodSignatureForSelector:] called for ") + sel_getName(sel));
}

// Reached when a subclass supplies a signature but does not override forwardInvocation:.
void NSProxy::proxyForwardInvocationImpl(const std::shared_ptr<NSInvocation>& invocation) {
    NSException::raise(NSInvalidArgumentException,
                       std::string("-[NSProxy forwardInvocation:] called for ") +
                           sel_getName(invocation ? invocation->selector() : nullptr));
}

// Looks only at the proxy's own class; what the represented object can answer is not counted
// unless a subclass overrides this.
bool NSProxy::proxyRespondsToSelectorImpl(SEL sel) { return class_respondsToSelector(object_getClass(this), sel); }
