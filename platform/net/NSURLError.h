// Errors of URL loading: the further codes of NSURLErrorDomain, their Chinese
// descriptions as the app shows them, and the error value a failed load carries.
#pragma once

#include <string>

#include "platform/foundation/NSError.h"

enum : long {
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorRedirectToNonExistentLocation = -1010,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorUserCancelledAuthentication = -1012,
    NSURLErrorUserAuthenticationRequired = -1013,
    NSURLErrorZeroByteResource = -1014,
    NSURLErrorCannotDecodeRawData = -1015,
    NSURLErrorCannotParseResponse = -1017,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorServerCertificateHasBadDate = -1201,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorServerCertificateHasUnknownRoot = -1203,
    NSURLErrorServerCertificateNotYetValid = -1204,
    NSURLErrorClientCertificateRejected = -1205,
    NSURLErrorClientCertificateRequired = -1206,
    NSURLErrorCannotCreateFile = -3000,
    NSURLErrorCannotWriteToFile = -3003,
};

// The failing URL's text and the URL itself (kept as its text: user info is plain data).
inline constexpr const char* NSURLErrorFailingURLErrorKey = "NSErrorFailingURLKey";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

namespace platform {

// The description the app shows for a URL loading code ("请求超时。" for -1001).
std::string urlErrorDescription(long code);
// An NSURLErrorDomain error with that description and, when given, the failing URL.
NSError urlError(long code, const std::string& failingURL = {});

}  // namespace platform
