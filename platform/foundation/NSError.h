// NSError: a failure as a plain value (domain, code, user info), and
// platform::Result<T>, the value-or-error that fallible calls return.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/foundation/PropertyList.h"

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
// The underlying error, kept as a dictionary {"domain", "code"}.
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";

// Codes of the URL loading domain.
enum : long {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorSecureConnectionFailed = -1200,
};

// Codes of the Cocoa domain that the file, archive and JSON layers report.
enum : long {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadCorruptFileError = 259,
    NSFileReadNoSuchFileError = 260,
    NSFileReadTooLargeError = 263,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSPropertyListReadCorruptError = 3840,
    NSPropertyListWriteInvalidError = 3852,
    NSCoderReadCorruptError = 4864,
    NSCoderValueNotFoundError = 4865,
};

class NSError {
public:
    NSError() = default;
    NSError(std::string domain, long code, platform::PlistDictionary userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    static NSError errorWithDomain(std::string domain, long code, platform::PlistDictionary userInfo = {}) {
        return NSError(std::move(domain), code, std::move(userInfo));
    }
    // An error whose user info holds just a description.
    static NSError withDescription(std::string domain, long code, std::string description);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const platform::PlistDictionary& userInfo() const { return userInfo_; }
    // The user info's description, else "The operation couldn't be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> \"<description>\"".
    std::string description() const;

    friend bool operator==(const NSError&, const NSError&) = default;

private:
    std::string domain_;
    long code_ = 0;
    platform::PlistDictionary userInfo_;
};

namespace platform {

// The value of a call that worked, or the NSError of one that failed.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(NSError error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }
    const NSError& error() const { return std::get<1>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, NSError> v_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(NSError error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const NSError& error() const { return *error_; }

private:
    std::optional<NSError> error_;
};

// A POSIX failure (errno) in the POSIX domain, naming the operation and path.
NSError posixError(int err, const std::string& what, const std::string& path = {});

}  // namespace platform
