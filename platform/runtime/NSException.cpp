/*
 * Holds the shared exception names and composes the message text that what() returns.
 */
#include "platform/runtime/NSException.h"

#include <utility>

const char* const NSInvalidArgumentException = "NSInvalidArgumentException";
const char* const NSRangeException = "NSRangeException";
const char* const NSInternalInconsistencyException = "NSInternalInconsistencyException";
const char* const NSGenericException = "NSGenericException";

// what_ is built from the members, not the moved-from parameters, so it must stay declared after
// name_ and reason_.
NSException::NSException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

void NSException::raise(std::string name, std::string reason) {
    throw NSException(std::move(name), std::move(reason));
}
