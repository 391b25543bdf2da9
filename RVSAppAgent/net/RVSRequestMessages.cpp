#include "RVSAppAgent/net/RVSRequestMessages.h"

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Message.h"

namespace rvs {

namespace {

// The answer to a message the object responds to; nil otherwise.
platform::Value answerToMessage(NSObject* object, SEL sel) {
    if (!object || !object->respondsToSelector(sel)) return platform::Value();
    platform::Args none;
    return objc_msgSendv(object, sel, none);
}

std::optional<std::string> textAnswer(const platform::Value& answer) {
    if (const auto* text = answer.stringValue()) return *text;
    return std::nullopt;
}

}  // namespace

std::optional<RVSHeaderMap> RVSHeaderMapOf(const platform::Value& dictionary) {
    const auto* box = platform::rt::castObject<NSJSONValue>(dictionary.object().get());
    const auto* fields = box ? box->value.dictionaryValue() : nullptr;
    if (!fields) return std::nullopt;
    RVSHeaderMap headers;
    for (const auto& [name, value] : *fields)
        if (const auto* text = value.stringValue()) headers.emplace(name, *text);
    return headers;
}

std::shared_ptr<NSURL> RVSMessageURL(NSObject* object) {
    return std::dynamic_pointer_cast<NSURL>(answerToMessage(object, QV_SEL("URL")).object());
}

std::optional<std::string> RVSMessageHTTPMethod(NSObject* object) {
    return textAnswer(answerToMessage(object, QV_SEL("HTTPMethod")));
}

std::optional<std::string> RVSMessageHTTPBody(NSObject* object) {
    return textAnswer(answerToMessage(object, QV_SEL("HTTPBody")));
}

std::optional<RVSHeaderMap> RVSMessageRequestHeaders(NSObject* object) {
    return RVSHeaderMapOf(answerToMessage(object, QV_SEL("allHTTPHeaderFields")));
}

std::optional<RVSHeaderMap> RVSMessageReplyHeaders(NSObject* object) {
    return RVSHeaderMapOf(answerToMessage(object, QV_SEL("allHeaderFields")));
}

int64_t RVSMessageStatusCode(NSObject* object) {
    const platform::Value answer = answerToMessage(object, QV_SEL("statusCode"));
    const int64_t* code = answer.integerValue();
    return code ? *code : 0;
}

std::shared_ptr<NSURLRequest> RVSRequestOfObject(const std::shared_ptr<NSObject>& object) {
    if (auto* request = platform::rt::castObject<NSURLRequest>(object.get()))
        return std::shared_ptr<NSURLRequest>(object, request);
    auto url = RVSMessageURL(object.get());
    if (!url) return nullptr;
    auto request = NSMutableURLRequest::requestWithURL(std::move(url));
    if (auto method = RVSMessageHTTPMethod(object.get())) request->setHTTPMethod(*method);
    if (auto headers = RVSMessageRequestHeaders(object.get()))
        for (const auto& [name, value] : *headers) request->setValue(value, name);
    request->setHTTPBody(RVSMessageHTTPBody(object.get()));
    return request;
}

std::shared_ptr<NSURLResponse> RVSReplyOfObject(const std::shared_ptr<NSObject>& object) {
    if (auto* reply = platform::rt::castObject<NSURLResponse>(object.get()))
        return std::shared_ptr<NSURLResponse>(object, reply);
    const int64_t status = RVSMessageStatusCode(object.get());
    if (status == 0) return nullptr;
    std::vector<std::pair<std::string, std::string>> fields;
    if (auto headers = RVSMessageReplyHeaders(object.get())) fields.assign(headers->begin(), headers->end());
    return NSHTTPURLResponse::initWithURL(RVSMessageURL(object.get()), static_cast<long>(status), "HTTP/1.1",
                                          std::move(fields));
}

}  // namespace rvs
