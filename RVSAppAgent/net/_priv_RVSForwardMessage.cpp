// _priv_RVSForwardMessage lends its two forwarding methods to another class. The plain
// pair is added to a class without forwarding of its own and falls back on NSObject's;
// the "rvs_" pair is exchanged with a class's own and falls back on it by sending its
// own selector.
#include "RVSAppAgent/net/_priv_RVSForwardMessage.h"

#include <cstring>
#include <mutex>
#include <string>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "platform/net/NSURLConnection.h"
#include "platform/runtime/Message.h"
#include "platform/runtime/NSInvocation.h"

namespace rvs {

namespace forward_message {

struct InjectionClassName {
    std::mutex mutex;  // guards name
    std::string name;
};
// Never destroyed: read by the start, which may run while the process exits.
InjectionClassName& injectionClassName() {
    static auto* held = new InjectionClassName;
    return *held;
}

// Compares the selector's text, not its pointer. A null selector answers false before strcmp could
// read it.
bool isForwarded(SEL sel) { return sel && std::strcmp(sel_getName(sel), kRVSForwardedSelector) == 0; }

// Asks the class object, not an instance, because invokeOnConnection delivers the message to the
// same class object. The signature and the target have to agree, since the invocation's arguments
// are laid out from this signature.
std::shared_ptr<NSMethodSignature> connectionSignature(SEL sel) {
    return msgSend<std::shared_ptr<NSMethodSignature>>(NSURLConnection::staticClass(),
                                                       QV_SEL("methodSignatureForSelector:"), sel);
}

void invokeOnConnection(const std::shared_ptr<NSInvocation>& invocation) {
    invocation->invokeWithTarget(platform::rt::classObjectPointer(NSURLConnection::staticClass()));
}

// NSObject's own body of sel, called on self.
template <class R, class... A>
R sendAsNSObject(NSObject* self, SEL sel, A&&... args) {
    // The body is looked up on NSObject and called directly. self's class has the added method
    // under this same selector, so an ordinary send would land back in the caller and recurse
    // without end.
    IMP imp = class_getMethodImplementation(NSObject::staticClass(), sel);
    return callImp<R>(imp, self, sel, std::forward<A>(args)...);
}


// A donor of method bodies. The static functions run with self being an object of the class they
// were installed on, so they must not treat self as a _priv_RVSForwardMessage.
class _priv_RVSForwardMessage : public NSObject {
    QV_OBJECT(_priv_RVSForwardMessage)
public:
    static void install(Class, Class cls) { RVSInstallForwardMessage(cls); }

    // Forwarding takes two steps: the runtime asks for a signature first and calls
    // forwardInvocation: only if it gets one. Both methods therefore have to test the same
    // selector with isForwarded.
    static std::shared_ptr<NSMethodSignature> signature(NSObject* self, SEL sel) {
        if (isForwarded(sel)) return connectionSignature(sel);
        return sendAsNSObject<std::shared_ptr<NSMethodSignature>>(self, QV_SEL("methodSignatureForSelector:"), sel);
    }
    static void forward(NSObject* self, const std::shared_ptr<NSInvocation>& invocation) {
        if (invocation && isForwarded(invocation->selector())) return invokeOnConnection(invocation);
        sendAsNSObject<void>(self, QV_SEL("forwardInvocation:"), invocation);
    }
    static std::shared_ptr<NSMethodSignature> rvsSignature(NSObject* self, SEL sel) {
        if (isForwarded(sel)) return connectionSignature(sel);
        // This looks recursive but is not: once the bodies are exchanged, the "rvs_" selector
        // leads to the class's own method. It holds only on a class where the exchange took place.
        return msgSend<std::shared_ptr<NSMethodSignature>>(self, QV_SEL("rvs_methodSignatureForSelector:"), sel);
    }
    static void rvsForward(NSObject* self, const std::shared_ptr<NSInvocation>& invocation) {
        // A null invocation skips the selector test and goes on to the class's own method.
        if (invocation && isForwarded(invocation->selector())) return invokeOnConnection(invocation);
        msgSend(self, QV_SEL("rvs_forwardInvocation:"), invocation);
    }
};

void RVSSetCodeInjectionClassNameImpl(const std::string& name) {
    auto& held = injectionClassName();
    std::lock_guard guard(held.mutex);
    held.name = name;
}

Class RVSCodeInjectionClassImpl() {
    std::string name;
    {
        auto& held = injectionClassName();
        std::lock_guard guard(held.mutex);
        // The name is copied so that the class lookup runs with the lock released. The lookup is
        // repeated on each call, so a class registered after the name was set is still found; an
        // empty name gives nullptr.
        name = held.name;
    }
    return name.empty() ? nullptr : objc_getClass(name.c_str());
}

Class _priv_RVSForwardMessageClassImpl() { return _priv_RVSForwardMessage::staticClass(); }

void RVSInstallForwardMessageImpl(Class cls) {
    if (!cls) return;
    Class source = _priv_RVSForwardMessage::staticClass();
    // Each method is decided separately: a class with only forwardInvocation: of its own gets the
    // signature method added and forwardInvocation: exchanged with the "rvs_forwardInvocation:"
    // body.
    for (const char* name : {"methodSignatureForSelector:", "forwardInvocation:"}) {
        const SEL plain = sel_registerName(name);
        RVSAddOrSwizzleMethod(cls, plain, source, plain, sel_registerName(RVSPrefixedName(name).c_str()));
    }
}

}  // namespace forward_message

void RVSSetCodeInjectionClassName(const std::string& name) { forward_message::RVSSetCodeInjectionClassNameImpl(name); }
Class RVSCodeInjectionClass() { return forward_message::RVSCodeInjectionClassImpl(); }
Class _priv_RVSForwardMessageClass() { return forward_message::_priv_RVSForwardMessageClassImpl(); }
void RVSInstallForwardMessage(Class cls) { forward_message::RVSInstallForwardMessageImpl(cls); }

}  // namespace rvs

// These selector texts must stay equal to the ones RVSInstallForwardMessageImpl registers and the
// "rvs_" bodies send, as the methods are found by name alone.
QV_REGISTER_CLASS_AS(rvs::forward_message::_priv_RVSForwardMessage, "_priv_RVSForwardMessage", NSObject,
                     QV_CLASS_METHOD("install:", install),
                     QV_RECEIVER_METHOD("methodSignatureForSelector:", signature),
                     QV_RECEIVER_METHOD("forwardInvocation:", forward),
                     QV_RECEIVER_METHOD("rvs_methodSignatureForSelector:", rvsSignature),
                     QV_RECEIVER_METHOD("rvs_forwardInvocation:", rvsForward))
