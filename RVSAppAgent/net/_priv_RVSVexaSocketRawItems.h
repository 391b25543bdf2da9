// The process's list of raw socket events (name resolutions, sends, reads) that the
// socket hooks record and the network upload sends under "sockets".
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace rvs {

enum class RVSSocketEventType : int32_t { NameResolution = 1, Send = 3, Read = 4 };

struct RVSSocketRawEvent {
    RVSSocketEventType type = RVSSocketEventType::Send;
    std::optional<std::string> host, ip;
    std::optional<uint16_t> port;
    int64_t duration = 0;
    int32_t errorCode = 0;
};

class _priv_RVSVexaSocketRawItems {
public:
    static _priv_RVSVexaSocketRawItems& sharedObject();

    void add(RVSSocketRawEvent event);
    // One row per event: type, target ("host/ip:port" from what is known), duration,
    // error code and an empty string.
    platform::PlistArray render() const;
    void clear();

private:
    mutable std::mutex mutex_;  // guards events_
    std::vector<RVSSocketRawEvent> events_;
};

}  // namespace rvs
