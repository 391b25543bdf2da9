/*
 * Makes error text: a string description in the user info wins, and otherwise the domain and code
 * fill a stock sentence.
 */
#include "platform/foundation/NSError.h"

#include <cstring>

NSError NSError::withDescription(std::string domain, long code, std::string description) {
    return NSError(std::move(domain), code, {{NSLocalizedDescriptionKey, std::move(description)}});
}

std::string NSError::localizedDescription() const {
    auto it = userInfo_.find(NSLocalizedDescriptionKey);
    // A description of another type counts as absent and falls through to the stock sentence.
    if (it != userInfo_.end() && it->second.isString()) return *it->second.stringValue();
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string NSError::description() const {
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
}

namespace platform {

NSError posixError(int err, const std::string& what, const std::string& path) {
    char buf[256];
    // The returned pointer is used because this form of strerror_r may return a static string and
    // leave buf unwritten.
    std::string text = what + ": " + strerror_r(err, buf, sizeof buf);
    PlistDictionary info{{NSLocalizedDescriptionKey, path.empty() ? text : text + " (" + path + ")"}};
    if (!path.empty()) info[NSFilePathErrorKey] = path;
    return NSError(NSPOSIXErrorDomain, err, std::move(info));
}

}  // namespace platform
