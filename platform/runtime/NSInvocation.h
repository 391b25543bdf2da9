// NSMethodSignature and NSInvocation: a message as an object, for the second
// forwarding route (methodSignatureForSelector: then forwardInvocation:).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/NSObject.h"

class NSMethodSignature : public NSObject {
    QV_OBJECT(NSMethodSignature)
public:
    // nullptr for an empty or malformed encoding (one without self and _cmd).
    static std::shared_ptr<NSMethodSignature> signatureWithObjCTypes(const char* types);

    // Counting the receiver and the selector, as type encodings do.
    unsigned numberOfArguments() const { return static_cast<unsigned>(parts_.size() - 1); }
    const std::string& getArgumentTypeAtIndex(unsigned index) const { return parts_.at(index + 1); }
    const std::string& methodReturnType() const { return parts_.front(); }
    const std::string& types() const { return types_; }

private:
    std::string types_;
    std::vector<std::string> parts_;  // return type first
};

class NSInvocation : public NSObject {
    QV_OBJECT(NSInvocation)
public:
    static std::shared_ptr<NSInvocation> invocationWithMethodSignature(std::shared_ptr<NSMethodSignature> signature);

    const std::shared_ptr<NSMethodSignature>& methodSignature() const { return signature_; }
    const std::shared_ptr<NSObject>& target() const { return target_; }
    void setTarget(std::shared_ptr<NSObject> target) { target_ = std::move(target); }
    SEL selector() const { return selector_; }
    void setSelector(SEL selector) { selector_ = selector; }

    // The message's arguments, without receiver and selector.
    const platform::Args& arguments() const { return arguments_; }
    void setArguments(const platform::Args& arguments) { arguments_ = arguments; }
    // Indexes as in the signature: 0 the target, 1 the selector, 2 and up the arguments.
    platform::Value getArgument(size_t index) const;
    void setArgument(platform::Value value, size_t index);

    const platform::Value& returnValue() const { return returnValue_; }
    void setReturnValue(platform::Value value) { returnValue_ = std::move(value); }

    // Sends the message to the target (or the given one) and keeps the result.
    void invoke();
    void invokeWithTarget(const std::shared_ptr<NSObject>& target);

private:
    std::shared_ptr<NSMethodSignature> signature_;
    std::shared_ptr<NSObject> target_;
    SEL selector_ = nullptr;
    platform::Args arguments_;
    platform::Value returnValue_;
};
