// Reads of a request or a reply that is none of the platform's classes: an outside
// library's object answers the questions of the transaction record through messages
// (the request library's grafted accessors), which these send when it responds.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"

class NSURL;
class NSURLRequest;
class NSHTTPURLResponse;

namespace rvs {

// `URL`; nullptr when the object does not answer it or answers nil.
std::shared_ptr<NSURL> RVSMessageURL(NSObject* object);
// `HTTPMethod`; nothing when not answered.
std::optional<std::string> RVSMessageHTTPMethod(NSObject* object);
// `HTTPBody`; nothing when not answered.
std::optional<std::string> RVSMessageHTTPBody(NSObject* object);
// `allHTTPHeaderFields` (request) or `allHeaderFields` (reply): a dictionary object whose
// text values are taken; nothing when not answered.
std::optional<RVSHeaderMap> RVSMessageRequestHeaders(NSObject* object);
std::optional<RVSHeaderMap> RVSMessageReplyHeaders(NSObject* object);
// The text values of a dictionary object (NSJSONValue) as a message carries it; nothing
// for any other value.
std::optional<RVSHeaderMap> RVSHeaderMapOf(const platform::Value& dictionary);
// `statusCode`; 0 when not answered.
int64_t RVSMessageStatusCode(NSObject* object);

// A platform request with the object's URL, method, headers and body: the object itself
// when it is one; nullptr for none and for an object without a URL.
std::shared_ptr<NSURLRequest> RVSRequestOfObject(const std::shared_ptr<NSObject>& object);
// A platform reply with the object's URL, status and headers: the object itself when it
// is one; nullptr for none and for an object that answers no status.
std::shared_ptr<NSURLResponse> RVSReplyOfObject(const std::shared_ptr<NSObject>& object);

}  // namespace rvs
