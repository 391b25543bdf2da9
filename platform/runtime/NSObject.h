// NSObject and NSProxy: the two root classes. Every object lives in a
// std::shared_ptr; its messages go through the runtime so hooks really run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Runtime.h"
#include "platform/runtime/Value.h"

#include <vector>

class NSMethodSignature;
class NSInvocation;
class NSThread;

// Declares a class to the runtime; put it first in the class body. It leaves
// the access at public. The class is registered by QV_REGISTER_CLASS in its .cpp.
#define QV_OBJECT(Type)                                   \
public:                                                   \
    static Class staticClass();                           \
    Class nativeClass() const override { return staticClass(); }

namespace platform::rt {
struct SendKey;
}

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    virtual ~NSObject();
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    static Class staticClass();
    // The runtime class of the C++ type (object_getClass answers a class set by
    // object_setClass before this).
    virtual Class nativeClass() const { return staticClass(); }

    // Messages (each one a send through the runtime).
    Class klass();  // -class
    Class superclass();
    bool isKindOfClass(Class cls);
    bool isMemberOfClass(Class cls);
    bool respondsToSelector(SEL sel);
    bool conformsToProtocol(Protocol* proto);
    platform::Value performSelector(SEL sel);
    platform::Value performSelector(SEL sel, platform::Value object);
    platform::Value performSelector(SEL sel, platform::Value object1, platform::Value object2);
    // -performSelector:onThread:withObject:waitUntilDone:modes:: sends sel with object on
    // the thread's run loop when that loop runs in one of the modes (none given: the
    // default mode), in the order asked. Waiting blocks the caller until the message ran;
    // a wait on the target thread itself sends at once. The object is kept until then.
    void performSelectorOnThread(SEL sel, const std::shared_ptr<NSThread>& thread, platform::Value object,
                                 bool waitUntilDone, const std::vector<std::string>& modes);
    std::string description();
    uint64_t hash();
    bool isEqual(const std::shared_ptr<NSObject>& other);
    std::shared_ptr<NSObject> forwardingTargetForSelector(SEL sel);
    std::shared_ptr<NSMethodSignature> methodSignatureForSelector(SEL sel);
    void forwardInvocation(const std::shared_ptr<NSInvocation>& invocation);
    void doesNotRecognizeSelector(SEL sel);

    // +new: an instance of the class (runtime-made classes included).
    static std::shared_ptr<NSObject> newInstance(Class cls);
    // The shared_ptr of this object (a non-owning one for class objects).
    std::shared_ptr<NSObject> self();

protected:
    Class classImpl();
    Class superclassImpl();
    bool isKindOfClassImpl(Class cls);
    bool isMemberOfClassImpl(Class cls);
    bool respondsToSelectorImpl(SEL sel);
    bool conformsToProtocolImpl(Protocol* proto);
    platform::Value performSelectorImpl(SEL sel);
    platform::Value performSelectorWithObjectImpl(SEL sel, platform::Value object);
    platform::Value performSelectorWithObjectsImpl(SEL sel, platform::Value object1, platform::Value object2);
    std::string descriptionImpl();
    uint64_t hashImpl();
    bool isEqualImpl(const std::shared_ptr<NSObject>& other);
    std::shared_ptr<NSObject> forwardingTargetForSelectorImpl(SEL sel);
    std::shared_ptr<NSMethodSignature> methodSignatureForSelectorImpl(SEL sel);
    void forwardInvocationImpl(const std::shared_ptr<NSInvocation>& invocation);
    void doesNotRecognizeSelectorImpl(SEL sel);
    static void initializeImpl() {}
    static Class classClassImpl(Class self) { return self; }
    static std::string classDescriptionImpl(Class self);
    static std::shared_ptr<NSObject> newImpl(Class self);
    static bool instancesRespondToSelectorImpl(Class self, SEL sel);

private:
    friend Class object_getClass(const NSObject*);
    friend Class object_setClass(NSObject*, Class);
    friend struct NSObjectRuntimeAccess;
    friend struct platform::rt::SendKey;

    // The runtime class when it differs from nativeClass() (set by object_setClass
    // and for instances of runtime-made classes).
    std::atomic<Class> isa_{nullptr};
    // The object's associations (their block's address) and whether the monitor table
    // holds it (the low bit).
    std::atomic<uintptr_t> sideTables_{0};
};

// NSProxy: a root class of its own, for objects that stand in for others by
// forwarding (subclasses give methodSignatureForSelector: and forwardInvocation:).
class NSProxy : public NSObject {
    QV_OBJECT(NSProxy)
protected:
    std::shared_ptr<NSMethodSignature> proxySignatureImpl(SEL sel);
    void proxyForwardInvocationImpl(const std::shared_ptr<NSInvocation>& invocation);
    bool proxyRespondsToSelectorImpl(SEL sel);
};

#include "platform/runtime/Message.h"
