/*
 * Turns a message into an object that can be read, changed and sent. An invocation is made from a
 * signature, then given its target, selector and arguments. Invoking it sends them through the
 * runtime and stores the result.
 */
#include "platform/runtime/NSInvocation.h"

#include "platform/runtime/NSException.h"
#include "platform/runtime/RuntimeInternal.h"

QV_REGISTER_CLASS(NSMethodSignature, NSObject)
QV_REGISTER_CLASS(NSInvocation, NSObject)

std::shared_ptr<NSMethodSignature> NSMethodSignature::signatureWithObjCTypes(const char* types) {
    auto parts = platform::rt::splitTypeEncoding(types);
    // The return type comes first, so "v@:" gives three parts, the fewest accepted.
    if (parts.size() < 3) return nullptr;
    auto signature = std::make_shared<NSMethodSignature>();
    signature->types_ = types;
    signature->parts_ = std::move(parts);
    return signature;
}

std::shared_ptr<NSInvocation> NSInvocation::invocationWithMethodSignature(
    std::shared_ptr<NSMethodSignature> signature) {
    if (!signature) NSException::raise(NSInvalidArgumentException, "an invocation needs a method signature");
    auto invocation = std::make_shared<NSInvocation>();
    invocation->signature_ = std::move(signature);
    return invocation;
}

platform::Value NSInvocation::getArgument(size_t index) const {
    if (index == 0) return platform::Value(target_);
    if (index == 1) return platform::rt::box(selector_);
    // Indexes 0 and 1 have already returned, so the unsigned subtraction cannot wrap. With two
    // arguments, index 3 reads the last and 4 raises.
    if (index - 2 >= arguments_.size()) {
        NSException::raise(NSRangeException, "argument index " + std::to_string(index) + " out of range");
    }
    return arguments_[index - 2];
}

void NSInvocation::setArgument(platform::Value value, size_t index) {
    if (index == 0) {
        target_ = value.object();
    } else if (index == 1) {
        selector_ = platform::rt::unbox<SEL>(value);
    } else if (index - 2 < arguments_.size()) {
        arguments_[index - 2] = std::move(value);
    } else if (index - 2 == arguments_.size()) {
        // The next free index appends, so arguments go in order: on an empty list, 2 works and 3
        // raises.
        arguments_.push(std::move(value));
    } else {
        NSException::raise(NSRangeException, "argument index " + std::to_string(index) + " out of range");
    }
}

void NSInvocation::invoke() { invokeWithTarget(target_); }

void NSInvocation::invokeWithTarget(const std::shared_ptr<NSObject>& target) {
    // The send gets a copy, so a later invoke() starts from the stored arguments.
    platform::Args args = arguments_;
    returnValue_ = objc_msgSendv(target.get(), selector_, args);
}
