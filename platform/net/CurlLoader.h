// The one libcurl multi handle of URL loading: callers send single HTTP
// exchanges (no redirects followed); the loader's threads hear the replies,
// and the one that heard a reply may run the queue blocks it hands on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"

namespace platform::net {

struct HopRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    double timeoutSeconds = 60;
    bool timed = true;  // false: nobody reads the exchange's timings
};

// Offsets in seconds from startMs (-1: not reached); curl's own timings.
struct HopTimings {
    int64_t startMs = 0;
    double nameLookup = -1, connect = -1, appConnect = -1, preTransfer = -1, startTransfer = -1, total = -1;
    bool reusedConnection = false;
    std::string remoteAddress;
    long remotePort = 0;
    std::string protocolName;  // "http/1.1", "h2"
    int64_t requestHeaderBytes = 0, requestBodyBytes = 0, responseHeaderBytes = 0, responseBodyBytes = 0;
};

// Receives one exchange's events on the thread driving curl (a loader thread,
// or a caller's inside start()); keep them short. hopFlush runs with no lock
// held, and what it submits to a queue may run at once on the loader thread.
class HopSink {
public:
    virtual ~HopSink() = default;
    virtual void hopResponse(long status, std::string httpVersion,
                             std::vector<std::pair<std::string, std::string>> headers) = 0;
    virtual void hopData(std::string chunk) = 0;
    virtual void hopSent(int64_t totalSent, int64_t totalExpected) = 0;
    // Exactly once, unless the exchange was cancelled.
    virtual void hopFinished(std::optional<NSError> error, HopTimings timings) = 0;
    // At the end of each round in which this sink heard something, with the loader's
    // lock still held: the round's events can be handed over here in one step, in order.
    virtual void hopCommit() {}
    // After each round of the loader in which this sink heard something: a
    // point to hand the events on in one batch.
    virtual void hopFlush() {}
};

class CurlLoader {
public:
    static CurlLoader& shared();
    // Sends the exchange from the caller's thread while the loader is idle, else
    // hands it to the loader; returns its id for cancel(). Call it holding no
    // lock that a sink's calls take.
    uint64_t start(HopRequest request, std::shared_ptr<HopSink> sink);
    // Drops the exchange; its sink hears nothing more.
    void cancel(uint64_t id);

    struct Impl;

private:
    CurlLoader();
    Impl* impl_;
};

}  // namespace platform::net
