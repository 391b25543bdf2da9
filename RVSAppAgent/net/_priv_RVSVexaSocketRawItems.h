// The process's list of raw socket events (lookups, connections that carried no tracked
// HTTP, failed connects, sends and reads) that the socket recorders log and the network
// upload sends under "sockets".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "RVSAppAgent/core/_priv_RVS_Lock.h"
#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr int32_t kRVSSocketEventDNS = 1;
inline constexpr int32_t kRVSSocketEventConnection = 2;
inline constexpr int32_t kRVSSocketEventSend = 3;
inline constexpr int32_t kRVSSocketEventRead = 4;
// Events kept between uploads, the oldest dropped first: an upload that keeps failing
// must not let a busy socket grow the list without end.
inline constexpr size_t kRVSMaxSocketRawEvents = 1000;

struct _priv_RVSVexaSocketRawItem {
    int32_t eventType = 0;
    int32_t errorCode = 0;  // 0, a lookup's result (type 1) or an error number
    int32_t duration = 0;   // ms: the lookup (type 1) or the connect (type 2)
    std::optional<std::string> hostName{}, ip{};
    int64_t port = 0;

    static _priv_RVSVexaSocketRawItem itemWithEventType(int32_t type) { return {.eventType = type}; }
};

class _priv_RVSVexaSocketRawItems : public _priv_RVS_Lock {
    QV_OBJECT(_priv_RVSVexaSocketRawItems)
public:
    _priv_RVSVexaSocketRawItems() = default;
    static _priv_RVSVexaSocketRawItems& sharedObject();

    // Appends, unless the configuration's action filter leaves the event's host out:
    // mode 1 keeps only hosts that match, any other mode only hosts that do not.
    void logRawSocketEvent(_priv_RVSVexaSocketRawItem item);
    // One row per event, in logged order: type, target text, duration, error code, "".
    platform::PlistArray render();
    void clear();
    size_t count();

    // The target text of one event: "host/address" for a lookup that answered, the host
    // alone for one that failed, "host/address:port" or "address:port" for the others.
    static std::string targetText(const _priv_RVSVexaSocketRawItem& item);

private:
    std::deque<_priv_RVSVexaSocketRawItem> socketRawItems_;
};

}  // namespace rvs
