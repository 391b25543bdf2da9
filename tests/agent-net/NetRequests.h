// Requests, replies and addresses made in memory for the network monitoring's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

namespace agentnettest {

// An observer a failed assertion would leave behind reaches into the ended test's locals
// when a later test posts: it goes however the test ends.
template <class Token>
struct ObserverRemovedAtEnd {
    Token token;
    ~ObserverRemovedAtEnd() { NSNotificationCenter::defaultCenter()->removeObserver(token); }
};
template <class Token>
ObserverRemovedAtEnd(Token) -> ObserverRemovedAtEnd<Token>;

inline sockaddr_in ipv4(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

inline std::shared_ptr<NSMutableURLRequest> requestTo(const std::string& url, const std::string& method = "GET") {
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    request->setHTTPMethod(method);
    return request;
}

inline std::shared_ptr<NSHTTPURLResponse> replyFrom(const std::string& url, long status,
                                                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    return NSHTTPURLResponse::initWithURL(NSURL::URLWithString(url), status, "HTTP/1.1", std::move(headers));
}

}  // namespace agentnettest
