// NSException: the platform's exception class. The runtime raises it for
// unrecognized selectors and mis-typed messages; agent code catches only it.
#pragma once

#include <exception>
#include <string>

extern const char* const NSInvalidArgumentException;
extern const char* const NSRangeException;
extern const char* const NSInternalInconsistencyException;
extern const char* const NSGenericException;

class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

    [[noreturn]] static void raise(std::string name, std::string reason);

private:
    std::string name_;
    std::string reason_;
    std::string what_;
};
