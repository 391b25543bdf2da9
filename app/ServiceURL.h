// Checks a service address that arrives at run time (the report host that the
// sign-in reply names): https, or http to a loopback address, with a plain host.
#pragma once

#include <string_view>

namespace ServiceURL {

// True for "https://host[:port][/path]" and for "http://" the same when the
// host is a loopback address (127.0.0.0/8, [::1], localhost). Refused: other
// schemes, user info, a query or fragment, spaces or control characters,
// a bad port, an empty host.
bool isAcceptableServiceBase(std::string_view url);
// The host part names this machine.
bool isLoopbackHost(std::string_view host);

}  // namespace ServiceURL
