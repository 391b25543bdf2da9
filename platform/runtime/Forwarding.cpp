// The miss path of a send: forwarding target, then invocation, then the
// unrecognized-selector exception; and the errors of mis-typed messages.
#include <cstdio>

#include "platform/runtime/NSException.h"
#include "platform/runtime/NSInvocation.h"
#include "platform/runtime/RuntimeInternal.h"

namespace platform::rt {

namespace {

// Spells a message for the error texts below: "+[Name sel]" when objectAsClass finds that the
// receiver is itself a class, "-[Name sel]" for an instance.
std::string messageName(NSObject* receiver, SEL cmd) {
    Class cls = objectAsClass(receiver);
    return std::string(cls ? "+[" : "-[") + (cls ? class_getName(cls) : object_getClassName(receiver)) + " " +
           sel_getName(cmd) + "]";
}

}  // namespace

// Each stage is tried only if the receiver's class implements its hook, and is skipped when sel is
// that hook, so a missed hook is not answered by sending it again.
Value forwardMessage(NSObject* receiver, SEL sel, Args& args) {
    static const SEL targetSel = sel_registerName("forwardingTargetForSelector:");
    static const SEL signatureSel = sel_registerName("methodSignatureForSelector:");
    static const SEL invocationSel = sel_registerName("forwardInvocation:");
    static const SEL unrecognizedSel = sel_registerName("doesNotRecognizeSelector:");
    Class cls = object_getClass(receiver);
    if (sel != targetSel && class_respondsToSelector(cls, targetSel)) {
        auto target = msgSend<std::shared_ptr<NSObject>>(receiver, targetSel, sel);
        // A nil target, or the receiver itself, falls through to the next stage: sending sel back
        // to the same object would only miss again.
        if (target && target.get() != receiver) return objc_msgSendv(target.get(), sel, args);
    }
    // Both hooks are needed, since a signature is of no use without a forwardInvocation: to
    // receive the invocation built from it.
    if (sel != signatureSel && class_respondsToSelector(cls, signatureSel) &&
        class_respondsToSelector(cls, invocationSel)) {
        if (auto signature = msgSend<std::shared_ptr<NSMethodSignature>>(receiver, signatureSel, sel)) {
            auto invocation = NSInvocation::invocationWithMethodSignature(signature);
            invocation->setTarget(retainedObject(receiver));
            invocation->setSelector(sel);
            invocation->setArguments(args);
            msgSend(receiver, invocationSel, invocation);
            // The send above is void, so the caller's result is whatever the handler left in the
            // invocation.
            return invocation->returnValue();
        }
    }
    // An implementation may return instead of throwing; control then reaches the raise below.
    if (sel != unrecognizedSel && class_respondsToSelector(cls, unrecognizedSel)) {
        msgSend(receiver, unrecognizedSel, sel);
    }
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(receiver));
    NSException::raise(NSInvalidArgumentException, messageName(receiver, sel) + ": unrecognized selector sent to " +
                                                       (objectAsClass(receiver) ? "class " : "instance ") + address);
}

// Reached when unboxing finds the wrong kind; expected is a plain word such as "string" or a
// typeid name.
void throwTypeMismatch(const Value& value, const char* expected) {
    NSException::raise(NSInvalidArgumentException, std::string("message value of kind ") +
                                                       Value::kindName(value.kind()) + " where " + expected +
                                                       " was expected");
}

// Counts leave out receiver and selector: a body (self, a, b) sent one argument reports 2 and 1.
void throwArityMismatch(NSObject* receiver, SEL cmd, size_t expected, size_t given) {
    NSException::raise(NSInvalidArgumentException, messageName(receiver, cmd) + ": implementation takes " +
                                                       std::to_string(expected) + " arguments, message has " +
                                                       std::to_string(given));
}

// Raised when a body wanting a Class gets an instance, or when the receiver's dynamic_cast fails.
void throwReceiverMismatch(NSObject* receiver, SEL cmd, const char* expected) {
    NSException::raise(NSInvalidArgumentException,
                       messageName(receiver, cmd) + ": implementation expects a receiver of type " + expected);
}

}  // namespace platform::rt
