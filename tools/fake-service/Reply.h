// One scripted answer of the fake service: status, headers, body, and the ways
// a real server misbehaves (slow, gzip, cut-off body, dropped connection).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qvfake {

struct Reply {
    enum class Fault {
        None,
        // Declares the whole body's length, sends the first bytesSent bytes, closes.
        TruncateBody,
        // Closes the connection without sending a byte of the response. A request held on its way
        // loses its connection as it reaches the proxy the hold stands for, which still delivers it
        // once the hold ends: the client has given up on a request the service hears later.
        DropConnection,
    };

    int status = 200;  // the HTTP status; a JSON body's own "status" lives in the body
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool gzip = false;  // compress the body and say "Content-Encoding: gzip"
    std::chrono::milliseconds delay{0};
    // How long the request is held on its way, as a slow proxy in front of the service holds it:
    // the service records it (and starts on its reply) only once this has passed.
    std::chrono::milliseconds heldOnTheWay{0};
    // Held on its way as above, until FakeService::letHeldThrough (a proxy that stalls until it recovers).
    bool heldUntilLetThrough = false;
    Fault fault = Fault::None;
    std::size_t bytesSent = 0;  // TruncateBody only

    static Reply json(const nlohmann::ordered_json& value, int status = 200);
    static Reply jsonText(std::string text, int status = 200);
    static Reply text(std::string body, std::string contentType = "text/plain; charset=utf-8", int status = 200);
    static Reply redirect(const std::string& location, int status = 302);
    static Reply truncated(std::string fullBody, std::size_t bytesSent);
    static Reply dropped();

    Reply& withHeader(std::string name, std::string value);
    Reply& withDelay(std::chrono::milliseconds d);
    Reply& withHoldOnTheWay(std::chrono::milliseconds d);
    Reply& withHoldUntilLetThrough();
    Reply& withGzip(bool on = true);

    // A reply from its fixture form ({"httpStatus": 200, "json": {...}, ...},
    // described in tests/fixtures/README.md). Throws std::invalid_argument
    // naming the offending member.
    static Reply fromFixture(const nlohmann::ordered_json& spec);
};

}  // namespace qvfake
